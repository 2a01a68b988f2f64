#include "tools/PanelModules.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "components/green/allbase/CInstAllBase.h"
#include "components/gui/properties/CInstAllEdit.h"
#include "components/green/expressions/CInstMathEvaluator.h"
#include "components/media/presets/CInstPresetBase.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/archive.h"
#include "stream/CInstStreamCode.h"
#include "stream/poly/CInstAllStreamToGreen.h"

namespace qm::tools {

namespace {

enum : int {
  kModule = 1, kModuleInput = 138, kModuleOutput = 139, kFrontPanel = 1191,
  kTextValue = 88, kFloatValue = 11, kIntValue = 29, kFormula = 663, kFormat = 407,
  kMouseArea = 394, kMousePress = 634, kDragAccu = 397, kPointFromFloats = 389, kPointToFloats = 390,
  kPresetFloat = 189, kInvalidate = 132, kRect = 219, kEllipse = 221, kArc = 109, kPie = 386, kText = 96,
  kAreaFromFloats = 54, kDropList = 237, kCode = 22, kStreamToGreen = 1104, kTicker25 = 459, kFont = 215,
  kChanged = 1058, kEqual = 1048, kNot = 256, kTriggerSwitch = 1060, kSelect = 1057, kSample = 1053, kLast = 1054,
  kKeyPressed = 253, kWheel = 1111, kMouseUp = 635, kMouseDoubleClick = 636, kAdd = 1042, kMultiply = 1044,
  kMax = 1046, kMin = 1047,
};
// Pins of the components wired here.
enum : int { kPresetIn = 0, kPresetValueIn = 1, kPresetNameIn = 2, kPresetDisplayIn = 3, kPresetUnitsIn = 4,
             kPresetDefaultIn = 7, kPresetEditingIn = 8 };
enum : int { kDragValueOut = 1, kDraggingOut = 3 };
enum : int { kDropX = 1, kDropY = 2, kDropText = 3, kDropShow = 4, kDropSelect = 5 };
enum : int { kDropIndexOut = 1 };

// The panel colours every module shares.
constexpr const char* kTextColour = "#E8EEF4";
constexpr const char* kAccent = "#F0B030";
constexpr const char* kTrough = "#1B2A38";

// Links as the editor links: LinkPins tells neither pin (the engine's own wiring of
// host pins needs no telling), and a type-adaptive component takes its pin types
// only when told, so both pins of a link that touches one hear of it. Untold, such a
// component stays untyped in the stored panel, and a gate among them never passes.
void Link(CInstCustom& module, CInst* source, int out, CInst* target, int in) {
  module.LinkPins(source, out, target, in);
  if (!dynamic_cast<CInstAllBase*>(source) && !dynamic_cast<CInstAllBase*>(target)) return;
  // Told for its types only: a panel being built does not run its wiring (the
  // editor's linking makes a component react at once; a stored panel keeps no trace).
  const bool reacting = TriggerOnLinkSwitch.exchange(false);
  if (CConnectorOut* from = source->GetOutput(out)) from->OnLinksChanged();
  if (CConnectorIn* to = target->GetInput(in)) to->OnLinksChanged();
  TriggerOnLinkSwitch.store(reacting);
}

// A front panel of its own shown in the view of the module's View input at `place`.
CInst* AddOwnPanel(CInstCustom& module, CInst* view, CPanelPlace place, float width, float height) {
  auto* gui = static_cast<CInstModuleGui*>(AddAt(module, kFrontPanel, 8, 2));
  gui->SetArea(false, CRectF{place.x, place.y, width, height});
  Link(module, view, 0, gui, 0);
  return gui;
}

// A text drawn centred in an area of the panel (in the view chain after `previous`).
CInst* AddDrawnText(CInstCustom& module, CInst* previous, const CString& area, const char* colour, CInst* text,
                    CInst* font, float y) {
  CInst* draw = AddAt(module, kText, 40, y);
  Link(module, previous, 0, draw, 0);
  Link(module, AddText(module, area, 34, y), 0, draw, 1);
  Link(module, AddText(module, colour, 34, y + 2), 0, draw, 2);
  Link(module, text, 0, draw, 3);
  Link(module, font, 0, draw, 4);
  return draw;
}

// A shape of the view chain: its area and paint tool given as texts.
CInst* AddShape(CInstCustom& module, int type, CInst* previous, const CString& area, const char* paint, float y) {
  CInst* shape = AddAt(module, type, 40, y);
  Link(module, previous, 0, shape, 0);
  if (!area.IsEmpty()) Link(module, AddText(module, area, 34, y), 0, shape, 1);
  Link(module, AddText(module, paint, 34, y + 2), 0, shape, 2);
  return shape;
}

// A redraw of the chain below at the window's next tick whenever `trigger` fires.
CInst* AddRedraw(CInstCustom& module, CInst* gui, CInst* trigger, int out, float y) {
  CInst* invalidate = AddAt(module, kInvalidate, 28, y);
  Link(module, gui, 0, invalidate, 0);
  Link(module, trigger, out, invalidate, 1);
  return invalidate;
}

// Whether the named key (a modifier's name) is held, read at each pull.
CInst* AddKeyHeld(CInstCustom& module, const char* key, float x, float y) {
  CInst* held = AddAt(module, kKeyPressed, x, y);
  Link(module, AddText(module, key, x - 4, y), 0, held, 0);
  return held;
}

CInstCustom& AddPanelModule(CInstCustom& parent, const char* label) {
  auto& module = *static_cast<CInstCustom*>(AddAt(parent, kModule, 20, 20));
  module.SetLabel(label);
  return module;
}

}  // namespace

// ---- the shared pieces ----

CInst* AddAt(CInstCustom& module, int type, float x, float y) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)type, &module, at);
  if (!inst) throw std::runtime_error("no component of type " + std::to_string(type));
  module.GetContents()->AddComponent(inst);
  return inst;
}

