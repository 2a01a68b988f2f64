/*
 * Answers the editor's questions about one schematic item and passes its edits on to the engine
 * object behind it. The handle stores no copies: calls go through the item pointer, or through
 * Module() for what only modules have, and a null or unsuitable item mostly yields an empty value
 * or no action. Pins share one index, inputs first and outputs after them, which is turned into
 * the engine's separate numbering here. Geometry is held in grid units and multiplied by the zoom
 * passed in, while points from the view are divided by it.
 */
#include "editor/items/CSchematicItemRef.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"
#include "engine/CInst.h"
#include "engine/gui/CGuiItemPath.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {

// The view scale reported for a handle that holds no module.
constexpr float kDefaultViewScale = 8.0f;
constexpr int kModuleInputType = 138, kModuleOutputType = 139;
constexpr int kCaptionFontStyle = 7;

// Null until SetItemCaptionFont supplies a source. Until then MakeEditorFont returns no font and
// MeasureCaption an empty rectangle, so captions cannot be hit. Being atomic, it can be set and
// read from different threads without a lock.
std::atomic<ItemCaptionFont> g_captionFont{nullptr};

bool Authoring() { return GetRunMode() == RUNMODE_AUTHORING; }

// Left and top edges inside, right and bottom edges outside.
bool Inside(const CRectF& r, const CPointF& p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

// Scales without rounding, unlike GetRect, so pin and GUI areas may have fractional edges.
CRectF Scaled(const CRectF& r, float zoom) { return {r.x * zoom, r.y * zoom, r.w * zoom, r.h * zoom}; }

// A module input's or output's name as it takes part in wireless matching: the
// label, and the pin name after a backslash and n ("<0>" stands for none).
CString JoinPinName(const CString& label, const CString& pinName) {
  // The backslash and the n are two ordinary characters, not a line break. Label Gain with pin
  // name dB gives Gain\ndB, with <0> it gives Gain\n, and with an empty pin name just Gain.
  if (pinName.IsEmpty()) return label;
  CString text = label + "\\n";
  if (pinName != "<0>") text += pinName;
  return text;
}

// The description is the name given to a module input or output; when it is empty, or the
// component is of another class, the label is used.
CString PartnerName(CInst* partner) {
  if (!partner) return {};
  CString name;
  if (auto* in = dynamic_cast<CInstAllIn*>(partner)) name = in->m_description;
  if (auto* out = dynamic_cast<CInstAllOut*>(partner)) name = out->m_description;
  return name.IsEmpty() ? partner->GetLabel() : name;
}

}  // namespace

void SetItemCaptionFont(ItemCaptionFont source) { g_captionFont.store(source); }

// The caller owns the font. It is null when no source is set, and the source is loaded once so
// that the test and the call use the same one.
std::unique_ptr<Gdiplus::Font> MakeEditorFont(int styleId, float size) {
  const ItemCaptionFont source = g_captionFont.load();
  return std::unique_ptr<Gdiplus::Font>(source ? source(styleId, size) : nullptr);
}

// The module methods below go through this, so on a null handle or a plain component they fall
// back to a default or do nothing.
CInstCustom* CSchematicItemRef::Module() const {
  return m_item && m_item->IsModule() ? static_cast<CInstCustom*>(m_item) : nullptr;
}

// Turns a view point into grid units relative to the item's corner: x 100 at zoom 8 with the item
// at 10 gives 12.5 - 10 = 2.5. The item must not be null and the zoom must not be 0, so callers
// check the item first.
CPointF CSchematicItemRef::ItemPoint(const CPointF& point, float zoom) const {
  return {point.x / zoom - (float)m_item->GetX(), point.y / zoom - (float)m_item->GetY()};
}

// ---- the item ----

