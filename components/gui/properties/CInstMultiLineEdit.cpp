/*
 * Holds a text that can arrive from input 0, a drop, the live editor, an undo state or the
 * archive, and hands it on through output 0. m_state is the reference for text, line markers and
 * first visible line, and both editors are filled from it. A click opens the live editor,
 * OnTextChanged pulls each change back into m_state, and OnEditEnd passes the result to the
 * display editor and reports the edit to the window. Typed pulls convert m_state.text through
 * m_values, which is marked dirty before a changed text is sent.
 */
#include "components/gui/properties/CInstMultiLineEdit.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/RunMode.h"
#include "base/StoredValues.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/TypeTexts.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/gdiplus.h"
#include "window/CSchematicWnd.h"

namespace {

constexpr int kNameId = 23655, kDescriptionId = 23654;
constexpr int kEditorControlId = 3;
constexpr int kTextCursor = 1;
constexpr int kFirstEditorColour = 348;
constexpr int kMoreAboveTheme = 196, kMoreBelowTheme = 197;
constexpr float kDefaultZoom = 8;

int RoundToInt(float v) { return (int)std::lround(v); }

// A filled triangle of the three points in the colour.
void FillTriangle(GpGraphics* g, const Gdiplus::PointF (&points)[3], ARGB colour) {
  Gdiplus::Graphics graphics(g);
  Gdiplus::SolidBrush brush(colour);
  graphics.FillPolygon(&brush, points, 3);
}

}  // namespace

CInst* CInstMultiLineEdit::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMultiLineEdit(typeId, parent, position);
}

// The base always gets type 236, while m_createdTypeId keeps the requested id, because LoadData
// must know whether the record has the short layout of type 25.
CInstMultiLineEdit::CInstMultiLineEdit(int typeId, CInstCustom* parent, const float* position)
    : CInst(kTypeId, parent, position), m_createdTypeId(typeId) {
  if (m_engine) {
    Resize(CPointF{28, 20});
  } else if (m_typeDef) {
    // Without an engine the size comes from the type's descriptor, less the same margins of 4 and
    // 2 that Resize takes off.
    m_textWidth = m_typeDef->body.w - 4;
    m_textHeight = m_typeDef->body.h - 2;
  }
  AddToInitAfterLoad();
}

CInstMultiLineEdit::~CInstMultiLineEdit() = default;

CString CInstMultiLineEdit::GetName() { return LoadTypeText(kNameId); }
CString CInstMultiLineEdit::GetDescription() { return LoadTypeText(kDescriptionId); }

void CInstMultiLineEdit::Initialise() {
  CInst::Initialise();
  // m_needsDefaultText is cleared by LoadData, so a loaded text, even an empty one, is not
  // replaced by the default code.
  if (GetRunMode() != RUNMODE_AUTHORING || !m_needsDefaultText) return;
  m_state.text = m_liveEditor.LoadDefaultCode();
  m_displayEditor.SetState(m_state);
  m_needsDefaultText = false;
}

// ---- geometry and drawing ----

void CInstMultiLineEdit::MoveOutputPins() {
  // The text area starts one unit right of the component's position, so the pins move with the
  // text width plus 2.
  for (CConnectorOut* out : m_outputs) out->m_xOffset = qm::PinOffset(m_textWidth + 2);
}

// Takes the outer size and stores the text size: 4 units of width and 2 of height are margin,
// which GetRect adds back. Returns whether the rounded size really changed, so a small drag that
// rounds to the same size answers false.
bool CInstMultiLineEdit::Resize(const CPointF& size) {
  const float height = std::round(qm::BodyExtent(size.y - 2, 2.0f));
  const float width = std::round(qm::BodyExtent(size.x - 4));
  const bool changed = height != m_textHeight || width != m_textWidth;
  m_textHeight = height;
  m_textWidth = width;
  MoveOutputPins();
  return changed;
}

CRectF CInstMultiLineEdit::GetRect(float zoom) {
  return CRectF{(m_x - 1.0f) * zoom, (m_y - 1.0f) * zoom, (m_textWidth + 4) * zoom, (m_textHeight + 2) * zoom};
}

CRectF CInstMultiLineEdit::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, std::trunc(m_textWidth + 4), 2};
}

