/*
 * Gives module and host values two things: an address to hand out as an untyped pointer, and a
 * form in the archive that can be read back. Saving and loading come in pairs, and a loader must
 * read the same fields in the same order as its saver writes them. Counts and sizes read from an
 * archive are checked before storage is made for them. Values that contain pointers are stored by
 * content, and their pointers are rebuilt by Bind after loading. The last two functions copy
 * pixels between GDI+ bitmaps and the module's bitmap record.
 */
#include "components/devices/sdk/SdkVariants.h"

#include <cstring>
#include <stdexcept>

#include "drawing/PictureRecords.h"
#include "platform/detail/image_limits.h"

namespace {

// A count read from a record, refused before anything is allocated for it when it
// is negative or needs more bytes than the archive still holds.
int ReadCount(CArchive& ar, size_t bytesEach) {
  const int count = ReadInt32(ar);
  CheckStoredCount(ar, count, bytesEach);
  return count;
}

// Writes the object's memory as it lies, so T must be trivially copyable and hold no pointers, and
// its layout is the archive format: a QmSdkPoint takes 8 bytes, a QmSdkArea 16. Reordering or
// widening a field breaks stored data.
template <class T>
void SaveRaw(CArchive& ar, const T& v) {
  ar.Write(&v, sizeof v);
}
template <class T>
void LoadRaw(CArchive& ar, T& v) {
  ar.ReadExact(&v, sizeof v);
}

// A 32-bit count, then the elements as raw memory: three floats take 4 + 12 = 16 bytes. An empty
// vector is the count 0 alone.
template <class T>
void SavePlainVector(CArchive& ar, const std::vector<T>& v) {
  WriteInt32(ar, (int)v.size());
  if (!v.empty()) ar.Write(v.data(), (UINT)(v.size() * sizeof(T)));
}
template <class T>
void LoadPlainVector(CArchive& ar, std::vector<T>& v) {
  const int count = ReadCount(ar, sizeof(T));
  // Replaces whatever the vector held, so a stored count of 0 leaves it empty.
  v.assign((size_t)count, T{});
  if (count) ar.ReadExact(v.data(), (UINT)((size_t)count * sizeof(T)));
}

void SaveTexts(CArchive& ar, const std::vector<CString>& texts) {
  WriteInt32(ar, (int)texts.size());
  for (const CString& t : texts) ar << t;
}
void LoadTexts(CArchive& ar, std::vector<CString>& texts) {
  const int count = ReadCount(ar, 1);  // every archive string takes a byte at least
  texts.clear();
  texts.reserve((size_t)count);
  for (int i = 0; i < count; ++i) {
    CString t;
    ar >> t;
    texts.push_back(t);
  }
}

}  // namespace

// The pointers lead into the strings' own buffers, so Bind must run again after texts is changed
// or copied; the old pointers would otherwise refer to moved or freed characters. With no texts
// the record gets count 0 and a null array.
void CSdkStringArrayValue::Bind() {
  pointers.resize(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) pointers[i] = texts[i].data();
  value.count = (int32_t)texts.size();
  value.values = pointers.empty() ? nullptr : pointers.data();
}

// ---- the values' addresses and archive forms ----

const void* VariantAddress(const CNothing&) { return nullptr; }
// The address of the characters, not of the CString object.
const void* VariantAddress(const CString& v) { return v.GetString(); }
// Null when the value holds no bitmap.
const void* VariantAddress(const CBitmapValue& v) { return v.bitmap.get(); }
// The address of the C record inside the value, so it is good only while the value lives, and the
// pointers in the record only as Bind last set them.
const void* VariantAddress(const CSdkStringArrayValue& v) { return &v.value; }
const void* VariantAddress(const CSdkBitmapValue& v) { return &v.value; }

// The same layout as SavePlainVector, for callers that know their items only by address and size.
void SaveVariantItems(CArchive& ar, const void* items, size_t count, size_t itemSize) {
  WriteInt32(ar, (int)count);
  if (count) ar.Write(items, (UINT)(count * itemSize));
}