bool CSchematicItemRef::IsModule() const { return m_item && m_item->IsModule(); }
bool CSchematicItemRef::IsDeprecated() const { return Module() && Module()->IsDeprecated(); }
bool CSchematicItemRef::IsModuleDrawn() const { return IsModule(); }
bool CSchematicItemRef::HasChildItems() const { return m_item && m_item->HasChildren(); }
bool CSchematicItemRef::IsPropertyEnabled() const { return m_item && m_item->IsPropertyEnabled(); }
bool CSchematicItemRef::CanBeProperty() const { return m_item && m_item->CanBeProperty(); }
bool CSchematicItemRef::IsTabStop() const { return m_item && m_item->IsTabStop(); }
bool CSchematicItemRef::IsClickExclusive() const { return m_item && m_item->IsClickExclusive(); }
bool CSchematicItemRef::IsResizable() const { return m_item && m_item->IsResizable(); }
int CSchematicItemRef::GetTypeId() const { return m_item ? m_item->GetTypeId() : 0; }
CString CSchematicItemRef::GetDescription() const { return m_item ? m_item->GetDescription() : CString(); }
CString CSchematicItemRef::GetLabel() const { return m_item ? m_item->GetLabel() : CString(); }
CSchematicItemRef CSchematicItemRef::GetParent() const {
  return CSchematicItemRef(m_item ? static_cast<CInst*>(m_item->GetParent()) : nullptr);
}

// ---- pins ----

int CSchematicItemRef::InputCount() const { return m_item ? m_item->GetInputCount() : 0; }
int CSchematicItemRef::OutputCount() const { return m_item ? m_item->GetOutputCount() : 0; }

// Maps the shared index to a pin: with 2 inputs and 3 outputs, index 1 is the second input and
// index 3 is output 1. An index on neither side gives null, which callers must test for.
CConnectorBase* CSchematicItemRef::GetPin(int i) const {
  if (IsValidInput(i)) return m_item->GetInput(i);
  if (IsValidOutput(i)) return m_item->GetOutput(i - InputCount());
  return nullptr;
}

int CSchematicItemRef::GetPinDataType(int i) const {
  CConnectorBase* pin = GetPin(i);
  return pin ? pin->GetType() : 0;
}
// The index is still the shared one for both of these: output 0 of an item with 2 inputs is asked
// for as 2, and an index from the wrong side gives 0.
int CSchematicItemRef::GetInputDataType(int i) const { return IsValidInput(i) ? GetPinDataType(i) : 0; }
int CSchematicItemRef::GetOutputDataType(int i) const { return IsValidOutput(i) ? GetPinDataType(i) : 0; }

// The engine numbers outputs from 0, so the input count is taken off before asking. CanEditPin and
// CanChangePinType do the same, and leaving it out would ask about the wrong output.
std::vector<int> CSchematicItemRef::GetPinTypeChoices(int i) const {
  if (IsValidInput(i)) return m_item->GetInputTypeChoices(i);
  if (IsValidOutput(i)) return m_item->GetOutputTypeChoices(i - InputCount());
  return {};
}

bool CSchematicItemRef::CanEditPin(int i) const {
  if (IsValidInput(i)) return m_item->CanEditInputs(i);
  if (IsValidOutput(i)) return m_item->CanEditOutputs(i - InputCount());
  return false;
}

bool CSchematicItemRef::CanChangePinType(int i) const {
  if (IsValidInput(i)) return m_item->CanChangeInputType(i);
  if (IsValidOutput(i)) return m_item->CanChangeOutputType(i - InputCount());
  return false;
}

// Zero already counts as a yes from the engine here; only a negative answer means that no pins can
// be added.
bool CSchematicItemRef::HasDynamicPins() const {
  return m_item && (m_item->CanAddInputs() >= 0 || m_item->CanAddOutputs() >= 0);
}

// A pin moves only among those of its own side. With 2 inputs and 3 outputs, index 2 is the first
// output and cannot go up, although an input stands before it in the shared numbering.
bool CSchematicItemRef::CanMovePin(int i, bool up) const {
  if (IsValidInput(i)) return up ? i > 0 : i < InputCount() - 1;
  if (IsValidOutput(i)) {
    const int j = i - InputCount();
    return up ? j > 0 : j < OutputCount() - 1;
  }
  return false;
}

bool CSchematicItemRef::IsInputLinked(int i) const { return IsValidInput(i) && m_item->GetInput(i)->GetLinkCount() > 0; }

