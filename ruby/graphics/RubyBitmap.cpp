// Bitmap and BitmapData: images that scripts make, load, draw into, read and write
// pixel by pixel or through a locked block of bytes, save and marshal. A bitmap's
// natural size is its pixel size over 8 grid units.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/Files.h"
#include "base/Paths.h"
#include "base/TextHelpers.h"
#include "drawing/CBitmapPool.h"
#include "drawing/GdiplusLibrary.h"
#include "base/ConnectorCodes.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/graphics/GraphicsClasses.h"
#include "ruby/graphics/GraphicsCommon.h"
#include "ruby/graphics/GraphicsParts.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby {
namespace {

std::atomic<bool> g_poolReferencesAllowed{true};

}  // namespace

void SetBitmapPoolReferencesAllowed(bool allowed) { g_poolReferencesAllowed.store(allowed); }
bool AreBitmapPoolReferencesAllowed() { return g_poolReferencesAllowed.load(); }

namespace graphics {
namespace {

using namespace Gdiplus;

constexpr float kDefaultStep = 8.0f;
constexpr DWORD kOpaqueBlack = 0xFF000000u;

// A Bitmap object's record. The image is shared with the views and locks made from
// it, so that neither ever reaches freed pixels, whatever order the collector frees
// them in. Null for an object whose image could not be made.
struct CRubyBitmap {
  std::shared_ptr<Gdiplus::Bitmap> image;
};

// A BitmapData object's record: the lock as the library filled it, the bitmap it
// belongs to (kept alive for the collector) and whether it still holds the lock.
struct CRubyBitmapData {
  BitmapData data;
  std::shared_ptr<Gdiplus::Bitmap> image;
  VALUE bitmap = kQnil;
  bool locked = false;
};

VALUE g_bitmapDataClass = 0;

void FreeBitmap(void* record) { delete static_cast<CRubyBitmap*>(record); }
// Freeing the data does not unlock the bitmap: a script that drops its lock without
// `unlock` keeps the bitmap locked, as it asked.
void FreeBitmapData(void* record) { delete static_cast<CRubyBitmapData*>(record); }
void MarkBitmapData(void* record) { Rb().rb_gc_mark(static_cast<CRubyBitmapData*>(record)->bitmap); }

// Takes the bitmap; one without a native image becomes an object without an image.
VALUE WrapBitmap(VALUE klass, Gdiplus::Bitmap* bitmap) {
  auto* record = new CRubyBitmap;
  if (bitmap && bitmap->Native()) record->image.reset(bitmap);
  else delete bitmap;
  return Rb().rb_data_object_wrap(klass, record, nullptr, &FreeBitmap);
}

Gdiplus::Bitmap* ImageOf(VALUE self) {
  const CRubyBitmap* record = Record<CRubyBitmap>(self);
  return record ? record->image.get() : nullptr;
}

CRubyBitmapData* DataOf(VALUE self) { return Record<CRubyBitmapData>(self); }

bool IsTextArgument(VALUE v) { return RubyType(v) == RT_STRING || RubyType(v) == RT_SYMBOL; }

// A new 32-bit ARGB bitmap of the size in grid units at the step, each side cut to
// whole pixels; too large a size gives no image.
Gdiplus::Bitmap* MakeBlank(float width, float height, float step) {
  const double w = std::floor((double)step * width), h = std::floor((double)step * height);
  if (!(w >= 0 && h >= 0) || w > INT_MAX || h > INT_MAX) return nullptr;
  return new Gdiplus::Bitmap((int)w, (int)h, PixelFormat32bppARGB);
}

std::vector<BYTE> ReadFile(const CString& path) {
  std::ifstream in(OsPathOf(path), std::ios::binary);
  if (!in) return {};
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The image file's picture, decoded in memory within the decoder's size limits; an
// image the decoder refuses leaves the object without one.
Gdiplus::Bitmap* LoadFile(const CString& path) {
  const std::vector<BYTE> bytes = ReadFile(path);
  return bytes.empty() ? nullptr : new Gdiplus::Bitmap(bytes.data(), bytes.size());
}

VALUE BitmapNew(int argc, VALUE* argv, VALUE klass) {
  // Every number is read before anything with a destructor exists, so that a
  // conversion that raises leaves nothing behind.
  float numbers[3] = {0, 0, 0};
  int count = 0;
  const bool text = argc > 0 && IsTextArgument(argv[0]);
  if (argc > 0 && RubyType(argv[0]) == RT_ARRAY) {
    const long n = std::min(ArrayLength(argv[0]), 3L);
    for (long i = 0; i < n; ++i) numbers[count++] = RubyValueToFloat(Rb().rb_ary_entry(argv[0], i));
  } else {
    for (int i = text ? 1 : 0; i < argc && i < 3; ++i) numbers[i] = RubyValueToFloat(argv[i]);
    count = std::min(argc, 3);
  }
  if (text) {
    const CString path = RubyValueToString(argv[0]);
    if (FileExists(path) && !IsFolder(path)) return WrapBitmap(klass, LoadFile(path));
    numbers[0] = ReadFloat(path);
  }
  float width = 0.125f, height = 0.125f, step = kDefaultStep;
  if (count > 0 && numbers[0] > 0) width = height = numbers[0];
  if (count > 1 && numbers[1] > 0) height = numbers[1];
  if (count > 2 && numbers[2] > 0) step = numbers[2];
  return WrapBitmap(klass, MakeBlank(width, height, step));
}

VALUE BitmapDup(VALUE self) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  return WrapBitmap(ClassHandle(RUBY_CLASS_BITMAP), image ? image->Clone() : nullptr);
}

// "jpg" is "jpeg"; a type that no encoder here writes is "png".
CString EncoderType(CString type) {
  while (type.GetLength() > 0 && type[0] == '.') type = type.Mid(1);
  type.MakeLower();
  if (type == "jpg") type = "jpeg";
  if (type != "bmp" && type != "jpeg" && type != "gif" && type != "tiff" && type != "png") type = "png";
  return type;
}

// Encodes by the path's extension (or the format given) and writes exactly the path
// given; no extension is added.
VALUE BitmapSave(int argc, VALUE* argv, VALUE self) {
  if (argc < 1) return kQfalse;
  const CString path = RubyValueToString(argv[0]);
  if (path.IsEmpty()) return kQfalse;
  const int dot = path.ReverseFind('.');
  CString type = dot >= 0 ? path.Mid(dot + 1) : CString();
  if (argc > 1) type = RubyValueToString(argv[1]);
  const Gdiplus::Bitmap* image = ImageOf(self);
  GUID encoder{};
  std::vector<BYTE> bytes;
  if (!image || GetEncoderClsid(("image/" + EncoderType(type)).GetString(), &encoder) < 0 ||
      image->Save(bytes, &encoder) != Ok || bytes.empty())
    return kQfalse;
  std::ofstream out(OsPathOf(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  out.close();
  return Bool(out.good());
}

// Pixels over the step: 8 by default, the pixel count itself for a step of 0 or less.
float OverStep(UINT pixels, int argc, VALUE* argv) {
  const float step = argc > 0 ? RubyValueToFloat(argv[0]) : kDefaultStep;
  return step > 0 ? (float)pixels / step : (float)pixels;
}

VALUE BitmapWidth(int argc, VALUE* argv, VALUE self) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  return image ? Float(OverStep(image->GetWidth(), argc, argv)) : kQnil;
}

VALUE BitmapHeight(int argc, VALUE* argv, VALUE self) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  return image ? Float(OverStep(image->GetHeight(), argc, argv)) : kQnil;
}

VALUE Pair(VALUE a, VALUE b) {
  VALUE array = Rb().rb_ary_new();
  Rb().rb_ary_push(array, a);
  Rb().rb_ary_push(array, b);
  return array;
}

VALUE BitmapSize(int argc, VALUE* argv, VALUE self) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  if (!image) return kQnil;
  return Pair(Float(OverStep(image->GetWidth(), argc, argv)), Float(OverStep(image->GetHeight(), argc, argv)));
}

VALUE BitmapWidthPixels(VALUE self) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  return image ? Int((long)image->GetWidth()) : kQnil;
}

