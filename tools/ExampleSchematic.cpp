#include "tools/ExampleSchematic.h"

#include "base/ConnectorCodes.h"
#include "app/export/SchematicDocument.h"
#include "base/RunMode.h"
#include "components/gui/CInstBackgroundColor.h"
#include "components/media/presets/CInstPresetManager.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/asio_offline.h"
#include "stream/audio/AsioHost.h"
#include "stream/audio/AudioDeviceInfo.h"
#include "stream/audio/AudioDeviceComponents.h"
#include "stream/audio/StandaloneAudio.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/archive.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "ruby/component/CInstRubyEdit.h"
#include "stream/CInstStreamCode.h"
#include "tools/PanelModules.h"

#include <iterator>
#include <utility>

namespace {

constexpr int kModuleType = 1;
constexpr int kModuleInput = 138;
constexpr int kModuleOutput = 139;
constexpr int kSaw = 27, kBiquad = 40, kCoefs = 41, kMul = 20, kPolyToMono = 8, kCode = 22, kMonoToPoly = 1167;
constexpr int kPresetManager = 190;
constexpr int kMidiToNotes = 694, kAddNotes = 695, kVoices = 696, kPolySection = 704;
constexpr int kEnvelope = 481, kNot = 256;
constexpr int kSectionGate = 3;  // the poly section's output of each voice's gate
constexpr int kFrontPanel = 1191, kBackgroundColour = 1055;
constexpr int kSine = 33, kAsioOut = 160;
// The tone's panel: 20 by 10 grid squares.
constexpr float kTonePanelWidth = 20, kTonePanelHeight = 10;
// Every example panel's colour.
constexpr DWORD kPanelColour = 0xFF2E4A62u;
// The gain's panel: 18 by 21 grid squares.
constexpr float kGainPanelWidth = 18, kGainPanelHeight = 21;
constexpr int kRuby = 1110, kFontEmbed = 692;

// The voice's settings from the knobs (each 0 to 1): cutoff as a fraction of half the
// sample rate (0.005 to 0.405, on a square law), the filter's Q (0.5 to 3.5), the
// level of one voice (up to 1/8, on a square law) and the loudness steps per sample
// of the attack (1 ms to 2 s) and the release (5 ms to 3 s) at 48 kHz. Output 0 of a
// code component is its error text; the declared outputs follow. The settings are
// computed once, outside the voices, and reach them through mono-to-poly bridges,
// as the host's channels do in the benchmark patch.
// Each knob's value is limited to 0 ... 1 (a NaN counts as 0) and glides towards a new
// one with a time constant of 3 ms at 48 kHz, as a host's automation step, a program
// change or a fast knob move must not reach the sound as a jump; the first sample
// takes the value as it is.
constexpr int kSettings = 5;
#define QM_GLIDE(knob, state)                                                    \
  "movaps xmm0," knob "; maxps xmm0,zero; minps xmm0,one; movaps xmm1," state "; " \
  "subps xmm0,xmm1; mulps xmm0,glide; addps xmm0,xmm1; movaps " state ",xmm0; "
constexpr const char* kVoiceSettings =
    "streamin cut; streamin res; streamin att; streamin rel; streamin vol; "
    "streamout cutoff; streamout q; streamout level; streamout up; streamout down; "
    "float c0=0.005; float c1=0.4; float q0=0.5; float q1=3; float g1=0.125; float a0=0.001; float a1=2; "
    "float r0=0.005; float r1=3; float rate=48000; float one=1; float zero=0; "
    "float glide=1; float step=0.0069204; float sCut=0; float sRes=0; float sAtt=0; float sRel=0; float sVol=0; "
    QM_GLIDE("cut", "sCut") "mulps xmm0,xmm0; mulps xmm0,c1; addps xmm0,c0; movaps cutoff,xmm0; "
    QM_GLIDE("res", "sRes") "mulps xmm0,q1; addps xmm0,q0; movaps q,xmm0; "
    QM_GLIDE("vol", "sVol") "mulps xmm0,xmm0; mulps xmm0,g1; movaps level,xmm0; "
    QM_GLIDE("att", "sAtt") "mulps xmm0,xmm0; mulps xmm0,a1; addps xmm0,a0; mulps xmm0,rate; "
    "movaps xmm1,one; divps xmm1,xmm0; movaps up,xmm1; "
    QM_GLIDE("rel", "sRel") "mulps xmm0,xmm0; mulps xmm0,r1; addps xmm0,r0; mulps xmm0,rate; "
    "movaps xmm1,one; divps xmm1,xmm0; movaps down,xmm1; "
    "movaps xmm0,step; movaps glide,xmm0;";
#undef QM_GLIDE

// Each voice's loudness: up by the attack's step while its key is down, down by the
// release's step after it is let go, so that no note starts or ends with a click;
// "done" once a released voice is silent, which lets the voice envelope end the voice.
constexpr const char* kVoiceLoudness =
    "polyboolin gate; polyin up; polyin down; polyout amp; polyboolout done; "
    "float level=0; float zero=0; float one=1; "
    "movaps xmm0,level; movaps xmm1,up; andps xmm1,gate; movaps xmm2,gate; andnps xmm2,down; "
    "addps xmm0,xmm1; subps xmm0,xmm2; maxps xmm0,zero; minps xmm0,one; movaps level,xmm0; movaps amp,xmm0; "
    "movaps xmm3,xmm0; cmpps xmm3,zero,2; movaps xmm4,gate; andnps xmm4,xmm3; movaps done,xmm4;";

// The tone's settings: 440 Hz as the sine oscillator takes it (a fraction of half the
// sample rate, at 48 kHz) and a level of a quarter of full scale (-12 dBFS).
constexpr const char* kToneSettings =
    "streamout frequency; streamout level; float f=0.018333333; float g=0.25; "
    "movaps xmm0,f; movaps frequency,xmm0; movaps xmm0,g; movaps level,xmm0;";

// Passes a voice's sound on; the voice envelope's stage only comes in so that the
// envelope is part of the voice (it holds the voice until its loudness is done).
constexpr const char* kVoiceOut =
    "polyin in; polyin stage; polyout out; float zero=0; "
    "movaps xmm0,in; movaps xmm1,stage; mulps xmm1,zero; addps xmm0,xmm1; movaps out,xmm0;";

CInst* Add(CInstCustom& module, int type, float x, float y) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)type, &module, at);
  if (inst) module.GetContents()->AddComponent(inst);
  return inst;
}

