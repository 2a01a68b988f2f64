// The editor's questions about the picture of the module shown, all in schematic
// pixels: what lies under a point, where connector labels sit, what a set of items
// covers, what a rubber band catches, and whether an output may be linked to an input.
#include <algorithm>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "drawing/DrawText.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/EditorGeometry.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"

namespace {

// What an unnamed connector's label box measures.
constexpr const char* kUnnamedLabel = "New Name";

bool Authoring() { return GetRunMode() == RUNMODE_AUTHORING; }

// Which pairs of connector types may be linked, before templates and sections.
bool TypesPass(int s, int t) {
  // Here s is the type of the output and t that of the input, and the order matters below. A
  // template on either side passes at this point; its list of candidate types is checked later, in
  // CanLinkTypes.
  if (s == t || s == CT_TEMPLATE || t == CT_TEMPLATE) return true;
  const auto in = [](int type, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), type) != set.end();
  };
  const auto cls = [](int type, int c) { return IsConnectorTypeInClass(type, c); };
  // A type's stream classes are looked up once for each side, because the stream clauses below
  // combine them in several ways.
  const bool sSignal = cls(s, CC_GENERIC_STREAM), sPoly = cls(s, CC_POLY), sMono = cls(s, CC_MONO);
  const bool tSignal = cls(t, CC_GENERIC_STREAM), tPoly = cls(t, CC_POLY), tMono = cls(t, CC_MONO);
  // One matching clause is enough. Among the stream clauses a generic stream output reaches mono,
  // poly and generic inputs, while an output that is just poly reaches poly and generic ones but
  // not mono, and a mono output likewise not poly. Conversions can be one-way: the array clauses
  // let a float feed a point array but list no point array as a source for a float.
  return (in(s, {CT_STRING, CT_FLOAT, CT_INT, CT_BOOLEAN}) && in(t, {CT_STRING, CT_FLOAT, CT_INT, CT_BOOLEAN})) ||
         (s == CT_TRIGGER && cls(t, CC_GREEN_DATA)) || (t == CT_TRIGGER && cls(s, CC_GREEN_DATA)) ||
         (in(s, {CT_FLOAT, CT_INT, CT_BOOLEAN, CT_VALUE}) && cls(t, CC_STREAM)) ||
         (sSignal && (tMono || tPoly || tSignal)) || (sPoly && (tPoly || tSignal)) || (sMono && (tMono || tSignal)) ||
         (in(s, {CT_MIDI, CT_POLY, CT_AREA, CT_FLOATARRAY, CT_INTARRAY, CT_PRESET, CT_POINTARRAY, CT_STRINGARRAY,
                 CT_POINT}) &&
          t == CT_STRING) ||
         (in(s, {CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY}) && in(t, {CT_FLOAT, CT_INT, CT_BOOLEAN})) ||
         (s == CT_STRING && in(t, {CT_AREA, CT_COLOUR, CT_PAINTTOOL, CT_FONT, CT_STRINGFORMAT, CT_FLOATARRAY,
                                   CT_INTARRAY, CT_POINTARRAY, CT_STRINGARRAY, CT_POINT})) ||
         (in(s, {CT_MEM, CT_MEMSTEREO, CT_MEMMONO}) && in(t, {CT_TRIGGER, CT_MEM, CT_MEMSTEREO, CT_MEMMONO})) ||
         (in(s, {CT_FLOAT, CT_INT, CT_BOOLEAN}) &&
          in(t, {CT_FLOATARRAY, CT_INTARRAY, CT_POINTARRAY, CT_STRINGARRAY, CT_POINT})) ||
         (s == CT_COLOUR && t == CT_PAINTTOOL);
}

}  // namespace

// ---- hit tests ----