namespace {
CInst* AddValue(CInstCustom& module, int type, const CString& text, float x, float y) {
  auto* value = static_cast<CInstAllEdit*>(AddAt(module, type, x, y));
  value->SetText(text);
  value->CommitText();
  return value;
}
}  // namespace

CInst* AddText(CInstCustom& module, const CString& text, float x, float y) {
  return AddValue(module, kTextValue, text, x, y);
}
CInst* AddFloat(CInstCustom& module, float value, float x, float y) {
  return AddValue(module, kFloatValue, FormatString("%.9g", (double)value), x, y);
}
CInst* AddInt(CInstCustom& module, int value, float x, float y) {
  return AddValue(module, kIntValue, FormatString("%d", value), x, y);
}

CInst* AddModuleInput(CInstCustom& module, int type, const char* label, float y) {
  CInst* in = AddAt(module, kModuleInput, 2, y);
  in->SetOutputType(0, type);
  in->SetLabel(label);
  return in;
}

CInst* AddModuleOutput(CInstCustom& module, int type, const char* label, float y) {
  CInst* out = AddAt(module, kModuleOutput, 60, y);
  out->SetInputType(0, type);
  out->SetLabel(label);
  return out;
}

CInst* AddFont(CInstCustom& module, const char* face, float size, const char* style, float x, float y) {
  CInst* font = AddAt(module, kFont, x, y);
  Link(module, AddText(module, face, x - 6, y), 0, font, 0);
  Link(module, AddFloat(module, size, x - 6, y + 2), 0, font, 1);
  Link(module, AddText(module, style, x - 6, y + 4), 0, font, 2);
  font->L2R_TriggerId(font->NextStamp(), 0);
  return font;
}

CInst* AddFormula(CInstCustom& module, const char* formula, float x, float y) {
  CInst* evaluator = AddAt(module, kFormula, x, y);
  Link(module, AddText(module, formula, x - 6, y), 0, evaluator, 0);
  // The variables' pins follow the text.
  evaluator->Initialise();
  return evaluator;
}

// ---- the knob ----