// First half of loading what SaveVariantItems wrote: the caller makes room for the returned count,
// then passes that count and the same item size to LoadVariantItems.
size_t LoadVariantCount(CArchive& ar, size_t itemSize) { return (size_t)ReadCount(ar, itemSize); }

void LoadVariantItems(CArchive& ar, void* items, size_t count, size_t itemSize) {
  if (count) ar.ReadExact(items, (UINT)(count * itemSize));
}

void SaveVariantValue(CArchive&, const CNothing&) {}
void LoadVariantValue(CArchive&, CNothing&) {}
void SaveVariantValue(CArchive& ar, const CString& v) { ar << v; }
void LoadVariantValue(CArchive& ar, CString& v) { ar >> v; }
void SaveVariantValue(CArchive& ar, const float& v) { SaveRaw(ar, v); }
void LoadVariantValue(CArchive& ar, float& v) { LoadRaw(ar, v); }
void SaveVariantValue(CArchive& ar, const int32_t& v) { SaveRaw(ar, v); }
void LoadVariantValue(CArchive& ar, int32_t& v) { LoadRaw(ar, v); }
void SaveVariantValue(CArchive& ar, const uint32_t& v) { SaveRaw(ar, v); }
void LoadVariantValue(CArchive& ar, uint32_t& v) { LoadRaw(ar, v); }
void SaveVariantValue(CArchive& ar, const bool& v) { ar << v; }
void LoadVariantValue(CArchive& ar, bool& v) { ar >> v; }
void SaveVariantValue(CArchive& ar, const QmSdkPoint& v) { SaveRaw(ar, v); }
void LoadVariantValue(CArchive& ar, QmSdkPoint& v) { LoadRaw(ar, v); }
void SaveVariantValue(CArchive& ar, const QmSdkArea& v) { SaveRaw(ar, v); }
void LoadVariantValue(CArchive& ar, QmSdkArea& v) { LoadRaw(ar, v); }

void SaveVariantValue(CArchive& ar, const CPointF& v) { WritePointF(ar, Gdiplus::PointF{v.x, v.y}); }
void LoadVariantValue(CArchive& ar, CPointF& v) {
  const Gdiplus::PointF p = ReadPointF(ar);
  v = CPointF{p.X, p.Y};
}

void SaveVariantValue(CArchive& ar, const CRectF& v) { WriteRectF(ar, Gdiplus::RectF{v.x, v.y, v.w, v.h}); }
void LoadVariantValue(CArchive& ar, CRectF& v) {
  const Gdiplus::RectF r = ReadRectF(ar);
  v = CRectF{r.X, r.Y, r.Width, r.Height};
}

void SaveVariantValue(CArchive& ar, const std::vector<CString>& v) { SaveTexts(ar, v); }
void LoadVariantValue(CArchive& ar, std::vector<CString>& v) { LoadTexts(ar, v); }
void SaveVariantValue(CArchive& ar, const std::vector<float>& v) { SavePlainVector(ar, v); }
void LoadVariantValue(CArchive& ar, std::vector<float>& v) { LoadPlainVector(ar, v); }
void SaveVariantValue(CArchive& ar, const std::vector<int>& v) { SavePlainVector(ar, v); }
void LoadVariantValue(CArchive& ar, std::vector<int>& v) { LoadPlainVector(ar, v); }
// The points go out as raw memory here, unlike the single CPointF above, which passes through
// WritePointF; the layout of CPointF is therefore part of this format.
void SaveVariantValue(CArchive& ar, const std::vector<CPointF>& v) { SavePlainVector(ar, v); }
void LoadVariantValue(CArchive& ar, std::vector<CPointF>& v) { LoadPlainVector(ar, v); }