CInst* AddOutput(CInstCustom& module, const char* label, float y) {
  CInst* out = Add(module, kModuleOutput, 40, y);
  if (out) {
    out->SetInputType(0, CT_STREAM);
    out->SetLabel(label);
  }
  return out;
}

// ---- the synthesiser's front panel ----

// The panel: 56 by 32 grid squares (448 by 256 pixels at zoom 8).
constexpr float kPanelWidth = 56, kPanelHeight = 32;
// The title's font, carried in the schematic's font store.
constexpr const char* kTitleFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
constexpr const char* kTitleFace = "DejaVu Serif";

struct CSynthKnob {
  qm::tools::CKnobSpec spec;
  float programs[4];
};
// The knobs in the order of the settings code's inputs, with each program's value.
const CSynthKnob kSynthKnobs[] = {
    {{"Cutoff", 0.45f, "24000*(0.005+0.4*v*v)", "%.0f Hz", "Hz"}, {0.45f, 0.9f, 0.15f, 0.35f}},
    {{"Resonance", 0.1f, "0.5+3*v", "Q %.2f", ""}, {0.1f, 0.5f, 0.7f, 0.25f}},
    {{"Attack", 0.05f, "1000*(0.001+2*v*v)", "%.0f ms", "ms"}, {0.05f, 0.02f, 0.03f, 0.6f}},
    {{"Release", 0.1f, "1000*(0.005+3*v*v)", "%.0f ms", "ms"}, {0.1f, 0.3f, 0.2f, 0.65f}},
    {{"Volume", 0.7f, "20*log10(max(v*v,0.00001))", "%.1f dB", "dB"}, {0.7f, 0.6f, 0.85f, 0.7f}},
};
const char* const kProgramNames[] = {"Soft Keys", "Bright Pluck", "Dark Bass", "Slow Pad"};
constexpr int kAttackKnob = 2, kReleaseKnob = 3;

