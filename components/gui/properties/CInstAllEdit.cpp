/*
 * Implements an edit component that is a Float, Int, String or Boolean field, with one member for
 * each kind of value and m_text as the form shown and edited. Changes come from the input pin, the
 * edit box, a mouse drag, the property panel or restored undo state; they update the member of the
 * current type, bring m_text into line and, unless m_updating is set, trigger the output. Stamps
 * hold this together: m_lastSentStamp marks the change being sent, so that echoes from the panel
 * and pulls from below do not overwrite it. Whoever sets a value directly must call FormatValue
 * afterwards, because for strings it also tells m_values that the text has changed.
 */
#include "components/gui/properties/CInstAllEdit.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/AppSettings.h"
#include "base/StoredValues.h"
#include "base/ConnectorCodes.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/TypeTexts.h"
#include "components/green/expressions/MathEvaluator.h"
#include "components/gui/properties/PropertyControl.h"
#include "editor/actions/SchematicActions.h"
#include "engine/detail/TextNumbers.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"

using qm::detail::ToFloat;
using qm::detail::TruncToInt;

namespace {

// One form of the edit: its connector type, type id, control module and texts.
struct CEditForm {
  int editType;
  int typeId;
  int controlModule;
  int nameId, descriptionId;
};
// The String row has to stay third, since FormOfId falls back on kForms[2].
constexpr CEditForm kForms[] = {
    {CT_FLOAT, 11, 4000, 20106, 20102},
    {CT_INT, 29, 4000, 20107, 20103},
    {CT_STRING, 88, 4000, 20109, 20105},
    {CT_BOOLEAN, 406, 4003, 20108, 20104},
};

// Gives null for a connector type without a form; SetEditType uses that to refuse the type.
const CEditForm* FormOfType(int editType) {
  for (const CEditForm& form : kForms)
    if (form.editType == editType) return &form;
  return nullptr;
}

// The form a type id creates: anything but Float, Int and Boolean is a String.
const CEditForm& FormOfId(int typeId) {
  for (const CEditForm& form : kForms)
    if (form.typeId == typeId) return form;
  return kForms[2];
}

constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23
constexpr int kTextBoxTheme = 187, kTextTheme = 188;
constexpr int kEditBoxId = 1;
constexpr int kTextCursor = 1;
constexpr float kDefaultZoom = 8;

float RoundHalfAway(float v) { return std::round(v); }

// The right and bottom edges do not belong to the rectangle, so a point on the edge shared by the
// text box and the drag area counts for the drag area only.
bool Inside(const CRectF& r, float x, float y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

// Also true for negative sizes, which a very narrow edit yields, and for the zero rectangle that
// the getters return for a missing element.
bool IsEmptyRect(const CRectF& r) { return r.w <= kEpsilon || r.h <= kEpsilon; }

// A pointer distance as the drag reads it: no NaN, and far beyond any screen at most.
float SaneDistance(float d) {
  // Tested first because clamp would let a NaN through. The limit also keeps the distance within
  // an int for the truncation in QuarterPower.
  if (std::isnan(d)) return 0;
  return std::clamp(d, -1e7f, 1e7f);
}

// 10 to the power of n quarters of dx (integer division), at most `cap`.
double QuarterPower(float dx, double cap) { return std::min(cap, std::pow(10.0, (double)(TruncToInt(dx) / 4))); }

// Empty text, text that does not parse and a failed evaluation give 0, so a numeric edit always
// ends up with a value.
double Evaluate(const CString& text) {
  if (text.IsEmpty()) return 0;
  MathEvaluator::CExpression expression(false);
  double value = 0;
  if (!expression.Parse(text.GetString()) || !expression.Evaluate(value, false)) return 0;
  return value;
}

}  // namespace

CInst* CInstAllEdit::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllEdit(typeId, parent, position);
}

