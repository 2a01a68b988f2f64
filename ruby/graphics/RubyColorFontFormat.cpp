// Color, Font and StringFormat: the values of the front panel's colour and text pins.
#include "ruby/graphics/GraphicsParts.h"

#include <vector>

#include "base/TextHelpers.h"
#include "drawing/CFontStore.h"
#include "drawing/GraphicsKeywords.h"
#include "ruby/graphics/GraphicsCommon.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby::graphics {
namespace {

// Gives Ruby scripts colours, font descriptions and GDI+ string formats as wrapped native records.
// A Ruby object owns one heap record; its free function deletes it when the object is collected,
// and there is no mark function because the records hold no Ruby values. Color is allocated first
// and filled by initialize, while Font and StringFormat define new themselves and build the record
// in one step. In all three, _dump joins numbers or text with ":" and _load reads them back in the
// same order. The Wrap functions at the end put native values into new objects and return nil
// while the class handle is still zero.
constexpr DWORD kOpaqueBlack = 0xFF000000u;

// ---- Color ----

void FreeColor(void* record) { delete static_cast<DWORD*>(record); }

// The object has a record from allocation on, so initialize, initialize_copy and _load just
// overwrite the DWORD. A subclass whose initialize skips super is still opaque black.
VALUE AllocColor(VALUE klass) { return Rb().rb_data_object_wrap(klass, new DWORD(kOpaqueBlack), nullptr, &FreeColor); }

// Keeps the low eight bits and does not clamp: 256 becomes 0 and -1 becomes 255.
DWORD Low8(VALUE v) { return (DWORD)StrictLong(v) & 0xFFu; }

// The argument forms of new and setARGB; none changes nothing.
void SetColorFromArguments(DWORD* argb, int argc, const VALUE* argv) {
  if (!argb || argc <= 0) return;
  // Built apart from the record and stored last, so a conversion that raises leaves the old colour
  // whole.
  DWORD value;
  switch (argc) {
    case 1: value = RubyValueToColor(argv[0]); break;
    case 2: {
      // Two arguments are alpha and a grey level used for red, green and blue: (128, 64) gives
      // 0x80404040.
      const DWORD a = Low8(argv[0]), grey = Low8(argv[1]);
      value = a << 24 | grey << 16 | grey << 8 | grey;
      break;
    }
    // Three arguments are red, green and blue, with alpha forced to 255.
    case 3: value = 0xFF000000u | Low8(argv[0]) << 16 | Low8(argv[1]) << 8 | Low8(argv[2]); break;
    // Four or more arguments: alpha comes first, and those after the fourth are ignored.
    default: value = Low8(argv[0]) << 24 | Low8(argv[1]) << 16 | Low8(argv[2]) << 8 | Low8(argv[3]); break;
  }
  *argb = value;
}

// Called without arguments, this leaves the opaque black that AllocColor stored.
VALUE ColorInitialize(int argc, VALUE* argv, VALUE self) {
  SetColorFromArguments(Record<DWORD>(self), argc, argv);
  return self;
}

// Returns the object itself, unlike the StringFormat setters, so a script can chain further calls.
VALUE ColorSetARGB(int argc, VALUE* argv, VALUE self) {
  SetColorFromArguments(Record<DWORD>(self), argc, argv);
  return self;
}

VALUE ColorGetARGB(VALUE self) {
  const DWORD* argb = Record<DWORD>(self);
  const DWORD v = argb ? *argb : kOpaqueBlack;
  VALUE out = Rb().rb_ary_new();
  // Pushes from the high byte down, so the Array reads alpha, red, green, blue; opaque black gives
  // [255, 0, 0, 0].
  for (int shift : {24, 16, 8, 0}) Rb().rb_ary_push(out, Int((long)(v >> shift & 0xFFu)));
  return out;
}

// Copies the number between two separate records, so the duplicate can be changed without touching
// its source. When either record is not found, the copy keeps its allocated colour.
VALUE ColorInitializeCopy(VALUE self, VALUE other) {
  DWORD* argb = Record<DWORD>(self);
  const DWORD* source = static_cast<const DWORD*>(RecordOfKind(other, ClassHandle(RUBY_CLASS_COLOR)));
  if (argb && source) *argb = *source;
  return self;
}

// The unnamed parameter is the depth limit that Marshal passes to _dump; it has no use here.
// Opaque blue, 0xFF0000FF, becomes "255:0:0:255", the order that ParseColorDump expects.
VALUE ColorDump(VALUE self, VALUE) {
  const DWORD* argb = Record<DWORD>(self);
  const DWORD v = argb ? *argb : kOpaqueBlack;
  return StringToRubyValue(
      FormatString("%d:%d:%d:%d", (int)(v >> 24 & 0xFF), (int)(v >> 16 & 0xFF), (int)(v >> 8 & 0xFF), (int)(v & 0xFF)));
}

// Alpha, red and green each up to the next ":", blue the rest; where a ":" is
// missing the component is 0 and the text is left for the next.
DWORD ParseColorDump(CString text) {
  DWORD channels[4] = {};
  // With "10:20:30" the first two passes take 10 and 20, and the third finds no colon and leaves
  // green at 0. The remaining "30" then becomes blue, giving alpha 10, red 20, green 0, blue 30.
  for (int i = 0; i < 3; ++i) {
    const int colon = text.Find(':');
    if (colon < 0) continue;
    channels[i] = (DWORD)ReadLong(text.Left(colon)) & 0xFFu;
    text = text.Mid(colon + 1);
  }
  channels[3] = (DWORD)ReadLong(text) & 0xFFu;
  return channels[0] << 24 | channels[1] << 16 | channels[2] << 8 | channels[3];
}

VALUE ColorLoad(VALUE klass, VALUE text) {
  const DWORD argb = ParseColorDump(RubyValueToString(text));
  // Going through allocate keeps the receiver's class, so a subclass loads as itself, and it
  // supplies the record that is filled next. Initialize is not run.
  VALUE object = Call(klass, "allocate");
  if (DWORD* record = Record<DWORD>(object)) *record = argb;
  return object;
}

// ---- Font ----

void FreeFont(void* record) { delete static_cast<CFontDesc*>(record); }

// Ownership of the description passes to the Ruby object, so callers hand in a fresh one and do
// not delete it.
VALUE WrapFont(VALUE klass, CFontDesc* font) { return Rb().rb_data_object_wrap(klass, font, nullptr, &FreeFont); }

VALUE FontNew(VALUE klass, VALUE face, VALUE size, VALUE style) {
  // The strict conversion first: it may raise, and nothing must be left behind then.
  const float points = (float)StrictDouble(size);
  // An Integer is taken as the style bits themselves; other values are read as style words.
  const int bits = IsInteger(style) ? RubyValueToInt(style) : ParseFontStyle(RubyValueToString(style));
  CString name = RubyValueToString(face);
  // The fallback face applies to new alone; FontLoad keeps an empty face as it was dumped.
  if (name.IsEmpty()) name = "Arial Black";
  return WrapFont(klass, new CFontDesc(name, points, bits));
}

// Writes face, size and style in the order FontLoad cuts them. An object without a record dumps as
// an empty string.
VALUE FontDump(VALUE self, VALUE) {
  const CFontDesc* font = Record<CFontDesc>(self);
  if (!font) return StringToRubyValue(CString());
  return StringToRubyValue(font->GetFace() + ":" + FormatFloat6(font->GetSize()) + FormatString(":%d", font->GetStyle()));
}

VALUE FontLoad(VALUE klass, VALUE text) {
  CString rest = RubyValueToString(text);
  // CutToken removes what it returns from rest, so these three reads must stay in this order:
  // "Arial:12:1" yields the face Arial, then size 12, and leaves "1" for the style.
  const CString face = CutToken(rest, ":");
  const float size = ReadFloat(CutToken(rest, ":"));
  const int style = (int)ReadLong(rest);
  return WrapFont(klass, new CFontDesc(face, size, style));
}

// ---- StringFormat ----

void FreeStringFormat(void* record) { delete static_cast<Gdiplus::StringFormat*>(record); }

// Takes ownership of the format in the same way as WrapFont does for a font.
VALUE WrapStringFormat(VALUE klass, Gdiplus::StringFormat* format) {
  return Rb().rb_data_object_wrap(klass, format, nullptr, &FreeStringFormat);
}

// An Integer passes through as the GDI+ alignment number. For words, the flag tells the parser
// whether they name a horizontal place or a vertical one.
int AlignmentFrom(VALUE v, bool vertical) {
  return IsInteger(v) ? RubyValueToInt(v) : ParseTextAlignment(RubyValueToString(v), vertical);
}

VALUE FormatSetAlignment(VALUE self, VALUE v) {
  // The argument is converted before the record is looked up, so a bad argument is met the same
  // way with or without a record. The other setters keep this order too.
  const int alignment = AlignmentFrom(v, false);
  if (auto* format = Record<Gdiplus::StringFormat>(self)) format->SetAlignment((Gdiplus::StringAlignment)alignment);
  return kQnil;
}

VALUE FormatSetLineAlignment(VALUE self, VALUE v) {
  const int alignment = AlignmentFrom(v, true);
  if (auto* format = Record<Gdiplus::StringFormat>(self)) format->SetLineAlignment((Gdiplus::StringAlignment)alignment);
  return kQnil;
}

// Replaces the whole flag set instead of adding to it, so a script must pass the flags it wants to
// keep.
VALUE FormatSetFlags(VALUE self, VALUE v) {
  const int flags = IsInteger(v) ? RubyValueToInt(v) : ParseStringFormatFlags(RubyValueToString(v));
  if (auto* format = Record<Gdiplus::StringFormat>(self)) format->SetFormatFlags(flags);
  return kQnil;
}

VALUE FormatSetTrimming(VALUE self, VALUE v) {
  const int trimming = IsInteger(v) ? RubyValueToInt(v) : ParseTrimming(RubyValueToString(v));
  if (auto* format = Record<Gdiplus::StringFormat>(self)) format->SetTrimming(trimming);
  return kQnil;
}

VALUE FormatSetTabStops(VALUE self, VALUE v) {
  std::vector<float> stops;
  // A plain number is treated as a list of one stop. An Array that fails to convert leaves the
  // earlier stops in place.
  if (RubyType(v) == RT_ARRAY) {
    // One stop per element that the Array holds, never more.
    if (!RubyArrayToFloatVector(v, stops)) return kQnil;
  } else {
    stops.push_back(RubyValueToFloat(v));
  }
  // The leading 0 is the offset of the first tab from the start of the line.
  if (auto* format = Record<Gdiplus::StringFormat>(self)) format->SetTabStops(0, (int)stops.size(), stops.data());
  return kQnil;
}

VALUE FormatNew(int argc, VALUE* argv, VALUE klass) {
  // Wrapped before the setters run: they take a Ruby object, and if a conversion in them raises,
  // the collector still frees the format.
  VALUE self = WrapStringFormat(klass, new Gdiplus::StringFormat(0, 0));
  if (argc > 0) FormatSetAlignment(self, argv[0]);
  if (argc > 1) FormatSetLineAlignment(self, argv[1]);
  if (argc > 2) FormatSetFlags(self, argv[2]);
  return self;
}

VALUE FormatDump(VALUE self, VALUE) {
  auto* format = Record<Gdiplus::StringFormat>(self);
  // The getters take the native handle, and a missing one dumps as "0:0:0". Trimming and tab stops
  // are not part of the text.
  GpStringFormat* native = format ? format->Native() : nullptr;
  const int flags = native ? Gdiplus::StringFormat::GetFormatFlags(native) : 0;
  const int align = native ? (int)Gdiplus::StringFormat::GetAlignment(native) : 0;
  const int line = native ? (int)Gdiplus::StringFormat::GetLineAlignment(native) : 0;
  return StringToRubyValue(FormatString("%d:%d:%d", flags, align, line));
}

VALUE FormatLoad(VALUE klass, VALUE text) {
  CString rest = RubyValueToString(text);
  // The dump starts with the flags, whereas new takes them last, after the two alignments.
  const long flags = ReadLong(CutToken(rest, ":"));
  const long align = ReadLong(CutToken(rest, ":"));
  const long line = ReadLong(CutToken(rest, ":"));
  auto* format = new Gdiplus::StringFormat(0, 0);
  format->SetFormatFlags((int)flags);
  format->SetAlignment((Gdiplus::StringAlignment)align);
  format->SetLineAlignment((Gdiplus::StringAlignment)line);
  return WrapStringFormat(klass, format);
}

}  // namespace