// The envelope's shape, drawn by a script from the attack and release values: a
// dark box, the rise, one second held and the fall, on a scale of six seconds.
constexpr const char* kEnvelopeScript =
    "def event(i, v)\n"
    "  redraw\n"
    "end\n"
    "\n"
    "def draw(v)\n"
    "  w = v.width\n"
    "  h = v.height\n"
    "  a = @ins[1].to_f\n"
    "  r = @ins[2].to_f\n"
    "  rise = 0.001 + 2.0 * a * a\n"
    "  fall = 0.005 + 3.0 * r * r\n"
    "  k = (w - 2.0) / 6.0\n"
    "  x = [1.0, 1.0 + rise * k, 1.0 + (rise + 1.0) * k, 1.0 + (rise + 1.0 + fall) * k]\n"
    "  low = h - 0.8\n"
    "  points = [[x[0], low], [x[1], 1.0], [x[2], 1.0], [x[3], low]]\n"
    "  v.drawRectangle(Brush.new(Color.new(27, 42, 56)), [0, 0, w, h])\n"
    "  v.drawPolygon(Brush.new(Color.new(80, 240, 176, 48)), points)\n"
    "  v.drawLines(Pen.new(Color.new(240, 176, 48), 0.25), points)\n"
    "end\n";
constexpr float kEnvelopeWidth = 44, kEnvelopeHeight = 7;

// The envelope's picture in a panel of its own, drawn by the script; without the Ruby
// interpreter (no library, or one that another library of the process runs) the area
// shows the Ruby component's own message.
CInstCustom& AddEnvelopeView(CInstCustom& parent, qm::tools::CPanelPlace place) {
  using namespace qm::tools;
  auto& module = *static_cast<CInstCustom*>(AddAt(parent, kModuleType, 20, 40));
  module.SetLabel("Envelope");
  CInst* view = AddModuleInput(module, CT_VIEW, "View", 2);
  CInst* attack = AddModuleInput(module, CT_FLOAT, "Attack", 6);
  CInst* release = AddModuleInput(module, CT_FLOAT, "Release", 10);
  auto* gui = static_cast<CInstModuleGui*>(AddAt(module, kFrontPanel, 8, 2));
  gui->SetArea(false, CRectF{place.x, place.y, kEnvelopeWidth, kEnvelopeHeight});
  module.LinkPins(view, 0, gui, 0);
  CInst* script =
      AddScript(module, {{CT_VIEW, "view"}, {CT_FLOAT, "attack"}, {CT_FLOAT, "release"}}, {}, kEnvelopeScript);
  module.LinkPins(gui, 0, script, 0);
  module.LinkPins(attack, 0, script, 1);
  module.LinkPins(release, 0, script, 2);
  module.UpdatePinOrder();
  return module;
}

// The front panel's GUI of the module, `width` by `height` grid squares, on the
// panel colour; its View output.
CInst* AddFrontPanel(CInstCustom& module, float width, float height) {
  auto* panel = static_cast<CInstModuleGui*>(Add(module, kFrontPanel, 2, 16));
  const CRectF area = panel->GetArea();
  panel->SetArea(false, CRectF{area.x, area.y, width, height});
  if (auto* colour = static_cast<CInstBackgroundColor*>(Add(module, kBackgroundColour, 6, 16)))
    colour->SetColour(kPanelColour);
  return panel;
}

// The preset manager, first among the module's components (the schematic's preset
// path is its index, 0), with the program count and names.
CInst* AddPresetManager(CInstCustom& module, const std::vector<const char*>& names) {
  auto* manager = static_cast<CInstPresetManager*>(Add(module, kPresetManager, 10, 20));
  module.LinkPins(qm::tools::AddInt(module, (int)names.size(), 4, 20), 0, manager, CInstPresetManager::IN_COUNT);
  // The names and the count as the manager's stored record holds them.
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    ar << (int32_t)names.size();
    for (const char* name : names) WriteArchiveString(ar, name);
    ar << false << (int32_t)names.size();
    ar.Flush();
  }
  CMemFile stored(file.Data().data(), file.Data().size());
  CArchive ar(&stored, CArchive::load);
  manager->LoadData(ar, kFileFormatVersion);
  return manager;
}

