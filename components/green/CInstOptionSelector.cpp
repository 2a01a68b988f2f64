/*
 * Keeps a list of options on a component's body, with either one selected index or one flag per
 * option, and draws, hit-tests, loads and saves it. Clicks and reapplied selections pass through
 * ToggleOption, which calls the virtual Select, Deselect and IsOptionUnavailable, so a subclass
 * can act on a change or refuse it. Loading calls Select directly and then asks IsSelected whether
 * the choice took hold. Drawing, OnMouse and HitTest repeat the same row geometry in unzoomed
 * units: rows 2 apart, starting 2.2 below the top and 1.6 high. A change to one of them has to be
 * made in all.
 */
#include "components/green/CInstOptionSelector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "base/StoredValues.h"
#include "catalogue/PrimitiveGraphics.h"
#include "components/green/detail/BodyElements.h"
#include "window/GuiFonts.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"


namespace {
// The option lists' GUI font styles: option text, selected option text, empty-list text.
enum : int { kOptionFont = 19, kSelectedOptionFont = 20, kEmptyListFont = 21 };
}  // namespace

CInstOptionSelector::CInstOptionSelector(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  // The output pins' offset depends on the body width, so it is set here and again whenever Resize
  // changes the width.
  for (CConnectorOut* out : m_outputs) out->m_xOffset = qm::PinOffset(m_bodyWidth);
}

void CInstOptionSelector::Select(int index, bool) {
  if (m_singleSelect) {
    m_selectedIndex = index;
    return;
  }
  if (index < 0) return;
  // The index is not compared with the option list, so a selection can be set before its option is
  // listed. Selecting 4 with no flags yet makes five flags, the first four clear.
  if ((size_t)index >= m_selectedFlags.size()) m_selectedFlags.resize((size_t)index + 1, 0);
  m_selectedFlags[(size_t)index] = 1;
}

void CInstOptionSelector::Deselect(int index) {
  if (m_singleSelect) {
    m_selectedIndex = -1;
    return;
  }
  // Stricter than IsSelected, which reads an index past the flags as not selected. ToggleOption
  // asks IsSelected first and so does not get here with such an index.
  if (index < 0 || (size_t)index >= m_selectedFlags.size()) throw std::invalid_argument("option index");
  m_selectedFlags[(size_t)index] = 0;
}

float CInstOptionSelector::GetBodyHeight() {
  // Two units per row plus 3 for the margins: three options give 9. An empty list keeps the height
  // of one row, 5, for its text.
  return m_options.size() < 2 ? 5.0f : 2.0f * (float)m_options.size() + 3.0f;
}

bool CInstOptionSelector::IsSelected(int index) const {
  if (m_singleSelect) return index == m_selectedIndex;
  if (index < 0) throw std::invalid_argument("option index");
  return (size_t)index < m_selectedFlags.size() && m_selectedFlags[(size_t)index];
}

int CInstOptionSelector::GetSelectedCount() const {
  if (m_singleSelect) return m_selectedIndex >= 0 ? 1 : 0;
  int n = 0;
  for (BYTE f : m_selectedFlags) n += f ? 1 : 0;
  return n;
}

int CInstOptionSelector::GetSelectedIndex() const {
  if (m_singleSelect) return m_selectedIndex;
  for (size_t i = 0; i < m_selectedFlags.size(); ++i)
    if (m_selectedFlags[i]) return (int)i;
  return -1;
}

// Availability is asked only when selecting, so a selected option that has since become
// unavailable can still be switched off. In single-select mode a new index goes straight to
// Select, without a Deselect for the old one.
void CInstOptionSelector::ToggleOption(int index) {
  if (IsSelected(index))
    Deselect(index);
  else if (!IsOptionUnavailable(index))
    Select(index, true);
}

// The qualified call bypasses a subclass's override and the availability check, so only the stored
// selection changes.
void CInstOptionSelector::SetSelectedSilently(int index) { CInstOptionSelector::Select(index, false); }

void CInstOptionSelector::ReapplySelection() {
  if (m_singleSelect) {
    const int index = m_selectedIndex;
    if (index < 0) return;
    // Cleared first, because ToggleOption would otherwise find the option selected and deselect
    // it. If the option is now refused, the selection stays empty.
    m_selectedIndex = -1;
    ToggleOption(index);
    return;
  }
  std::vector<BYTE> stored;
  // The swap leaves all options unselected, so each toggle selects. It also keeps the loop on its
  // own copy while Select grows the member. Refused options drop out.
  stored.swap(m_selectedFlags);
  for (size_t i = 0; i < stored.size(); ++i)
    if (stored[i]) ToggleOption((int)i);
}