// The text starts one unit right of the position and level with it. At position (10, 5), zoom 8,
// no offset and a text size of 24 by 18, this gives left 88, top 40, width 192 and height 144
// pixels.
Gdiplus::Rect CInstMultiLineEdit::GetTextRect(const CPointF& position, float zoom, const CPointF& offset) const {
  const int left = RoundToInt((position.x + 1) * zoom - offset.x);
  const int top = RoundToInt(position.y * zoom - offset.y);
  return Gdiplus::Rect{left, top, RoundToInt(zoom * m_textWidth), RoundToInt(zoom * m_textHeight)};
}

void CInstMultiLineEdit::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  // TakeText only sets this flag, so several texts arriving between two drawings load the display
  // editor once.
  if (m_reloadDisplay) {
    m_reloadDisplay = false;
    m_displayEditor.SetState(m_state);
  }
  // The descriptor's elements are shared by every multi-line edit: sized afresh.
  if (m_typeDef) {
    // The background stands out 0.4 units above and below the text area, hence the 0.8 added to
    // the height.
    if (CGraphicsObj* back = m_typeDef->FindGuiElement(GO_EDIT_BACKGROUND))
      back->SetRect(CRectF{0, -0.4f, m_textWidth + 2, m_textHeight + 0.8f});
    if (CGraphicsObj* area = m_typeDef->FindGuiElement(GO_EDIT_AREA)) area->SetRect(CRectF{1, 0, m_textWidth, m_textHeight});
  }
  CInst::DrawAt(g, position, zoom, clip, flags);
}

// Paints the text and then, in the right-hand corners of the text area, a triangle for lines
// hidden above or below. The triangles are drawn after the text, so they stay visible over it, and
// only when an engine exists.
void CInstMultiLineEdit::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  m_displayEditor.Draw(g, GetTextRect(position, zoom, CPointF{0, 0}));
  CGraphicsObj* area = m_typeDef ? m_typeDef->FindGuiElement(GO_EDIT_AREA) : nullptr;
  if (!m_engine || !area) return;
  const CRectF r = area->GetRect();
  const float ex = (r.x + position.x) * zoom, ey = (r.y + position.y) * zoom;
  const float ew = r.w * zoom, eh = r.h * zoom;
  // Each triangle is 0.8 units wide and ends 0.5 units from the right edge; at zoom 8 it spans
  // from 10.4 to 4 pixels before that edge.
  const float left = ex + ew - 1.3f * zoom, right = ex + ew - 0.5f * zoom, middle = (left + right) / 2;
  if (m_displayEditor.GetFirstVisibleLine() >= 1) {
    const float top = ey + 0.5f * zoom, bottom = ey + 1.3f * zoom;
    const Gdiplus::PointF up[3] = {{left, bottom}, {right, bottom}, {middle, top}};
    FillTriangle(g, up, GetSchematicStyle(kMoreAboveTheme).colour);
  }
  if (m_displayEditor.HasMoreBelow()) {
    const float top = ey + eh - 1.3f * zoom, bottom = ey + eh - 0.5f * zoom;
    const Gdiplus::PointF down[3] = {{left, top}, {right, top}, {middle, bottom}};
    FillTriangle(g, down, GetSchematicStyle(kMoreBelowTheme).colour);
  }
}

// The point is relative to the component. With a text width of 24, x counts from 1 up to but not
// including 25. The margins answer null, so they do not show the text cursor. The returned record
// is a member and must not be freed.
CGraphicsObj* CInstMultiLineEdit::HitTest(const CPointF& point) {
  if (point.x < 1 || point.x >= m_textWidth + 1 || point.y < 0 || point.y >= m_textHeight) return nullptr;
  m_mouseInfo.cursor = kTextCursor;
  return &m_mouseInfo;
}

void CInstMultiLineEdit::RedrawTextArea() {
  const CRectF area{1, 0, m_textWidth, m_textHeight};
  Redraw(&area);
}

// ---- mouse ----

