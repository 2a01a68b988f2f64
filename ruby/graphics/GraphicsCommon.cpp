#include "ruby/graphics/GraphicsCommon.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace qm::ruby::graphics {
namespace {

std::atomic<ViewReader> g_viewReader{nullptr};

}  // namespace

void* RecordOfKind(VALUE value, VALUE klass) {
  if (!klass || RubyType(value) != RT_DATA || Rb().rb_obj_is_kind_of(value, klass) != kQtrue) return nullptr;
  return RubyDataPointer(value);
}

VALUE DefineClass(const char* name, int slot) {
  VALUE klass = Rb().rb_define_class(name, *Rb().rb_cObject);
  if (slot >= 0) CRubyThread::Instance().SetClass((ERubyClass)slot, klass);
  return klass;
}

VALUE ClassHandle(ERubyClass which) { return CRubyThread::Instance().GetClass(which); }

void SetViewReader(ViewReader reader) { g_viewReader.store(reader); }

ViewArgument ReadViewArgument(VALUE view) {
  ViewArgument out;
  if (RubyType(view) != RT_DATA) {
    Rb().rb_raise(*Rb().rb_eTypeError, "wrong argument type %s (expected View)", Rb().rb_obj_classname(view));
    return out;
  }
  // Only a View's record is read as one; a wrapped object of any other class (a
  // font, a pen) holds something else entirely.
  ViewReader reader = g_viewReader.load();
  const VALUE viewClass = ClassHandle(RUBY_CLASS_VIEW);
  if (reader && viewClass && Rb().rb_obj_class(view) == viewClass) {
    ViewArgument read;
    if (reader(view, read) && read.scale > 0) out = read;
  }
  return out;
}

CString FormatFloat6(float value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  if (error != std::errc()) return CString("0.000000");
  return CString(std::string(buffer, end));
}

// As strtof reads a number in the C locale: leading white space and an optional
// sign, then the longest number; 0 when there is none.
float ReadFloat(const CString& text) {
  const std::string& s = text.str();
  size_t i = 0;
  while (i < s.size() && std::isspace((unsigned char)s[i])) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  float value = 0;
  std::from_chars(s.data() + i, s.data() + s.size(), value);
  return value;
}

long ReadLong(const CString& text) { return std::strtol(text.str().c_str(), nullptr, 10); }

}  // namespace qm::ruby::graphics