CInstAllEdit::CInstAllEdit(int typeId, CInstCustom* parent, const float* position)
    : CInstProperty((uint16_t)FormOfId(typeId).typeId, parent, position) {
  // Nothing is sent from the constructor: SetEditType commits with m_updating set.
  SetEditType(FormOfId(typeId).editType);
  const CInstTypeDef* def = ::GetTypeDef(FormOfId(typeId).typeId);
  // m_editWidth leaves out 4 units of the body, which GetRect adds again: a body 14 wide gives 10.
  m_editWidth = def ? def->body.w - 4 : (m_editType == CT_BOOLEAN ? 6.0f : 10.0f);
}

CInstAllEdit::~CInstAllEdit() {
  // Detached first, so that the box finds no owner to call when it is destroyed along with the
  // members.
  if (m_editBox) m_editBox->SetOwner(nullptr);
}

CString CInstAllEdit::GetName() {
  const CEditForm* form = FormOfType(m_editType);
  return form ? LoadTypeText(form->nameId) : CString();
}

CString CInstAllEdit::GetDescription() {
  const CEditForm* form = FormOfType(m_editType);
  return form ? LoadTypeText(form->descriptionId) : CString();
}

// ---- forms and values ----

void CInstAllEdit::SetEditType(int type) {
  // The text survives a change of type and is read again under the new one. A Float showing 2.7
  // becomes the Int 2 with the text "2"; turned into a Boolean it becomes False. The new type must
  // be in place before CommitText, which switches on it.
  const CEditForm* form = FormOfType(type);
  if (type == m_editType || !form) return;
  if (CInstTypeDef* def = ::GetTypeDef(form->typeId)) m_typeDef = def;
  m_editType = type;
  m_updating = true;
  CommitText();
  m_updating = false;
  // Keeps the string in step for the numeric and Boolean forms too, where CommitText does not
  // touch it.
  m_stringValue = m_text;
  m_values.MarkDirty();
  // Calls the base class by name: this class's own override would run SetEditType again, which
  // returns at once for an unchanged type and leaves the pin as it was.
  CInst::SetInputType(0, type);
  CInst::SetOutputType(0, type);
  if (m_layout) {
    // The control module depends on the type, so the panel is rebuilt; links are matched and the
    // control updated only once the new one exists.
    DestroyPropertyControl();
    CreatePropertyControl();
    RematchPropertyLinks();
    UpdatePropertyControl();
  }
}

void CInstAllEdit::FormatValue() {
  switch (m_editType) {
    case CT_FLOAT:
      // One third shows as 0.33333334 with exact floats and as 0.333333 without. Only the text is
      // shortened, not the stored value.
      m_text = GetAppSettings().m_displayExactFloats ? FormatString("%.8g", (double)m_floatValue)
                                                      : FormatString("%g", (double)m_floatValue);
      break;
    case CT_INT:
      m_text = FormatString("%d", m_intValue);
      break;
    case CT_BOOLEAN:
      m_text = m_boolValue ? "True" : "False";
      break;
    default:
      // After ReadInput or a panel change the new string still differs from m_text, and this
      // comparison is what marks m_values dirty. Copying the string into m_text beforehand would
      // hide the change.
      if (m_stringValue != m_text) {
        m_text = m_stringValue;
        m_values.MarkDirty();
      }
      break;
  }
}

// Reads the value from m_text, then lets FormatValue write the text back in standard form: an Int
// given "2.7" stores 2 and shows "2", and a Boolean given other text than "True" shows "False".
void CInstAllEdit::CommitText() {
  switch (m_editType) {
    case CT_FLOAT:
      m_floatValue = ToFloat(Evaluate(m_text));
      break;
    case CT_INT:
      m_intValue = TruncToInt(Evaluate(m_text));
      break;
    case CT_BOOLEAN:
      m_boolValue = m_text == "True";
      break;
    default:
      if (m_stringValue != m_text) {
        m_stringValue = m_text;
        m_values.MarkDirty();
      }
      break;
  }
  FormatValue();
  // Callers set m_updating when the change must stay inside the component; value and text are up
  // to date by then, and only the triggers are dropped.
  if (m_updating) return;
  if (m_isProperty && m_layout) m_layout->L2R_TriggerId(NextStamp(), 1);
  SendNew();
}