VALUE BitmapHeightPixels(VALUE self) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  return image ? Int((long)image->GetHeight()) : kQnil;
}

VALUE BitmapSizePixels(VALUE self) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  return image ? Pair(Int((long)image->GetWidth()), Int((long)image->GetHeight())) : kQnil;
}

VALUE BitmapView(VALUE self) {
  const CRubyBitmap* record = Record<CRubyBitmap>(self);
  return record && record->image ? NewBitmapView(self, record->image) : kQnil;
}

// Read and write: what `fromArray` writes reaches the bitmap at `unlock`. A refused
// lock gives data that describes no pixels.
VALUE BitmapLock(VALUE self) {
  const CRubyBitmap* record = Record<CRubyBitmap>(self);
  if (!record || !record->image) return kQnil;
  auto* data = new CRubyBitmapData;
  data->image = record->image;
  data->bitmap = self;
  Gdiplus::Bitmap* image = record->image.get();
  const Rect whole{0, 0, (int)image->GetWidth(), (int)image->GetHeight()};
  if (image->LockBits(&whole, ImageLockModeRead | ImageLockModeWrite, image->GetPixelFormat(), &data->data) == Ok &&
      data->data.Scan0 && data->data.Stride > 0)
    data->locked = true;
  else
    data->data = BitmapData{};
  return Rb().rb_data_object_wrap(g_bitmapDataClass, data, &MarkBitmapData, &FreeBitmapData);
}

