// The Ruby component on a front panel: the view traffic that passes through it (down
// from its View inputs to the View outputs whose pass-through bit is set, up from
// those outputs to every View input; CRubyPinTraffic keeps the bits), the draw entry
// that lets the script paint through a View, the mouse-position query and the mouse
// callbacks. All on the user-interface thread except RunDrawMethod, which the draw
// request runs on the interpreter thread while the user-interface thread waits.
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/gui/ViewText.h"
#include "drawing/CFontStore.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/links/CLink.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/codepage.h"
#include "platform/gdiplus.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/graphics/RubyView.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"

using namespace qm::ruby;

namespace {

// The request kinds that travel through the component: up to the module panels
// (from a pass-through output to the View inputs) and down to what the view shows.
constexpr int kRequestUp = 2;
constexpr int kRequestDown = 3;

bool Handled(const CScriptValue& result) {
  return (result.Kind() == CT_INT && result.Int() == 1) || (result.Kind() == CT_BOOLEAN && result.Bool());
}

bool Inside(const CRectF* area, float x, float y) {
  return area && x >= 0 && x < area->w && y >= 0 && y < area->h;
}

// The callback of each mouse kind 0 to 10; kinds 11 to 13 (files) are handled apart.
constexpr ERubyCallback kMouseCallbacks[] = {
    RUBY_CALLBACK_MOUSE_L_DOWN,     RUBY_CALLBACK_MOUSE_L_UP,          RUBY_CALLBACK_MOUSE_L_UP_CAPTURED,
    RUBY_CALLBACK_MOUSE_MOVE,       RUBY_CALLBACK_MOUSE_MOVE_CAPTURED, RUBY_CALLBACK_MOUSE_R_DOWN,
    RUBY_CALLBACK_MOUSE_R_UP,       RUBY_CALLBACK_MOUSE_L_DOUBLE,      RUBY_CALLBACK_MOUSE_R_DOUBLE,
    RUBY_CALLBACK_MOUSE_WHEEL,      RUBY_CALLBACK_MOUSE_WHEEL_CAPTURED,
};

// The missing interpreter's message: a grey blue that reads on dark and light panels.
constexpr Gdiplus::ARGB kMissingMessageColour = 0xFF8FA6BA;

// Kinds 9 and 10 are the wheel, free and while the script holds the capture.
constexpr int kWheel = 9, kWheelCaptured = 10;

bool IsCapturedKind(int kind) {
  return kind == CGuiMouseEvent::CaptureEnd || kind == CGuiMouseEvent::CapturedMove || kind == kWheelCaptured;
}

}  // namespace

void CInstRubyEdit::SetViewPassthrough(int out, bool pass) { m_traffic.SetPassthrough(out, pass); }

CScriptValue CInstRubyEdit::ViewConnector(int in) {
  CScriptValue connector;
  connector.SetConnector(in, ConnectorName(this, in, true));
  return connector;
}

// ---- down the chain ----

void CInstRubyEdit::L2R_GetGuiItems(int stamp, CGuiItemList& items, int) {
  m_traffic.ForPassOutputs([&](CConnectorOut* out, int) { out->L2R_GetGuiItems(stamp, items); });
}

void CInstRubyEdit::L2R_Request(int stamp, int kind, CRequestList& list, int in) {
  CConnectorIn* input = GetInput(in);
  if (kind != kRequestDown || !input || input->GetType() != CT_VIEW) return;
  m_traffic.ForPassOutputs([&](CConnectorOut* out, int) { out->L2R_Request(stamp, kind, list); });
}

void CInstRubyEdit::L2R_ViewAreaChanged(int stamp, int in) {
  CConnectorIn* input = GetInput(in);
  if (const CRectF* area = input ? input->R2L_GetViewArea(stamp) : nullptr;
      area && HasCallback(RUBY_CALLBACK_VIEW_SIZE)) {
    CScriptValue args[5];
    args[0] = ViewConnector(in);
    args[1].SetFloat(area->x);
    args[2].SetFloat(area->y);
    args[3].SetFloat(area->w);
    args[4].SetFloat(area->h);
    CallMethod("viewSize", 5, args);
  }
  m_traffic.ForPassOutputs([&](CConnectorOut* out, int) { out->L2R_ViewAreaChanged(stamp); });
}