void CInstAllEdit::SendNew() {
  // Stored before the trigger because pulls can arrive while it runs. R2L_GetBoolean recognises
  // the stamp and leaves the input alone, which would otherwise replace the value just edited.
  m_lastSentStamp = NextStamp();
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(m_lastSentStamp);
}

void CInstAllEdit::TriggerPanel(int stamp) {
  if (m_isProperty && m_layout) m_layout->L2R_TriggerId(stamp, 1);
}

void CInstAllEdit::RedrawTextBox() {
  const CRectF box = GetTextBoxRect();
  Redraw(&box);
}

// Refreshes only the member of the current type and leaves m_text alone, so FormatValue has to
// follow.
void CInstAllEdit::ReadInput(int stamp) {
  CConnectorIn* in = GetInput(0);
  if (!in) return;
  switch (m_editType) {
    case CT_FLOAT: m_floatValue = in->R2L_GetFloat(stamp); break;
    case CT_INT: m_intValue = in->R2L_GetInt(stamp); break;
    case CT_BOOLEAN: m_boolValue = in->R2L_GetBoolean(stamp); break;
    default: m_stringValue = in->R2L_GetString(stamp); break;
  }
}

void CInstAllEdit::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  // The incoming stamp is recorded and passed on unchanged, so pulls made during the trigger do
  // not read the input twice and PropertyChanged can recognise the panel's echo.
  m_lastSentStamp = stamp;
  ReadInput(stamp);
  FormatValue();
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
  TriggerPanel(stamp);
  RedrawTextBox();
}

// ---- pulls ----

bool CInstAllEdit::R2L_GetBoolean(int stamp, int) {
  // Does the refresh for the other scalar getters as well, which call it and then return their own
  // member. The input is read at most once for a run of pulls with the same stamp, and not at all
  // for the stamp this edit last sent itself.
  if (stamp != m_lastPulledStamp) {
    m_lastPulledStamp = stamp;
    CConnectorIn* in = GetInput(0);
    if (stamp != m_lastSentStamp && InFanOutSend() && in && in->GetLinkCount() > 0) {
      ReadInput(stamp);
      FormatValue();
    }
  }
  return m_boolValue;
}

// Hands out its own member without converting from the current type; ReadInput keeps up only the
// member that matches m_editType.
int CInstAllEdit::R2L_GetInt(int stamp, int out) {
  R2L_GetBoolean(stamp, out);
  return m_intValue;
}

float CInstAllEdit::R2L_GetFloat(int stamp, int out) {
  R2L_GetBoolean(stamp, out);
  return m_floatValue;
}

CString CInstAllEdit::R2L_GetString(int stamp, int out) {
  R2L_GetBoolean(stamp, out);
  return m_stringValue;
}

// The structured types are derived from the string by m_values, which must be marked dirty when
// the string changes.
CRectF* CInstAllEdit::R2L_GetArea(int stamp, int out) { return m_values.Area(R2L_GetString(stamp, out)); }

GpStringFormat* CInstAllEdit::R2L_GetStringFormat(int stamp, int out) {
  return m_values.StringFormat(R2L_GetString(stamp, out));
}

CPointF CInstAllEdit::R2L_GetPoint(int stamp, int out) { return m_values.Point(R2L_GetString(stamp, out)); }

// The array getters use the string as it stands; unlike the getters above they do not refresh it
// from the input.
PointArrayRef CInstAllEdit::R2L_GetPointArray(int, int) { return m_values.PointArray(m_stringValue); }

ARGB* CInstAllEdit::R2L_GetColor(int stamp, int out) { return m_values.Colour(R2L_GetString(stamp, out)); }

CPaintTool* CInstAllEdit::R2L_GetPaintTool(int stamp, int out) {
  return m_values.PaintTool(R2L_GetString(stamp, out));
}

CFontDesc* CInstAllEdit::R2L_GetFont(int stamp, float scale, int out) {
  return m_values.Font(R2L_GetString(stamp, out), scale, false);
}

