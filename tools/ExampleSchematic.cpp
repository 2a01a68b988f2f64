#include "tools/ExampleSchematic.h"

#include "base/ConnectorCodes.h"
#include "components/media/presets/CInstPresetBase.h"
#include "base/RunMode.h"
#include "components/green/arrays/ArrayValues.h"
#include "components/gui/CInstBackgroundColor.h"
#include "components/gui/brushes/Brushes.h"
#include "app/export/SchematicDocument.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/archive.h"
#include "stream/CInstStreamCode.h"

namespace {

constexpr int kModuleType = 1;
constexpr int kModuleInput = 138;
constexpr int kModuleOutput = 139;
constexpr int kSaw = 27, kBiquad = 40, kCoefs = 41, kMul = 20, kPolyToMono = 8, kCode = 22, kMonoToPoly = 1167;
constexpr int kPresetManager = 190, kPresetFloat = 189;
constexpr int kMidiToNotes = 694, kAddNotes = 695, kVoices = 696, kPolySection = 704;
constexpr int kEnvelope = 481, kNot = 256;
constexpr int kSectionGate = 3;  // the poly section's output of each voice's gate
constexpr int kFrontPanel = 1191, kBackgroundColour = 1055;
// The synthesiser's front panel: 40 by 25 grid squares on a slate blue.
constexpr float kPanelWidth = 40, kPanelHeight = 25;
constexpr DWORD kPanelColour = 0xFF2E4A62u;
// On it: a lighter rounded rectangle, an amber ellipse inside it and the title above.
constexpr int kTableOfValues = 613, kPointsFromValues = 242, kUnion = 133, kSolidBrush = 351;
constexpr int kDrawRoundRect = 98, kDrawEllipse = 221, kDrawText = 96, kColourFromArgb = 64, kCounter = 326;
constexpr int kArray = 391;
constexpr DWORD kPlateColour = 0xFF4F7A9Bu, kDiscColour = 0xFFE0A030u;
// Areas as their two corners (left, right; top, bottom) in grid squares.
struct CPanelShape {
  float xs[2], ys[2];
};
constexpr CPanelShape kTitleArea{{2, 38}, {1, 5}};
constexpr CPanelShape kPlateArea{{4, 36}, {7, 22}};
constexpr CPanelShape kDiscArea{{14, 26}, {9.5f, 19.5f}};

// The voice's fixed settings: cutoff as a fraction of half the sample rate, the
// filter's Q, and the level of one voice (sixteen at full scale sum to full scale).
// Output 0 of a code component is its error text; the declared outputs follow.
// The settings are computed once, outside the voices, and reach them through
// mono-to-poly bridges, as the host's channels do in the benchmark patch.
constexpr int kSettings = 3;
constexpr const char* kVoiceSettings =
    "streamout cutoff; streamout q; streamout level; "
    "float c=0.08; float r=0.707; float g=0.0625; "
    "movaps xmm0,c; movaps cutoff,xmm0; movaps xmm0,r; movaps q,xmm0; movaps xmm0,g; movaps level,xmm0;";

// Each voice's loudness: up in 5 ms while its key is down, down in 30 ms after it is
// let go (steps for 48 kHz), so that no note starts or ends with a click; "done"
// once a released voice is silent, which lets the voice envelope end the voice.
constexpr const char* kVoiceLoudness =
    "polyboolin gate; polyout amp; polyboolout done; "
    "float level=0; float up=0.0041667; float down=0.00069444; float zero=0; float one=1; "
    "movaps xmm0,level; movaps xmm1,up; andps xmm1,gate; movaps xmm2,gate; andnps xmm2,down; "
    "addps xmm0,xmm1; subps xmm0,xmm2; maxps xmm0,zero; minps xmm0,one; movaps level,xmm0; movaps amp,xmm0; "
    "movaps xmm3,xmm0; cmpps xmm3,zero,2; movaps xmm4,gate; andnps xmm4,xmm3; movaps done,xmm4;";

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

// Gives a component its stored data as a schematic file would.
template <class Write>
void LoadStored(CInst* inst, Write write) {
  if (!inst) return;
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    write(ar);
    ar.Flush();
  }
  CMemFile stored(file.Data().data(), file.Data().size());
  CArchive ar(&stored, CArchive::load);
  inst->LoadData(ar, kFileFormatVersion);
}

