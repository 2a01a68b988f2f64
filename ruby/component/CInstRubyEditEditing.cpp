// The Ruby component in the authoring mode: what it answers its code editors (colours,
// scale, the script's own colouring through "Parse", the callback templates of the
// context menu), the in-place editor over the code area and the end of an edit as one
// undoable data change, and the body's mouse handling (ON/OFF switch, splitter, pin
// grippers, the output pane's scroll bar and clipboard copy, wheel scrolling).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "editor/HighlightRanges.h"
#include "editor/actions/SchematicActions.h"
#include "editor/actions/SchematicEditActions.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/clipboard.h"
#include "platform/menus.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/runtime/ScriptCallbacks.h"
#include "ruby/script/ScriptClasses.h"
#include "window/CSchematicWnd.h"

using namespace qm::ruby;
using qm::kQnil;

namespace {

// Style indexes in adjoining blocks. The 20 token kinds take 598 to 617 for their colours and 618
// to 637 for their fills, so a further kind would read the first fill as its colour.
constexpr int kFirstUiColour = 566, kFirstTokenColour = 598, kFirstTokenFill = 618, kLastTokenKind = 19;
constexpr float kDefaultZoom = 8;
constexpr float kPaneWheelStep = 3 * 1.525f;

int RoundToInt(float v) { return (int)std::lround(v); }

// Far edges are outside, and an area without width or height holds no point. That keeps the switch
// and the output pane from being hit while the pane is closed.
bool Contains(const CRectF& r, const CPointF& p) {
  return r.w > 0 && r.h > 0 && p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

CRectF Enlarged(const CRectF& r, float by) { return CRectF{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

}  // namespace

// ---- the script's colouring ----

void CRubyParser::Parse(CMultiLineEditor& editor, std::vector<HighlightLine>& lines) {
  const CString text = editor.GetText();
  if (text.IsEmpty() || !m_owner) return;
  m_owner->ParseCode(text, lines);
}

// Has the script's parse method colour the text on the Ruby thread, then adds the lines to the
// caller's list. If the request does not finish in time, the caller's list stays as it was.
void CInstRubyEdit::ParseCode(const CString& text, std::vector<HighlightLine>& lines) {
  if (IsRetired()) return;
  // Shared with the request: a poster that stops waiting leaves it to run later,
  // still filling the list, which is then read by nobody; the ranges left in it go
  // with it.
  const auto dropLeft = [](std::vector<HighlightLine>* left) {
    for (HighlightLine& line : *left) DeleteHighlightRanges(line);
    delete left;
  };
  std::shared_ptr<std::vector<HighlightLine>> parsed(new std::vector<HighlightLine>, dropLeft);
  const bool ran = PostRequest(new CRubyThreadEventCustom(
      this, "Parse",
      [this, parsed, text] {
        RunGuarded([&] {
          const VALUE self = m_roots->self;
          if (!self) return;
          // The Ruby object works directly on the shared list, so what the script writes to it
          // needs no copying back.
          const VALUE format = NewLineFormat(parsed.get());
          if (format == kQnil) return;
          int state = 0;
          ProtectedCall(format, "clear", 0, nullptr, &state);
          if (state) Rb().rb_set_errinfo(kQnil);
          RubyCallRecord record;
          record.receiver = self;
          record.method = Intern("parse");
          record.argc = 2;
          record.argv[0] = StringToRubyValue(text);
          record.argv[1] = format;
          InvokeScript(record, "parse");
          // A script that kept the object finds it empty from now on.
          SetRubyDataPointer(format, nullptr);
        });
      },
      true));
  // An unfinished request may still be writing to the list, so it must not be read here.
  if (!ran) return;
  lines.reserve(lines.size() + parsed->size());
  for (HighlightLine& line : *parsed) lines.push_back(std::move(line));
  // The ranges belong to the caller's lines now; emptying the list keeps dropLeft from deleting
  // them a second time.
  parsed->clear();
}

// ---- what the editors ask ----

CString CInstRubyEdit::GetSchematicPathText() {
  return m_engine ? m_engine->GetLoadState().m_schematicPath : CString();
}

float CInstRubyEdit::GetEditorScale() { return 2 * (m_parent ? m_parent->m_zoom : kDefaultZoom); }

// The second set lies 16 entries after the first: index 3 reads style 569, or 585 with the flag
// set.
Gdiplus::ARGB CInstRubyEdit::GetEditorColour(int index, int flag) {
  return GetSchematicStyle(kFirstUiColour + 16 * (flag ? 1 : 0) + index).colour;
}

// A kind outside the table gives a colour with zero alpha, which is fully transparent.
Gdiplus::ARGB CInstRubyEdit::GetSyntaxColour(int kind, int flag) {
  if (kind < 0 || kind > kLastTokenKind) return 0xFFFFFFu;
  return GetSchematicStyle((flag ? kFirstTokenFill : kFirstTokenColour) + kind).colour;
}

// The editor's text is taken over before the restart, so the script starts again from the new
// code.
void CInstRubyEdit::OnTextChanged() {
  m_code.TakeEditorState();
  Restart();
}

// Puts the templates first in the menu's first submenu. The separator goes in before the popup,
// both at position 0, so the popup ends up above it; it is left out if the second item is a
// separator already.
void CInstRubyEdit::AddContextMenuItems(HMENU menu) {
  HMENU first = GetSubMenu(menu, 0);
  if (!first) return;
  const UINT second = GetMenuState(first, 1, MF_BYPOSITION);
  if (second == (UINT)-1 || !(second & MF_SEPARATOR)) InsertMenu(first, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  HMENU templates = CreatePopupMenu();
  const auto& callbacks = GetScriptCallbacks();
  for (size_t n = 0; n < callbacks.size(); ++n)
    AppendMenu(templates, MF_STRING, (UINT_PTR)(kFirstTemplateId + (int)n), callbacks[n].method.str().c_str());
  // Its title is a text the runtime libraries do not carry: empty.
  InsertMenu(first, 0, MF_BYPOSITION | MF_POPUP, (UINT_PTR)templates, "");
}

// Turns the command back into an index into the same callback list that numbered the menu. False
// means the id is not a template's. A method with parameters gives "def name(parameters)", an
// indented empty line and "end"; without parameters the brackets are left out.
bool CInstRubyEdit::InsertCallbackTemplate(int id) {
  const auto& callbacks = GetScriptCallbacks();
  if (id < kFirstTemplateId || id >= kFirstTemplateId + (int)callbacks.size()) return false;
  const SScriptCallback& callback = callbacks[(size_t)(id - kFirstTemplateId)];
  std::string text = "def " + callback.method.str();
  if (!callback.parameters.IsEmpty()) text += "(" + callback.parameters.str() + ")";
  text += "\r\n\t\r\nend\r\n";
  m_code.InsertInEditor(CString(text.c_str()));
  return true;
}

// ---- editing in place ----

bool CInstRubyEdit::OpenCodeEditor(const CPointF& point) {
  if (m_code.IsEditorOpen() || IsRetired()) return false;
  CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  if (!window || !window->IsCreated()) return false;
  if (!m_code.OpenEditor(CodeEditorRect(), window)) return false;
  if (!GetErrorText().IsEmpty()) m_code.RequestRedraw();
  // The caret goes where the user clicked.
  const float zoom = m_parent ? m_parent->m_zoom : kDefaultZoom;
  // The code area starts one unit right of the component, hence the -1: for m_x = 10, a click at
  // 13 and zoom 8 the caret goes to pixel 16. A point with a coordinate of zero or less places no
  // caret.
  if (point.x > 0 && point.y > 0)
    m_code.ClickInEditor(RoundToInt((point.x - (float)m_x - 1) * zoom), RoundToInt((point.y - (float)m_y) * zoom));
  return true;
}

// The code area in window pixels, less the scroll position and drawn in by one pixel on each side.
// For a component at (10, 5), 20 wide and 10 high, with a pane of 3, zoom 8 and no scroll, the
// area spans 88 to 248 and 40 to 96; the result starts at (89, 41) and is 158 by 54.
Gdiplus::Rect CInstRubyEdit::CodeEditorRect() const {
  const float z = m_parent ? m_parent->m_zoom : kDefaultZoom;
  const float sx = m_parent ? m_parent->m_scrollX : 0, sy = m_parent ? m_parent->m_scrollY : 0;
  const int left = RoundToInt(((float)m_x + 1) * z - sx) + 1;
  const int top = RoundToInt((float)m_y * z - sy) + 1;
  const int right = left - 1 + RoundToInt(m_width * z) - 1;
  const int bottom = top - 1 + RoundToInt((m_height - GetOutputPaneHeight()) * z) - 1;
  // A component too small for the inset gives an empty rectangle, not a negative size.
  return Gdiplus::Rect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// The new state is taken over first, then reported to the window together with the old one so that
// the edit can be undone. Without a window the change stands but is not recorded.
void CInstRubyEdit::OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) {
  // A component that left the schematic takes nothing and records nothing.
  if (IsRetired()) {
    m_code.CloseEditor();
    return;
  }
  m_code.EndEdit(after);
  if (CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr) {
    // The window owns the record and both states.
    auto* record = new CEditNotification;
    record->instance = this;
    record->flag = 1;  // a Ruby component's code
    record->oldState = new CMultiLineStateRecord(before);
    record->newState = new CMultiLineStateRecord(after);
    window->OnNotify(kNotifyValueChanged, record);
  }
  // The editor goes last, after both states have been copied into the record.
  m_code.DestroyEditorWindow();
}

// Returns a new record holding a copy of the code's state; its counterpart SetData reads the same
// type back.
CStateData* CInstRubyEdit::GetData() { return new CMultiLineStateRecord(m_code.GetState()); }

// State of another type is ignored and causes no restart.
void CInstRubyEdit::SetData(CStateData* data) {
  const auto* record = dynamic_cast<const CMultiLineStateRecord*>(data);
  if (!record) return;
  m_code.TakeState(record->state);
  Restart();
}

// ---- the body's mouse ----

void CInstRubyEdit::RedrawBody() {
  if (m_engine) m_engine->InvalidateViewArea(this, nullptr, true);
}

// Any zoom would do: maxScroll is the content's height less the pane's, both in schematic units.
float CInstRubyEdit::MaxPaneScroll() const {
  const SBodyLayout l = BodyLayout(CPointF{0, 0});
  return OutputScrollBar(l.output, 1).maxScroll;
}

// Needed after a change of the pane's height, since a taller pane has less to scroll and the old
// position may lie past the end.
void CInstRubyEdit::LimitPaneScroll() { m_outputPaneScroll = std::clamp(m_outputPaneScroll, 0.0f, MaxPaneScroll()); }

// The code view counts lines by pixels, so the area's height is scaled first.
int CInstRubyEdit::CodeViewLines(float zoom) const {
  const SBodyLayout l = BodyLayout(CPointF{0, 0});
  return m_code.LinesIn(l.code.h * zoom);
}

bool CInstRubyEdit::HoldsCapture() const {
  return m_engine && m_engine->GetWindowState().m_mouseCaptureHolder == this;
}

// Makes this component the one that receives the moves of a drag; CaptureEnd gives the capture
// back.
void CInstRubyEdit::TakeCapture() {
  if (!m_engine) return;
  m_engine->GetWindowState().m_mouseCaptureHolder = this;
  m_engine->CaptureMouse();
}

void CInstRubyEdit::PinCommand(const char* command, bool input) {
  CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  if (!window) return;
  const int inputs = GetInputCount(), outputs = GetOutputCount();
  // The pin the command names: "*Add" puts one after it, "*Delete" removes it. Outputs
  // count on from the inputs; -2 names the front of the outputs, where the first output
  // goes (-1 would read as the front of the inputs).
  int pin = input ? inputs - 1 : inputs + outputs - 1;
  if (!input && outputs == 0) pin = -2;
  window->GetConnectorEditorHost().OnConnectorEditButton(CSchematicItemRef(this), pin, CString(command));
}

// A press starts a drag by taking the capture and setting one flag in m_drag; the captured moves
// act on that flag, and CaptureEnd clears it. Positions are in schematic units, except for the
// scroll bar's, which are pixels. Setting taken tells the sender that the event was used.
void CInstRubyEdit::OnMouse(CGuiMouseEvent& event) {
  if (!m_engine) return;
  const float zoom = event.zoom > 0 ? event.zoom : (m_parent ? m_parent->m_zoom : kDefaultZoom);
  const CPointF at{(float)m_x, (float)m_y};
  const CPointF p{event.x, event.y};
  const SBodyLayout l = BodyLayout(at);
  const float pane = GetOutputPaneHeight();
  const int pins = std::max(GetInputCount(), GetOutputCount());
  switch (event.kind) {
    case CGuiMouseEvent::LeftDown: {
      // Asked first, because the switch lies over the output pane.
      if (Contains(l.onOff, p)) {
        SetInterpreterOff(!IsInterpreterOff(), false);
        event.taken = 1;
        return;
      }
      if (Contains(l.code, p)) {
        OpenCodeEditor(p);
        event.taken = 1;
        return;
      }
      if (pane <= 0) return;
      // The splitter is thin, so its area grows by two pixels on each side at any zoom. The code
      // area was tested before and keeps the points above it.
      if (Contains(Enlarged(l.splitter, 2 / zoom), p)) {
        TakeCapture();
        m_drag.splitter = true;
        RedrawBody();
        event.taken = 1;
        return;
      }
      for (const bool input : {true, false}) {
        if (!Contains(input ? l.inGripper : l.outGripper, p)) continue;
        TakeCapture();
        (input ? m_drag.inGripper : m_drag.outGripper) = true;
        m_drag.accumulator = 0;
        // Where the pointer took hold, measured from the end of the pin column. Keeping it makes
        // the drag start at a distance of zero.
        m_drag.start = p.y - at.y - 2.0f * (float)(input ? GetInputCount() : GetOutputCount());
        event.taken = 1;
        return;
      }
      const SScrollBar bar = OutputScrollBar(l.output, zoom);
      if (Contains(l.output, p) && bar.maxScroll > 0) {
        const float px = p.x * zoom, py = p.y * zoom;
        const Gdiplus::RectF& t = bar.thumb;
        const Gdiplus::RectF& track = bar.track;
        if (px >= t.X && px < t.X + t.Width && py >= t.Y && py < t.Y + t.Height) {
          TakeCapture();
          // The drag remembers the pointer's pixel and the scroll position at its start, and each
          // move is worked out from these two.
          m_drag.scrollbar = true;
          m_drag.start = py;
          m_drag.accumulator = m_outputPaneScroll;
        } else if (px >= track.X && px < track.X + track.Width && py >= track.Y && py < track.Y + track.Height) {
          // A click on the track beside the thumb pages by one pane height towards the click.
          const float step = py < t.Y ? -l.output.h : l.output.h;
          m_outputPaneScroll = std::clamp(m_outputPaneScroll + step, 0.0f, bar.maxScroll);
        } else {
          return;
        }
        RedrawBody();
        event.taken = 1;
      }
      return;
    }
    case CGuiMouseEvent::CaptureEnd: {
      // The end of a capture held by another component is left alone.
      if (!HoldsCapture()) return;
      m_engine->GetWindowState().m_mouseCaptureHolder = nullptr;
      // After a drag the other height becomes 0.5, the splitter alone, so a double click with
      // nothing to scroll folds the pane. A pane dragged shut keeps the earlier second height and
      // can be opened to it again.
      if (m_drag.splitter && m_outputPaneHeight != 0.5f) m_secondPaneHeight = 0.5f;
      LimitPaneScroll();
      m_drag.splitter = m_drag.inGripper = m_drag.outGripper = m_drag.scrollbar = false;
      RedrawBody();
      event.taken = 1;
      return;
    }
    case CGuiMouseEvent::CapturedMove: {
      if (m_drag.splitter) {
        // The pane keeps at least its splitter and leaves the code 2 units for each pin row: at a
        // height of 10 with three pins it can grow to 4.
        const float wanted = std::min(m_height - (float)std::max(2, 2 * pins), std::max(0.5f, at.y + m_height - p.y));
        if (wanted != m_outputPaneHeight) {
          m_outputPaneHeight = wanted;
          RedrawBody();
        }
        LimitPaneScroll();
      } else if (m_drag.inGripper || m_drag.outGripper) {
        const bool input = m_drag.inGripper;
        const int count = input ? GetInputCount() : GetOutputCount();
        // How far the pull goes beyond the present pins, which take 2 units each. With two inputs
        // and a pull of 1.6 down, 5.6 - 4 exceeds 1.5 and adds a pin; the next move gives 5.6 - 6
        // = -0.4, which counts as 0. The gap between the limits keeps a resting pointer from
        // adding and deleting in turn.
        float d = std::max(0.0f, std::min(m_height - 1, p.y - at.y - m_drag.start)) - 2.0f * (float)count;
        if (std::fabs(d) < 0.5f) d = 0;
        if (d > 1.5f) {
          PinCommand("*Add", input);
        } else if (d < -1.5f && count > 0) {
          // Read before the command, because the pin is gone afterwards. A linked pin takes its
          // links with it, so the whole view is redrawn.
          const bool linked = input ? GetInput(count - 1)->GetLinkCount() > 0 : GetOutput(count - 1)->GetLinkCount() > 0;
          PinCommand("*Delete", input);
          if (linked) m_engine->InvalidateInst(nullptr, nullptr, 1);
        }
        // The command need not have changed anything, so the count is read again.
        if ((input ? GetInputCount() : GetOutputCount()) != count) RedrawBody();
      } else if (m_drag.scrollbar) {
        const SScrollBar bar = OutputScrollBar(l.output, zoom);
        const float travel = bar.track.Height - bar.thumb.Height;
        // Turns pixels of travel into units of scroll: with 6 pixels of travel for a range of 12,
        // a drag of 2 pixels scrolls by 4. A thumb that fills the track cannot travel, and the
        // position stays.
        const float scroll = travel > 0 ? m_drag.accumulator + (p.y * zoom - m_drag.start) * bar.maxScroll / travel
                                        : m_drag.accumulator;
        const float limited = std::clamp(scroll, 0.0f, bar.maxScroll);
        if (limited != m_outputPaneScroll) {
          m_outputPaneScroll = limited;
          RedrawBody();
        }
      } else {
        return;
      }
      event.taken = 1;
      return;
    }
    case CGuiMouseEvent::RightDown: {
      // The switch lies within the output area, so it is excluded separately. An empty pane still
      // takes the click but leaves the clipboard as it was.
      if (pane <= 0 || !Contains(l.output, p) || Contains(l.onOff, p)) return;
      const CString text = GetOutputPaneText();
      CSchematicWnd* window = m_engine->GetWindowState().m_schematicWnd;
      if (!text.IsEmpty() && window && window->IsCreated()) qm::SetClipboardText(window, text.str());
      event.taken = 1;
      return;
    }
    case CGuiMouseEvent::LeftDoubleClick: {
      if (pane <= 0 || !Contains(l.splitter, p)) return;
      const float content = MaxPaneScroll() + (pane - 0.5f);
      if (MaxPaneScroll() > 0)
        m_outputPaneHeight = content;
      else
        std::swap(m_outputPaneHeight, m_secondPaneHeight);
      LimitPaneScroll();
      RedrawBody();
      event.taken = 1;
      return;
    }
    case CGuiMouseEvent::WheelUp:
    case CGuiMouseEvent::WheelDown: {
      // Over the code, one wheel unit moves three lines, and a redraw follows if the view reports
      // a change.
      if (Contains(l.code, p)) {
        if (m_code.ScrollCodeView(RoundToInt(event.wheelDelta * 3), CodeViewLines(zoom))) RedrawBody();
        event.taken = 1;
      } else if (pane > 0 && Contains(l.output, p)) {
        // A positive delta moves towards the top, hence the subtraction. At either end the event
        // is still taken, but nothing is redrawn.
        const float scroll = std::clamp(m_outputPaneScroll - event.wheelDelta * kPaneWheelStep, 0.0f, MaxPaneScroll());
        if (scroll != m_outputPaneScroll) {
          m_outputPaneScroll = scroll;
          RedrawBody();
        }
        event.taken = 1;
      }
      return;
    }
    default:
      return;
  }
}