IntArrayRef CInstAllEdit::R2L_GetIntArray(int, int) { return m_values.IntArray(m_stringValue); }
FloatArrayRef CInstAllEdit::R2L_GetFloatArray(int, int) { return m_values.FloatArray(m_stringValue); }
StringArrayRef CInstAllEdit::R2L_GetStringArray(int, int) { return m_values.StringArray(m_stringValue); }

// ---- pins and geometry ----

CConnectorIn* CInstAllEdit::SetInputType(int in, int type) {
  // An edit has a single type, so setting either pin's type changes both pins, the value and the
  // panel.
  SetEditType(type);
  return GetInput(in);
}

CConnectorOut* CInstAllEdit::SetOutputType(int out, int type) {
  SetEditType(type);
  return GetOutput(out);
}

std::vector<int> CInstAllEdit::GetInputTypeChoices(int flag) {
  if (flag != 0) return {};
  return {CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN};
}

std::vector<int> CInstAllEdit::GetOutputTypeChoices(int) { return {CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN}; }

void CInstAllEdit::MoveOutputPins() {
  for (CConnectorOut* out : m_outputs) out->m_xOffset = qm::PinOffset(m_editWidth + 2);
}

bool CInstAllEdit::Resize(const CPointF& size) {
  // The size includes the 4 units that m_editWidth leaves out. The width is rounded to whole units
  // and the height ignored; the result tells whether the width changed.
  const float width = RoundHalfAway(qm::BodyExtent(size.x - 4));
  const bool changed = width != m_editWidth;
  m_editWidth = width;
  MoveOutputPins();
  return changed;
}

CRectF CInstAllEdit::GetRect(float zoom) {
  // The second rectangle serves an edit without a type definition. Example: body.x -1, m_x 5,
  // width 10 and zoom 8 give a left edge at 32 and a width of 112.
  const CRectF body = m_typeDef ? m_typeDef->body : CRectF{-1, -1, 0, 4};
  return CRectF{(body.x + m_x) * zoom, (body.y + m_y) * zoom, (m_editWidth + 4) * zoom, body.h * zoom};
}

CRectF CInstAllEdit::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, std::trunc(m_editWidth + 4), 2};
}

CRectF CInstAllEdit::GetTextBoxRect() const {
  if (!m_typeDef || !m_typeDef->FindGuiElement(GO_EDIT_AREA)) return CRectF{};
  // Relative to the component, in unzoomed units. At width 10 the box runs from 1.25 to 9.5 and
  // the drag area from there to 10.75; without a drag area the box itself reaches 10.75.
  const bool dragArea = m_typeDef->FindGuiElement(GO_EDIT_DRAG_AREA) != nullptr;
  return CRectF{1.25f, 0, m_editWidth - 0.5f - (dragArea ? 1.25f : 0.0f), 2};
}

CRectF CInstAllEdit::GetDragAreaRect() const {
  if (!m_typeDef || !m_typeDef->FindGuiElement(GO_EDIT_DRAG_AREA)) return CRectF{};
  const CRectF box = GetTextBoxRect();
  if (IsEmptyRect(box)) return CRectF{};
  return CRectF{box.x + box.w, box.y, 1.25f, box.h};
}

void CInstAllEdit::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  // The descriptor's elements are shared by every edit of the form: they take this
  // component's state afresh before each drawing.
  if (m_typeDef) {
    if (auto* back = dynamic_cast<CGOEditPrimitiveBackground*>(m_typeDef->FindGuiElement(GO_EDIT_BACKGROUND))) {
      back->m_badge = m_isProperty;
      back->SetRect(CRectF{0, -0.4f, m_editWidth + 2, 2.8f});
    }
    if (auto* area = dynamic_cast<CGOEditPrimitiveEditArea*>(m_typeDef->FindGuiElement(GO_EDIT_AREA))) {
      area->m_text = m_text;
      area->SetRect(GetTextBoxRect());
    }
    if (auto* drag = dynamic_cast<CGOEditPrimitiveDragArea*>(m_typeDef->FindGuiElement(GO_EDIT_DRAG_AREA))) {
      drag->m_pressed = m_dragging;
      drag->SetRect(GetDragAreaRect());
    }
  }
  CInst::DrawAt(g, position, zoom, clip, flags);
}