// An area kept in the schematic: two tables of values (the corners' x and y) made
// into points whose bounds are the area.
CInst* AddArea(CInstCustom& module, const CPanelShape& shape, float y) {
  CInst* corners = Add(module, kPointsFromValues, 50, y);
  for (int axis = 0; axis < 2; ++axis) {
    CInst* table = Add(module, kTableOfValues, 44, y + 4.0f * (float)axis);
    const float* values = axis == 0 ? shape.xs : shape.ys;
    LoadStored(table, [&](CArchive& ar) { ar << (int32_t)2 << values[0] << values[1]; });
    module.LinkPins(table, 0, corners, axis);
  }
  CInst* bounds = Add(module, kUnion, 56, y);
  if (bounds) bounds->SetInputType(0, CT_POINTARRAY);
  module.LinkPins(corners, 0, bounds, 0);
  return bounds;
}

CInst* AddBrush(CInstCustom& module, DWORD colour, float y) {
  auto* brush = static_cast<CInstBrushBase*>(Add(module, kSolidBrush, 56, y));
  if (brush) brush->GetPaintTool().SetSolidBrush(colour);
  return brush;
}

// The front panel's picture, drawn down the panel's view chain: the plate, the disc
// on it, the title.
void AddPanelPicture(CInstCustom& module, CInst* panel) {
  CInst* plate = Add(module, kDrawRoundRect, 62, 16);
  module.LinkPins(AddArea(module, kPlateArea, 16), 0, plate, 1);
  module.LinkPins(AddBrush(module, kPlateColour, 20), 0, plate, 2);
  CInst* disc = Add(module, kDrawEllipse, 62, 26);
  module.LinkPins(AddArea(module, kDiscArea, 26), 0, disc, 1);
  module.LinkPins(AddBrush(module, kDiscColour, 30), 0, disc, 2);
  CInst* title = Add(module, kDrawText, 62, 36);
  module.LinkPins(AddArea(module, kTitleArea, 36), 0, title, 1);
  // White: a count of 255 on all four channels.
  CInst* full = Add(module, kCounter, 50, 46);
  LoadStored(full, [](CArchive& ar) { ar << (int32_t)255; });
  CInst* white = Add(module, kColourFromArgb, 56, 46);
  for (int channel = 0; channel < 4; ++channel) module.LinkPins(full, 0, white, channel);
  module.LinkPins(white, 0, title, 2);
  CInst* name = Add(module, kArray, 56, 50);
  LoadStored(name, [](CArchive& ar) {
    qm::green::CElementValues text;
    text.Make<CString>().push_back("Example Synth");
    qm::green::WriteElementArrayRecord(ar, CT_STRING, text);
  });
  module.LinkPins(name, 0, title, 3);
  module.LinkPins(panel, 0, plate, 0);
  module.LinkPins(plate, 0, disc, 0);
  module.LinkPins(disc, 0, title, 0);
}

}  // namespace

std::vector<BYTE> SaveModuleSchematic(CInstCustom& module) {
  module.UpdatePinOrder();
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << (int32_t)0 << (int32_t)0;  // no fonts, no bitmaps
  // In the plug-in form, as the plug-ins read it.
  CSynth* engine = module.GetEngine();
  if (engine) engine->GetLoadState().m_pluginArchive = true;
  module.Save(ar);
  if (engine) engine->GetLoadState().m_pluginArchive = false;
  ar << (int32_t)0 << (int32_t)0;  // no preset manager, no delay compensation
  ar.Flush();
  return file.Data();
}