// Asks whether link number n, counted from 0, exists: n = 0 means at least one link, n = 1 at
// least two.
bool CSchematicItemRef::HasLinkAt(int i, int n) const {
  CConnectorBase* pin = GetPin(i);
  // n taken as unsigned: a negative count never matches.
  return pin && n >= 0 && pin->GetLinkCount() > n;
}

CLink* CSchematicItemRef::GetLastInputLink(int i) const {
  if (!IsValidInput(i)) return nullptr;
  const auto& links = m_item->GetInput(i)->GetLinks();
  return links.empty() ? nullptr : links.back();
}

// Returns a position in this input's link list, or -1. The pin j is in the other item's shared
// numbering, while a source pin knows only its output number, so the input count is added: output
// 1 of an item with 2 inputs matches j = 3.
int CSchematicItemRef::FindLinkIndexToPin(int i, const CSchematicItemRef& other, int j) const {
  if (!IsValidInput(i) || !other.m_item) return -1;
  const auto& links = m_item->GetInput(i)->GetLinks();
  for (size_t k = 0; k < links.size(); ++k) {
    // Empty slots and links without a source are passed over but still counted, so the index
    // returned fits the list itself.
    CConnectorOut* source = links[k] ? links[k]->GetSource() : nullptr;
    if (source && source->m_owner == other.m_item && source->m_owner->GetInputCount() + source->m_index == j)
      return (int)k;
  }
  return -1;
}

CLink* CSchematicItemRef::FindLinkToPin(int i, const CSchematicItemRef& other, int j) const {
  const int k = FindLinkIndexToPin(i, other, j);
  // An index of 0 or more proves that the input is valid, so no second check is needed.
  return k < 0 ? nullptr : m_item->GetInput(i)->GetLinks()[(size_t)k];
}

CString CSchematicItemRef::GetPinLabel(int i) const {
  CConnectorBase* pin = GetPin(i);
  if (!pin) return {};
  // A module's pins are named by the input and output components inside it, matched by position in
  // the module's lists. The size tests cover a pin that has no entry there, which then gets an
  // empty name.
  if (CInstCustom* module = Module()) {
    if (IsValidInput(i))
      return (size_t)i < module->m_inputList.size() ? PartnerName(module->m_inputList[(size_t)i]) : CString();
    const size_t j = (size_t)(i - InputCount());
    return j < module->m_outputList.size() ? PartnerName(module->m_outputList[j]) : CString();
  }
  return pin->GetDisplayName();
}

// For a module the hint is the pin's label; other items give the pin's description. MakeModule
// uses this text to label the inputs and outputs it creates.
CString CSchematicItemRef::GetPinHint(int i) const {
  CConnectorBase* pin = GetPin(i);
  if (!pin) return {};
  if (Module()) return GetPinLabel(i);
  return pin->GetDescription();
}

// A missing pin gives 0, 0, which cannot be told from a real position, so the index has to be
// checked beforehand where that matters.
CPointF CSchematicItemRef::GetPinPosition(int i, float zoom) const {
  CConnectorBase* pin = GetPin(i);
  if (!pin) return {};
  const CPointF p = pin->GetPosition();
  return {p.x * zoom, p.y * zoom};
}

CRectF CSchematicItemRef::GetPinRect(int i, float zoom) const {
  CConnectorBase* pin = GetPin(i);
  return pin ? Scaled(pin->GetHitRect(), zoom) : CRectF{};
}

// The point is brought to grid units once instead of scaling each pin's area. The first pin hit
// decides: if it is invisible the answer is -1, even when a later pin covers the same spot.
int CSchematicItemRef::PinIndexAtPoint(const CPointF& point, float zoom) const {
  const float k = 1.0f / zoom;
  const CPointF p{point.x * k, point.y * k};
  for (int i = 0; i < PinCount(); ++i) {
    CConnectorBase* pin = GetPin(i);
    if (!Inside(pin->GetHitRect(), p)) continue;
    return pin->GetType() == CT_INVISIBLE ? -1 : i;
  }
  return -1;
}

// ---- geometry and hit tests ----

