// The Ruby component's runs of its code and what it shows of them: the error text
// with its line, the result of the code's last expression, the console and the
// watch list (CRubyOutputTexts), and the output pane that draws them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "drawing/DrawText.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "platform/gdiplus.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/events/CTimedEventRefreshRubyEditor.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "window/GuiFonts.h"

using namespace qm::ruby;
using qm::kQnil;
using qm::kQtrue;
using qm::kQfalse;

namespace {

// The evaluated text puts the encoding line and "Proc.new do " before the code.
constexpr int kCodeLineOffset = 3;
constexpr const char* kScriptClassPiece = "for #<RubyEdit";

const char* const kCallbackNames[] = {
#define CALLBACK_FLAG(flag, method) method,
#include "ruby/data/callback_flags.def"
#undef CALLBACK_FLAG
};

// Leading decimal number of a text; -1 when it starts with none.
int LeadingNumber(const CString& text) {
  if (text.IsEmpty() || text[0] < '0' || text[0] > '9') return -1;
  return (int)std::strtol(text, nullptr, 10);
}

// The length of the script object's text that starts at `from` ("for #<RubyEdit...>"):
// up to the ">" that closes it. The interpreter shows the object with its instance
// variables, whose own "#<...>" texts nest inside it.
int ScriptObjectTextLength(const CString& text, int from) {
  int depth = 0;
  for (int i = from; i < text.GetLength(); ++i) {
    if (text[i] == '#' && i + 1 < text.GetLength() && text[i + 1] == '<') {
      ++depth;
      ++i;
    } else if (text[i] == '>' && --depth == 0) {
      return i - from + 1;
    }
  }
  return text.GetLength() - from;
}

}  // namespace

const char* RubyCallbackName(ERubyCallback which) { return kCallbackNames[which]; }

// ---- running the code ----

void CInstRubyEdit::RunCode(bool callInit, bool system) {
  SetError(CString(), -1);
  SetResultText(CString());
  if (!EnsureScriptObject()) return;
  CreateInsOuts();
  SetupInputVariables();
  // The code may set @outs directly: the pulls' copies follow it after every run.
  SRefreshOutputs refreshOutputs{this};
  const VALUE self = m_roots->self;
  if (!system) {
    for (auto& flag : m_callbacks) flag.store(false, std::memory_order_release);
    RemoveRubyMethods(self, {"tovrEvalProc"});
    int state = 0;
    RubyInstanceEval(self, "def saveState\nnil\nend\ndef loadState(v)\nnil\nend", &state);
    if (state) Rb().rb_set_errinfo(kQnil);
  }
  const CString code = m_code.GetText();
  if (code.IsEmpty()) return;

  int state = 0;
  const int32_t changes = m_textChangeCounter.load(std::memory_order_acquire);
  if (m_compiledCounter != changes) {
    // What the old code queued (scheduled methods, timed outputs) never reaches the
    // new one.
    ClearEvents(true);
    // A syntax error keeps the last good Proc and is not compiled again until the
    // code changes.
    VALUE proc = RubyEvalString("Proc.new do \n" + code + "\n end", &state);
    if (!state) Rb().rb_ivar_set(self, Intern("@intern_tovrEvalProc"), proc);
    m_compiledCounter = changes;
  }
  VALUE result = kQnil;
  if (!state) {
    RubyCallRecord record;
    record.receiver = self;
    record.method = Intern("tovrEvalProc");
    result = Rb().rb_protect(system ? &CallRubyMethod : &CallRubyMethodWithTimeout, reinterpret_cast<VALUE>(&record),
                             &state);
  }
  if (IsInterpreterOff()) {
    if (state) Rb().rb_set_errinfo(kQnil);
    return;
  }
  if (state) {
    ReportException(CString());
    Rb().rb_set_errinfo(kQnil);
    return;
  }
  RefreshCallbackFlags();
  if (callInit && HasCallback(RUBY_CALLBACK_INIT)) {
    RubyCallRecord record;
    record.receiver = self;
    record.method = Intern("init");
    int initState = 0;
    Rb().rb_protect(&CallRubyMethodWithTimeout, reinterpret_cast<VALUE>(&record), &initState);
    if (initState) {
      // The error raised by init stays, and the code's result is not shown over it.
      if (GetErrorText().IsEmpty()) ReportException("init");
      Rb().rb_set_errinfo(kQnil);
      InvalidateOutputPane();
      return;
    }
    if (IsInterpreterOff()) return;
  }
  SetResultText(RubyValueToString(result));
  SetError(CString(), -1);
}

void CInstRubyEdit::Restart() {
  m_textChangeCounter.fetch_add(1, std::memory_order_acq_rel);
  m_out.ClearWatches();
  PostInitCode(true);
  if (HasCallback(RUBY_CALLBACK_READY)) CallMethod("ready", 0, nullptr);
  const int stamp = NextStamp();
  for (CConnectorIn* in : m_inputs)
    if (in->GetType() == CT_VIEW) in->R2L_Redraw(stamp);
  m_code.RecolourEditor();
  InvalidateOutputPane();
}

