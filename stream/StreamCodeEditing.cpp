// The stream code component's body and its editing: the code drawn by a windowless
// editor with scroll triangles, the wheel, the editor window opened over the text
// area by a click, the line parser that colours the code and marks its error line,
// and the edit cycle that turns each finished edit into one undoable data change.
#include <algorithm>
#include <cmath>

#include "asm/AsmColouring.h"
#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "dsp/DspColouring.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/gdiplus.h"
#include "stream/CInstStreamCode.h"
#include "window/CSchematicWnd.h"

namespace {

constexpr int kEditorControlId = 3;
constexpr int kTextCursor = 1;
constexpr float kDefaultZoom = 8;
// Theme entries by kind (0 assembler, 1 DSP).
constexpr int kUiColourBase[2] = {464, 380};
// The tables lie end to end, so sizes and bases must change together: assembler text colours take
// 496 to 530 (kinds 0 to 34) and fills start at 531; DSP text colours take 412 to 437 and fills
// start at 438.
constexpr int kTokenTextBase[2] = {496, 412};
constexpr int kTokenFillBase[2] = {531, 438};
constexpr int kLastTokenKind[2] = {34, 25};
constexpr int kScrollUpStyle[2] = {206, 201};
constexpr int kScrollDownStyle[2] = {207, 202};

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundToInt(float v) { return (int)std::lround(v); }

void FillTriangle(GpGraphics* g, const Gdiplus::PointF (&points)[3], Gdiplus::ARGB colour) {
  Gdiplus::Graphics graphics(g);
  Gdiplus::SolidBrush brush(colour);
  graphics.FillPolygon(&brush, points, 3);
}

}  // namespace

// ---- the line parser ----

void CCodeParser::Parse(CMultiLineEditor& editor, std::vector<HighlightLine>& lines) {
  const CString text = editor.GetText();
  std::vector<HighlightRange*> spans;
  spans.reserve(4096);
  const int kind = m_owner->GetKind();
  // The colourers fill the spans and return the offset where they stopped on an error, or a
  // negative number. Any other kind gets no spans and counts as free of errors.
  const int stop = kind == 0 ? ColourAssembler(text, spans) : kind == 1 ? qm::dsp::ColourDspCode(text, spans) : -1;
  const int errorLine = stop >= 0 ? editor.LineOfOffset(stop) : -1;
  // An offset that maps to no line changes neither the mark nor the owner's error state.
  if (stop >= 0 && errorLine >= 0) {
    editor.MarkErrorLine(errorLine);
    m_owner->SetCodeError();
  } else if (stop < 0) {
    editor.ClearErrorLine();
    m_owner->ClearCodeError();
  }
  if (!spans.empty()) {
    // One list per line, columns counted from the line's start (later spans win).
    const std::string& s = text.str();
    size_t start = 0;
    // The <= matters: text ending in a newline still gets its empty last line, so the list matches
    // the editor's line count. Without a further newline, next becomes size + 1 and ends the loop.
    while (start <= s.size()) {
      size_t end = s.find('\n', start);
      const size_t next = end == std::string::npos ? s.size() + 1 : end + 1;
      if (end == std::string::npos) end = s.size();
      if (end > start && s[end - 1] == '\r') --end;
      // The slice's end is inclusive. For "ab\r\nc" the calls cover 0 to 1 and 4 to 4; blank lines
      // get an empty entry to keep the indices aligned.
      lines.push_back(end > start ? SliceHighlightRanges(spans, (int)start, (int)end - 1) : HighlightLine{});
      start = next;
    }
  }
  // The spans are raw pointers held by this function, so they are released here whether or not
  // lines were built.
  DeleteHighlightRanges(spans);
}

// ---- geometry and drawing ----

CRectF CInstStreamCode::GetRect(float zoom) {
  // Adds a margin around the body. With x 10, y 5, width 20, height 8 and zoom 8 the result is
  // {72, 32, 192, 80}.
  return CRectF{(m_x - 1.0f) * zoom, (m_y - 1.0f) * zoom, (m_width + 4) * zoom, (m_height + 2) * zoom};
}

CRectF CInstStreamCode::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, std::trunc(m_width + 4), 2};
}

// The text starts one unit right of the component's position. The offset is in pixels, after
// zooming: x 10 at zoom 8 with a scroll of 30 gives 11 * 8 - 30 = 58. Drawing passes no offset;
// the editor window passes the parent's scroll.
Gdiplus::Rect CInstStreamCode::GetTextRect(const CPointF& position, float zoom, const CPointF& offset) const {
  const int left = RoundToInt((position.x + 1) * zoom - offset.x);
  const int top = RoundToInt(position.y * zoom - offset.y);
  return Gdiplus::Rect{left, top, RoundToInt(zoom * m_width), RoundToInt(zoom * m_height)};
}