CInstCustom& AddKnobModule(CInstCustom& parent, const CKnobSpec& spec, CPanelPlace place) {
  CInstCustom& module = AddPanelModule(parent, spec.name);
  CInst* view = AddModuleInput(module, CT_VIEW, "View", 2);
  CInst* presets = AddModuleInput(module, CT_PRESET, "Preset", 6);
  CInst* value = AddModuleOutput(module, CT_FLOAT, "Value", 2);
  CInst* gui = AddOwnPanel(module, view, place, kKnobWidth, kKnobHeight);

  // The parameter: named, shown and stored per program; the drag sets it.
  CInst* preset = AddAt(module, kPresetFloat, 20, 6);
  CInst* name = AddText(module, spec.name, 14, 8);
  Link(module, presets, 0, preset, kPresetIn);
  Link(module, name, 0, preset, kPresetNameIn);
  Link(module, AddText(module, spec.units, 14, 10), 0, preset, kPresetUnitsIn);
  CInst* initial = AddFloat(module, spec.value, 14, 12);
  Link(module, initial, 0, preset, kPresetDefaultIn);
  Link(module, preset, 0, value, 0);

  // The drag over the disc: up turns the knob up, 25 squares from end to end.
  CInst* disc = AddText(module, "1,2,6,6", 6, 14);
  CInst* area = AddAt(module, kMouseArea, 12, 14);
  Link(module, gui, 0, area, 0);
  Link(module, disc, 0, area, 1);
  CInst* drag = AddAt(module, kDragAccu, 16, 14);
  Link(module, area, 0, drag, 0);
  // Shift makes the drag fine, a tenth as fast: the drag reads its sensitivity, and
  // so the key, at every move.
  CInst* sensitivity = AddAt(module, kSelect, 12, 20);
  sensitivity->SetInputType(0, CT_POINT);
  sensitivity->SetInputType(1, CT_POINT);
  Link(module, AddText(module, "0,-0.04", 8, 20), 0, sensitivity, 0);
  Link(module, AddText(module, "0,-0.004", 8, 22), 0, sensitivity, 1);
  Link(module, AddKeyHeld(module, "Shift", 8, 24), 0, sensitivity, 2);
  Link(module, sensitivity, 0, drag, 3);
  CInst* dragged = AddAt(module, kPointToFloats, 22, 14);
  Link(module, drag, kDragValueOut, dragged, 0);
  // The press fires the value it starts from: only a value that differs from the
  // parameter's reaches it, so that a click writes no automation.
  CInst* same = AddAt(module, kEqual, 26, 12);
  Link(module, dragged, 1, same, 0);
  Link(module, preset, 0, same, 1);
  CInst* differs = AddAt(module, kNot, 30, 12);
  Link(module, same, 0, differs, 0);
  CInst* changes = AddAt(module, kTriggerSwitch, 30, 14);
  Link(module, dragged, 1, changes, 0);
  Link(module, differs, 0, changes, 1);
  // The value input sums its links: the drag's value and the other gestures' reach
  // it through one link, from whichever of them sent last.
  CInst* sent = changes;
  // The drag is the host's edit gesture: its begin and end bracket the edits.
  Link(module, drag, kDraggingOut, preset, kPresetEditingIn);
  // The parameter's value (a program, the host) puts the drag where it is.
  CInst* position = AddAt(module, kPointFromFloats, 24, 18);
  Link(module, preset, 0, position, 1);
  Link(module, position, 0, drag, 4);

  // A wheel notch and a reset are each an edit gesture of their own: a flag raised
  // before the value goes to the parameter and lowered after it joins the drag's
  // (the editing input reads true while either is), so the host hears begin, the
  // edit and end. An event's links fire in the order they are made.
  CInst* yes = AddAt(module, kNot, 36, 2);  // nothing to negate: true
  CInst* no = AddAt(module, kNot, 40, 2);
  Link(module, yes, 0, no, 0);
  CInst* raise = AddAt(module, kSample, 44, 2);
  CInst* lower = AddAt(module, kSample, 44, 4);
  Link(module, yes, 0, raise, 0);
  Link(module, no, 0, lower, 0);
  CInst* gesture = AddAt(module, kLast, 48, 2);
  Link(module, raise, 0, gesture, 0);
  Link(module, lower, 0, gesture, 1);
  Link(module, gesture, 0, preset, kPresetEditingIn);
  const auto edit = [&](CInst* event, int out, CInst* source, float y) {
    CInst* sample = AddAt(module, kSample, 48, y);
    Link(module, source, 0, sample, 0);
    CInst* latest = AddAt(module, kLast, 52, y);
    Link(module, sent, 0, latest, 0);
    Link(module, sample, 0, latest, 1);
    sent = latest;
    Link(module, event, out, raise, 1);
    Link(module, event, out, sample, 1);
    Link(module, event, out, lower, 1);
  };
  // A wheel notch up or down moves the value by a fiftieth, within its range; the
  // step is worked out when the notch's value is taken (these maths answer pulls).
  CInst* wheel = AddAt(module, kWheel, 36, 8);
  Link(module, area, 0, wheel, 0);
  CInst* step = AddAt(module, kMultiply, 40, 8);
  Link(module, wheel, 0, step, 0);
  Link(module, AddFloat(module, 0.02f, 36, 10), 0, step, 1);
  CInst* moved = AddAt(module, kAdd, 42, 8);
  Link(module, preset, 0, moved, 0);
  Link(module, step, 0, moved, 1);
  CInst* below = AddAt(module, kMin, 44, 8);
  Link(module, moved, 0, below, 0);
  Link(module, AddFloat(module, 1, 40, 10), 0, below, 1);
  CInst* stepped = AddAt(module, kMax, 46, 8);
  Link(module, below, 0, stepped, 0);
  Link(module, AddFloat(module, 0, 42, 10), 0, stepped, 1);
  edit(wheel, 0, stepped, 8);
  // A double-click, or a click with Ctrl held (at its release, once the drag it
  // began has ended), puts the value back to the knob's first value.
  CInst* twice = AddAt(module, kMouseDoubleClick, 36, 12);
  Link(module, area, 0, twice, 0);
  edit(twice, 0, initial, 12);
  CInst* released = AddAt(module, kMouseUp, 36, 16);
  Link(module, area, 0, released, 0);
  CInst* ctrlRelease = AddAt(module, kTriggerSwitch, 40, 16);
  Link(module, released, 0, ctrlRelease, 0);
  Link(module, AddKeyHeld(module, "Ctrl", 36, 18), 0, ctrlRelease, 1);
  edit(ctrlRelease, 0, initial, 16);
  Link(module, sent, 0, preset, kPresetValueIn);

  // The value as the text under the knob and as the text hosts show.
  CInst* shown = AddFormula(module, spec.display, 26, 22);
  Link(module, preset, 0, shown, 1);
  CInst* text = AddAt(module, kFormat, 30, 22);
  Link(module, shown, 0, text, 0);
  Link(module, AddText(module, spec.format, 26, 26), 0, text, 1);
  Link(module, text, 0, preset, kPresetDisplayIn);

  // The picture: disc, track, value arc (270 degrees from the lower left), the name
  // above and the value below; drawn again at each change of the value.
  CInst* sweep = AddFormula(module, "270*v", 26, 30);
  Link(module, preset, 0, sweep, 1);
  CInst* start = AddFloat(module, 135, 34, 30);
  CInst* chain = AddRedraw(module, gui, text, 0, 34);
  chain = AddShape(module, kEllipse, chain, "1,2,6,6", "#22384C", 36);
  chain = AddShape(module, kEllipse, chain, "2.2,3.2,3.6,3.6", "#3E6282", 40);
  CInst* track = AddShape(module, kArc, chain, "1.5,2.5,5,5", "#10202C,0.6", 44);
  Link(module, start, 0, track, 3);
  Link(module, AddFloat(module, 270, 34, 46), 0, track, 4);
  CInst* arc = AddShape(module, kArc, track, "1.5,2.5,5,5", CString(kAccent) + ",0.6", 48);
  Link(module, start, 0, arc, 3);
  Link(module, sweep, 0, arc, 4);
  CInst* nameFont = AddFont(module, "DejaVu Sans", 1.2f, "bold", 34, 54);
  chain = AddDrawnText(module, arc, "0,0,8,2", kTextColour, name, nameFont, 52);
  AddDrawnText(module, chain, "0,8,8,2", kAccent, text, AddFont(module, "DejaVu Sans", 1.1f, "", 34, 60), 58);

  // The first value: sent once, so that the texts and the arc show it.
  SetParameterPrograms(module, {spec.value});
  module.UpdatePinOrder();
  return module;
}