CRectF CSchematicItemRef::GetRect(float zoom) const {
  // Rounding comes before the zoom, so the rectangle covers whole grid units at any zoom: a width
  // of 2.4 at zoom 8 gives 16, not 19.2. Rounding afterwards would make the size in units depend
  // on the zoom.
  if (!m_item) return {};
  const CRectF r = m_item->GetRect(1.0f);
  return {std::round(r.x) * zoom, std::round(r.y) * zoom, std::round(r.w) * zoom, std::round(r.h) * zoom};
}

// Measures the GUI the module currently shows, which may be the properties one. Without such a GUI
// the rectangle is empty.
CRectF CSchematicItemRef::GetModuleGuiRect(float zoom) const {
  CInstCustom* module = Module();
  auto* gui = module ? dynamic_cast<CInstModuleGui*>(module->GetCurrentGui()) : nullptr;
  return gui ? Scaled(gui->GetArea(), zoom) : CRectF{};
}

CMousePositionInfo* CSchematicItemRef::HitBody(const CPointF& point, float zoom) const {
  CInstCustom* module = Module();
  auto* gui = module ? dynamic_cast<CInstModuleGui*>(module->GetCurrentGui()) : nullptr;
  // A plain component's body parts answer the editor's own hit test, which comes
  // with the authoring view; the front panel answers through its module's GUI.
  return gui ? gui->PositionInfoAt(ItemPoint(point, zoom)) : nullptr;
}

// Answers only in authoring mode. The item is tested first because ItemPoint dereferences it.
bool CSchematicItemRef::IsPointInGui(const CPointF& point, float zoom) const {
  if (!m_item || !Authoring()) return false;
  const CPointF p = ItemPoint(point, zoom);
  return m_item->IsPointInGui(p.x, p.y);
}

// The handle is the last grid unit in the bottom right corner, plus one pixel beyond each edge to
// make it easier to catch. For an 80 by 40 item at the origin and zoom 8, x runs from 72 up to but
// not including 81, and y from 32 up to 41.
bool CSchematicItemRef::HitResizeHandle(const CPointF& point, float zoom) const {
  if (!IsResizable()) return false;
  const CRectF r = GetRect(zoom);
  const float cx = r.x + r.w - zoom, cy = r.y + r.h - zoom;
  return point.x >= cx && point.x < cx + zoom + 1 && point.y >= cy && point.y < cy + zoom + 1;
}

// The toggle is two units square at the bottom and leaves the last unit on the right free, so it
// does not overlap the resize handle. For an 80 by 40 item at the origin and zoom 8, x runs from
// 56 up to 72 and y from 24 up to 40.
bool CSchematicItemRef::HitPanelToggle(const CPointF& point, float zoom) const {
  if (!Authoring() || !HasPropertyPanel()) return false;
  const CRectF r = GetRect(zoom);
  const float right = r.x + r.w, bottom = r.y + r.h;
  return point.x >= right - 3 * zoom && point.x < right - zoom && point.y >= bottom - 2 * zoom && point.y < bottom;
}

// Returns the caption's area in view coordinates, empty without an item, a graphics object or a
// font source.
CRectF CSchematicItemRef::MeasureCaption(Gdiplus::Graphics* graphics, float zoom) const {
  if (!m_item || !graphics || !g_captionFont.load()) return {};
  CRenderHintGuard hints;
  hints.SetSmooth(graphics, true);
  const std::unique_ptr<Gdiplus::Font> font = MakeEditorFont(kCaptionFontStyle, zoom * 1.1f);
  // The height comes from a fixed word, so it is the same whatever the label says, even when it is
  // empty.
  const float h = MeasureText(graphics, "Dummy", font.get(), 1000).Height;
  const CRectF label = m_item->GetLabelRect(CPointF{(float)m_item->GetX(), (float)m_item->GetY()});
  CRectF r{label.x * zoom, label.y * zoom - 0.3f * h, label.w * zoom, 1.4f * h};
  if (!m_item->GetLabel().IsEmpty()) {
    const float t = MeasureText(graphics, m_item->GetLabel(), font.get(), 1000).Width;
    // Text wider than the label area pushes the left edge out by half the excess, while shorter
    // text leaves it in place. With a width of 40, text of 60 and a height of 10, the left edge
    // moves by 10 and the width becomes 60 + 6 = 66.
    r.x -= 0.5f * std::max(t - r.w, 0.0f);
    r.w = t + 0.6f * h;
  }
  return r;
}