bool CSchematicEditor::HitsItem(const CSchematicItemRef& item, const CPointF& point, float zoom, Gdiplus::Graphics* g,
                                bool labels) const {
  // While authoring, a hit anywhere in the box counts for any item. In the other run modes it
  // counts for modules alone, so a point inside another item's box still goes on to the caption
  // test below.
  if (Contains(item.GetRect(zoom), point)) {
    if (Authoring() || item.IsModule()) return true;
  } else if (!Authoring() && item.IsModule()) {
    // A module's front panel may reach past its box.
    CInst* module = item.GetItem();
    // Dividing by the zoom turns pixels into grid units, and subtracting the module's position
    // makes them relative to the module. At zoom 10 a point at x = 250 over a module at x = 20 is
    // tested at 5.
    if (module->IsPointInGui(point.x / zoom - (float)module->GetX(), point.y / zoom - (float)module->GetY()))
      return true;
  }
  // Holding Ctrl makes unnamed captions and unnamed pins clickable too, so that a name can be
  // reached where none is shown yet.
  const bool ctrl = IsKeyDown(VK_CONTROL);
  if ((!item.GetLabel().IsEmpty() || ctrl) && item.HitCaption(g, point, zoom)) return true;
  if (!labels || !Authoring()) return false;
  // Pin labels lie outside the item's box, so they need a test of their own. Pins that can't be
  // edited are passed over.
  for (int i = 0; i < item.PinCount(); ++i)
    if (item.CanEditPin(i) && (ctrl || !item.GetPinLabel(i).IsEmpty()) &&
        Contains(GetConnectorLabelRect(item, i), point))
      return true;
  return false;
}

// Gives the item under the point, or a null handle. Selected items are tried first and with their
// connector labels; the module's children follow with labels off, so a label of an unselected item
// doesn't catch the click.
CSchematicItemRef CSchematicEditor::HitTestItem(const CPointF& point) const {
  CInstCustom* shown = ShownModule();
  if (!shown || !shown->GetContents()) return {};
  const float zoom = GetViewScale();
  Gdiplus::Graphics* g = m_owner ? m_owner->GetMeasuringGraphics() : nullptr;
  // What was selected last wins, even over items drawn above it.
  for (auto it = m_selection.rbegin(); it != m_selection.rend(); ++it)
    if (HitsItem(*it, point, zoom, g, true)) return CSchematicItemRef(it->GetItem());
  const std::vector<CInst*>& children = shown->GetContents()->m_children;
  // The last drawn lies on top.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (*it && HitsItem(CSchematicItemRef(*it), point, zoom, g, false)) return CSchematicItemRef(*it);
  return {};
}

// Finds the pin under the point and gives its item, with the pin's flat index in pinIndex. On a
// miss the handle is null and the index stays -1.
CSchematicItemRef CSchematicEditor::HitTestConnector(const CPointF& point, int* pinIndex) const {
  if (pinIndex) *pinIndex = -1;
  CInstCustom* shown = ShownModule();
  if (!shown || !shown->GetContents()) return {};
  const float zoom = GetViewScale();
  // A pin counts just where the point is also inside its item's box.
  const auto pinAt = [&](const CSchematicItemRef& item) {
    return Contains(item.GetRect(zoom), point) ? item.PinIndexAtPoint(point, zoom) : -1;
  };
  // Same precedence as HitTestItem: last selected first, then topmost child. Selected items come
  // up again among the children, which merely repeats a miss.
  std::vector<CSchematicItemRef> order(m_selection.rbegin(), m_selection.rend());
  const std::vector<CInst*>& children = shown->GetContents()->m_children;
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (*it) order.emplace_back(*it);
  for (const CSchematicItemRef& item : order) {
    const int pin = pinAt(item);
    // An item without a pin at this point doesn't end the search, so a pin of an overlapped item
    // below it can still be found.
    if (pin < 0) continue;
    if (pinIndex) *pinIndex = pin;
    return CSchematicItemRef(item.GetItem());
  }
  return {};
}

// ---- connector labels ----

CRectF CSchematicEditor::GetConnectorLabelRect(const CSchematicItemRef& item, int pin) const {
  Gdiplus::Graphics* g = m_owner ? m_owner->GetMeasuringGraphics() : nullptr;
  // The empty rectangle is harmless to callers: Contains finds no point in it and Join ignores it.
  if (!g || !ShownModule() || !item.GetPin(pin)) return {};
  const float zoom = GetViewScale();
  CString text = ShownLabel(item.GetPinLabel(pin));
  if (text.IsEmpty()) text = kUnnamedLabel;
  const Gdiplus::RectF size = MeasureTextWithFace(g, text, kConnectorLabelFace, kConnectorLabelTextSize * zoom, 0, 1000);
  const CPointF at = item.GetPinPosition(pin, zoom);
  // The text gets one grid unit of extra width and half a unit of height. At zoom 10 a text of 50
  // x 12 gives a box of 60 x 17; for a pin at x = 200 it spans 130 to 190 on an input and starts
  // at 210 on an output.
  const float w = size.Width + zoom, h = size.Height + zoom / 2;
  // An input's box ends a grid unit left of its pin; an output's starts one right of it.
  const float left = item.IsValidInput(pin) ? at.x - zoom - w : at.x + zoom;
  return {left, at.y - zoom, w, h};
}