void CInstRubyEdit::RefreshCallbackFlags() {
  std::vector<CString> names;
  GetRubyMethodNames(m_roots->self, names);
  for (int i = 0; i < RUBY_CALLBACK_COUNT; ++i) {
    const bool defined = std::find(names.begin(), names.end(), CString(RubyCallbackName((ERubyCallback)i))) != names.end();
    m_callbacks[i].store(defined, std::memory_order_release);
  }
}

void CInstRubyEdit::ReportException(const CString& context) {
  const VALUE error = Rb().rb_errinfo();
  if (!error || error == kQnil) return;
  CString message = RubyValueToString(error);
  int state = 0;
  const VALUE backtrace = ProtectedCall(error, "backtrace", 0, nullptr, &state);
  CString location;
  if (!state) {
    location = RubyType(backtrace) == RT_ARRAY && ArrayLength(backtrace) > 0
                   ? RubyValueToString(Rb().rb_ary_entry(backtrace, 0))
                   : RubyValueToString(backtrace);
  }
  // The exception stays current for the caller, who clears it.
  Rb().rb_set_errinfo(error);

  int line = -1;
  if (location.Left(5) == "eval:") {
    location.Delete(0, 5);
    line = LeadingNumber(location) - kCodeLineOffset;
  }
  if (message.Left(5) == "eval:") {
    message.Delete(0, 5);
    if (line < 0) line = LeadingNumber(message) - kCodeLineOffset;
    const int colon = message.Find(':');
    message.Delete(0, colon < 0 ? message.GetLength() : colon + 2);
  }
  const int lineEnd = message.FindOneOf("\r\n");
  if (lineEnd >= 0) message = message.Left(lineEnd);
  const int piece = message.Find(kScriptClassPiece);
  if (piece >= 0) message.Delete(piece, ScriptObjectTextLength(message, piece));
  message.TrimRight(">^");
  message.TrimRight();
  message.TrimLeft();
  if (line >= 0) message = FormatString("Line %d: ", line + 1) + message;
  if (!context.IsEmpty()) message += FormatString(" (in method '%s')", context.GetString());
  SetError(message, line);
}

// ---- output texts ----

void CInstRubyEdit::SetError(const CString& text, int line) {
  // The code view follows the error line on the user-interface side.
  if (m_out.SetError(text, line) && m_engine)
    m_engine->ScheduleGuiEvent(new CTimedEventRefreshRubyEditor(this, m_engine->GetSchedulerTime()));
}

void CInstRubyEdit::SetResultText(const CString& text) { m_out.SetResult(text); }

void CInstRubyEdit::ClearErrors() {
  SetError(CString(), -1);
  SetResultText(CString());
}

void CInstRubyEdit::SetConsoleLineLimit(int lines) { m_out.SetConsoleLineLimit(lines); }
int CInstRubyEdit::GetConsoleLineLimit() const { return m_out.GetConsoleLineLimit(); }
void CInstRubyEdit::AppendConsoleText(const CString& text) { m_out.AppendConsole(text); }
void CInstRubyEdit::ClearConsole() { m_out.ClearConsole(); }
void CInstRubyEdit::SetWatch(const CString& name, const CString& value) { m_out.SetWatch(name, value); }
CString CInstRubyEdit::GetOutputPaneText() const { return m_out.GetPaneText(); }
CString CInstRubyEdit::GetErrorText() const { return m_out.GetError(); }
CString CInstRubyEdit::GetResultText() const { return m_out.GetResult(); }
CString CInstRubyEdit::GetConsoleText() const { return m_out.GetConsole(); }
int CInstRubyEdit::GetErrorLine() const { return m_out.GetErrorLine(); }
bool CInstRubyEdit::HasError() { return m_out.HasError(); }

// ---- the output pane ----

namespace {

// Theme entries of the pane: the first of each pair while the interpreter is on.
struct SPaneColours {
  int error, result, console, rule, watchName, equals, watchValue;
};
constexpr SPaneColours kOnColours{219, 220, 221, 222, 223, 224, 225};
constexpr SPaneColours kOffColours{245, 246, 247, 248, 249, 250, 251};
// GUI font styles of the pane.
enum : int {
  FONT_ERROR = 42, FONT_TEXT = 43, FONT_WATCH_NAME = 45, FONT_WATCH_EQUALS = 46, FONT_WATCH_VALUE = 47
};

// One piece of the pane: a text in a box, or a rule across it.
struct SPanePiece {
  Gdiplus::RectF box;
  CString text;
  int font = 0;
  DWORD colour = 0;
  bool rule = false;
};

}  // namespace