// The title's font: named by a font-embedding component and taken into the engine's
// font store, which the schematic carries.
void EmbedTitleFont(CInstCustom& module) {
  CInst* embed = Add(module, kFontEmbed, 4, 40);
  module.LinkPins(qm::tools::AddText(module, kTitleFontFile, 0, 40), 0, embed, 0);
  CSynth* engine = module.GetEngine();
  if (!engine) return;
  if (GetRunMode() == RUNMODE_AUTHORING)
    engine->RebuildEmbeddedFonts();
  else if (engine->GetFontStore().GetFontFileCount() == 0)
    engine->GetFontStore().AddFontFile(kTitleFontFile, true);
}

// The synthesiser's panel: title, program list, the five knobs, the envelope's
// picture and the level meter of the output.
void AddSynthPanel(CInstCustom& module, CInst* manager, CInst* settings, CInst* output) {
  using namespace qm::tools;
  CInst* view = AddFrontPanel(module, kPanelWidth, kPanelHeight);
  EmbedTitleFont(module);
  CLabelSpec title;
  title.text = "Example Synth";
  title.face = kTitleFace;
  title.size = 3;
  title.style = "bold";
  title.width = 44;
  title.height = 4;
  module.LinkPins(view, 0, &AddLabelModule(module, title, CPanelPlace{2, 1}), 0);

  CInstCustom& programs = AddProgramListModule(module, CPanelPlace{2, 6});
  module.LinkPins(view, 0, &programs, 0);
  module.LinkPins(manager, CInstPresetManager::OUT_NAMES, &programs, 1);
  module.LinkPins(manager, CInstPresetManager::OUT_PROGRAM, &programs, 2);
  module.LinkPins(manager, CInstPresetManager::OUT_NAME, &programs, 3);
  module.LinkPins(&programs, 0, manager, CInstPresetManager::IN_PROGRAM);

  CInstCustom* knobs[std::size(kSynthKnobs)];
  for (size_t k = 0; k < std::size(kSynthKnobs); ++k) {
    knobs[k] = &AddKnobModule(module, kSynthKnobs[k].spec, CPanelPlace{2 + 9.0f * (float)k, 11});
    module.LinkPins(view, 0, knobs[k], 0);
    module.LinkPins(manager, CInstPresetManager::OUT_PRESETS, knobs[k], 1);
    module.LinkPins(knobs[k], 0, settings, (int)k);
    SetParameterPrograms(*knobs[k], std::vector<float>(std::begin(kSynthKnobs[k].programs),
                                                      std::end(kSynthKnobs[k].programs)));
  }
  CInstCustom& envelope = AddEnvelopeView(module, CPanelPlace{2, 23});
  module.LinkPins(view, 0, &envelope, 0);
  module.LinkPins(knobs[kAttackKnob], 0, &envelope, 1);
  module.LinkPins(knobs[kReleaseKnob], 0, &envelope, 2);

  CInstCustom& meter = AddMeterModule(module, CPanelPlace{50, 6});
  module.LinkPins(view, 0, &meter, 0);
  module.LinkPins(output, 0, &meter, 1);
}

// A plug-in module's schematic stream, built in a plug-in run mode inside an engine
// (code components declare their pins only there; preset components store their
// plug-in form), the mode in force coming back afterwards so that the examples built
// later in the same process are built as always.
std::vector<BYTE> BuildPluginStream(CInstCustom& (*add)(CInstCustom&)) {
  const int runMode = GetRunMode();
  SetRunMode(RUNMODE_VST3);
  PrepareExampleBuild();
  std::vector<BYTE> bytes;
  {
    CSynth engine;
    bytes = SaveModuleSchematic(add(*engine.GetRootModule()));
  }
  SetRunMode(runMode);
  return bytes;
}

}  // namespace