CGraphicsObj* CInstAllEdit::HitTest(const CPointF& point) {
  // Float and Int alone can be dragged. The result points to the member m_mouseInfo, so the next
  // hit test overwrites it.
  if (m_editType == CT_FLOAT || m_editType == CT_INT) {
    const CRectF drag = GetDragAreaRect();
    if (!IsEmptyRect(drag) && Inside(drag, point.x, point.y)) {
      m_mouseInfo.cursor = 0;
      return &m_mouseInfo;
    }
  }
  const CRectF box = GetTextBoxRect();
  if (!IsEmptyRect(box) && Inside(box, point.x, point.y)) {
    m_mouseInfo.cursor = kTextCursor;
    return &m_mouseInfo;
  }
  return nullptr;
}

// ---- mouse ----

void CInstAllEdit::Notify(const CString& before, const CString& after, bool tab, bool clickThrough) {
  CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  if (!window) return;
  // The record points to these two locals, so its states are valid only until OnNotify returns.
  CEditStateData old(before), now(after);
  CEditNotification record;
  record.instance = this;
  record.moveToNext = tab ? 1 : 0;
  record.clickThrough = clickThrough ? 1 : 0;
  record.oldState = &old;
  record.newState = &now;
  window->OnNotify(kNotifyValueCommitted, &record);
}

void CInstAllEdit::OnMouse(CGuiMouseEvent& event) {
  if (m_editType == CT_BOOLEAN) {
    if (event.kind != CGuiMouseEvent::LeftDown) return;
    m_boolValue = !m_boolValue;
    // The flag has flipped but m_text still holds the old word, which becomes the "before" state
    // of the notification.
    const CString before = m_text;
    m_text = m_boolValue ? "True" : "False";
    SendNew();
    TriggerPanel(m_lastSentStamp);
    // The value has already been sent; should the window's handler lead back to CommitText, it
    // stays silent.
    m_updating = true;
    Notify(before, m_text, false, false);
    m_updating = false;
    return;
  }
  if (m_editType == CT_STRING) {
    if (event.kind == CGuiMouseEvent::LeftDown) OpenEditBox();
    return;
  }
  switch (event.kind) {
    case CGuiMouseEvent::LeftDown: {
      // A second press during a drag, or one made while something else holds the mouse, must not
      // reset the start point.
      if (m_dragging || (m_engine && m_engine->GetWindowState().m_mouseCaptureHolder)) return;
      const CRectF drag = GetDragAreaRect();
      if (!IsEmptyRect(drag) && Inside(drag, event.x - m_x, event.y - m_y)) {
        if (m_engine) m_engine->CaptureMouse();
        m_dragging = true;
        // Starts at 0 so that Shift held from the beginning freezes a defined step instead of one
        // left from the last drag.
        m_dragStep = 0;
        m_dragStartValue = m_editType == CT_INT ? (float)m_intValue : m_floatValue;
        m_dragStartX = event.x;
        m_dragStartY = event.y;
      } else {
        OpenEditBox();
      }
      return;
    }
    case CGuiMouseEvent::CapturedMove:
      if (m_dragging) DragValue(event);
      return;
    case CGuiMouseEvent::CaptureEnd:
      if (!m_dragging) return;
      // Cleared before the capture is released, so that a CaptureEnd raised by the release finds
      // no drag and returns. The last position is still applied below.
      m_dragging = false;
      if (CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr)
        window->ReleaseCapture();
      DragValue(event);
      return;
    default:
      return;
  }
}