int ParseTrimming(const CString& text) {
  CString t = text;
  t.MakeLower();
  auto has = [&](const char* part) { return t.Find(part) >= 0; };
  // Words are found anywhere in the lower-cased text, and the results are the GDI+ trimming
  // numbers; text without a known word gives 0.
  const int base = has("char") ? 1 : has("word") ? 2 : 0;
  int result = base;
  // Later tests override earlier ones, so their order matters. "EllipsisWord" starts as 2 and
  // becomes 4, "ellipsis" alone goes from 0 to 3, and "EllipsisPath" goes from 3 to 5.
  if (has("ell") || has("dot")) result = base == 2 ? 4 : 3;
  if (has("path") || has("mid") || has("cent")) result = 5;
  return result;
}

void RegisterColorFontFormat() {
  VALUE color = DefineClass("Color", RUBY_CLASS_COLOR);
  Rb().rb_define_alloc_func(color, &AllocColor);
  // A count of -1 makes Ruby pass argc and argv, which the variable argument forms need; with the
  // other counts Ruby itself rejects a wrong number of arguments.
  Method(color, "initialize", &ColorInitialize, -1);
  Method(color, "setARGB", &ColorSetARGB, -1);
  Method(color, "getARGB", &ColorGetARGB, 0);
  Method(color, "initialize_copy", &ColorInitializeCopy, 1);
  Method(color, "_dump", &ColorDump, 1);
  ClassMethod(color, "_load", &ColorLoad, 1);

  VALUE font = DefineClass("Font", RUBY_CLASS_FONT);
  ClassMethod(font, "new", &FontNew, 3);
  Method(font, "_dump", &FontDump, 1);
  ClassMethod(font, "_load", &FontLoad, 1);

  VALUE format = DefineClass("StringFormat", RUBY_CLASS_STRINGFORMAT);
  ClassMethod(format, "new", &FormatNew, -1);
  Method(format, "setAlignment", &FormatSetAlignment, 1);
  Method(format, "setLineAlignment", &FormatSetLineAlignment, 1);
  Method(format, "setFlags", &FormatSetFlags, 1);
  Method(format, "setTrimming", &FormatSetTrimming, 1);
  Method(format, "setTabStops", &FormatSetTabStops, 1);
  Method(format, "_dump", &FormatDump, 1);
  ClassMethod(format, "_load", &FormatLoad, 1);
}

VALUE WrapColor(DWORD argb) {
  const VALUE klass = ClassHandle(RUBY_CLASS_COLOR);
  // Tested before the allocation, so that the early return has nothing to free.
  if (!klass) return kQnil;
  return Rb().rb_data_object_wrap(klass, new DWORD(argb), nullptr, &FreeColor);
}

// The object gets its own copy, so the caller's font may change or go away afterwards.
VALUE WrapFontCopy(const CFontDesc& font) {
  const VALUE klass = ClassHandle(RUBY_CLASS_FONT);
  if (!klass) return kQnil;
  return WrapFont(klass, new CFontDesc(font));
}

// The object owns a clone and not the handle passed in, which stays with the caller. A null handle
// gives nil.
VALUE WrapStringFormatCopy(GpStringFormat* native) {
  const VALUE klass = ClassHandle(RUBY_CLASS_STRINGFORMAT);
  if (!klass || !native) return kQnil;
  return WrapStringFormat(klass, Gdiplus::StringFormat::CloneNative(native));
}

}  // namespace qm::ruby::graphics