std::vector<BYTE> SaveModuleSchematic(CInstCustom& module) {
  module.UpdatePinOrder();
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  CSynth* engine = module.GetEngine();
  SaveEngineMedia(engine, ar);
  // In the plug-in form, as the plug-ins read it.
  if (engine) engine->GetLoadState().m_pluginArchive = true;
  module.Save(ar);
  if (engine) {
    engine->GetLoadState().m_pluginArchive = false;
    engine->GetBitmapPool().EndSave();
  }
  // The preset manager's path: its index among the module's components, when it
  // has one.
  const std::vector<CInst*>& children = module.GetContents()->m_children;
  int manager = -1;
  for (size_t i = 0; i < children.size() && manager < 0; ++i)
    if (children[i]->GetTypeId() == kPresetManager) manager = (int)i;
  if (manager >= 0)
    ar << (int32_t)1 << (int32_t)manager;
  else
    ar << (int32_t)0;
  ar << (int32_t)0;  // no delay compensation
  ar.Flush();
  return file.Data();
}

CInst* AddScript(CInstCustom& module, const std::vector<std::pair<int, const char*>>& inputs,
                 const std::vector<std::pair<int, const char*>>& outputs, const char* code) {
  auto* script = static_cast<CInstRubyEdit*>(qm::tools::AddAt(module, kRuby, 30, 6));
  while (script->GetInputCount() > 0) {
    delete script->m_inputs.back();
    script->m_inputs.pop_back();
    script->RemoveInput(script->GetInputCount());
  }
  while (script->GetOutputCount() > 0) {
    delete script->m_outputs.back();
    script->m_outputs.pop_back();
    script->RemoveOutput(script->GetOutputCount());
  }
  // Each pin as pin editing makes it: the component hears of the index first.
  for (const auto& [type, label] : inputs) {
    const int index = script->GetInputCount();
    script->InsertInput(index);
    auto* pin = new CConnectorIn(script, index, 0, 2 * index + 1);
    pin->SetType(type);
    pin->SetLabel(label);
    script->m_inputs.push_back(pin);
  }
  for (const auto& [type, label] : outputs) {
    const int index = script->GetOutputCount();
    script->InsertOutput(index);
    auto* pin = new CConnectorOut(script, index, (int)script->GetWidth() + 2, 2 * index + 1);
    pin->SetType(type);
    pin->SetLabel(label);
    script->m_outputs.push_back(pin);
  }
  script->SetCode(code);
  return script;
}