void CInstMultiLineEdit::OnMouse(CGuiMouseEvent& event) {
  const float zoom = m_parent ? m_parent->m_zoom : kDefaultZoom;
  // A click while the live editor has its window is ignored here, so no second window is created.
  if (event.kind == CGuiMouseEvent::LeftDown && !m_liveEditor.HasWindow()) {
    CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
    if (!window || !window->IsCreated()) return;
    const CPointF scroll{m_parent ? m_parent->m_scrollX : 0, m_parent ? m_parent->m_scrollY : 0};
    // The editor is a child window, so the scroll offset is taken off here, whereas DrawBody
    // passes a zero offset.
    const Gdiplus::Rect rect = GetTextRect(CPointF{(float)m_x, (float)m_y}, zoom, scroll);
    if (!m_liveEditor.CreateWindow(rect, window, kEditorControlId)) return;
    // The state goes in before the window is shown, so the editor appears with the text in place.
    m_liveEditor.SetState(m_state);
    m_liveEditor.ShowWindow(true);
    m_liveEditor.Focus();
    // The caret goes where the author clicked.
    if (event.x > 0 && event.y > 0)
      m_liveEditor.ClickAt(RoundToInt((event.x - m_x - 1) * zoom), RoundToInt((event.y - m_y) * zoom));
    return;
  }
  if (event.kind == CGuiMouseEvent::WheelUp || event.kind == CGuiMouseEvent::WheelDown) {
    // One wheel step of 1 moves three lines, and a positive delta moves towards the start.
    const int top = m_displayEditor.GetFirstVisibleLine() - (int)std::lround(3 * event.wheelDelta);
    const int limited = std::max(0, std::min(top, m_displayEditor.GetLineCount() - m_displayEditor.GetVisibleLineCount()));
    const int before = m_displayEditor.GetFirstVisibleLine();
    m_displayEditor.ScrollToLine(limited);
    if (m_displayEditor.GetFirstVisibleLine() != before) {
      // Kept in m_state too, so a live editor opened later gets the same first line.
      m_state.firstVisibleLine = limited;
      m_displayEditor.InvalidateBackBuffer();
      RedrawTextArea();
    }
    // The wheel event is taken even at the end of the text, where nothing moves.
    event.taken = 1;
  }
}

// ---- text from outside and from the editors ----

void CInstMultiLineEdit::Send(int stamp) {
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

// Shared by input 0 and drops. An equal text returns early and causes no trigger or redraw. A new
// text drops the markers and scroll position, since they belonged to the old lines.
void CInstMultiLineEdit::TakeText(const CString& text, int stamp) {
  // While the author edits, the text is theirs.
  if (m_liveEditor.HasWindow() || text == m_state.text) return;
  m_state.text = text;
  m_state.lineFlags.clear();
  m_state.firstVisibleLine = 0;
  m_reloadDisplay = true;
  // Must come before Send, as receivers may pull typed values while the trigger runs.
  m_values.MarkDirty();
  Send(stamp);
  RedrawTextArea();
}

void CInstMultiLineEdit::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  CConnectorIn* pin = GetInput(0);
  TakeText(pin ? pin->R2L_GetString(stamp) : CString(), stamp);
}

void CInstMultiLineEdit::SetTextFromDrop(const CString& text, int stamp) { TakeText(text, stamp); }

// Called as the live editor's text changes. The display editor is left alone until OnEditEnd.
void CInstMultiLineEdit::OnTextChanged() {
  m_liveEditor.GetState(m_state);
  m_values.MarkDirty();
  if (m_engine) Send(NextStamp());
}

// Closes an edit. The display editor takes the final state first, so the drawn text is current
// once the live window is hidden. Both states are copied into records before the live window is
// destroyed.
void CInstMultiLineEdit::OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) {
  m_displayEditor.SetState(after);
  m_liveEditor.ShowWindow(false);
  if (CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr) {
    // The window owns the record and both states.
    auto* record = new CEditNotification;
    record->instance = this;
    record->clickThrough = 1;
    record->oldState = new CMultiLineStateRecord(before);
    record->newState = new CMultiLineStateRecord(after);
    window->OnNotify(kNotifyValueChanged, record);
  }
  m_liveEditor.DestroyWindow();
}

CString CInstMultiLineEdit::GetSchematicPathText() {
  return m_engine ? m_engine->GetLoadState().m_schematicPath : CString();
}

// Twice the parent's zoom, so 16 at the default zoom of 8.
float CInstMultiLineEdit::GetEditorScale() { return 2 * (m_parent ? m_parent->m_zoom : kDefaultZoom); }

ARGB CInstMultiLineEdit::GetEditorColour(int number, int scheme) {
  // Each scheme takes a block of 16 style numbers: number 2 in scheme 1 is 348 + 2 + 16 = 366.
  return GetSchematicStyle(kFirstEditorColour + number + 16 * scheme).colour;
}

// ---- undo state ----