// A presence byte comes first, 0 when there is no bitmap or it has no drawing; only after a 1 does
// the PNG image follow.
void SaveVariantValue(CArchive& ar, const CBitmapValue& v) {
  Gdiplus::Bitmap* bitmap = v.bitmap ? v.bitmap->GetDrawing() : nullptr;
  WriteByte(ar, bitmap ? 1 : 0);
  if (bitmap) WriteImage(ar, bitmap, "image/png");
}
void LoadVariantValue(CArchive& ar, CBitmapValue& v) {
  BYTE present = 0;
  ar >> present;
  // Dropped before the presence test, so that a stored 0 also clears a bitmap held from before.
  v.bitmap.reset();
  if (!present) return;
  std::unique_ptr<Gdiplus::Bitmap> bitmap(ReadBitmap(ar));
  // A picture the decoder refused leaves the output without a bitmap.
  if (bitmap && bitmap->Native()) v.bitmap = std::make_unique<CPoolBitmap>(bitmap.release());
}

// Stored in the same form as a vector of CString, which is why the loader can go through
// LoadTexts.
void SaveVariantValue(CArchive& ar, const CSdkStringArrayValue& v) {
  WriteInt32(ar, (int)v.texts.size());
  for (const std::string& t : v.texts) ar << CString(t);
}
void LoadVariantValue(CArchive& ar, CSdkStringArrayValue& v) {
  std::vector<CString> texts;
  LoadTexts(ar, texts);
  v.texts.clear();
  for (const CString& t : texts) v.texts.push_back(t.str());
  // Only once all texts are in place, since growing the vector may move the strings.
  v.Bind();
}

// The pixel bytes have no count of their own: the loader works it out as height x stride, so the
// pixels must hold exactly that many.
void SaveVariantValue(CArchive& ar, const CSdkBitmapValue& v) {
  const QmSdkBitmap& b = v.value;
  WriteInt32(ar, b.width);
  WriteInt32(ar, b.height);
  WriteInt32(ar, b.stride);
  if (b.width && b.height && !v.pixels.empty()) ar.Write(v.pixels.data(), (UINT)v.pixels.size());
}
void LoadVariantValue(CArchive& ar, CSdkBitmapValue& v) {
  QmSdkBitmap& b = v.value;
  b.width = ReadInt32(ar);
  b.height = ReadInt32(ar);
  b.stride = ReadInt32(ar);
  v.pixels.clear();
  if (b.width && b.height) {
    // Tested before the casts below, which would turn a negative number into a huge unsigned one.
    if (b.width < 0 || b.height < 0 || b.stride < 0) ar.ThrowException(CArchiveException::badSchema);
    // Multiplied in 64 bits: 65536 rows of 65536 bytes give 4294967296, which 32 bits would wrap
    // to 0 and so pass the next test.
    const unsigned long long bytes = (unsigned long long)b.height * (unsigned long long)b.stride;
    if (bytes > ar.Remaining() || bytes > 0x7FFFFFFFull) ar.ThrowException(CArchiveException::endOfFile);
    v.pixels.resize((size_t)bytes);
    if (bytes) ar.ReadExact(v.pixels.data(), (UINT)bytes);
  }
  // After the resize, which may move the pixel buffer.
  v.Bind();
}