// Only the rows: the part of the body between the rounded ends that can change.
void CInstOptionSelector::InvalidateBody() {
  if (!m_engine || !m_parent || !IsInCurrentModule()) return;
  const float z = m_parent->m_zoom;
  const CRectF r = GetRect(z);
  const float left = r.x + (m_rowsFlushLeft ? 1.0f : 3.0f) * z;
  const float right = r.x + r.w - (m_rowsFlushLeft ? 3.0f : 1.0f) * z;
  const float rows = m_options.size() < 2 ? 4.0f : 2.0f * (float)m_options.size() + 2.0f;
  // The origin is rounded down and the size up, to whole pixels.
  const CRectF area{std::floor(left), std::floor(r.y), std::ceil(right - left), std::ceil(rows * z)};
  m_engine->InvalidateInst(this, &area, 0);
}

bool CInstOptionSelector::Resize(const CPointF& size) {
  // The given size includes 2 units of margin, just as GetRect reports it: 14 gives a body of 12.
  // The height is ignored, since it follows from the number of options.
  const float width = qm::BodyExtent(std::round(size.x - 2), 6.0f);
  if (width == m_bodyWidth) return false;
  m_bodyWidth = width;
  for (CConnectorOut* out : m_outputs) out->m_xOffset = qm::PinOffset(m_bodyWidth);
  return true;
}

CRectF CInstOptionSelector::GetRect(float zoom) {
  return CRectF{(m_x - 1.0f) * zoom, m_y * zoom, (m_bodyWidth + 2) * zoom, GetBodyHeight() * zoom};
}

CRectF CInstOptionSelector::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, m_bodyWidth + 2, 2};
}

void CInstOptionSelector::OnMouse(CGuiMouseEvent& event) {
  if (event.kind != CGuiMouseEvent::LeftDown) return;
  const float left = m_x + GetLeftOffset();
  for (int i = 0; i < (int)m_options.size(); ++i) {
    // Rows cover 2.2 to 3.8, 4.2 to 5.8 and so on, so a click in the 0.4 gap between them toggles
    // nothing.
    const float top = m_y + 2.0f * i + 2.2f;
    if (event.x < left || event.x > left + m_bodyWidth - 2.5f || event.y < top || event.y > top + 1.6f) continue;
    // Kept inside: a multi-select refusal never reaches the host through the mouse.
    try {
      ToggleOption(i);
    } catch (const std::invalid_argument&) {
    }
  }
  if (m_engine) m_engine->InvalidateInst(nullptr, nullptr, 1);
}

// The point is relative to the component, whereas OnMouse adds the component's position. The gaps
// between rows count as hits here. The record returned is a member, so the caller must not delete
// it, and the next hit reuses it.
CGraphicsObj* CInstOptionSelector::HitTest(const CPointF& point) {
  if (m_options.empty()) return nullptr;
  const float left = GetLeftOffset();
  const float bottom = 2.0f * (float)(m_options.size() - 1) + 3.8f;
  if (point.x < left || point.x > left + m_bodyWidth - 2.5f || point.y < 2.2f || point.y > bottom) return nullptr;
  m_hitRecord.cursor = -1;
  return &m_hitRecord;
}

// Lengthens the prefix until it no longer fits and returns the one before. With a width of 1 per
// character and a limit of 6, "abcdef" is too wide; "a..." and "ab..." fit, "abc..." reaches 6, so
// "ab..." is returned. A width equal to the limit counts as too wide.
CString CInstOptionSelector::FitText(const CString& text, float limit, float (*measure)(const CString&, void*),
                                     void* context) {
  if (measure(text, context) < limit) return text;
  const int length = text.GetLength();
  int n = 1;
  for (; n < length - 1; ++n)
    if (measure(text.Left(n) + "...", context) >= limit) break;
  return text.Left(n - 1) + "...";
}

namespace {

// Carries the graphics and font through FitText's untyped context pointer. It owns neither, and
// both must outlive the call.
struct MeasureContext {
  Gdiplus::Graphics* graphics;
  const Gdiplus::Font* font;
};

float MeasureWithFont(const CString& text, void* context) {
  auto* c = static_cast<MeasureContext*>(context);
  return MeasureText(c->graphics, text, c->font, 1000).Width;
}

}  // namespace

void CInstOptionSelector::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  if (!m_typeDef || zoom == 0) return;
  // The width and the number of options can change between draws, so the body elements are fitted
  // again before the base class draws.
  qm::green::detail::FitBodyElements(this, m_bodyWidth, GetBodyHeight());
  CInst::DrawAt(g, position, zoom, clip, flags);
}

void CInstOptionSelector::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  if (!g || zoom <= 0) return;
  if (m_options.empty()) {
    DrawEmptyText(g, position, zoom);
    return;
  }
  for (int i = 0; i < (int)m_options.size(); ++i) DrawOptionRow(g, position, zoom, i);
}

void CInstOptionSelector::DrawEmptyText(GpGraphics* g, const CPointF& p, float z) {
  const std::unique_ptr<Gdiplus::Font> owned(GetGuiFont(kEmptyListFont, 1.1f * z));
  const Gdiplus::Font* font = owned.get();
  Gdiplus::Graphics graphics(g);
  float x = (GetLeftOffset() + p.x) * z - 0.5f * z;
  if (m_rowsFlushLeft) x += (m_textIndent + 1) * z;
  const float width = (m_bodyWidth - 2.5f) * z + 1.5f * z - (m_textIndent + 1) * z;
  MeasureContext context{&graphics, font};
  const CString text = FitText(GetEmptyText(), width - 0.25f * z, &MeasureWithFont, &context);
  DrawTextInRect(&graphics, Gdiplus::RectF{x, (p.y + 2.2f) * z + 0.1f * z, width, 1.6f * z}, text, font,
                 GetSchematicStyle(m_styleBase + 9).colour, 1, 1, false);
}