CStateData* CInstMultiLineEdit::GetData() { return new CMultiLineStateRecord(m_state); }

// Restores text, markers and first line, then loads both editors so neither keeps showing the
// replaced text. A state of another type is ignored.
void CInstMultiLineEdit::SetData(CStateData* data) {
  const auto* record = dynamic_cast<const CMultiLineStateRecord*>(data);
  if (!record) return;
  m_state.text = record->state.text;
  if (&record->state != &m_state) m_state.lineFlags = record->state.lineFlags;
  m_state.firstVisibleLine = record->state.firstVisibleLine;
  m_liveEditor.SetState(m_state);
  m_displayEditor.SetState(m_state);
  m_values.MarkDirty();
  Send(NextStamp());
}

// ---- pulls ----

bool CInstMultiLineEdit::R2L_GetBoolean(int, int) { return qm::gui::IsTrueText(m_state.text); }
CString CInstMultiLineEdit::R2L_GetString(int, int) { return m_state.text; }
CRectF* CInstMultiLineEdit::R2L_GetArea(int, int) { return m_values.Area(m_state.text); }
GpStringFormat* CInstMultiLineEdit::R2L_GetStringFormat(int, int) { return m_values.StringFormat(m_state.text); }
CPointF CInstMultiLineEdit::R2L_GetPoint(int, int) { return m_values.Point(m_state.text); }
PointArrayRef CInstMultiLineEdit::R2L_GetPointArray(int, int) { return m_values.PointArray(m_state.text); }
ARGB* CInstMultiLineEdit::R2L_GetColor(int, int) { return m_values.Colour(m_state.text); }
CPaintTool* CInstMultiLineEdit::R2L_GetPaintTool(int, int) { return m_values.PaintTool(m_state.text); }
// The typed pulls ignore stamp and output number, as the component has a single text to answer
// from.
CFontDesc* CInstMultiLineEdit::R2L_GetFont(int, float scale, int) { return m_values.Font(m_state.text, scale, true); }
IntArrayRef CInstMultiLineEdit::R2L_GetIntArray(int, int) { return m_values.IntArray(m_state.text); }
FloatArrayRef CInstMultiLineEdit::R2L_GetFloatArray(int, int) { return m_values.FloatArray(m_state.text); }
StringArrayRef CInstMultiLineEdit::R2L_GetStringArray(int, int) { return m_values.StringArray(m_state.text); }

// ---- the record ----

void CInstMultiLineEdit::LoadData(CArchive& ar, int version) {
  // The short record has no size, so the size set by the constructor stays.
  if (m_createdTypeId == kLegacyTypeId) {
    ReadArchiveString(ar, m_state.text);
  } else {
    ar >> m_textWidth >> m_textHeight;
    ReadArchiveString(ar, m_state.text);
    m_state.lineFlags.clear();
    if (version >= 144) {
      int32_t count = 0;
      ar >> count;
      // Each marker takes 8 bytes (v153 on) or 4; a count the data cannot hold is a
      // damaged record, refused before anything is read or kept for it.
      const unsigned long long each = version >= 153 ? 8 : 4;
      // With 20 bytes left at version 153, at most 20 / 8 = 2 markers are accepted.
      if (count < 0 || (unsigned long long)count > ar.Remaining() / each) ar.ThrowException(CArchiveException::endOfFile);
      for (int32_t i = 0; i < count; ++i) {
        int32_t line = i, marker = 0;
        if (version >= 153) ar >> line;
        ar >> marker;
        if (version >= 153 || marker != 0) m_state.lineFlags[line] = marker;
      }
    }
  }
  // Stored sizes pass through the same rounding as in Resize, and the pins must follow the width
  // just read.
  m_textWidth = std::round(qm::BodyExtent(m_textWidth));
  m_textHeight = std::round(qm::BodyExtent(m_textHeight, 2.0f));
  MoveOutputPins();
  m_values.MarkDirty();
  m_displayEditor.SetState(m_state);
  m_needsDefaultText = false;
}

// Writes line and marker pairs, the layout LoadData expects from version 153 on. The first visible
// line is not saved.
void CInstMultiLineEdit::SaveData(CArchive& ar) {
  ar << m_textWidth << m_textHeight;
  WriteArchiveString(ar, m_state.text);
  ar << (int32_t)m_state.lineFlags.size();
  for (const auto& [line, marker] : m_state.lineFlags) ar << (int32_t)line << (int32_t)marker;
}