// Never answers null: an unknown code throws. A new variant class needs its case here before it
// can be created by code.
std::unique_ptr<CVariant> CVariant::NewInstance(int code) {
  switch (code) {
    case VARIANT_NOTHING: return std::make_unique<CVariantNothing>();
    case VARIANT_STRING: return std::make_unique<CVariantString>();
    case VARIANT_FLOAT: return std::make_unique<CVariantFloat>();
    case VARIANT_INT: return std::make_unique<CVariantInt>();
    case VARIANT_BOOL: return std::make_unique<CVariantBool>();
    case VARIANT_POINT: return std::make_unique<CVariantPoint>();
    case VARIANT_AREA: return std::make_unique<CVariantArea>();
    case VARIANT_COLOR: return std::make_unique<CVariantColor>();
    case VARIANT_STRING_VECTOR: return std::make_unique<CVariantStringVector>();
    case VARIANT_FLOAT_VECTOR: return std::make_unique<CVariantFloatVector>();
    case VARIANT_INT_VECTOR: return std::make_unique<CVariantIntVector>();
    case VARIANT_POINT_VECTOR: return std::make_unique<CVariantPointVector>();
    case VARIANT_BITMAP: return std::make_unique<CVariantBitmap>();
    case VARIANT_SDK_POINT: return std::make_unique<CVariantSdkPoint>();
    case VARIANT_SDK_AREA: return std::make_unique<CVariantSdkArea>();
    case VARIANT_SDK_COLOR: return std::make_unique<CVariantSdkColor>();
    case VARIANT_SDK_STRING_ARRAY: return std::make_unique<CVariantSdkStringArray>();
    case VARIANT_SDK_FLOAT_ARRAY: return std::make_unique<CVariantSdkFloatArray>();
    case VARIANT_SDK_INT_ARRAY: return std::make_unique<CVariantSdkIntArray>();
    case VARIANT_SDK_POINT_ARRAY: return std::make_unique<CVariantSdkPointArray>();
    case VARIANT_SDK_BITMAP: return std::make_unique<CVariantSdkBitmap>();
    default: throw std::runtime_error("NewInstance: Not implemented");
  }
}

// ---- bitmaps ----

void CopyBitmapPixels(Gdiplus::Bitmap* bitmap, CSdkBitmapValue& out) {
  // Emptied first, so that each early return below leaves a zeroed record without pixels.
  out.pixels.clear();
  out.value = QmSdkBitmap{};
  if (!bitmap || !bitmap->Native()) return;
  const int w = (int)bitmap->GetWidth(), h = (int)bitmap->GetHeight();
  if (w <= 0 || h <= 0) return;
  Gdiplus::Rect all{0, 0, w, h};
  Gdiplus::BitmapData data;
  // The whole bitmap, converted to 32-bit ARGB whatever its own format.
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) return;
  // Rows are packed without padding: a width of 3 gives 12 bytes. The locked bitmap's own stride
  // may be wider, or negative for rows stored bottom up, hence the signed step for each source
  // row.
  const size_t row = (size_t)w * 4;
  out.pixels.resize(row * (size_t)h);
  for (int y = 0; y < h; ++y)
    std::memcpy(out.pixels.data() + row * (size_t)y, static_cast<const BYTE*>(data.Scan0) + (ptrdiff_t)y * data.Stride,
                row);
  bitmap->UnlockBits(&data);
  out.value.width = w;
  out.value.height = h;
  out.value.stride = (int32_t)row;
  out.Bind();
}

// Null when the record is unusable or GDI+ fails; otherwise the caller owns the bitmap.
Gdiplus::Bitmap* BitmapFromModulePixels(const QmSdkBitmap& value) {
  if (value.width <= 0 || value.height <= 0 || !value.pixels) return nullptr;
  // A row must hold its pixels, 400 bytes for a width of 100, or the copy would read past the last
  // row. This also refuses negative strides, and the 64-bit product cannot overflow.
  if ((long long)value.stride < (long long)value.width * 4) return nullptr;
  if (!qm::detail::ImageSizeWithinLimits(value.width, value.height)) return nullptr;
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(value.width, value.height, Gdiplus::PixelFormat32bppARGB);
  if (!bitmap->Native()) return nullptr;
  Gdiplus::Rect all{0, 0, value.width, value.height};
  Gdiplus::BitmapData data;
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) return nullptr;
  // Copied: the module may change or free its buffer as soon as the call returns.
  const size_t row = (size_t)value.width * 4;
  // Each side steps by its own stride and only the pixels are copied: with width 3 and stride 16,
  // 12 bytes are taken and 4 skipped.
  for (int y = 0; y < value.height; ++y)
    std::memcpy(static_cast<BYTE*>(data.Scan0) + (ptrdiff_t)y * data.Stride, value.pixels + (size_t)y * (size_t)value.stride,
                row);
  bitmap->UnlockBits(&data);
  return bitmap.release();
}