void CInstAllEdit::DragValue(const CGuiMouseEvent& event) {
  // Makes the drag depend on movement on the screen: at zoom 8 the factor is 1, at zoom 16 a move
  // of 3 units counts as 6.
  const float scale = (m_parent ? m_parent->m_zoom : kDefaultZoom) * 0.125f;
  const float dx = SaneDistance((event.x - m_dragStartX) * scale);
  const float dy = SaneDistance((event.y - m_dragStartY) * scale);
  const bool ctrl = IsKeyDown(VK_CONTROL);
  double step;
  if (std::fabs(dy) <= 1) {
    step = 0;  // a dead zone: the value stays where the drag began
  } else if (m_editType == CT_FLOAT) {
    // Sideways distance picks the step. With Ctrl it is a power of ten: dx 9 gives 100 (9 / 4 is
    // 2), dx -9 gives 0.01 and dx 0 gives 1. Without Ctrl, dx 9 gives 9, dx 0 gives 0 and dx -10
    // gives 0.1.
    if (ctrl)
      step = dx > 0 ? QuarterPower(dx, 100000) : dx == 0 ? 1 : 1 / QuarterPower(-dx, 1000000);
    else
      step = dx > 0 ? dx : dx == 0 ? 0 : 1 / std::pow(10.0, std::fabs(dx) / 10);
  } else if (ctrl) {
    // An Int's step does not go below 1, so moving left of the start makes it no finer.
    step = dx > 0 ? QuarterPower(dx, 100000) : 1;
  } else {
    step = dx > 0 ? std::min(100000.0, std::pow(10.0, dx * 0.25)) : 1;
  }
  // Shift keeps the step of the previous move, so the pointer can wander sideways without changing
  // it.
  if (IsKeyDown(VK_SHIFT)) step = m_dragStep;
  m_dragStep = (float)step;
  if (m_editType == CT_FLOAT) {
    // Counted from the start value, not from the last one, so returning the pointer restores the
    // number. Upward is negative dy: start 5, dy -3.6 and step 0.1 give 5.3.
    const float value = ToFloat(m_dragStartValue - std::trunc(dy) * (double)m_dragStep);
    m_floatValue = std::isnan(value) ? m_dragStartValue : value;
    FormatValue();
  } else {
    const double offset = std::trunc(std::trunc(dy) * (double)m_dragStep - 0.5);
    m_intValue = TruncToInt(m_dragStartValue - offset);
    m_text = FormatString("%d", m_intValue);
  }
  SendNew();
  TriggerPanel(m_lastSentStamp);
  RedrawTextBox();
}

// ---- the edit box ----

bool CInstAllEdit::OpenEditBox() {
  const CRectF box = GetTextBoxRect();
  if (IsEmptyRect(box)) return false;
  CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  if (!window || !window->IsCreated()) return false;
  // Converts component units to window pixels: with box.x 1.25, m_x 10, zoom 8 and scroll 20, X is
  // 70. The box is then inset by a pixel on each side, so left becomes 71.
  const float z = m_parent ? m_parent->m_zoom : kDefaultZoom;
  const float sx = m_parent ? m_parent->m_scrollX : 0, sy = m_parent ? m_parent->m_scrollY : 0;
  const float X = (box.x + m_x) * z - sx, Y = (box.y + m_y) * z - sy, W = box.w * z, H = box.h * z;
  const int left = (int)std::ceil(X + 1), top = (int)std::ceil(Y + 1);
  const int right = (int)(X + W) - 1, bottom = (int)(Y + H) - 1;
  if (!m_editBox) m_editBox = std::make_unique<CEditAutoClose>(this);
  // Destroying, creating and filling the box can call OnEditTextChanged and OnEditEnd; the flag
  // keeps a commit made then from being sent as an edit.
  m_updating = true;
  if (m_editBox->IsCreated()) m_editBox->Destroy();
  const bool made = m_editBox->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                      Gdiplus::Rect{left, top, right - left, bottom - top}, window, kEditBoxId);
  if (made) {
    m_editBox->SetBackColor(GetSchematicStyle(kTextBoxTheme).colour);
    m_editBox->SetTextColor(GetSchematicStyle(kTextTheme).colour);
    // Filled before it takes the focus, because OnEditEnd reports the text at focus as the state
    // before the edit.
    m_editBox->SetWindowText(m_text.str());
    m_editBox->TakeFocus();
    m_editBox->SetSel(0, -1);
  }
  m_updating = false;
  return made;
}