// ---- the meter ----

namespace {
// The peak level of the signal: up at once, down by 20 dB a second (at 48 kHz).
constexpr const char* kPeakFollower =
    "streamin in; streamout level; float peak=0; float fall=0.99995; float zero=0; "
    "movaps xmm0,in; movaps xmm1,zero; subps xmm1,xmm0; maxps xmm0,xmm1; "
    "movaps xmm2,peak; mulps xmm2,fall; maxps xmm0,xmm2; movaps peak,xmm0; movaps level,xmm0;";
}  // namespace

CInstCustom& AddMeterModule(CInstCustom& parent, CPanelPlace place) {
  CInstCustom& module = AddPanelModule(parent, "Level Meter");
  CInst* view = AddModuleInput(module, CT_VIEW, "View", 2);
  CInst* signal = AddModuleInput(module, CT_STREAM, "Signal", 6);
  CInst* gui = AddOwnPanel(module, view, place, kMeterWidth, kMeterHeight);

  auto* follower = static_cast<CInstStreamCode*>(AddAt(module, kCode, 8, 6));
  follower->SetSourceText(kPeakFollower);
  follower->Recompile();
  Link(module, signal, 0, follower, 0);
  auto* reader = static_cast<CInstAllStreamToGreen*>(AddAt(module, kStreamToGreen, 14, 6));
  Link(module, follower, 1, reader, 0);
  reader->SetInputType(0, CT_MONO);
  Link(module, AddAt(module, kTicker25, 10, 10), 0, reader, 1);

  // 0 dBFS fills the trough, -60 dB and below leave it empty; the share is kept in
  // 1/512 steps, finer than a pixel of the bar at any zoom it is shown at.
  const float inner = kMeterHeight - 0.4f;
  CInst* filled = AddFormula(module, "floor(max(0,min(1,1+log10(max(l,0.000001))/3))*512+0.5)/512", 20, 6);
  Link(module, reader, 0, filled, 1);
  CInst* top = AddFormula(module, FormatString("0.2+%g*(1-f)", (double)inner).GetString(), 26, 4);
  CInst* height = AddFormula(module, FormatString("%g*f", (double)inner).GetString(), 26, 8);
  Link(module, filled, 0, top, 1);
  Link(module, filled, 0, height, 1);
  CInst* bar = AddAt(module, kAreaFromFloats, 32, 6);
  Link(module, AddFloat(module, 0.2f, 28, 12), 0, bar, 0);
  Link(module, top, 0, bar, 1);
  Link(module, AddFloat(module, kMeterWidth - 0.4f, 28, 14), 0, bar, 2);
  Link(module, height, 0, bar, 3);

  // The bar is redrawn only when the level it shows changed: a steady level (silence
  // above all) costs the ticker's sampling and nothing more.
  CInst* changed = AddAt(module, kChanged, 30, 10);
  Link(module, height, 0, changed, 0);
  CInst* chain = AddRedraw(module, gui, changed, 0, 20);
  chain = AddShape(module, kRect, chain, FormatString("0,0,%g,%g", (double)kMeterWidth, (double)kMeterHeight),
                   kTrough, 22);
  CInst* level = AddShape(module, kRect, chain, CString(), "#40C070", 26);
  Link(module, bar, 0, level, 1);
  module.UpdatePinOrder();
  return module;
}