// ---- up the chain ----

void CInstRubyEdit::R2L_AttachView(int stamp, CLink*, int out) {
  if (m_traffic.PassOutput(out)) m_traffic.ForViewInputs([&](CConnectorIn* in) { in->R2L_AttachView(stamp); });
}

void CInstRubyEdit::R2L_DetachView(int stamp, int out) {
  if (m_traffic.PassOutput(out)) m_traffic.ForViewInputs([&](CConnectorIn* in) { in->DetachView(stamp); });
}

void CInstRubyEdit::R2L_Redraw(int stamp, int out) {
  if (m_traffic.PassOutput(out)) m_traffic.ForViewInputs([&](CConnectorIn* in) { in->R2L_Redraw(stamp); });
}

void CInstRubyEdit::R2L_RedrawArea(int stamp, const CRectF* area, int out) {
  if (m_traffic.PassOutput(out)) m_traffic.ForViewInputs([&](CConnectorIn* in) { in->R2L_RedrawArea(stamp, area); });
}

void CInstRubyEdit::R2L_Request(int stamp, int kind, CRequestList& list, int out) {
  if (kind == kRequestUp && m_traffic.PassOutput(out))
    m_traffic.ForViewInputs([&](CConnectorIn* in) { in->R2L_Request(stamp, kind, list); });
}

CRectF* CInstRubyEdit::R2L_GetViewArea(int stamp, int out) {
  CConnectorIn* in = m_traffic.PassOutput(out) ? m_traffic.FirstViewInput() : nullptr;
  return in ? in->R2L_GetViewArea(stamp) : nullptr;
}

CSchematicControlArea* CInstRubyEdit::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) {
  CConnectorIn* in = m_traffic.PassOutput(out) ? m_traffic.FirstViewInput() : nullptr;
  return in ? in->R2L_GetWndArea(stamp, area, scale) : nullptr;
}

// ---- the draw entry ----

void DrawInterpreterMissingMessage(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, float scale,
                                   const CFontStore* fonts) {
  // One grid square high, centred both ways.
  const std::u16string text = qm::Cp1252ToUtf16(kInterpreterMissingMessage);
  CFontDesc font("Arial", scale, 0);
  std::unique_ptr<Gdiplus::StringFormat> format = qm::gui::CopyOrCentredFormat(nullptr);
  Gdiplus::SolidBrush brush(kMissingMessageColour);
  graphics.DrawString(text.c_str(), (int)text.size(), font.GetFont(fonts), view, format.get(), &brush);
}

void CInstRubyEdit::DrawMissingMessage(int stamp, GpGraphics* g, const CPointF& origin, float scale, int in) {
  CConnectorIn* view = GetInput(in);
  const CRectF* area = view ? view->R2L_GetViewArea(stamp) : nullptr;
  if (!area || area->w <= 0 || area->h <= 0) return;
  // The whole view, as the drawing components place an area of it: its top left
  // corner at minus the origin.
  Gdiplus::Graphics graphics(g);
  DrawInterpreterMissingMessage(graphics, Gdiplus::RectF{-origin.x, -origin.y, area->w * scale, area->h * scale},
                                scale, m_engine ? &m_engine->GetFontStore() : nullptr);
}

