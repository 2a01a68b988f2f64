// The RubyEdit methods through which a script acts on its front panel: redraw,
// captureMouse, releaseMouse, getViewPos, getViewSize, setViewSize, showInParent and
// setShowInParent, setViewPassthrough, getViewPassthrough, isKeyPressed, createEdit
// and createDropList. Each is an instance method and a global function. Apart from
// the view queries, the pass-through pair and the key test they touch no window and
// no engine list: they defer user-interface events, which fire once the running
// request has ended. The mouse capture too changes only there: the user-interface
// thread reads the engine's capture fields while the script runs.
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/gui/mouse/MouseDrags.h"
#include "drawing/CFontStore.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/events/RubyScriptEvents.h"
#include "ruby/graphics/GraphicsClasses.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/NativeMethods.h"
#include "ruby/script/ScriptClasses.h"

namespace qm::ruby {
namespace {

VALUE Bool(bool b) { return b ? kQtrue : kQfalse; }

// The View input a reference names: none, nil and false name input 0; -1 when the
// reference matches no input.
int ViewInput(CInstRubyEdit* component, VALUE reference) {
  const int i = reference == kQnil || reference == kQfalse ? 0 : component->FindInputIndex(reference);
  return i >= 0 && i < component->GetInputCount() ? i : -1;
}
int ViewInputOf(CInstRubyEdit* component, int argc, const VALUE* argv) {
  return ViewInput(component, argc > 0 ? argv[0] : kQnil);
}

void Defer(CTimedEventBase* event) { CRubyThread::Instance().AddDeferredGuiEvent(event); }

// ---- redraw and the mouse capture ----

VALUE RedrawMethod(int argc, VALUE* argv, VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component) return kQnil;
  const int i = ViewInputOf(component, argc, argv);
  CRectF area;
  const bool part = argc > 1 && RubyValueToRect(area, argv[1], 1.0f);
  if (i < 0) return kQnil;
  const int stamp = component->NextStamp();
  Defer(NewScriptCustomEvent(component, "Invalidate", [component, i, stamp, area, part] {
    if (CConnectorIn* view = component->GetInput(i)) {
      if (part)
        view->R2L_RedrawArea(stamp, &area);
      else
        view->R2L_Redraw(stamp);
    }
  }));
  return kQnil;
}

// The capture changes on the user-interface side, where the engine's capture fields
// are read; a reference that matches no input still takes or gives up the capture,
// but no request goes up the view chain.
VALUE CaptureMethod(int argc, VALUE* argv, VALUE self, bool capture) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component) return kQnil;
  const int i = ViewInputOf(component, argc, argv);
  const int stamp = component->NextStamp();
  Defer(NewScriptCustomEvent(component, capture ? "SetMouseCaptured" : "ClearMouseCaptured",
                             [component, i, stamp, capture] {
                               if (capture)
                                 JoinCaptureList(component);
                               else
                                 LeaveCaptureList(component);
                               CConnectorIn* view = i >= 0 ? component->GetInput(i) : nullptr;
                               if (!view) return;
                               if (capture)
                                 view->R2L_AttachView(stamp);
                               else
                                 view->DetachView(stamp);
                             }));
  return kQnil;
}
VALUE CaptureMouseMethod(int argc, VALUE* argv, VALUE self) { return CaptureMethod(argc, argv, self, true); }
VALUE ReleaseMouseMethod(int argc, VALUE* argv, VALUE self) { return CaptureMethod(argc, argv, self, false); }

// ---- the view's place and size ----

const CRectF* PulledViewArea(int argc, VALUE* argv, VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component) return nullptr;
  const int i = ViewInputOf(component, argc, argv);
  CConnectorIn* view = i >= 0 ? component->GetInput(i) : nullptr;
  return view ? view->R2L_GetViewArea(component->NextStamp()) : nullptr;
}

VALUE FloatPair(float a, float b) {
  VALUE pair = Rb().rb_ary_new();
  Rb().rb_ary_push(pair, Rb().rb_float_new(a));
  Rb().rb_ary_push(pair, Rb().rb_float_new(b));
  return pair;
}

VALUE GetViewPosMethod(int argc, VALUE* argv, VALUE self) {
  const CRectF* area = PulledViewArea(argc, argv, self);
  return area ? FloatPair(area->x, area->y) : kQnil;
}

VALUE GetViewSizeMethod(int argc, VALUE* argv, VALUE self) {
  const CRectF* area = PulledViewArea(argc, argv, self);
  return area ? FloatPair(area->w, area->h) : kQnil;
}