// ---- the label ----

CInstCustom& AddLabelModule(CInstCustom& parent, const CLabelSpec& spec, CPanelPlace place) {
  CInstCustom& module = AddPanelModule(parent, "Label");
  CInst* view = AddModuleInput(module, CT_VIEW, "View", 2);
  CInst* gui = AddOwnPanel(module, view, place, spec.width, spec.height);
  const CString area = FormatString("0,0,%g,%g", (double)spec.width, (double)spec.height);
  AddDrawnText(module, gui, area, spec.colour, AddText(module, spec.text, 30, 6),
               AddFont(module, spec.face, spec.size, spec.style, 34, 10), 6);
  module.UpdatePinOrder();
  return module;
}

// ---- the program list ----

CInstCustom& AddProgramListModule(CInstCustom& parent, CPanelPlace place) {
  CInstCustom& module = AddPanelModule(parent, "Program List");
  CInst* view = AddModuleInput(module, CT_VIEW, "View", 2);
  CInst* names = AddModuleInput(module, CT_STRING, "Names", 6);
  CInst* current = AddModuleInput(module, CT_INT, "Program", 10);
  CInst* name = AddModuleInput(module, CT_STRING, "Name", 14);
  CInst* chosen = AddModuleOutput(module, CT_INT, "Program", 2);
  CInst* gui = AddOwnPanel(module, view, place, kProgramListWidth, kProgramListHeight);

  const CString whole = FormatString("0,0,%g,%g", (double)kProgramListWidth, (double)kProgramListHeight);
  CInst* chain = AddRedraw(module, gui, name, 0, 20);
  chain = AddShape(module, kRect, chain, whole, kTrough, 22);
  chain = AddShape(module, kRect, chain, whole, "#3E6282,0.2", 26);
  // The arrow that says the box opens a list: a wedge pointing down.
  CInst* arrow = AddShape(module, kPie, chain, FormatString("%g,0.9,2.4,2.4", (double)kProgramListWidth - 2.4),
                          kAccent, 30);
  Link(module, AddFloat(module, 240, 34, 32), 0, arrow, 3);
  Link(module, AddFloat(module, 60, 34, 34), 0, arrow, 4);
  AddDrawnText(module, arrow, FormatString("0.8,0,%g,%g", (double)kProgramListWidth - 3.6, (double)kProgramListHeight),
               kTextColour, name, AddFont(module, "DejaVu Sans", 1.4f, "", 34, 38), 36);

  // A click anywhere in the box opens the list under it.
  CInst* area = AddAt(module, kMouseArea, 12, 40);
  Link(module, gui, 0, area, 0);
  Link(module, AddText(module, whole, 6, 40), 0, area, 1);
  CInst* press = AddAt(module, kMousePress, 16, 40);
  Link(module, area, 0, press, 0);
  CInst* list = AddAt(module, kDropList, 22, 40);
  Link(module, gui, 0, list, 0);
  Link(module, AddFloat(module, 0, 16, 44), 0, list, kDropX);
  Link(module, AddFloat(module, kProgramListHeight, 16, 46), 0, list, kDropY);
  Link(module, names, 0, list, kDropText);
  Link(module, press, 0, list, kDropShow);
  Link(module, current, 0, list, kDropSelect);
  Link(module, list, kDropIndexOut, chosen, 0);
  module.UpdatePinOrder();
  return module;
}