void CInstRubyEdit::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                             DWORD flags, int in) {
  if (g && m_interpreterMissing) DrawMissingMessage(stamp, g, origin, scale, in);
  if (g && HasCallback(RUBY_CALLBACK_DRAW)) {
    Gdiplus::Graphics graphics(g);
    const Gdiplus::SmoothingMode smoothing = graphics.GetSmoothingMode();
    const Gdiplus::TextRenderingHint hint = graphics.GetTextRenderingHint();
    CConnectorIn* view = GetInput(in);
    const CRectF* area = view ? view->R2L_GetViewArea(stamp) : nullptr;
    Gdiplus::Matrix transform;
    graphics.GetTransform(&transform);
    if (origin.x != 0 || origin.y != 0) graphics.TranslateTransform(-origin.x, -origin.y);
    auto matrix = std::make_unique<Gdiplus::Matrix>();
    graphics.GetTransform(matrix.get());
    auto region = std::make_unique<Gdiplus::Region>();
    graphics.GetClip(region.get());
    uint32_t serial = 0;
    {
      std::lock_guard<std::mutex> lock(m_draw.mutex);
      m_draw.graphics = &graphics;
      m_draw.scale = scale;
      m_draw.viewRect = CRectF{origin.x, origin.y, area ? area->w : 0, area ? area->h : 0};
      m_draw.region = std::move(region);
      m_draw.matrix = std::move(matrix);
      serial = ++m_draw.serial;
    }
    auto* request = new CRubyThreadEventRunDraw(this);
    request->m_inputIndex = in;
    request->m_inputName = ConnectorName(this, in, true);
    request->m_serial = serial;
    PostRequest(request);
    {
      // A draw still running after its poster stopped waiting ends before the
      // graphics goes; one still queued finds no graphics when it runs.
      std::lock_guard<std::mutex> lock(m_draw.mutex);
      m_draw.graphics = nullptr;
      graphics.SetTransform(m_draw.matrix.get());
      graphics.SetClip(m_draw.region.get());
    }
    graphics.SetTransform(&transform);
    graphics.SetSmoothingMode(smoothing);
    graphics.SetTextRenderingHint(hint);
  }
  m_traffic.ForPassOutputs([&](CConnectorOut* out, int) { out->L2R_Draw(stamp, g, origin, scale, update, flags); });
}

void CInstRubyEdit::RunDrawMethod(int index, const CString& name, uint32_t serial) {
  std::lock_guard<std::mutex> lock(m_draw.mutex);
  if (!m_draw.graphics || serial != m_draw.serial) return;
  SetupInputVariables();
  const VALUE self = m_roots->self;
  if (!self) return;
  const long count = ScriptMethodArity("draw");
  if (count == kNoSuchMethod) return;
  const VALUE view = NewDrawCallView(m_draw.graphics, m_draw.scale, Gdiplus::PointF{m_draw.viewRect.x, m_draw.viewRect.y},
                                     m_draw.viewRect.w, m_draw.viewRect.h, m_draw.region.get(), m_draw.matrix.get());
  if (view == qm::kQnil) return;
  CScriptValue connector;
  connector.SetConnector(index, name);
  RubyCallRecord record;
  record.receiver = self;
  record.method = Intern("draw");
  if (count == 1) {
    record.argc = 1;
    record.argv[0] = view;
  } else {
    record.argc = 2;
    record.argv[0] = connector.ToRubyValue();
    record.argv[1] = view;
  }
  InvokeScript(record, "draw");
  // A View the script kept draws nothing from now on.
  EndDrawCallView(view);
}

// ---- the mouse ----

CMousePositionInfo* CInstRubyEdit::ScriptPositionInfo(const CPointF& point, int in) {
  if (!HasCallback(RUBY_CALLBACK_IS_IN_MOUSE_POINT)) return nullptr;
  CScriptValue args[3];
  args[0] = ViewConnector(in);
  args[1].SetFloat(point.x);
  args[2].SetFloat(point.y);
  const CScriptValue inside = CallMethod("isInMousePoint", 3, args);
  if (!((inside.Kind() == CT_BOOLEAN && inside.Bool()) || (inside.Kind() == CT_INT && inside.Int() != 0)))
    return nullptr;
  m_mouseInfo.m_cursor = 0;
  m_mouseInfo.m_text.Empty();
  if (HasCallback(RUBY_CALLBACK_MOUSE_CURSOR)) {
    const CScriptValue cursor = CallMethod("mouseCursor", 3, args);
    if (cursor.Kind() == CT_INT) m_mouseInfo.m_cursor = cursor.Int();
    else if (cursor.Kind() == CT_STRING) m_mouseInfo.m_cursor = ParseCursorName(cursor.Text());
  }
  if (HasCallback(RUBY_CALLBACK_MOUSE_TOOLTIP)) {
    const CScriptValue tip = CallMethod("mouseTooltip", 3, args);
    if (tip.Kind() == CT_STRING) m_mouseInfo.m_text = tip.Text();
  }
  return &m_mouseInfo;
}