// (value) for input 0 or (ref, value): the input (-1 when none matches) and the value.
int ReferenceAndValue(CInstRubyEdit* component, int argc, VALUE* argv, VALUE& value) {
  value = argv[argc == 1 ? 0 : 1];
  return argc == 1 ? ViewInput(component, kQnil) : ViewInput(component, argv[0]);
}

VALUE SetViewSizeMethod(int argc, VALUE* argv, VALUE self) {
  if (argc < 1) return kQnil;
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return kQnil;
  VALUE size = kQnil;
  const int i = ReferenceAndValue(component, argc, argv, size);
  CRectF rect;
  bool whole = false;
  if (RubyType(size) == RT_ARRAY && ArrayLength(size) >= 4) {
    if (!RubyValueToRect(rect, size, 1.0f)) return kQnil;
    whole = true;
  } else if (RubyType(size) == RT_ARRAY && ArrayLength(size) == 2) {
    rect.w = RubyValueToFloat(Rb().rb_ary_entry(size, 0));
    rect.h = RubyValueToFloat(Rb().rb_ary_entry(size, 1));
  } else {
    return kQnil;
  }
  if (i < 0) return kQnil;
  auto* event = new CTimedEventSetViewSize();
  event->m_dueTime = engine->GetSchedulerTime();
  event->m_view = component->GetInput(i);
  event->m_stamp = component->NextStamp();
  event->m_x = rect.x;
  event->m_y = rect.y;
  event->m_width = rect.w;
  event->m_height = rect.h;
  event->m_whole = whole;
  Defer(event);
  return kQnil;
}

VALUE SetShowInParentMethod(int argc, VALUE* argv, VALUE self) {
  if (argc < 1) return kQnil;
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return kQnil;
  VALUE flag = kQnil;
  const int i = ReferenceAndValue(component, argc, argv, flag);
  if ((flag != kQtrue && flag != kQfalse) || i < 0) return kQnil;
  auto* event = new CTimedEventSetShowInParent();
  event->m_dueTime = engine->GetSchedulerTime();
  event->m_view = component->GetInput(i);
  event->m_stamp = component->NextStamp();
  event->m_flag = flag == kQtrue;
  Defer(event);
  return kQnil;
}

VALUE SetViewPassthroughMethod(VALUE self, VALUE reference, VALUE flag) {
  if (CInstRubyEdit* component = ScriptComponentOf(self))
    component->SetViewPassthrough(component->FindOutputIndex(reference), RubyValueToBool(flag));
  return kQnil;
}

VALUE GetViewPassthroughMethod(VALUE self, VALUE reference) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  return Bool(component && component->IsViewPassthrough(component->FindOutputIndex(reference)));
}

// ---- keys ----

// Key names, in the order they are tried: a name contained in the text, or the
// whole text.
struct SKeyName {
  const char* text;
  bool whole;
  int key;
};
constexpr SKeyName kKeyNames[] = {
    {"CTRL", false, 17},       {"CONTROL", false, 17},     {"SHIFT", false, 16},      {"ALT", false, 18},
    {"SPACE", false, 32},      {"RETURN", false, 13},      {"ENTER", false, 13},      {"UP", true, 38},
    {"ARROW UP", true, 38},    {"DOWN", true, 40},         {"ARROW DOWN", true, 40},  {"LEFT", true, 37},
    {"ARROW LEFT", true, 37},  {"RIGHT", true, 39},        {"ARROW RIGHT", true, 39},
};

int KeyOfText(const CString& text) {
  if (text.IsEmpty()) return 0;
  const long number = std::strtol(text.GetString(), nullptr, 10);
  if (number != 0) return (int)number;
  CString upper = text;
  upper.MakeUpper();
  for (const SKeyName& name : kKeyNames)
    if (name.whole ? upper == name.text : upper.Find(name.text) >= 0) return name.key;
  // The layout's key for the character, less the Shift that an upper-case letter
  // needs: any other character types without Shift and gives no key.
  return VkKeyScanA(upper[0]) - 256;
}

VALUE IsKeyPressedMethod(VALUE, VALUE key) {
  const int code = IsInteger(key) ? RubyValueToInt(key) : KeyOfText(RubyValueToString(key));
  return Bool(code > 0 && (GetKeyState(code) & 0x8000) != 0);
}

// ---- edit boxes and drop lists ----