void CInstOptionSelector::DrawOptionRow(GpGraphics* g, const CPointF& p, float z, int i) {
  const float x0 = (GetLeftOffset() + p.x) * z, w = (m_bodyWidth - 2.5f) * z, h = 1.6f * z;
  const float y0 = (2.0f * i + p.y + 2.2f) * z;
  // The shape of a pin label's bar, rounded on the side away from the pins.
  Gdiplus::GraphicsPath path;
  AddPinLabelBarPath(&path, x0, y0, w, h, m_rowsFlushLeft);
  // Styles come in threes of fill, outline and text: normal at 0, unavailable at 3, selected at 6,
  // with the empty-list text at 9. Selected wins over unavailable. With a base of 278, a selected
  // row's text uses 286.
  const int style = m_styleBase + (IsSelected(i) ? 6 : IsOptionUnavailable(i) ? 3 : 0);
  Gdiplus::Graphics graphics(g);
  Gdiplus::SolidBrush fill(GetSchematicStyle(style).colour);
  graphics.FillPath(&fill, &path);
  DrawOptionText(g, p, z, i, x0, y0, w, h);
  // Drawn after the fill and the text, so neither covers the outline.
  Gdiplus::Pen outline(GetSchematicStyle(style + 1).colour, 0.25f * z);
  graphics.DrawPath(&outline, &path);
}

void CInstOptionSelector::DrawOptionText(GpGraphics* g, const CPointF&, float z, int i, float x0, float y0, float w,
                                         float h) {
  const bool selected = IsSelected(i);
  const std::unique_ptr<Gdiplus::Font> owned(GetGuiFont(selected ? kSelectedOptionFont : kOptionFont, 1.1f * z));
  const Gdiplus::Font* font = owned.get();
  Gdiplus::Graphics graphics(g);
  const float c = selected ? 0.5f : 0.25f;
  const float x = m_rowsFlushLeft ? x0 + (c + m_textIndent) * z : x0;
  const float width = w - (c + m_textIndent) * z;
  MeasureContext context{&graphics, font};
  const CString text = FitText(m_options[(size_t)i], width - 0.25f * z, &MeasureWithFont, &context);
  const int style = m_styleBase + (selected ? 6 : IsOptionUnavailable(i) ? 3 : 0) + 2;
  CRenderHintGuard guard;
  guard.SetSmooth(&graphics, false);
  DrawTextInRect(&graphics, Gdiplus::RectF{x, y0 + 0.1f * z, width, h}, text, font, GetSchematicStyle(style).colour,
                 m_rowsFlushLeft ? 0 : 2, 0, false);
  guard.Restore();
}

// Reads exactly what SaveData writes, so both must change together and the select mode must be the
// same as when saving. Records before version 13 are left unread and the defaults stay.
void CInstOptionSelector::LoadData(CArchive& ar, int version) {
  if (version < 13) return;
  float width = 0, height = 0;
  ar >> width >> height;
  std::vector<int> indices;
  if (m_singleSelect) {
    int32_t index = -1;
    ar >> index;
    if (index >= 0) indices.push_back(index);
  } else {
    int32_t count = 0;
    ar >> count;
    for (int32_t i = 0; i < count; ++i) {
      int32_t index = 0;
      ar >> index;
      indices.push_back(index);
    }
  }
  m_droppedOnLoad.clear();
  // A negative index is no option at all: dropped like the index of a device that
  // is not there, rather than refusing the record and the schematic around it.
  for (int index : indices) {
    if (index >= 0 && !IsOptionUnavailable(index)) Select(index, false);
    // Select returns nothing, so a subclass's refusal shows only in the selection itself. Indices
    // that did not take hold are kept for GetDroppedOnLoad.
    if (index < 0 || !IsSelected(index)) m_droppedOnLoad.push_back(index);
  }
  m_storedHeight = height;
  // Resize expects the outer width, so the margin of 2 that it takes off is added to the stored
  // body width.
  Resize(CPointF{width + 2, height});
}

void CInstOptionSelector::SaveData(CArchive& ar) {
  // The height written is the one last loaded, or the default, and not the drawn height, which is
  // worked out from the options.
  ar << m_bodyWidth << m_storedHeight;
  if (m_singleSelect) {
    ar << (int32_t)m_selectedIndex;
    return;
  }
  // The count must equal the number of indices that follow, or loading would lose its place. Both
  // come from the same flags: 1, 0, 1 is written as 2, 0, 2.
  ar << (int32_t)GetSelectedCount();
  for (size_t i = 0; i < m_selectedFlags.size(); ++i)
    if (m_selectedFlags[i]) ar << (int32_t)i;
}