CRectF CSchematicEditor::LabelsRect(const CSchematicItemRef& item, bool inputs) const {
  CRectF u;
  // Unnamed pins are left out, since GetConnectorLabelRect would return a box for them although no
  // label is shown.
  for (int i = 0; i < item.PinCount(); ++i)
    if (item.IsValidInput(i) == inputs && !item.GetPinLabel(i).IsEmpty()) Join(u, GetConnectorLabelRect(item, i));
  return u;
}

CRectF CSchematicEditor::GetInputLabelsRect(const CSchematicItemRef& item) const { return LabelsRect(item, true); }
CRectF CSchematicEditor::GetOutputLabelsRect(const CSchematicItemRef& item) const { return LabelsRect(item, false); }

// ---- bounds ----

CRectF CSchematicEditor::GetItemsBounds(const std::vector<CSchematicItemRef>& items, bool internalLinks, bool captions,
                                        bool selectionLinks) const {
  if (!ShownModule()) return {};
  const float zoom = GetViewScale();
  Gdiplus::Graphics* g = m_owner ? m_owner->GetMeasuringGraphics() : nullptr;
  CRectF u;
  for (const CSchematicItemRef& item : items) {
    Join(u, item.GetRect(zoom));
    if (captions && g && !item.GetLabel().IsEmpty()) Join(u, item.MeasureCaption(g, zoom));
  }
  // selectionLinks takes precedence over internalLinks, and it uses the links at the editor's
  // selection, whatever items were passed in.
  if (selectionLinks) {
    for (const CLinkRef& link : GetSelectionPinLinks()) Join(u, link.GetBounds(zoom));
  } else if (internalLinks) {
    for (CLink* link : CollectInternalLinks(items)) Join(u, CLinkRef(link).GetBounds(zoom));
  }
  return u;
}

CRectF CSchematicEditor::GetSelectionRect(bool internalLinks, bool captions, bool selectionLinks) const {
  return GetItemsBounds(m_selection, internalLinks, captions, selectionLinks);
}

CRectF CSchematicEditor::GetSelectionBounds(bool withLinks) const {
  if (m_selection.empty() || !ShownModule()) return {};
  const float z = GetViewScale();
  CRectF u = GetItemsBounds(m_selection, true, true, false);
  // The action strip hangs below the items.
  const CRectF area = GetItemsBounds(m_selection, true, false, false);
  Join(u, {area.x, area.y + area.h, (float)GetActionCount() * 2 * z + 2.5f * z, 2 * z + 3});
  // The walk markers circle the first selected item while they are shown here.
  const CWindowState& walks = m_engine->GetWindowState();
  const auto inShown = [&](CInst* item) { return item && item->GetParent() == ShownModule(); };
  if (inShown(walks.m_walkPartner) || inShown(walks.m_syncCurrent)) {
    const CRectF first = m_selection.front().GetRect(z);
    // Half the longer side plus five grid units. A first item of 40 x 30 at zoom 10 gives 70, so a
    // square of 140 around its centre, with one more unit at the bottom.
    const float half = std::max(first.w, first.h) / 2 + 5 * z;
    const float cx = first.x + first.w / 2, cy = first.y + first.h / 2;
    Join(u, {cx - half, cy - half, 2 * half, 2 * half + z});
  }
  if (withLinks)
    for (const CLinkRef& link : GetSelectionPinLinks()) Join(u, link.GetBounds(z));
  // Connector labels count just for a single selected item.
  if (m_selection.size() == 1) {
    Join(u, GetInputLabelsRect(m_selection.front()));
    Join(u, GetOutputLabelsRect(m_selection.front()));
  }
  // The margin is uneven: at zoom 10 it adds 2.5 at the left and top, 7.5 at the right and 5 at
  // the bottom.
  const float q = z / 4;
  return {u.x - q, u.y - q, u.w + 2 * q + z / 2, u.h + 3 * q};
}

// ---- rubber bands ----