bool CSchematicItemRef::HitCaption(Gdiplus::Graphics* graphics, const CPointF& point, float zoom) const {
  return Authoring() && Inside(MeasureCaption(graphics, zoom), point);
}

void CSchematicItemRef::DrawAt(Gdiplus::Graphics* graphics, const CPointF& offset, float zoom, const CRectF* clip,
                               int flags) const {
  if (!m_item || !graphics) return;
  CRenderHintGuard hints;
  hints.SetSmooth(graphics, false);
  // Shifts the drawing so that the point at offset lands on the origin. The opposite shift after
  // Draw is needed to give the caller its transform back.
  graphics->TranslateTransform(-offset.x, -offset.y);
  m_item->Draw(graphics->Native(), zoom, clip, flags);
  graphics->TranslateTransform(offset.x, offset.y);
}

// ---- texts ----

CString CSchematicItemRef::GetDisplayName() const {
  if (!m_item) return {};
  // An item without a type definition is answered by its label before its type id is looked at.
  if (!m_item->GetTypeDef()) return m_item->GetLabel();
  const int type = m_item->GetTypeId();
  // The id selects the case and the cast confirms the class; if the cast fails, the plain label
  // below is used.
  if (type == kModuleInputType)
    if (auto* in = dynamic_cast<CInstAllIn*>(m_item)) return JoinPinName(in->GetLabel(), in->m_description);
  if (type == kModuleOutputType)
    if (auto* out = dynamic_cast<CInstAllOut*>(m_item)) return JoinPinName(out->GetLabel(), out->m_description);
  return m_item->GetLabel();
}

// The text is built in layers, and their order matters because later ones replace or extend
// earlier ones: name and description, then the module's own text, then the superseded notice, then
// the error warning.
CString CSchematicItemRef::GetTooltip() const {
  if (!m_item) return {};
  CString title = m_item->GetName();
  CString body = GetDescription();
  if (CInstCustom* module = Module()) {
    // A tool tip component inside the module takes over the title and clears the body, so neither
    // the label nor the description shows.
    if (module->FindToolTipInst()) {
      title = module->GetToolTipText();
      body = CString();
    } else {
      // The label replaces the type's name only when there is one, and the hint about going inside
      // appears only for a module that has contents.
      if (!module->GetLabel().IsEmpty()) title = module->GetLabel();
      if (module->GetContents() && !module->GetContents()->m_children.empty())
        body = "Module component - these are built from low-level primitives and other modules. Double-click to go "
               "inside";
    }
  }
  // Replaces whatever body was chosen so far. The warning after it is appended, so a superseded
  // module with errors shows both.
  if (m_item->IsSuperseded())
    body = "SUPERCEDED\nThis component is either no longer supported or has been replaced by an updated version.";
  if (Module() && m_item->HasError())
    body += "\nWARNING: module contains one or more errors. Navigate inside and look for any Ruby components with "
            "errors, infinite loops (dotted red links) or sub modules which themselves show an error";
  return body.IsEmpty() ? title : title + "\n" + body;
}

// Built from the item upwards, each parent put in front, so the outermost module comes first. Osc
// inside Synth inside an unlabelled root gives [noname]\Synth\Osc. Only parents get the
// placeholder; an item without a label leaves its own part empty.
CString CSchematicItemRef::GetModulePathText() const {
  if (!m_item) return {};
  CString path = m_item->GetLabel();
  for (CInstCustom* up = m_item->GetParent(); up; up = up->GetParent())
    path = (up->GetLabel().IsEmpty() ? CString("[noname]") : up->GetLabel()) + "\\" + path;
  return path;
}

// ---- a module's view and panels ----

float CSchematicItemRef::GetViewScale() const {
  CInstCustom* module = Module();
  return module ? module->m_zoom : kDefaultViewScale;
}

// Scales below 1 are raised to 1. This scale serves as a divisor elsewhere, for instance in
// placing new components, so it must not reach 0.
void CSchematicItemRef::SetViewScale(float scale) const {
  if (CInstCustom* module = Module()) module->m_zoom = scale < 1 ? 1.0f : scale;
}