// Only this bitmap's own lock, and only once: another bitmap's data or a spent lock
// changes nothing.
VALUE BitmapUnlock(VALUE self, VALUE value) {
  if (RubyType(value) != RT_DATA) {
    Rb().rb_raise(*Rb().rb_eTypeError, "wrong argument type %s (expected BitmapData)", Rb().rb_obj_classname(value));
    return kQnil;
  }
  if (Rb().rb_obj_class(value) != g_bitmapDataClass) return kQnil;
  CRubyBitmapData* data = DataOf(value);
  Gdiplus::Bitmap* image = ImageOf(self);
  if (!data || !image || !data->locked || data->image.get() != image) return kQnil;
  image->UnlockBits(&data->data);
  data->data = BitmapData{};
  data->locked = false;
  return kQnil;
}

// x and y from (x, y) or one [x, y]; false for any other form.
bool ReadPixelPlace(int argc, VALUE* argv, int placeArgs, int& x, int& y) {
  if (placeArgs == 1) {
    if (RubyType(argv[0]) != RT_ARRAY || ArrayLength(argv[0]) != 2) return false;
    x = RubyValueToInt(Rb().rb_ary_entry(argv[0], 0));
    y = RubyValueToInt(Rb().rb_ary_entry(argv[0], 1));
    return true;
  }
  if (argc < 2) return false;
  x = RubyValueToInt(argv[0]);
  y = RubyValueToInt(argv[1]);
  return true;
}

bool Inside(const Gdiplus::Bitmap* image, int x, int y) {
  return x >= 0 && y >= 0 && (UINT)x < image->GetWidth() && (UINT)y < image->GetHeight();
}

VALUE BitmapGetPixel(int argc, VALUE* argv, VALUE self) {
  int x = 0, y = 0;
  if ((argc != 1 && argc != 2) || !ReadPixelPlace(argc, argv, argc, x, y)) return kQnil;
  const Gdiplus::Bitmap* image = ImageOf(self);
  if (!image) return kQnil;
  ARGB c = kOpaqueBlack;
  if (!Inside(image, x, y) || image->GetPixel(x, y, &c) != Ok) c = kOpaqueBlack;
  VALUE channels[4] = {Int(c >> 24 & 0xFF), Int(c >> 16 & 0xFF), Int(c >> 8 & 0xFF), Int(c & 0xFF)};
  return Call(ClassHandle(RUBY_CLASS_COLOR), "new", 4, channels);
}

VALUE BitmapSetPixel(int argc, VALUE* argv, VALUE self) {
  int x = 0, y = 0;
  if ((argc != 2 && argc != 3) || !ReadPixelPlace(argc, argv, argc - 1, x, y)) return kQnil;
  const DWORD colour = RubyValueToColor(argv[argc - 1]);
  Gdiplus::Bitmap* image = ImageOf(self);
  if (image && Inside(image, x, y)) image->SetPixel(x, y, colour);
  return kQnil;
}

std::vector<BYTE> EncodePng(const Gdiplus::Bitmap* image) {
  std::vector<BYTE> bytes;
  GUID encoder{};
  if (!image || GetEncoderClsid("image/png", &encoder) < 0 || image->Save(bytes, &encoder) != Ok) bytes.clear();
  return bytes;
}

