// Registration of the drawing classes, and where their objects meet engine values:
// the paint tool's script face and the script forms of colour, font, string-format
// and paint-tool pins.
#include "ruby/graphics/GraphicsClasses.h"

#include <memory>

#include "base/ConnectorCodes.h"
#include "drawing/CFontStore.h"
#include "drawing/CPaintTool.h"
#include "ruby/graphics/GraphicsCommon.h"
#include "ruby/graphics/GraphicsParts.h"
#include "ruby/graphics/RubyView.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby {
namespace {

using graphics::ClassHandle;

// The record of an object whose class is exactly the one in the slot.
void* ExactRecord(VALUE value, ERubyClass slot) {
  // A slot whose class is not registered yet has a zero handle, so every lookup then ends in null.
  const VALUE klass = ClassHandle(slot);
  // The class must be equal, unlike in RecordOfKind: an object of a script's subclass of Font
  // gives null here. The RT_DATA test comes first because only a wrapped object has a record to
  // read.
  if (!klass || RubyType(value) != RT_DATA || Rb().rb_obj_class(value) != klass) return nullptr;
  return RubyDataPointer(value);
}

// Puts the interpreter calls that a paint tool needs behind IScriptPaintValues. It holds no state,
// so one constant instance serves all callers.
class CRubyPaintValues final : public IScriptPaintValues {
 public:
  Value Nil() const override { return kQnil; }
  bool IsNil(Value v) const override { return v == kQnil; }
  const char* ClassName(Value v) const override { return Rb().rb_obj_classname(v); }
  const Gdiplus::Pen* WrappedPen(Value v) const override { return static_cast<const Gdiplus::Pen*>(Wrapped(v)); }
  const Gdiplus::Brush* WrappedBrush(Value v) const override { return static_cast<const Gdiplus::Brush*>(Wrapped(v)); }
  DWORD ToColour(Value v) const override { return RubyValueToColor(v); }
  Value WrapPen(const char* className, Gdiplus::Pen* pen) const override { return graphics::WrapPenAs(className, pen); }
  Value WrapBrush(const char* className, Gdiplus::Brush* brush) const override {
    return graphics::WrapBrushAs(className, brush);
  }

 private:
  // Checks only that the value is a wrapped object, not of which class. WrappedPen and
  // WrappedBrush cast the result unseen, so the caller must have settled the class beforehand, for
  // instance through ClassName.
  static void* Wrapped(Value v) {
    // rb_raise does not return: it jumps out past the C++ frames without running their
    // destructors, so a caller should hold nothing that needs unwinding.
    if (RubyType(v) != RT_DATA)
      Rb().rb_raise(*Rb().rb_eTypeError, "wrong argument type %s (expected a wrapped object)", Rb().rb_obj_classname(v));
    return RubyDataPointer(v);
  }
};

// Registration hands out its address, so it has to live as long as the program.
const CRubyPaintValues g_paintValues;

VALUE ColourForScript(const CScriptValue& value) {
  // The pointer is tested, not the colour: an ARGB value of 0 still becomes a Color object, and
  // only a missing value becomes nil.
  const auto* argb = static_cast<const DWORD*>(value.Pointer());
  return argb ? graphics::WrapColor(*argb) : kQnil;
}

VALUE FontForScript(const CScriptValue& value) {
  const auto* font = static_cast<const CFontDesc*>(value.Pointer());
  return font ? graphics::WrapFontCopy(*font) : kQnil;
}

VALUE StringFormatForScript(const CScriptValue& value) {
  // No null test here, unlike its neighbours: an empty pin's null goes on to WrapStringFormatCopy,
  // which decides the result.
  return graphics::WrapStringFormatCopy(static_cast<GpStringFormat*>(value.Pointer()));
}

VALUE PaintToolForScript(const CScriptValue& value) {
  const auto* tool = static_cast<const CPaintTool*>(value.Pointer());
  return tool ? (VALUE)tool->ToRuby() : kQnil;
}

// What a script output of a drawing kind gives the engine's pulls: a copy the engine
// owns, or null when the object is not of the kind's own classes.
std::shared_ptr<const void> FontFromScript(VALUE value) {
  // The record belongs to the script object and is freed with it, so the engine gets its own copy
  // that survives collection.
  const CFontDesc* font = FontRecordOf(value);
  return font ? std::make_shared<const CFontDesc>(*font) : nullptr;
}

std::shared_ptr<const void> StringFormatFromScript(VALUE value) {
  GpStringFormat* format = StringFormatRecordOf(value);
  if (!format) return nullptr;
  std::shared_ptr<Gdiplus::StringFormat> copy(Gdiplus::StringFormat::CloneNative(format));
  if (copy->GetLastStatus() != Gdiplus::Ok || !copy->Native()) return nullptr;
  // Pulls hand out the native format; the wrapper that frees it rides along.
  return std::shared_ptr<const void>(copy, copy->Native());
}

std::shared_ptr<const void> PaintToolFromScript(VALUE value) {
  // Color is listed too, so a plain colour can feed a paint-tool pin. Nil, an Array of channels or
  // an instance of a subclass matches no slot and gives null.
  static constexpr ERubyClass kPaintClasses[] = {RUBY_CLASS_PEN, RUBY_CLASS_BRUSH, RUBY_CLASS_HATCHBRUSH,
                                                 RUBY_CLASS_LINEARGRADIENTBRUSH, RUBY_CLASS_PATHGRADIENTBRUSH,
                                                 RUBY_CLASS_TEXTUREBRUSH, RUBY_CLASS_COLOR};
  bool known = false;
  // An object of a listed class that holds no record also counts as unknown. What passes is
  // therefore a wrapped object, and the type test in Wrapped cannot raise for it while the tool
  // below is alive.
  for (ERubyClass slot : kPaintClasses) known = known || ExactRecord(value, slot) != nullptr;
  if (!known) return nullptr;
  auto tool = std::make_shared<CPaintTool>();
  tool->SetFromRuby((IScriptPaintValues::Value)value);
  return tool;
}

}  // namespace