std::vector<CSchematicItemRef> CSchematicEditor::GetItemsInRect(const CRectF& rect, bool whole) const {
  std::vector<CSchematicItemRef> items;
  CInstCustom* shown = ShownModule();
  if (!shown || !shown->GetContents()) return items;
  CRectF r = rect;
  // A band dragged leftwards or upwards has a negative size. It is turned round first, as the
  // comparisons below need: x = 100 with width -30 becomes x = 70 with width 30.
  if (r.w < 0) r = {r.x + r.w, r.y, -r.w, r.h};
  if (r.h < 0) r = {r.x, r.y + r.h, r.w, -r.h};
  const float zoom = GetViewScale();
  for (CInst* child : shown->GetContents()->m_children) {
    if (!child) continue;
    const CRectF b = CSchematicItemRef(child).GetRect(zoom);
    // With whole set, an item must lie entirely in the band, shared edges included. Otherwise any
    // overlap catches it, but merely touching an edge doesn't.
    const bool caught = whole ? b.x >= r.x && b.y >= r.y && b.x + b.w <= r.x + r.w && b.y + b.h <= r.y + r.h
                              : b.x < r.x + r.w && b.x + b.w > r.x && b.y < r.y + r.h && b.y + b.h > r.y;
    if (caught) items.emplace_back(child);
  }
  return items;
}

std::vector<CLinkRef> CSchematicEditor::GetLinksInRect(const CRectF& rect, int maximum) const {
  std::vector<CLinkRef> links;
  const float zoom = GetViewScale();
  for (const CLinkRef& link : GetModuleLinks()) {
    // A negative maximum means no limit; zero gives an empty list.
    if (maximum >= 0 && (int)links.size() >= maximum) break;
    if (link.HitTestRect(rect, zoom)) links.push_back(link);
  }
  return links;
}

std::vector<CLinkRef> CSchematicEditor::GetModuleLinks() const {
  std::vector<CLinkRef> links;
  CInstCustom* shown = ShownModule();
  if (!shown || !shown->GetContents()) return links;
  for (CLink* link : shown->GetContents()->m_links) links.emplace_back(link);
  return links;
}

std::vector<CLinkRef> CSchematicEditor::GetSelectionPinLinks() const {
  // A link between two selected items is met from both of its ends, so each one is looked up
  // before it is added and appears once.
  std::vector<CLinkRef> links;
  for (const CSchematicItemRef& item : m_selection)
    for (CLink* link : item.CollectModuleLinks(true, true))
      if (std::find(links.begin(), links.end(), CLinkRef(link)) == links.end()) links.emplace_back(link);
  return links;
}

// ---- link rule ----

bool CSchematicEditor::CanLinkTypes(const CLinkSpec& spec) const {
  if (!ShownModule()) return false;
  // Shift lets the user link any two pins.
  if (IsKeyDown(VK_SHIFT)) return true;
  // Flat pin indices count the inputs first, then the outputs: on an item with three inputs,
  // output 1 is pin 4.
  const int flatOutput = spec.source.InputCount() + spec.outputIndex;
  // Only an output feeds an input.
  if (spec.outputIndex < 0 || !spec.source.IsValidOutput(flatOutput) || !spec.target.IsValidInput(spec.inputIndex))
    return false;
  const int s = spec.source.GetPinDataType(flatOutput), t = spec.target.GetPinDataType(spec.inputIndex);
  if (!TypesPass(s, t)) return false;
  // A template pin that lists its candidate types takes only those.
  if ((s == CT_TEMPLATE) != (t == CT_TEMPLATE)) {
    // Runs when exactly one end is a template. An empty list of choices sets no restriction, and
    // two templates skip this check altogether.
    const std::vector<int> choices = s == CT_TEMPLATE ? spec.source.GetPinTypeChoices(flatOutput)
                                                      : spec.target.GetPinTypeChoices(spec.inputIndex);
    const int other = s == CT_TEMPLATE ? t : s;
    if (!choices.empty() && std::find(choices.begin(), choices.end(), other) == choices.end()) return false;
  }
  return !spec.HasPolyConflict();
}

// The same rule for two points, as when a link is dragged: both must hit a pin. Unless
// allowExisting is set, a pair that is already linked is refused before the types are looked at,
// so Shift doesn't override that.
bool CSchematicEditor::CanLinkAtPoints(const CPointF& source, const CPointF& target, bool allowExisting) const {
  int sourcePin = -1, targetPin = -1;
  const CSchematicItemRef from = HitTestConnector(source, &sourcePin);
  const CSchematicItemRef to = HitTestConnector(target, &targetPin);
  if (from.IsNull() || to.IsNull()) return false;
  const CLinkSpec spec(from, sourcePin, to, targetPin);
  if (!allowExisting && spec.FindLink()) return false;
  return CanLinkTypes(spec);
}