void CInstAllEdit::OnEditTextChanged(const std::string& text) {
  // Commits while the user is typing. The box keeps the typed characters and m_text takes the
  // formatted value: "1.50" in a Float becomes "1.5".
  m_text = CString(text.c_str());
  CommitText();
}

void CInstAllEdit::OnEditEnd(const std::string& textAtFocus, const std::string& finalText, bool tab, bool extra) {
  // The text was already committed as it changed, so this only reports the finished edit to the
  // window.
  m_updating = true;
  Notify(CString(textAtFocus.c_str()), CString(finalText.c_str()), tab, extra);
  m_updating = false;
}

// ---- undo state and the property panel ----

CStateData* CInstAllEdit::GetData() { return new CEditStateData(m_text); }

void CInstAllEdit::SetData(CStateData* data) {
  // Null or another kind of state leaves the edit untouched. A matching one is committed like
  // typed text, triggers included.
  const auto* edit = dynamic_cast<const CEditStateData*>(data);
  if (!edit) return;
  m_text = edit->text;
  CommitText();
}

void CInstAllEdit::CreatePropertyControl() {
  const CEditForm* form = FormOfType(m_editType);
  qm::gui::AttachControlModule(m_layout.get(), m_engine, form ? form->controlModule : 4000);
}

void CInstAllEdit::PropertyChanged(int stamp, int) {
  // A trigger this edit sent to its panel comes back with the same stamp and ends here; otherwise
  // the two would keep triggering each other.
  if (!m_layout || stamp == m_lastSentStamp) return;
  m_lastSentStamp = stamp;
  if (CInstCustom* panel = m_layout->GetModule()) {
    switch (m_editType) {
      case CT_FLOAT: m_floatValue = panel->R2L_GetFloat(stamp, 0); break;
      case CT_INT: m_intValue = panel->R2L_GetInt(stamp, 0); break;
      case CT_BOOLEAN: m_boolValue = panel->R2L_GetBoolean(stamp, 0); break;
      default: m_stringValue = panel->R2L_GetString(stamp, 0); break;
    }
  }
  FormatValue();
  // The panel is not triggered again, since the change came from there.
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
  RedrawTextBox();
}

// ---- the record ----

void CInstAllEdit::LoadData(CArchive& ar, int version) {
  // The width comes before the base class's record and the value after it; SaveData writes the
  // same order, and the two must change together. The type of the value is not read here:
  // m_editType decides how many bytes are taken.
  float width = 0;
  ar >> width;
  m_editWidth = RoundHalfAway(qm::BodyExtent(width));
  MoveOutputPins();
  CInstProperty::LoadData(ar, version);
  switch (m_editType) {
    case CT_FLOAT: ar >> m_floatValue; break;
    case CT_INT: {
      int32_t v = 0;
      ar >> v;
      m_intValue = v;
      break;
    }
    case CT_BOOLEAN: {
      BYTE b = 0;
      ar >> b;
      m_boolValue = b != 0;
      break;
    }
    default:
      ReadArchiveString(ar, m_stringValue);
      m_values.MarkDirty();
      break;
  }
  // Loading only rebuilds the text; no trigger is sent.
  FormatValue();
}

void CInstAllEdit::SaveData(CArchive& ar) {
  ar << m_editWidth;
  CInstProperty::SaveData(ar);
  switch (m_editType) {
    case CT_FLOAT: ar << m_floatValue; break;
    // Stored with a fixed width of 32 bits, matching the int32_t that LoadData reads.
    case CT_INT: ar << (int32_t)m_intValue; break;
    case CT_BOOLEAN: ar << (BYTE)(m_boolValue ? 1 : 0); break;
    default: WriteArchiveString(ar, m_stringValue); break;
  }
}