void RegisterGraphicsClasses() {
  graphics::RegisterColorFontFormat();
  graphics::RegisterPensAndBrushes();
  graphics::RegisterGraphicsPath();
  graphics::RegisterBitmaps();
  graphics::RegisterView();
  graphics::RegisterTransform();
  // Installed after the classes, since wrapping a pen or brush looks its class up by name.
  InstallScriptPaintValues(&g_paintValues);
  SetScriptObjectWrapper(CT_COLOUR, &ColourForScript);
  SetScriptObjectWrapper(CT_FONT, &FontForScript);
  SetScriptObjectWrapper(CT_STRINGFORMAT, &StringFormatForScript);
  SetScriptObjectWrapper(CT_PAINTTOOL, &PaintToolForScript);
  // Colour has a wrapper above but no reader here. The bitmap pin's pair is installed by
  // RegisterBitmaps.
  SetScriptObjectReader(CT_FONT, &FontFromScript);
  SetScriptObjectReader(CT_STRINGFORMAT, &StringFormatFromScript);
  SetScriptObjectReader(CT_PAINTTOOL, &PaintToolFromScript);
}

const DWORD* ColorRecordOf(VALUE value) { return static_cast<const DWORD*>(ExactRecord(value, RUBY_CLASS_COLOR)); }

// Not const: a change made through this pointer changes the script's own Font object.
CFontDesc* FontRecordOf(VALUE value) { return static_cast<CFontDesc*>(ExactRecord(value, RUBY_CLASS_FONT)); }

GpStringFormat* StringFormatRecordOf(VALUE value) {
  auto* format = static_cast<Gdiplus::StringFormat*>(ExactRecord(value, RUBY_CLASS_STRINGFORMAT));
  // The record is the C++ wrapper, so its native handle is passed on; it stays valid only while
  // the script object lives.
  return format ? format->Native() : nullptr;
}

VALUE NewColorObject(DWORD argb) { return graphics::WrapColor(argb); }
VALUE NewFontObject(const CFontDesc& font) { return graphics::WrapFontCopy(font); }
VALUE NewStringFormatObject(GpStringFormat* format) { return graphics::WrapStringFormatCopy(format); }

}  // namespace qm::ruby