CPointF CSchematicItemRef::GetScrollPosition() const {
  CInstCustom* module = Module();
  return module ? CPointF{module->m_scrollX, module->m_scrollY} : CPointF{};
}

void CSchematicItemRef::SetScrollPosition(float x, float y) const {
  if (CInstCustom* module = Module()) {
    module->m_scrollX = x;
    module->m_scrollY = y;
  }
}

bool CSchematicItemRef::HasCurrentGui() const { return Module() && Module()->GetCurrentGui(); }

// True when no GUI is current, or when the current one is the properties GUI and there is no front
// panel to go back to. A plain component answers false.
bool CSchematicItemRef::LacksFrontPanel() const {
  CInstCustom* module = Module();
  if (!module) return false;
  if (!module->GetCurrentGui()) return true;
  return module->IsCurrentGuiProperties() && !module->m_frontPanelGui;
}

bool CSchematicItemRef::HasFrontPanelGuis() const { return Module() && Module()->CountFrontPanelGuis() > 0; }
bool CSchematicItemRef::HasPropertyPanel() const { return Module() && Module()->HasPropertiesGui(); }
bool CSchematicItemRef::IsPropertyPanelOn() const { return Module() && Module()->IsCurrentGuiProperties(); }
bool CSchematicItemRef::CanShowFrontPanel() const { return Module() && Module()->UsesBuiltInFrontPanel(); }
bool CSchematicItemRef::CanEnablePropertyPanel() const { return Module() && Module()->UsesBuiltInProperties(); }
// Stricter than CanShowFrontPanel, as the wiring must also be on. The property panel pair differs
// in the same way.
bool CSchematicItemRef::CanToggleFrontPanel() const {
  return Module() && Module()->UsesBuiltInFrontPanel() && Module()->IsFrontPanelWiringOn();
}
bool CSchematicItemRef::CanTogglePropertyPanel() const {
  return Module() && Module()->UsesBuiltInProperties() && Module()->IsPropertiesWiringOn();
}

// Reads the wiring state and calls the opposite action. A module that does not use the built-in
// front panel is left untouched.
void CSchematicItemRef::ToggleBuiltInFrontPanel() const {
  CInstCustom* module = Module();
  if (!module || !module->UsesBuiltInFrontPanel()) return;
  if (module->IsFrontPanelWiringOn())
    module->DisableFrontPanelWiring();
  else
    module->EnableFrontPanelWiring();
}

void CSchematicItemRef::ToggleBuiltInProperties() const {
  CInstCustom* module = Module();
  if (!module || !module->UsesBuiltInProperties()) return;
  if (module->IsPropertiesWiringOn())
    module->DisablePropertiesWiring();
  else
    module->EnablePropertiesWiring();
}

void CSchematicItemRef::ShowFrontPanel() const {
  if (CInstCustom* module = Module()) module->ShowFrontPanel();
}

void CSchematicItemRef::ToggleProperties() const {
  if (CInstCustom* module = Module(); module && module->HasPropertiesGui()) module->ShowProperties();
}

// The reverse of GetModuleGuiRect: a view rectangle 80 wide at zoom 8 is stored as 10 units. A
// zoom of 0 is refused because it is the divisor.
void CSchematicItemRef::ResizeFrontPanel(const CRectF& rect, float zoom) const {
  CInstCustom* module = Module();
  auto* gui = module ? dynamic_cast<CInstModuleGui*>(module->GetCurrentGui()) : nullptr;
  if (gui && zoom != 0) gui->SetArea(false, CRectF{rect.x / zoom, rect.y / zoom, rect.w / zoom, rect.h / zoom});
}

bool CSchematicItemRef::IsPropertiesPinned() const { return Module() && Module()->m_pinPropertySymbol; }

// Without a properties GUI the flag stays as it was, whichever value is passed. SetMinimised
// follows the same rule.
void CSchematicItemRef::SetPropertiesPinned(bool pinned) const {
  if (CInstCustom* module = Module(); module && module->HasPropertiesGui()) module->m_pinPropertySymbol = pinned;
}

