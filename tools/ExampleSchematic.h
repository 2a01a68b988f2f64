// The example schematics that the README's main command packs into plug-ins. Both
// are written with the engine's own record writers, so they always match the
// archive format of this build.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CInst;
class CInstCustom;

enum class EExample { Synth, Gain, PassThrough, Tone };

// A 16-voice synthesiser: MIDI in, through a voice list into a poly section, where
// each voice's saw runs through a low-pass biquad, is scaled and faded in and out by
// its loudness (the voice held until it is silent); the voices are summed to mono
// and sent to both audio outputs, L and R. Its front panel (56 by 32 grid squares on
// slate blue, 0xFF2E4A62) holds a title in a font of the schematic's font store, a
// program list over the preset manager's four programs, knobs for cutoff, resonance,
// attack, release and volume (each a preset parameter of that name that sets the
// sound), a script's drawing of the envelope and a level meter of the output.
// What follows the plug-in header in the schematic stream: font store, bitmap pool,
// the plug-in module's record, the preset-manager and delay-compensation paths.
std::vector<BYTE> BuildExampleSchematic();

// An effect: audio inputs L and R scaled by a knob's preset parameter "Gain" (0 to 1,
// shown in dB, stored as 1.0) to outputs L and R, with a level meter of the result
// on a panel of 18 by 21 grid squares; its preset path leads to the module's preset
// manager.
std::vector<BYTE> BuildGainEffectSchematic();

// A plug-in module whose two audio inputs, L and R, feed its two audio outputs.
std::vector<BYTE> BuildPassThroughSchematic();

// A plug-in module as a schematic stream holds it: its engine's fonts and bitmaps
// (none without an engine) before the module's record, after it the path of a preset
// manager among its own components (when it has one) and no delay compensation. Its
// pins are put in order first.
std::vector<BYTE> SaveModuleSchematic(CInstCustom& module);

// The same modules added to `parent` (which must live in an engine for the
// synthesiser and the gain, whose code components declare their pins only there).
// With `midiScript`, the synthesiser's MIDI goes through a Ruby component of that code
// (a MIDI input, a MIDI output) on its way to the voices.
CInstCustom& AddExampleSynth(CInstCustom& parent, const char* midiScript = nullptr);
CInstCustom& AddGainEffect(CInstCustom& parent);
CInstCustom& AddPassThrough(CInstCustom& parent);
// A program's example: a 440 Hz sine at -12 dBFS to both channels of the first
// low-latency output device (an oscillator into the device's output component), on
// a front panel of 20 by 10 grid squares.
CInstCustom& AddToneExample(CInstCustom& parent);

// A Ruby component at (30, 6) of the module with the given pins (type and label, top
// to bottom) and code.
CInst* AddScript(CInstCustom& module, const std::vector<std::pair<int, const char*>>& inputs,
                 const std::vector<std::pair<int, const char*>>& outputs, const char* code);

// The catalogue and the drawing library that building an example needs.
void PrepareExampleBuild();

// A schematic document (as qm_export reads one) whose top module "Examples" holds
// the example module. Throws CFileException when the file cannot be written.
void WriteExampleDocument(EExample example, const CString& path);

// A schematic document whose top module "Examples" holds what `add` puts into it,
// built in the authoring run mode. Throws as WriteExampleDocument does.
void WriteModuleDocument(const std::function<void(CInstCustom&)>& add, const CString& path);
