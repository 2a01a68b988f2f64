/*
 * Builds synth engines in memory by creating components by type id and linking their pins, and
 * returns either an engine ready to render or the bytes of a saved schematic. NewHostEnds gives an
 * engine whose root holds only the host's input and output; the builders hang their components
 * between the two, then call RebuildSound, and notes are sent only after that.
 * BuildExampleSynthWithPresets works apart from this path: it fills a temporary engine, saves one
 * module from it and lets the engine go.
 */
#include "tools/SynthPatch.h"

#include <string>
#include <utility>

#include "asm/WaveTables.h"
#include "base/RunMode.h"
#include "components/gui/properties/CInstAllEdit.h"
#include "components/media/midi/CInstMidiToNotes.h"
#include "engine/CMidiMessage.h"
#include "engine/ComponentFactory.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "factory/Catalogue.h"
#include "stream/CInstStreamVstInput.h"
#include "stream/CInstStreamVstOutput.h"
#include "tools/ExampleSchematic.h"
#include "platform/archive.h"

namespace qm::bench {

namespace {

constexpr int kSawId = 27, kBiquadId = 40, kCoefsId = 41, kHostInputId = 207, kHostOutputId = 332;
constexpr int kMulId = 20, kAddId = 15, kPolyToMonoId = 8, kMidiToNotesId = 694, kAddNotesId = 695, kVoicesId = 696,
              kSectionId = kPolySectionTypeId, kMonoToPolyId = 1167, kEnvelopeId = 481, kIntEditId = 29,
              kFloatEditId = 11, kModuleOutputId = 139;

}  // namespace

// Both ends are set before the module's contents take the link, and the two pins are told only
// once it is in place. The pin indices must exist on the components, since the pins found are used
// directly.
void LinkPins(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
  auto* link = new CLink(module);
  link->SetTarget(to->GetInput(in));
  link->SetSource(from->GetOutput(out));
  module->GetContents()->AddLink(link);
  from->GetOutput(out)->OnLinksChanged();
  to->GetInput(in)->OnLinksChanged();
}

// Every component is placed at 0,0; its position among the module's children comes from the order
// of the calls.
CInst* AddComponent(CInstCustom* module, int typeId) {
  const float at[2] = {0, 0};
  CInst* inst = CreateComponent(typeId, module, at);
  module->GetContents()->AddComponent(inst);
  return inst;
}

namespace {

CInst* Add(CInstCustom* module, int typeId) { return AddComponent(module, typeId); }
void Link(CInstCustom* module, CInst* from, int out, CInst* to, int in) { LinkPins(module, from, out, to, in); }

// `count` notes held from kPolyFirstNote up.
void HoldNotes(CSynth& engine, CInstMidiToNotes& notes, int count) {
  // 0x90 is a note-on for the first MIDI channel, at velocity 100. With a count of 16 the keys are
  // 45 to 60. No note-off follows, so they stay held; a count of 0 sends nothing.
  for (int k = 0; k < count; ++k)
    notes.L2R_Midi(engine.NextStamp(), CMidiMessage::FromShortMessage(0x90, kPolyFirstNote + k, 100), 0);
}

}  // namespace

void PrepareProcess() {
  // A static local is initialised once even when several threads arrive together, the others
  // waiting for it. The run mode is therefore set on the first call only, and a later change of
  // mode is not undone here.
  static const bool once = [] {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    InstallWaveTables();
    return true;
  }();
  (void)once;
}

// The raw pointers in the result reach into the engine it owns. Moving the engine out leaves them
// valid, since the engine object itself stays where it is, but they end with it.
HostEnds NewHostEnds(int outputs) {
  PrepareProcess();
  HostEnds ends;
  ends.engine = std::make_unique<CSynth>();
  ends.engine->SetSampleRate(48000.0f, true);
  ends.root = ends.engine->GetRootModule();
  ends.input = static_cast<CInstStreamVstInput*>(Add(ends.root, kHostInputId));
  ends.output = static_cast<CInstStreamVstOutput*>(Add(ends.root, kHostOutputId));
  for (int c = 0; c < kInputChannels; ++c) ends.input->AddChannel();
  for (int c = 0; c < outputs; ++c) ends.output->AddChannel();
  return ends;
}

PolyFront AddPolyFront(CInstCustom* root, int voiceCount) {
  auto* notes = static_cast<CInstMidiToNotes*>(Add(root, kMidiToNotesId));
  CInst* voices = Add(root, kVoicesId);
  // Zero or less adds no edit and leaves the list's count input unlinked, so its default stands.
  if (voiceCount > 0) {
    auto* count = static_cast<CInstAllEdit*>(Add(root, kIntEditId));
    count->OnEditTextChanged(std::to_string(voiceCount));
    Link(root, count, 0, voices, 0);
  }
  CInst* feeder = Add(root, kAddNotesId);
  CInst* section = Add(root, kSectionId);
  Link(root, voices, 0, feeder, 0);
  Link(root, notes, 0, feeder, 1);
  Link(root, feeder, 0, section, 0);
  // Initialised only once the links between them are made, the sources ahead of the section they
  // feed. The cast gives the braced list a single element type, without which the loop would not
  // compile.
  for (CInst* c : {(CInst*)notes, voices, feeder, section}) c->Initialise();
  return {notes, section};
}

// The poly stages take the first branch and return from it; heldNotes, voiceCount and endPoint
// have no effect on the other stages.
std::unique_ptr<CSynth> BuildSynthPatch(PatchStage stage, int heldNotes, int voiceCount, int endPoint) {
  HostEnds ends = NewHostEnds();
  CSynth* engine = ends.engine.get();
  CInstCustom* root = ends.root;
  CInst* input = ends.input;
  CInst* output = ends.output;
  if (IsPoly(stage)) {
    const PolyFront front = AddPolyFront(root, voiceCount);
    CInstMidiToNotes* notes = front.notes;
    CInst* section = front.section;
    // `last` is the component whose output 0 leaves the voice. Each stage moves it along as it
    // adds components, so the link to the sum below is the same for all of them.
    CInst* last = section;
    if (stage != PatchStage::PolySection) {
      CInst* saw = Add(root, kSawId);
      CInst* coefs = Add(root, kCoefsId);
      CInst* biquad = Add(root, kBiquadId);
      CInst* gain = Add(root, kMulId);
      // The host's mono channels enter the voices through bridges, one sample late.
      CInst* bridges[kInputChannels];
      for (int c = 0; c < kInputChannels; ++c) {
        bridges[c] = Add(root, kMonoToPolyId);
        Link(root, input, c, bridges[c], 0);
      }
      // In PolyModulated the first host channel serves twice: added to the voice's frequency here
      // and as the gain further down.
      CInst* frequency = section;
      if (stage == PatchStage::PolyModulated) {
        frequency = Add(root, kAddId);
        Link(root, section, 0, frequency, 0);
        Link(root, bridges[0], 0, frequency, 1);
      }
      Link(root, frequency, 0, saw, 0);
      Link(root, bridges[1], 0, coefs, 0);
      Link(root, bridges[2], 0, coefs, 1);
      Link(root, saw, 0, biquad, 0);
      // The biquad's input 0 is the signal, so coefficient outputs 0 to 4 go to its inputs 1 to 5.
      for (int n = 0; n < 5; ++n) Link(root, coefs, n, biquad, n + 1);
      Link(root, biquad, 0, gain, 0);
      Link(root, bridges[0], 0, gain, 1);
      last = gain;
      // The section's output drives the envelope as well as the saw, and a second multiplier
      // scales the voice, after its gain, by the envelope.
      if (stage == PatchStage::PolyEnvelope || stage == PatchStage::PolyModulated) {
        CInst* envelope = Add(root, kEnvelopeId);
        CInst* shaped = Add(root, kMulId);
        Link(root, section, 0, envelope, 0);
        Link(root, gain, 0, shaped, 0);
        Link(root, envelope, 0, shaped, 1);
        last = shaped;
      }
    }
    // Another end point must take the voices at input 0 and give its result at output 0, as the
    // links below assume.
    CInst* sum = Add(root, endPoint > 0 ? endPoint : kPolyToMonoId);
    Link(root, last, 0, sum, 0);
    for (int c = 0; c < kOutputChannels; ++c) Link(root, sum, 0, output, c);
    // The sound is built before the notes go in, so that they reach a finished graph.
    engine->RebuildSound();
    HoldNotes(*engine, *notes, heldNotes);
    // The engine is a member of a local, which a return does not move by itself, and a unique_ptr
    // cannot be copied.
    return std::move(ends.engine);
  }
  // Empty adds and links nothing, leaving the host output's channels unconnected. In the other
  // mono stages host channel 0 is the saw's frequency, not a gain.
  if (stage != PatchStage::Empty) {
    CInst* saw = Add(root, kSawId);
    Link(root, input, 0, saw, 0);
    CInst* last = saw;
    if (stage == PatchStage::Filtered) {
      CInst* coefs = Add(root, kCoefsId);
      CInst* biquad = Add(root, kBiquadId);
      Link(root, input, 1, coefs, 0);
      Link(root, input, 2, coefs, 1);
      Link(root, saw, 0, biquad, 0);
      for (int n = 0; n < 5; ++n) Link(root, coefs, n, biquad, n + 1);
      last = biquad;
    }
    for (int c = 0; c < kOutputChannels; ++c) Link(root, last, 0, output, c);
  }
  engine->RebuildSound();
  return std::move(ends.engine);
}

std::unique_ptr<CSynth> BuildExampleSynthEngine() {
  HostEnds ends = NewHostEnds();
  PrepareExampleBuild();
  CInstCustom& synth = AddExampleSynth(*ends.root);
  for (int c = 0; c < kOutputChannels; ++c) Link(ends.root, &synth, c, ends.output, c);
  // As a load initialises what it made: the voices, the knobs' values.
  synth.Initialise();
  ends.engine->RebuildSound();
  return std::move(ends.engine);
}

// Only the first MIDI-to-notes component found gets the notes; when there is none the call does
// nothing.
void HoldExampleNotes(CSynth& engine, int notes) {
  std::vector<CInst*> found;
  engine.GetRootModule()->GetContents()->FindComponentsByType(found, kMidiToNotesId, 1);
  if (!found.empty()) HoldNotes(engine, *static_cast<CInstMidiToNotes*>(found[0]), notes);
}

namespace {

// A Float edit holding `value`.
CInst* AddValue(CInstCustom* module, const char* value) {
  auto* edit = static_cast<CInstAllEdit*>(Add(module, kFloatEditId));
  edit->OnEditTextChanged(value);
  return edit;
}

// `components` stream components in a row into the module's first stream output:
// a saw, the low-pass coefficients and biquads one after the other, the last scaled
// by 0, so that the row costs its code and its samples and adds nothing to the sound.
void AddSilentChain(CInstCustom* module, int components) {
  CInst* output = nullptr;
  for (int i = 0; i < module->GetContents()->GetChildCount() && !output; ++i) {
    CInst* child = module->GetContents()->GetChild(i);
    if (child->GetTypeId() == kModuleOutputId) output = child;
  }
  // Saw, coefficients, one biquad and the scaler make the shortest row, hence the minimum of 4. A
  // chain of 0, as the overload without arguments passes, leaves the module as it was.
  if (!output || components < 4) return;
  CInst* saw = Add(module, kSawId);
  Link(module, AddValue(module, "0.01"), 0, saw, 0);
  CInst* coefs = Add(module, kCoefsId);
  Link(module, AddValue(module, "0.08"), 0, coefs, 0);
  Link(module, AddValue(module, "0.7"), 0, coefs, 1);
  CInst* last = saw;
  // Three of the components are the saw, the coefficients and the scaler; the rest are biquads, so
  // 10 gives 7. All share one set of coefficients. The value edits are not counted.
  for (int n = 0; n < components - 3; ++n) {
    CInst* biquad = Add(module, kBiquadId);
    Link(module, last, 0, biquad, 0);
    for (int c = 0; c < 5; ++c) Link(module, coefs, c, biquad, c + 1);
    last = biquad;
  }
  CInst* silent = Add(module, kMulId);
  Link(module, last, 0, silent, 0);
  Link(module, AddValue(module, "0"), 0, silent, 1);
  Link(module, silent, 0, output, 0);
}

}  // namespace

std::vector<BYTE> BuildExampleSynthWithPresets() { return BuildExampleSynthWithPresets(0); }

std::vector<BYTE> BuildExampleSynthWithPresets(int chain) {
  constexpr int kPresetManagerId = 190, kPresetFloatId = 189;
  PrepareExampleBuild();
  // Read after PrepareExampleBuild, so the mode put back at the end is the one in force once that
  // has run.
  const int runMode = GetRunMode();
  SetRunMode(RUNMODE_VST3);
  std::vector<BYTE> bytes;
  {
    // Built inside an engine: a code component declares its pins only there.
    CSynth engine;
    CInstCustom& module = AddExampleSynth(*engine.GetRootModule());
    CInst* manager = Add(&module, kPresetManagerId);
    Link(&module, manager, 0, Add(&module, kPresetFloatId), 0);
    AddSilentChain(&module, chain);
    int index = -1;
    // The chunk names the manager by its position among the module's children, so it is looked up
    // after the last component has been added.
    for (int i = 0; i < module.GetContents()->GetChildCount(); ++i)
      if (module.GetContents()->GetChild(i) == manager) index = i;
    module.UpdatePinOrder();
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar << (int32_t)0 << (int32_t)0;  // no fonts, no bitmaps
    // The flag is up only while the module is saved.
    engine.GetLoadState().m_pluginArchive = true;
    module.Save(ar);
    engine.GetLoadState().m_pluginArchive = false;
    ar << (int32_t)1 << (int32_t)index;  // the preset manager
    ar << (int32_t)0;                    // no delay compensation
    // The archive is still open when the bytes are copied, so what it buffers has to reach the
    // file first.
    ar.Flush();
    bytes = file.Data();
  }
  // The engine's scope has closed, so its destruction also ran in the VST 3 mode.
  SetRunMode(runMode);
  return bytes;
}

}  // namespace qm::bench