// Looks at the front panel GUI rather than the current one, so the answer does not change while
// the properties are shown.
bool CSchematicItemRef::IsShownInParent() const {
  CInstCustom* module = Module();
  auto* gui = module ? dynamic_cast<CInstModuleGui*>(module->GetFrontPanelGui()) : nullptr;
  return gui && gui->m_showInParent;
}

void CSchematicItemRef::SetShowInParent(bool shown) const {
  CInstCustom* module = Module();
  if (auto* gui = module ? dynamic_cast<CInstModuleGui*>(module->GetFrontPanelGui()) : nullptr)
    gui->m_showInParent = shown;
}

bool CSchematicItemRef::ModulePinsAllStreamLike() const { return Module() && Module()->HasOnlyAudioAndMidiPins(); }
bool CSchematicItemRef::IsModuleWithGui() const { return Module() && !Module()->m_guiList.empty(); }
// A handle without a module answers true here, as it does in IsEditPanelAllowed and IsGuiShown,
// unlike most queries in this group. Callers cannot take true as a sign that there is a module.
bool CSchematicItemRef::IsEditPanelOff() const { return !Module() || !Module()->m_editPanelOn; }
void CSchematicItemRef::FlipEditPanel() const {
  if (CInstCustom* module = Module()) module->m_editPanelOn = !module->m_editPanelOn;
}
// Only a module that has a current GUI and is locked refuses; the lock has no effect while there
// is no GUI.
bool CSchematicItemRef::IsEditPanelAllowed() const {
  CInstCustom* module = Module();
  return !module || !module->GetCurrentGui() || !module->m_guiEditLock;
}
void CSchematicItemRef::ToggleGuiLock() const {
  if (CInstCustom* module = Module()) module->m_guiEditLock = !module->m_guiEditLock;
}
bool CSchematicItemRef::IsGuiShown() const { return !Module() || Module()->IsGuiShown(); }
bool CSchematicItemRef::TestGuiFlags(uint8_t mask) const { return Module() && Module()->TestGuiFlags(mask); }
bool CSchematicItemRef::IsMinimised() const { return Module() && Module()->m_minimised; }
void CSchematicItemRef::SetMinimised(bool minimised) const {
  if (CInstCustom* module = Module(); module && module->HasPropertiesGui()) module->m_minimised = minimised;
}
bool CSchematicItemRef::SetSize(float width, float height) const {
  return m_item && m_item->Resize(CPointF{width, height});
}

// Links come in pin order, each listed once. The search for duplicates is needed because a link
// from one of the item's outputs to its own input is met at both pins.
std::vector<CLink*> CSchematicItemRef::CollectModuleLinks(bool inputs, bool outputs) const {
  std::vector<CLink*> links;
  const auto take = [&](CConnectorBase* pin) {
    for (CLink* link : pin->GetLinks())
      if (link && std::find(links.begin(), links.end(), link) == links.end()) links.push_back(link);
  };
  for (int i = 0; i < PinCount(); ++i)
    if ((inputs && IsValidInput(i)) || (outputs && IsValidOutput(i))) take(GetPin(i));
  return links;
}

void CSchematicItemRef::SetMoving() const {
  if (CInstCustom* module = Module()) module->m_moving = true;
}
void CSchematicItemRef::ClearMoving() const {
  if (CInstCustom* module = Module()) module->m_moving = false;
}

// Orders by column first: an item at 2, 9 comes before one at 3, 1, and y decides only when x is
// equal. Comparing floats for equality works because GetRect rounds to whole units at zoom 1.
bool LessByItemPosition(const CSchematicItemRef& a, const CSchematicItemRef& b) {
  const CRectF ra = a.GetRect(1), rb = b.GetRect(1);
  return ra.x < rb.x || (ra.x == rb.x && ra.y < rb.y);
}

// Gives the first match or -1. CloneItemsInto and MakeModule use the result to find the clone at
// the same position in a parallel list, so the two lists must keep the same order.
int IndexOfItem(const CSchematicItemRef& item, const std::vector<CSchematicItemRef>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) return (int)i;
  return -1;
}
