// The synth patch of the render benchmarks, built in memory from the engine's own
// components by type id: host input channels carry frequency, cutoff and Q; a saw
// oscillator feeds the low-pass biquad whose coefficients are computed from them;
// the filter drives both channels of the host output. The poly stages play 16 held
// notes through a voice list and a poly section instead.
#pragma once
#include <vector>
#include <memory>

#include "engine/root/CSynth.h"

class CInst;
class CInstCustom;
class CInstMidiToNotes;
class CInstStreamVstInput;
class CInstStreamVstOutput;

namespace qm::bench {

enum class PatchStage {
  Empty,       // the host output alone
  Oscillator,  // saw oscillator to the output
  Filtered,    // saw oscillator, coefficients and biquad to the output
  // 16 held notes through MIDI-to-notes and a voice list into a poly section:
  PolySection,  // the section's frequency straight into poly-to-mono, no components inside
  PolySynth,    // saw, coefficients and biquad per voice, scaled by the gain, summed to mono
  PolyEnvelope,  // the same, each voice shaped by an envelope
  PolyModulated,  // the same, the saw's frequency the voice's plus the first host input's
};

constexpr int kPolyNotes = 16;
constexpr int kPolySectionTypeId = 704;
constexpr int kPolyFirstNote = 45;
// In the poly stages the first host input carries the gain (1/16) instead of a frequency.
inline bool IsPoly(PatchStage stage) { return stage >= PatchStage::PolySection; }

constexpr int kInputChannels = 3;  // frequency, cutoff, Q
constexpr int kOutputChannels = 2;

// A component of the type, added to the module; a link from an output to an input.
CInst* AddComponent(CInstCustom* module, int typeId);
void LinkPins(CInstCustom* module, CInst* from, int out, CInst* to, int in);

// Installs the catalogue and the built-in tables once per process.
void PrepareProcess();

// A plug-in engine at 48 kHz whose root holds the host input with its three channels
// and the host output with `outputs` channels, nothing between them yet.
struct HostEnds {
  std::unique_ptr<CSynth> engine;
  CInstCustom* root;
  CInstStreamVstInput* input;
  CInstStreamVstOutput* output;
};
HostEnds NewHostEnds(int outputs = kOutputChannels);

// MIDI to notes and a voice list feeding a poly section, initialised; the list holds its
// default 32 voices unless `voices` is positive (an Int edit holding it then sets them).
struct PolyFront {
  CInstMidiToNotes* notes;
  CInst* section;
};
PolyFront AddPolyFront(CInstCustom* root, int voices);
// A plug-in engine holding the patch up to `stage`, its sound built; the poly stages
// hold `notes` notes. The voice list holds its default 32 voices unless `voices` is
// positive: an Int edit holding it is then linked to the list's voice count. The voices
// reach the output through the poly-to-mono end point of type `endPoint` (the sum when 0).
std::unique_ptr<CSynth> BuildSynthPatch(PatchStage stage, int notes = kPolyNotes, int voices = 0, int endPoint = 0);

// The example synthesiser (see ExampleSchematic.h) in a plug-in engine at 48 kHz, its
// outputs L and R on the host output's two channels, its sound built; its knobs as they
// start.
std::unique_ptr<CSynth> BuildExampleSynthEngine();
// `notes` notes from kPolyFirstNote up held by the example synthesiser of the engine.
void HoldExampleNotes(CSynth& engine, int notes);

// The example synthesiser (see ExampleSchematic.h) as a plug-in's schematic with a
// preset manager and one preset value that nothing reads: the chunk loads of hosts
// then take their full path while the sound stays the same. With `chain`, a row of
// that many more stream components whose samples add nothing to the sound.
std::vector<BYTE> BuildExampleSynthWithPresets();
std::vector<BYTE> BuildExampleSynthWithPresets(int chain);

}  // namespace qm::bench