CInstCustom& AddExampleSynth(CInstCustom& parent, const char* midiScript) {
  CInstCustom& module = *static_cast<CInstCustom*>(Add(parent, kModuleType, 10, 10));
  module.SetLabel("Example Synth");
  std::vector<const char*> names(std::begin(kProgramNames), std::end(kProgramNames));
  CInst* manager = AddPresetManager(module, names);
  CInst* midi = Add(module, kModuleInput, 2, 2);
  midi->SetOutputType(0, CT_MIDI);
  midi->SetLabel("MIDI In");
  CInst* notes = Add(module, kMidiToNotes, 6, 2);
  // As a keyboard: a key struck again under the pedal replaces its sustained note.
  module.LinkPins(Add(module, kNot, 2, 4), 0, notes, 2);
  CInst* voices = Add(module, kVoices, 6, 6);
  CInst* feeder = Add(module, kAddNotes, 10, 4);
  CInst* section = Add(module, kPolySection, 14, 4);
  if (midiScript) {
    CInst* script = AddScript(module, {{CT_MIDI, "in"}}, {{CT_MIDI, "out"}}, midiScript);
    module.LinkPins(midi, 0, script, 0);
    module.LinkPins(script, 0, notes, 0);
  } else {
    module.LinkPins(midi, 0, notes, 0);
  }
  module.LinkPins(voices, 0, feeder, 0);
  module.LinkPins(notes, 0, feeder, 1);
  module.LinkPins(feeder, 0, section, 0);

  auto* settings = static_cast<CInstStreamCode*>(Add(module, kCode, 14, 10));
  settings->SetSourceText(kVoiceSettings);
  settings->Recompile();
  CInst* saw = Add(module, kSaw, 20, 4);
  CInst* coefs = Add(module, kCoefs, 20, 10);
  CInst* biquad = Add(module, kBiquad, 26, 4);
  CInst* gain = Add(module, kMul, 30, 4);
  CInst* sum = Add(module, kPolyToMono, 34, 4);
  CInst* bridges[kSettings];
  for (int k = 0; k < kSettings; ++k) {
    bridges[k] = Add(module, kMonoToPoly, 17, 10 + 2.0f * (float)k);
    module.LinkPins(settings, k + 1, bridges[k], 0);
  }
  module.LinkPins(section, 0, saw, 0);
  module.LinkPins(bridges[0], 0, coefs, 0);
  module.LinkPins(bridges[1], 0, coefs, 1);
  module.LinkPins(saw, 0, biquad, 0);
  for (int n = 0; n < 5; ++n) module.LinkPins(coefs, n, biquad, n + 1);
  module.LinkPins(biquad, 0, gain, 0);
  module.LinkPins(bridges[2], 0, gain, 1);

  auto* loudness = static_cast<CInstStreamCode*>(Add(module, kCode, 26, 10));
  loudness->SetSourceText(kVoiceLoudness);
  loudness->Recompile();
  module.LinkPins(section, kSectionGate, loudness, 0);
  module.LinkPins(bridges[3], 0, loudness, 1);
  module.LinkPins(bridges[4], 0, loudness, 2);
  CInst* shaped = Add(module, kMul, 30, 8);
  module.LinkPins(gain, 0, shaped, 0);
  module.LinkPins(loudness, 1, shaped, 1);
  // The envelope holds each released voice until its loudness is done.
  CInst* envelope = Add(module, kEnvelope, 30, 12);
  CInst* holds = Add(module, kNot, 26, 14);  // its input unlinked: always true
  module.LinkPins(loudness, 2, envelope, 0);
  module.LinkPins(holds, 0, envelope, 1);
  auto* voiceOut = static_cast<CInstStreamCode*>(Add(module, kCode, 32, 4));
  voiceOut->SetSourceText(kVoiceOut);
  voiceOut->Recompile();
  module.LinkPins(shaped, 0, voiceOut, 0);
  module.LinkPins(envelope, 0, voiceOut, 1);
  module.LinkPins(voiceOut, 1, sum, 0);
  module.LinkPins(sum, 0, AddOutput(module, "L", 2), 0);
  module.LinkPins(sum, 0, AddOutput(module, "R", 6), 0);
  AddSynthPanel(module, manager, settings, sum);
  module.UpdatePinOrder();
  return module;
}

std::vector<BYTE> BuildExampleSchematic() {
  return BuildPluginStream([](CInstCustom& parent) -> CInstCustom& { return AddExampleSynth(parent); });
}

CInstCustom& AddGainEffect(CInstCustom& parent) {
  using namespace qm::tools;
  CInstCustom& module = *static_cast<CInstCustom*>(Add(parent, kModuleType, 10, 30));
  module.SetLabel("Example Gain");
  CInst* manager = AddPresetManager(module, {"Default"});
  // Inserted on a track, the effect passes the sound unchanged until the user turns
  // it down: the knob starts at full level (0 dB).
  CKnobSpec spec;
  spec.name = "Gain";
  spec.value = 1.0f;
  spec.display = "20*log10(max(v,0.00001))";
  spec.format = "%.1f dB";
  spec.units = "dB";
  CInst* view = AddFrontPanel(module, kGainPanelWidth, kGainPanelHeight);
  CLabelSpec title;
  title.text = "Example Gain";
  title.size = 1.6f;
  title.style = "bold";
  title.width = 16;
  title.height = 3;
  module.LinkPins(view, 0, &AddLabelModule(module, title, CPanelPlace{1, 0.5f}), 0);
  CInstCustom& knob = AddKnobModule(module, spec, CPanelPlace{2, 4});
  module.LinkPins(view, 0, &knob, 0);
  module.LinkPins(manager, CInstPresetManager::OUT_PRESETS, &knob, 1);
  const char* channels[] = {"L", "R"};
  float y = 2;
  CInst* first = nullptr;
  for (const char* name : channels) {
    CInst* in = Add(module, kModuleInput, 2, y);
    in->SetOutputType(0, CT_STREAM);
    in->SetLabel(name);
    CInst* scale = Add(module, kMul, 14, y);
    module.LinkPins(in, 0, scale, 0);
    module.LinkPins(&knob, 0, scale, 1);
    module.LinkPins(scale, 0, AddOutput(module, name, y), 0);
    if (!first) first = scale;
    y += 4;
  }
  CInstCustom& meter = AddMeterModule(module, CPanelPlace{12, 4});
  module.LinkPins(view, 0, &meter, 0);
  module.LinkPins(first, 0, &meter, 1);
  module.UpdatePinOrder();
  return module;
}