void CInstStreamCode::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  // Done once, at the first draw. Later changes reach the view through SetData and OnEditEnd.
  if (!m_bodyPrepared) {
    m_bodyView.SetState(m_state);
    m_bodyView.Recolour();
    m_bodyPrepared = true;
  }
  // The descriptor's elements are shared by every code component: sized afresh.
  if (m_typeDef) {
    if (CGraphicsObj* back = m_typeDef->FindGuiElement(GO_EDIT_BACKGROUND))
      back->SetRect(CRectF{0, -0.4f, m_width + 2, m_height + 0.8f});
    if (CGraphicsObj* area = m_typeDef->FindGuiElement(GO_EDIT_AREA)) area->SetRect(CRectF{1, 0, m_width, m_height});
  }
  CInstStreamBase::DrawAt(g, position, zoom, clip, flags);
}

void CInstStreamCode::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  m_bodyView.Draw(g, GetTextRect(position, zoom, CPointF{0, 0}));
  CGraphicsObj* area = m_typeDef ? m_typeDef->FindGuiElement(GO_EDIT_AREA) : nullptr;
  if (!m_engine || !area) return;
  const CRectF r = area->GetRect();
  // The triangles sit in the edit area shrunk by half a unit on each side, 0.8 units in size and
  // flush with its right edge.
  const float x = position.x + r.x + 0.5f, y = position.y + r.y + 0.5f, w = r.w - 1, h = r.h - 1;
  const float s = 0.8f * zoom, left = (x + w - 0.8f) * zoom;
  const int kind = m_kind == 1 ? 1 : 0;
  if (m_bodyView.GetFirstVisibleLine() > 0) {
    const float top = y * zoom;
    const Gdiplus::PointF up[3] = {{left, top + s}, {left + s, top + s}, {left + s / 2, top}};
    FillTriangle(g, up, GetSchematicStyle(kScrollUpStyle[kind]).colour);
  }
  if (m_bodyView.GetFirstVisibleLine() + m_bodyView.GetVisibleLineCount() < m_bodyView.GetLineCount()) {
    const float bottom = (y + h - 0.8f) * zoom;
    const Gdiplus::PointF down[3] = {{left, bottom}, {left + s, bottom}, {left + s / 2, bottom + s}};
    FillTriangle(g, down, GetSchematicStyle(kScrollDownStyle[kind]).colour);
  }
}

CGraphicsObj* CInstStreamCode::HitTest(const CPointF& point) {
  // The point is relative to the component. The x range starts at 1 to match the text rectangle,
  // and right and bottom edges are excluded. The returned object is a member, so it lives as long
  // as the component.
  if (point.x < 1 || point.x >= m_width + 1 || point.y < 0 || point.y >= m_height) return nullptr;
  m_hitInfo.cursor = kTextCursor;
  return &m_hitInfo;
}

// ---- mouse ----

void CInstStreamCode::OnMouse(CGuiMouseEvent& event) {
  const float zoom = m_parent ? m_parent->m_zoom : kDefaultZoom;
  if (event.kind == CGuiMouseEvent::LeftDown && !m_editor.HasWindow()) {
    CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
    if (!window || !window->IsCreated()) return;
    const CPointF scroll{m_parent ? m_parent->m_scrollX : 0, m_parent ? m_parent->m_scrollY : 0};
    const Gdiplus::Rect rect = GetTextRect(CPointF{(float)m_x, (float)m_y}, zoom, scroll);
    if (!m_editor.CreateWindow(rect, window, kEditorControlId)) return;
    // Text and colours are set before the window is shown, so it never appears empty.
    m_editor.SetState(m_state);
    m_editor.Recolour();
    m_editor.ShowWindow(true);
    m_editor.Focus();
    // The caret goes where the user clicked.
    if (event.x > 0 && event.y > 0 && m_editor.HasWindow())
      m_editor.ClickAt(RoundToInt((event.x - m_x - 1) * zoom), RoundToInt((event.y - m_y) * zoom));
    return;
  }
  if (event.kind == CGuiMouseEvent::WheelUp || event.kind == CGuiMouseEvent::WheelDown) {
    const int before = m_bodyView.GetFirstVisibleLine();
    const int wanted = before - RoundToInt(3 * event.wheelDelta);
    const int line = std::max(0, std::min(wanted, m_bodyView.GetLineCount() - m_bodyView.GetVisibleLineCount()));
    m_bodyView.ScrollToLine(line);
    if (m_bodyView.GetFirstVisibleLine() != before) {
      m_state.firstVisibleLine = m_bodyView.GetFirstVisibleLine();
      m_bodyView.InvalidateBackBuffer();
      if (m_engine) m_engine->InvalidateInst(this, nullptr, 0);
    }
    // Taken even when the view could not move, so the end of the text does not hand the wheel on
    // to something else.
    event.taken = 1;
  }
}