// ---- programs ----

void SetParameterPrograms(CInstCustom& knob, const std::vector<float>& values) {
  std::vector<CInst*> found;
  knob.GetContents()->FindComponentsByType(found, kPresetFloat, 1);
  if (found.empty() || values.empty()) return;
  auto* preset = static_cast<CInstPresetBase*>(found[0]);
  preset->L2R_SetNProgs((int)values.size(), 0, 1);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    ar << (int32_t)values.size();
    for (float v : values) ar << v;
    ar.Flush();
  }
  CMemFile stored(file.Data().data(), file.Data().size());
  CArchive ar(&stored, CArchive::load);
  preset->LoadValues(ar, false, kFileFormatVersion);
  // The first program's value goes out, as a program change sends it.
  preset->L2R_SetCurrentProg(0, 0, 1);
}

// ---- the stored modules ----

std::vector<std::string> WritePanelModuleFiles(const std::string& folder) {
  // Stored modules are the authoring side's: built in its run mode, whatever the
  // process's mode is, which comes back afterwards.
  struct CModeKept {
    int mode = GetRunMode();
    ~CModeKept() { SetRunMode(mode); }
  } kept;
  SetRunMode(RUNMODE_AUTHORING);
  InitCatalogue();
  std::filesystem::create_directories(folder);
  CSynth engine;
  CInstCustom& holder = *static_cast<CInstCustom*>(AddAt(*engine.GetRootModule(), kModule, 0, 0));
  struct Entry {
    const char* file;
    CInstCustom* module;
  };
  const Entry entries[] = {
      {"Knob.zqd", &AddKnobModule(holder, CKnobSpec{}, CPanelPlace{})},
      {"Level Meter.zqd", &AddMeterModule(holder, CPanelPlace{})},
      {"Label.zqd", &AddLabelModule(holder, CLabelSpec{}, CPanelPlace{})},
      {"Program List.zqd", &AddProgramListModule(holder, CPanelPlace{})},
  };
  std::vector<std::string> written;
  for (const Entry& entry : entries) {
    CToolboxModule stored(entry.module->GetLabel(), entry.module);
    const std::vector<BYTE> bytes = stored.SaveToBytes();
    const std::string path = folder + "/" + entry.file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    if (bytes.empty() || !out) throw std::runtime_error(path + ": cannot be written");
    written.push_back(path);
  }
  return written;
}

}  // namespace qm::tools