VALUE CreateEditMethod(int argc, VALUE* argv, VALUE self) {
  if (argc < 3) return kQfalse;
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return kQfalse;
  const int i = ViewInput(component, argv[0]);
  CRectF area;
  if (i < 0 || !RubyValueToRect(area, argv[2], 1.0f)) return kQfalse;
  // The conversions that may raise come first, before anything is made that the
  // interpreter's jump would leave behind.
  const DWORD textColour = argc > 5 ? RubyValueToColor(argv[5]) : 0xFF000000;
  const DWORD backColour = argc > 6 ? RubyValueToColor(argv[6]) : 0xFFFFFFFF;
  const int32_t id = RubyValueToInt(argv[1]);
  auto* event = new CTimedEventCreateEdit();
  event->m_dueTime = engine->GetSchedulerTime();
  event->m_viewInput = i;
  event->m_id = id;
  event->m_x = area.x;
  event->m_y = area.y;
  event->m_width = area.w;
  event->m_height = area.h;
  event->m_textColour = textColour;
  event->m_backColour = backColour;
  event->m_multiLine = argc > 7 && argv[7] == kQtrue;
  event->m_password = argc > 8 && argv[8] == kQtrue;
  event->m_component = component->GetRef();
  if (argc > 3) event->m_text = RubyValueToString(argv[3]);
  if (argc > 4 && IsRubyObjectOfClass(argv[4], "Font"))
    if (const CFontDesc* font = FontRecordOf(argv[4])) event->SetFont(new CFontDesc(*font));
  Defer(event);
  return kQtrue;
}

VALUE CreateDropListMethod(int argc, VALUE* argv, VALUE self) {
  if (argc < 4) return kQfalse;
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return kQfalse;
  const int i = ViewInput(component, argv[0]);
  CPointF at;
  if (i < 0 || !RubyValueToPoint(at, argv[2], 1.0f)) return kQfalse;
  const int32_t checked = argc > 4 ? RubyValueToInt(argv[4]) : -1;
  const bool oneDisabled = argc > 6 && RubyType(argv[6]) != RT_ARRAY && argv[6] != kQnil;
  const int32_t disabledOne = oneDisabled ? RubyValueToInt(argv[6]) : -1;
  const int32_t id = RubyValueToInt(argv[1]);
  auto* event = new CTimedEventCreateDropList();
  event->m_dueTime = engine->GetSchedulerTime();
  event->m_viewInput = i;
  event->m_id = id;
  event->m_x = at.x;
  event->m_y = at.y;
  event->m_checked = checked;
  event->m_component = component->GetRef();
  event->m_items = RubyValueToString(argv[3]);
  if (argc > 5) event->m_columnStyle = RubyValueToString(argv[5]);
  if (argc > 6 && RubyType(argv[6]) == RT_ARRAY) {
    // An element beyond 32 bits would raise inside the conversion: the event is
    // handed over first, so nothing is left behind.
    Defer(event);
    std::vector<int> disabled;
    RubyArrayToIntVector(argv[6], disabled);
    event->m_disabled.assign(disabled.begin(), disabled.end());
    return kQtrue;
  }
  if (disabledOne >= 0) event->m_disabled.push_back(disabledOne);
  Defer(event);
  return kQtrue;
}

}  // namespace

void DefineRubyEditViewMethods(VALUE klass) {
  const SNativeMethod methods[] = {
      {"redraw", NativeMethod(&RedrawMethod), -1},
      {"captureMouse", NativeMethod(&CaptureMouseMethod), -1},
      {"releaseMouse", NativeMethod(&ReleaseMouseMethod), -1},
      {"getViewPos", NativeMethod(&GetViewPosMethod), -1},
      {"getViewSize", NativeMethod(&GetViewSizeMethod), -1},
      {"setViewSize", NativeMethod(&SetViewSizeMethod), -1},
      {"showInParent", NativeMethod(&SetShowInParentMethod), -1},
      {"setShowInParent", NativeMethod(&SetShowInParentMethod), -1},
      {"setViewPassthrough", NativeMethod(&SetViewPassthroughMethod), 2},
      {"getViewPassthrough", NativeMethod(&GetViewPassthroughMethod), 1},
      {"isKeyPressed", NativeMethod(&IsKeyPressedMethod), 1},
      {"createEdit", NativeMethod(&CreateEditMethod), -1},
      {"createDropList", NativeMethod(&CreateDropListMethod), -1},
  };
  DefineNativeMethods(klass, methods, true);
}

}  // namespace qm::ruby