CMousePositionInfo* CInstRubyEdit::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  // Downstream first, last output and last link first; the link on the capture path
  // answers for the whole query, whatever it answers.
  CMousePositionInfo* below = nullptr;
  for (int o = GetOutputCount() - 1; o >= 0; --o) {
    CConnectorOut* out = m_traffic.PassOutput(o);
    if (!out) continue;
    const std::vector<CLink*> links = out->GetLinks();
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      CLink* link = *it;
      if (link->m_viewChain) return link->L2R_GetMousePositionInfo(stamp, point);
      if (!below) below = link->L2R_GetMousePositionInfo(stamp, point);
    }
  }
  if (CMousePositionInfo* mine = ScriptPositionInfo(point, in)) return mine;
  return below;
}

bool CInstRubyEdit::CallMouseMethod(ERubyCallback which, int argc, const CScriptValue* argv) {
  return HasCallback(which) && Handled(CallMethod(RubyCallbackName(which), argc, argv));
}

void CInstRubyEdit::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  m_traffic.ForPassOutputs([&](CConnectorOut* out, int) { out->L2R_Mouse(stamp, event); });
  if (event.taken) return;
  const int kind = event.kind;
  CConnectorIn* input = GetInput(in);

  if (kind >= CGuiMouseEvent::DragOver && kind <= CGuiMouseEvent::Drop) {
    const bool inside = Inside(input ? input->R2L_GetViewArea(stamp) : nullptr, event.x, event.y);
    auto files = std::make_shared<std::vector<CString>>(event.fileNames);
    CScriptValue args[4];
    args[0] = ViewConnector(in);
    args[1].SetFloat(event.x);
    args[2].SetFloat(event.y);
    args[3].SetPointer(CT_STRINGARRAY, files.get(), files);
    if (kind == CGuiMouseEvent::Drop) {
      if (inside && CallMouseMethod(RUBY_CALLBACK_MOUSE_DROP, 4, args)) event.taken = 1;
      m_dragHover = false;
    } else if (kind == CGuiMouseEvent::DragLeave) {
      if (CallMouseMethod(RUBY_CALLBACK_MOUSE_DRAG_LEAVE, 4, args)) event.taken = 1;
      m_dragHover = false;
    } else if (!inside) {
      if (m_dragHover) CallMouseMethod(RUBY_CALLBACK_MOUSE_DRAG_LEAVE, 4, args);
      m_dragHover = false;
    } else if (CallMouseMethod(RUBY_CALLBACK_MOUSE_DRAG_OVER, 4, args)) {
      event.taken = 1;
      m_dragHover = true;
    } else {
      m_dragHover = event.taken != 0;
    }
    return;
  }
  if (kind < 0 || kind >= (int)std::size(kMouseCallbacks)) return;
  const bool captured = IsCapturedKind(kind);

  if (kind == CGuiMouseEvent::Move || kind == CGuiMouseEvent::CapturedMove) {
    if (const CRectF* area = input ? input->R2L_GetViewArea(stamp) : nullptr) {
      const bool inside = Inside(area, event.x, event.y);
      const bool changed = inside != m_pointerInside;
      m_pointerInside = inside;
      if (changed && !captured) {
        const CScriptValue connector = ViewConnector(in);
        CallMouseMethod(inside ? RUBY_CALLBACK_MOUSE_ENTER : RUBY_CALLBACK_MOUSE_LEAVE, 1, &connector);
      }
    }
  }

  const ERubyCallback which = kMouseCallbacks[kind];
  if (!HasCallback(which)) return;
  // The query goes down the chain again, with a stamp of its own: the event's stamp
  // has already been through the components below.
  if (!captured && !L2R_GetMousePositionInfo(NextStamp(), CPointF{event.x, event.y}, in)) return;
  const bool wheel = kind == kWheel || kind == kWheelCaptured;
  CScriptValue args[4];
  args[0] = ViewConnector(in);
  args[1].SetFloat(event.x);
  args[2].SetFloat(event.y);
  args[3].SetFloat(event.wheelDelta);
  if (CallMouseMethod(which, wheel ? 4 : 3, args)) event.taken = 1;
}