std::vector<BYTE> BuildGainEffectSchematic() { return BuildPluginStream(&AddGainEffect); }

CInstCustom& AddPassThrough(CInstCustom& parent) {
  CInstCustom& module = *static_cast<CInstCustom*>(Add(parent, kModuleType, 10, 50));
  module.SetLabel("Example");
  const char* channels[] = {"L", "R"};
  float y = 2;
  for (const char* name : channels) {
    CInst* in = Add(module, kModuleInput, 2, y);
    CInst* out = AddOutput(module, name, y);
    if (!in || !out) continue;
    in->SetOutputType(0, CT_STREAM);
    in->SetLabel(name);
    module.LinkPins(in, 0, out, 0);
    y += 4;
  }
  module.UpdatePinOrder();
  return module;
}

std::vector<BYTE> BuildPassThroughSchematic() {
  InitCatalogue();
  CInstCustom parent(kModuleType, nullptr, nullptr);
  return SaveModuleSchematic(AddPassThrough(parent));
}

CInstCustom& AddToneExample(CInstCustom& parent) {
  CInstCustom& module = *static_cast<CInstCustom*>(Add(parent, kModuleType, 10, 70));
  module.SetLabel("Example Tone");
  // The schematic's own output device: the first low-latency device, both channels.
  // It is chosen on an offline device of two outputs, so that the component has its
  // two channel pins; the program takes the first device of the machine it runs on.
  qm::AsioOfflineConfig device;
  device.name = "Offline";
  qm::CAsioOfflineDriverList drivers({device});
  SetAsioDriverList(&drivers);
  ResetAudioDeviceLists();
  auto* settings = static_cast<CInstStreamCode*>(Add(module, kCode, 2, 2));
  settings->SetSourceText(kToneSettings);
  settings->Recompile();
  CInst* sine = Add(module, kSine, 8, 2);
  CInst* level = Add(module, kMul, 12, 2);
  module.LinkPins(settings, 1, sine, 0);
  module.LinkPins(sine, 0, level, 0);
  module.LinkPins(settings, 2, level, 1);
  if (auto* out = dynamic_cast<CInstStreamAsioOut*>(Add(module, kAsioOut, 16, 2))) {
    out->ToggleOption(0);
    module.LinkPins(level, 0, out, 0);
    module.LinkPins(level, 0, out, 1);
    // Chosen for its pins only: the device is let go again before the document is saved.
    if (CSynth* engine = module.GetEngine()) engine->StopAsio(false);
  }
  SetAsioDriverList(nullptr);
  ResetAudioDeviceLists();
  AddFrontPanel(module, kTonePanelWidth, kTonePanelHeight);
  module.UpdatePinOrder();
  return module;
}

void PrepareExampleBuild() {
  InitCatalogue();
  // The panel's brushes are made, and stored, by the drawing library: without it
  // they would be saved as the fallback black.
  StartupGdiplus();
}

void WriteExampleDocument(EExample example, const CString& path) {
  WriteModuleDocument(
      [example](CInstCustom& top) {
        switch (example) {
          case EExample::Synth: AddExampleSynth(top); break;
          case EExample::Gain: AddGainEffect(top); break;
          case EExample::PassThrough: AddPassThrough(top); break;
          case EExample::Tone: AddToneExample(top); break;
        }
      },
      path);
}

void WriteModuleDocument(const std::function<void(CInstCustom&)>& add, const CString& path) {
  // A document is the authoring side's: written in its run mode, whatever the
  // process's mode is, which comes back afterwards.
  const int runMode = GetRunMode();
  SetRunMode(RUNMODE_AUTHORING);
  PrepareExampleBuild();
  InstallAudioDrivers();
  CSynth engine;
  CInstCustom& top = *static_cast<CInstCustom*>(Add(*engine.GetRootModule(), kModuleType, 0, 0));
  top.SetLabel("Examples");
  add(top);
  SaveSchematicDocument(top, path);
  SetRunMode(runMode);
}