// The engine's pool when the running component has an engine and references are
// allowed; null otherwise.
CBitmapPool* ReferencePool() {
  CInst* current = CRubyThread::Instance().GetCurrent();
  if (!current || !current->GetEngine() || !AreBitmapPoolReferencesAllowed()) return nullptr;
  return &CRubyThread::Instance().GetBitmapPool();
}

// "00" and the pool position, padded with a blank to an odd length; else the PNG
// bytes in lower-case hexadecimal (an even length).
VALUE BitmapDump(VALUE self, VALUE) {
  const Gdiplus::Bitmap* image = ImageOf(self);
  if (!image) return StringToRubyValue(CString());
  if (CBitmapPool* pool = ReferencePool()) {
    const int index = pool->FindIndex(image);
    if (index >= 0) {
      CString digits = FormatString("%d", index);
      if (digits.GetLength() % 2 == 0) digits += " ";
      return StringToRubyValue("00" + digits);
    }
  }
  static const char kHex[] = "0123456789abcdef";
  const std::vector<BYTE> png = EncodePng(image);
  std::string text(png.size() * 2, '0');
  for (size_t i = 0; i < png.size(); ++i) {
    text[2 * i] = kHex[png[i] >> 4];
    text[2 * i + 1] = kHex[png[i] & 0x0F];
  }
  return NewRubyString(text.data(), text.size());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pool reference is "00", decimal digits and at most one blank; anything else of
// odd length is no reference. -1 for such a text or a position beyond int.
long PoolPosition(const std::string& text) {
  size_t end = text.size();
  if (end > 0 && text[end - 1] == ' ') --end;
  if (end < 3 || text[0] != '0' || text[1] != '0') return -1;
  long position = 0;
  for (size_t i = 2; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    position = position * 10 + (text[i] - '0');
    if (position > INT_MAX) return -1;
  }
  return position;
}

VALUE BitmapLoad(VALUE klass, VALUE value) {
  if (RubyType(value) != RT_STRING) return kQnil;
  const std::string text = RubyStringBytes(value);
  if (text.empty()) return kQnil;
  if (text.size() % 2 == 1) {
    const long position = PoolPosition(text);
    const Gdiplus::Bitmap* pooled = position >= 0 ? CRubyThread::Instance().GetBitmapPool().GetBitmapAt((int)position)
                                                  : nullptr;
    if (!pooled) return kQnil;
    Gdiplus::Bitmap* copy = pooled->Clone();
    if (!copy) return kQnil;
    return WrapBitmap(klass, copy);
  }
  std::vector<BYTE> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return kQnil;
    bytes[i] = (BYTE)(high << 4 | low);
  }
  // A picture the decoder refuses (or one beyond its size limits) loads as nil.
  auto decoded = std::make_unique<Gdiplus::Bitmap>(bytes.data(), bytes.size());
  if (!decoded->Native()) return kQnil;
  return WrapBitmap(klass, decoded.release());
}

// ---- BitmapData ----

size_t LockedBytes(const CRubyBitmapData* data) {
  if (!data || !data->locked || !data->data.Scan0 || data->data.Stride <= 0) return 0;
  return (size_t)data->data.Stride * data->data.Height;
}

VALUE DataWidth(VALUE self) {
  const CRubyBitmapData* data = DataOf(self);
  return Int(data ? (long)data->data.Width : 0);
}

VALUE DataHeight(VALUE self) {
  const CRubyBitmapData* data = DataOf(self);
  return Int(data ? (long)data->data.Height : 0);
}

VALUE DataBpp(VALUE self) {
  const CRubyBitmapData* data = DataOf(self);
  if (!data || data->data.Width == 0) return Int(0);
  return Int((long)data->data.Stride / (long)data->data.Width);
}

// The full address: a 64-bit process's pointers do not fit 32 bits.
VALUE DataPixels(VALUE self) {
  const CRubyBitmapData* data = DataOf(self);
  return Int(data ? (long)reinterpret_cast<intptr_t>(data->data.Scan0) : 0);
}