void CInstRubyEdit::RenderOutputPane(Gdiplus::Graphics* g, float zoom, float paneWidth) {
  const bool off = IsInterpreterOff();
  if (!m_out.IsChanged() && m_paneCache.bitmap && m_paneCache.zoom == zoom && m_paneCache.width == paneWidth &&
      m_paneCache.off == off)
    return;
  const CRubyOutputTexts::SContents texts = m_out.TakeForRendering();
  m_paneCache.bitmap.reset();
  m_paneCache.zoom = zoom;
  m_paneCache.width = paneWidth;
  m_paneCache.off = off;

  const float margin = zoom * 0.25f;
  const float wrap = std::max(0.0f, paneWidth - 2 * margin);
  const float size = zoom * 1.3f;
  const SPaneColours& colours = off ? kOffColours : kOnColours;
  auto colour = [](int entry) { return GetSchematicStyle(entry).colour; };
  std::unique_ptr<Gdiplus::Font> fonts[48];
  auto font = [&](int style) -> Gdiplus::Font* {
    if (!fonts[style]) fonts[style].reset(GetGuiFont(style, size));
    return fonts[style].get();
  };

  // First pass: measure and place.
  std::vector<SPanePiece> pieces;
  float y = 0;
  auto addText = [&](const CString& text, int style, int entry, float x, float width) {
    const Gdiplus::RectF bounds = MeasureText(g, text, font(style), width);
    pieces.push_back({Gdiplus::RectF(x, y, width, bounds.Height), text, style, colour(entry), false});
    return bounds;
  };
  auto addRule = [&] {
    const float gap = zoom * 0.1f;
    y += gap;
    pieces.push_back({Gdiplus::RectF(0, y, wrap, zoom * 0.125f), CString(), 0, colour(colours.rule), true});
    y += zoom * 0.125f + gap;
  };
  if (!texts.error.IsEmpty()) {
    y += addText(texts.error, FONT_ERROR, colours.error, 0, wrap).Height;
  } else {
    for (const auto& [name, value] : texts.watches) {
      const Gdiplus::RectF nameBox = addText(name, FONT_WATCH_NAME, colours.watchName, 0, wrap);
      float x = nameBox.Width, row = nameBox.Height;
      // A long name puts its value on the next row.
      if (nameBox.Width > zoom * 10) {
        y += nameBox.Height;
        x = row = 0;
      }
      const Gdiplus::RectF equals = addText("= ", FONT_WATCH_EQUALS, colours.equals, x, std::max(0.0f, wrap - x));
      x += equals.Width;
      const Gdiplus::RectF valueBox =
          addText(value, FONT_WATCH_VALUE, colours.watchValue, x, std::max(0.0f, wrap - x));
      y += std::max({row, equals.Height, valueBox.Height});
    }
    for (auto [text, entry] : {std::pair{&texts.result, colours.result}, std::pair{&texts.console, colours.console}}) {
      if (text->IsEmpty()) continue;
      if (y > 0) addRule();
      y += addText(*text, FONT_TEXT, entry, 0, wrap).Height;
    }
  }
  m_paneCache.empty = y <= 0;
  if (m_paneCache.empty) return;

  // Second pass: draw into the cached bitmap.
  const int width = std::max(1, (int)std::ceil(wrap + 2 * margin));
  const int height = std::max(1, (int)std::ceil(y + 2 * margin));
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics canvas(bitmap.get());
    canvas.TranslateTransform(margin, margin);
    for (const SPanePiece& piece : pieces) {
      if (piece.rule) {
        Gdiplus::SolidBrush brush(piece.colour);
        canvas.FillRectangle(&brush, piece.box);
        continue;
      }
      DrawTextInRect(&canvas, piece.box, piece.text, font(piece.font), piece.colour, 0, 0, true);
    }
  }
  m_paneCache.bitmap = std::move(bitmap);
  const float contentHeight = zoom > 0 ? (y + 2 * margin) / zoom : 0;
  m_outputPaneScroll = std::clamp(m_outputPaneScroll, 0.0f, std::max(0.0f, contentHeight - GetOutputPaneHeight()));
}

void CInstRubyEdit::InvalidateOutputPane() {
  if (!m_engine || !m_parent || m_parent != m_engine->GetCurrentModule()) return;
  const float pins = (float)std::max(2, 2 * std::max(GetInputCount(), GetOutputCount()));
  const float visible = std::max(0.0f, std::min(m_outputPaneHeight, m_height - pins));
  if (visible <= 0.5f) return;
  const CRectF pane{1, m_height - visible, m_width, visible};
  m_engine->InvalidateViewArea(this, &pane, true);
}

void CInstRubyEdit::RefreshEditor() {
  // The open editor shows the error line, else the body's code view does.
  if (m_code.ShowLine(GetErrorLine())) {
    // The error drawn around the editor when it opened is gone: the strips around it
    // are drawn again.
    if (m_code.IsRedrawRequested() && GetErrorText().IsEmpty()) {
      RedrawSwitchAreas();
      m_code.ClearRedrawRequest();
    }
    return;
  }
  if (m_engine && m_parent && m_parent == m_engine->GetCurrentModule()) m_engine->InvalidateViewArea(this, nullptr, true);
}