CInstCustom& AddExampleSynth(CInstCustom& parent) {
  CInstCustom& module = *static_cast<CInstCustom*>(Add(parent, kModuleType, 10, 10));
  module.SetLabel("Example Synth");
  CInst* midi = Add(module, kModuleInput, 2, 2);
  midi->SetOutputType(0, CT_MIDI);
  midi->SetLabel("MIDI In");
  CInst* notes = Add(module, kMidiToNotes, 6, 2);
  CInst* voices = Add(module, kVoices, 6, 6);
  CInst* feeder = Add(module, kAddNotes, 10, 4);
  CInst* section = Add(module, kPolySection, 14, 4);
  module.LinkPins(midi, 0, notes, 0);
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
  if (auto* panel = static_cast<CInstModuleGui*>(Add(module, kFrontPanel, 2, 16))) {
    const CRectF area = panel->GetArea();
    panel->SetArea(false, CRectF{area.x, area.y, kPanelWidth, kPanelHeight});
    AddPanelPicture(module, panel);
  }
  if (auto* colour = static_cast<CInstBackgroundColor*>(Add(module, kBackgroundColour, 6, 16)))
    colour->SetColour(kPanelColour);
  module.UpdatePinOrder();
  return module;
}

std::vector<BYTE> BuildExampleSchematic() {
  PrepareExampleBuild();
  // Built inside an engine: a code component declares its pins only there.
  CSynth engine;
  return SaveModuleSchematic(AddExampleSynth(*engine.GetRootModule()));
}

CInstCustom& AddGainEffect(CInstCustom& parent) {
  CInstCustom& module = *static_cast<CInstCustom*>(Add(parent, kModuleType, 10, 30));
  module.SetLabel("Example Gain");
  // The preset manager comes first: the schematic's preset path is its index, 0.
  CInst* manager = Add(module, kPresetManager, 10, 14);
  CInst* gain = Add(module, kPresetFloat, 10, 18);
  module.LinkPins(manager, 0, gain, 0);
  // Inserted on a track, the effect passes the sound unchanged until the user turns
  // it down.
  if (auto* value = dynamic_cast<CInstPresetBase*>(gain)) value->SetParameterValue(0, 1.0f);
  const char* channels[] = {"L", "R"};
  float y = 2;
  for (const char* name : channels) {
    CInst* in = Add(module, kModuleInput, 2, y);
    in->SetOutputType(0, CT_STREAM);
    in->SetLabel(name);
    CInst* scale = Add(module, kMul, 14, y);
    module.LinkPins(in, 0, scale, 0);
    module.LinkPins(gain, 0, scale, 1);
    module.LinkPins(scale, 0, AddOutput(module, name, y), 0);
    y += 4;
  }
  module.UpdatePinOrder();
  return module;
}

std::vector<BYTE> BuildGainEffectSchematic() {
  // Preset components store their plug-in form in the plug-in run modes; the mode
  // in force comes back afterwards, so that the other examples built later in the
  // same process are built as always.
  const int runMode = GetRunMode();
  SetRunMode(RUNMODE_VST3);
  InitCatalogue();
  CInstCustom parent(kModuleType, nullptr, nullptr);
  CInstCustom& module = AddGainEffect(parent);
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << (int32_t)0 << (int32_t)0;  // no fonts, no bitmaps
  module.Save(ar);
  ar << (int32_t)1 << (int32_t)0;  // the preset manager: child 0
  ar << (int32_t)0;                // no delay compensation
  ar.Flush();
  SetRunMode(runMode);
  return file.Data();
}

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

void PrepareExampleBuild() {
  InitCatalogue();
  // The panel's brushes are made, and stored, by the drawing library: without it
  // they would be saved as the fallback black.
  StartupGdiplus();
}

void WriteExampleDocument(EExample example, const CString& path) {
  // A document is the authoring side's: written in its run mode, whatever the
  // process's mode is, which comes back afterwards.
  const int runMode = GetRunMode();
  SetRunMode(RUNMODE_AUTHORING);
  PrepareExampleBuild();
  CSynth engine;
  CInstCustom& top = *static_cast<CInstCustom*>(Add(*engine.GetRootModule(), kModuleType, 0, 0));
  top.SetLabel("Examples");
  switch (example) {
    case EExample::Synth: AddExampleSynth(top); break;
    case EExample::Gain: AddGainEffect(top); break;
    case EExample::PassThrough: AddPassThrough(top); break;
  }
  SaveSchematicDocument(top, path);
  SetRunMode(runMode);
}