VALUE DataToArray(VALUE self) {
  const CRubyBitmapData* data = DataOf(self);
  VALUE array = Rb().rb_ary_new();
  // Making an Integer never runs script code, but the size is read each time all the
  // same: nothing is read once the lock is gone.
  for (size_t i = 0; i < LockedBytes(data); ++i)
    Rb().rb_ary_push(array, FixnumFrom(static_cast<const BYTE*>(data->data.Scan0)[i]));
  return array;
}

VALUE DataFromArray(VALUE self, VALUE array) {
  if (RubyType(array) != RT_ARRAY) return kQnil;
  CRubyBitmapData* data = DataOf(self);
  const long length = ArrayLength(array);
  for (long i = 0; i < length; ++i) {
    if ((size_t)i >= LockedBytes(data)) break;
    // An element's conversion may run script code that unlocks: the bound is read
    // again before the byte is written.
    const int32_t value = RubyValueToInt(Rb().rb_ary_entry(array, i));
    if ((size_t)i >= LockedBytes(data)) break;
    static_cast<BYTE*>(data->data.Scan0)[i] = (BYTE)(value & 0xFF);
  }
  return kQnil;
}

// ---- script values of bitmap pins ----

VALUE BitmapForScript(const CScriptValue& value) {
  const auto* entry = static_cast<const CPoolBitmap*>(value.Pointer());
  const Gdiplus::Bitmap* source = entry ? (entry->GetStored() ? entry->GetStored() : entry->GetDrawing()) : nullptr;
  if (!source) return kQnil;
  return WrapBitmap(ClassHandle(RUBY_CLASS_BITMAP), source->Clone());
}

std::shared_ptr<const void> BitmapFromScript(VALUE value) {
  std::shared_ptr<Gdiplus::Bitmap> image = BitmapImageOf(value);
  Gdiplus::Bitmap* copy = image ? image->Clone() : nullptr;
  if (!copy) return nullptr;
  return std::make_shared<CPoolBitmap>(copy);
}

}  // namespace

std::shared_ptr<Gdiplus::Bitmap> BitmapImageOf(VALUE value) {
  const VALUE klass = ClassHandle(RUBY_CLASS_BITMAP);
  if (!klass || RubyType(value) != RT_DATA || Rb().rb_obj_class(value) != klass) return nullptr;
  const CRubyBitmap* record = Record<CRubyBitmap>(value);
  return record ? record->image : nullptr;
}

void RegisterBitmaps() {
  g_bitmapDataClass = DefineClass("BitmapData");
  Method(g_bitmapDataClass, "width", &DataWidth, 0);
  Method(g_bitmapDataClass, "height", &DataHeight, 0);
  Method(g_bitmapDataClass, "bpp", &DataBpp, 0);
  Method(g_bitmapDataClass, "pixels", &DataPixels, 0);
  Method(g_bitmapDataClass, "toArray", &DataToArray, 0);
  Method(g_bitmapDataClass, "fromArray", &DataFromArray, 1);

  VALUE bitmap = DefineClass("Bitmap", RUBY_CLASS_BITMAP);
  ClassMethod(bitmap, "new", &BitmapNew, -1);
  Method(bitmap, "dup", &BitmapDup, 0);
  Method(bitmap, "save", &BitmapSave, -1);
  Method(bitmap, "width", &BitmapWidth, -1);
  Method(bitmap, "height", &BitmapHeight, -1);
  Method(bitmap, "size", &BitmapSize, -1);
  Method(bitmap, "widthPixels", &BitmapWidthPixels, 0);
  Method(bitmap, "heightPixels", &BitmapHeightPixels, 0);
  Method(bitmap, "sizePixels", &BitmapSizePixels, 0);
  Method(bitmap, "view", &BitmapView, 0);
  Method(bitmap, "lock", &BitmapLock, 0);
  Method(bitmap, "unlock", &BitmapUnlock, 1);
  Method(bitmap, "getPixel", &BitmapGetPixel, -1);
  Method(bitmap, "setPixel", &BitmapSetPixel, -1);
  Method(bitmap, "_dump", &BitmapDump, 1);
  ClassMethod(bitmap, "_load", &BitmapLoad, 1);

  SetScriptObjectWrapper(CT_BITMAP, &BitmapForScript);
  SetScriptObjectReader(CT_BITMAP, &BitmapFromScript);
}

}  // namespace graphics
}  // namespace qm::ruby