// ---- the edit cycle ----

void CInstStreamCode::OnTextChanged() {
  m_editor.GetState(m_state);
  m_workText = m_state.text;
  // Kind 0, the assembler, leaves this at zero; its text needs no translation before compiling.
  m_needsTranslation = m_kind;
  // Read once, so the recompile and the structure notice below always go together. With the
  // setting off, output 0 is still triggered.
  const bool compile = GetAppSettings().m_compileAsYouType;
  if (compile) Recompile();
  if (!m_engine) return;
  if (!m_outputs.empty()) m_outputs[0]->L2R_TriggerId(NextStamp());
  if (compile) {
    m_engine->OnStructureChange(4);
    m_engine->InvalidateInst(nullptr, nullptr, 1);
  }
}

void CInstStreamCode::OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) {
  // The body view takes the final text before the editor is hidden, so the next draw shows the
  // edited code.
  m_bodyView.SetState(after);
  m_bodyView.Recolour();
  m_editor.ShowWindow(false);
  if (CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr) {
    // The window owns the record and both states; an unchanged text records nothing.
    auto* record = new CEditNotification;
    record->instance = this;
    record->clickThrough = 1;  // the change recompiles
    record->flag = 1;
    record->oldState = new CMultiLineStateRecord(before);
    record->newState = new CMultiLineStateRecord(after);
    window->OnNotify(kNotifyValueChanged, record);
  }
  // Comes last: both states arrive by reference and have been put into the record by now.
  m_editor.DestroyWindow();
}

CStateData* CInstStreamCode::GetData() { return new CMultiLineStateRecord(m_state); }

void CInstStreamCode::SetData(CStateData* data) {
  const auto* record = dynamic_cast<const CMultiLineStateRecord*>(data);
  // Null or a record of another type leaves the component untouched.
  if (!record) return;
  m_state.text = record->state.text;
  // Skips copying the flags onto themselves when the record refers to this component's own state.
  if (&record->state != &m_state) m_state.lineFlags = record->state.lineFlags;
  m_state.firstVisibleLine = record->state.firstVisibleLine;
  m_editor.SetState(m_state);
  m_bodyView.SetState(m_state);
  m_editor.Recolour();
  m_bodyView.Recolour();
  m_workText = m_state.text;
  m_needsTranslation = m_kind;
  // Recompiles whatever the compile-as-you-type setting says, and before the trigger, so receivers
  // meet the new code.
  Recompile();
  if (m_engine && !m_outputs.empty()) m_outputs[0]->L2R_TriggerId(NextStamp());
}

// ---- what the editors ask ----

CString CInstStreamCode::GetSchematicPathText() {
  return m_engine ? m_engine->GetLoadState().m_schematicPath : CString();
}

// Twice the zoom; with no parent the default 8 gives 16.
float CInstStreamCode::GetEditorScale() { return 2 * (m_parent ? m_parent->m_zoom : kDefaultZoom); }

Gdiplus::ARGB CInstStreamCode::GetEditorColour(int index, int flag) {
  // Each kind has two blocks of 16 entries and the flag picks the second: DSP, index 3 with the
  // flag set reads 380 + 16 + 3 = 399.
  return GetSchematicStyle(kUiColourBase[m_kind == 1 ? 1 : 0] + 16 * (flag ? 1 : 0) + index).colour;
}

Gdiplus::ARGB CInstStreamCode::GetSyntaxColour(int kind, int flag) {
  const int k = m_kind == 1 ? 1 : 0;
  // Kinds outside the table would read a neighbouring one, so they get white with zero alpha.
  // Within it, DSP kind 5 reads entry 417 for text and 443 for fill.
  if (kind < 0 || kind > kLastTokenKind[k]) return 0xFFFFFFu;
  return GetSchematicStyle((flag ? kTokenFillBase[k] : kTokenTextBase[k]) + kind).colour;
}
