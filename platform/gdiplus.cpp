/*
 * Implements image, brush, pen, path, font and drawing classes over a flat C interface reached
 * through FlatCall. The wrappers hold a native handle, record the status of their calls and wrap
 * cloned handles in new objects. Pictures are loaded and saved through callbacks that work on a
 * thread-local memory stream. Lines and paths whose pen has anchors or custom caps are drawn with
 * flat ends first, and the end shapes are then built as paths and painted on top. Sequences that
 * must not be mixed with other calls hold FlatLock, which is recursive, so they may call one
 * another.
 */
#include "platform/gdiplus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/detail/image_limits.h"

namespace Gdiplus {
namespace {

// The library's stream callbacks carry no context: the stream of the call in
// progress lives here, one per thread (the flat lock keeps a thread's calls apart).
struct MemStream {
  // Borrowed from the caller of the load; valid for that one call.
  const BYTE* in = nullptr;
  // When set, the vector is the whole stream: its own size and data are used, and in and size are
  // not looked at.
  std::vector<BYTE>* out = nullptr;
  size_t size = 0;
  // May lie past the end after a seek. A read there gives 0 bytes, and a write fills the gap with
  // zeros.
  size_t pos = 0;
};
thread_local MemStream t_stream;

size_t StreamSize() { return t_stream.out ? t_stream.out->size() : t_stream.size; }
const BYTE* StreamData() { return t_stream.out ? t_stream.out->data() : t_stream.in; }

// Copies from the start of the stream whatever pos is, and leaves pos alone, so looking at the
// header does not disturb the reads that follow. Asked for 32 bytes of a 10-byte picture, it
// answers 10.
int StreamHeader(BYTE* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t n = std::min<size_t>((size_t)size, StreamSize());
  if (n) std::memcpy(buffer, StreamData(), n);
  return (int)n;
}
int StreamGet(BYTE* buffer, int size, BOOL peek) {
  // A request that cannot be met answers -1 for a peek but 0 for a plain read.
  if (!buffer || size <= 0) return peek ? -1 : 0;
  size_t total = StreamSize();
  // The test against total comes first because the subtraction is unsigned. With 100 bytes and pos
  // at 90, a request for 32 gives 10.
  size_t n = t_stream.pos >= total ? 0 : std::min<size_t>((size_t)size, total - t_stream.pos);
  if (n) std::memcpy(buffer, StreamData() + t_stream.pos, n);
  if (!peek) t_stream.pos += n;
  return (int)n;
}
int StreamPut(BYTE* buffer, int size) {
  if (!t_stream.out || !buffer || size <= 0) return 0;
  std::vector<BYTE>& out = *t_stream.out;
  // Grows the vector but never shrinks it, so a write after a seek back overwrites in place. With
  // 10 bytes and pos at 4, writing 8 makes the size 12.
  if (out.size() < t_stream.pos + (size_t)size) out.resize(t_stream.pos + (size_t)size);
  std::memcpy(out.data() + t_stream.pos, buffer, (size_t)size);
  t_stream.pos += (size_t)size;
  return size;
}
long StreamSeek(int offset, int whence) {
  // 1 counts from the current position, 2 from the end, and any other value from the start.
  long base = whence == 1 ? (long)t_stream.pos : whence == 2 ? (long)StreamSize() : 0;
  long pos = base + offset;
  // A target before the start is refused with the position unchanged; one past the end is allowed.
  if (pos < 0) return -1;
  t_stream.pos = (size_t)pos;
  return pos;
}
// Nothing to release: the bytes belong to the load's or save's caller, who puts t_stream back
// itself.
void StreamClose() {}
long StreamLength() { return (long)StreamSize(); }

// Wraps an image in the class of its kind.
bool IsBitmapFormat(GpImage* native) {
  PixelFormat f = 0;
  // A failed query counts as no bitmap, so the picture is then wrapped as a plain Image.
  return FlatCall(&FlatApi::GdipGetImagePixelFormat, native, &f) == Ok && f != 0;
}

// A decoded picture answers for itself before anything reads it: the decoder can hand
// back a bitmap without a single frame (a damaged TIFF), whose first use reads through
// a null pointer inside the library. The image's type, its frame dimensions and their
// frame counts are asked first, which the library answers from the image's own record
// without touching a frame; only then the active frame's size and pixel format, since a
// damaged icon comes back 0 pixels high or wide and a TIFF without its samples per pixel
// in no pixel format, and neither can be copied or drawn.
bool ProvesItself(GpImage* native) {
  constexpr int kImageTypeBitmap = 1;
  int type = 0;
  if (FlatCall(&FlatApi::GdipGetImageType, native, &type) != Ok) return false;
  if (type != kImageTypeBitmap) return true;  // metafiles keep no frames
  UINT dimensions = 0;
  if (FlatCall(&FlatApi::GdipImageGetFrameDimensionsCount, native, &dimensions) != Ok || dimensions == 0 ||
      dimensions > 16)
    return false;
  // Holds as many entries as the limit tested above lets through, so the library cannot write past
  // it.
  GUID list[16];
  if (FlatCall(&FlatApi::GdipImageGetFrameDimensionsList, native, list, dimensions) != Ok) return false;
  for (UINT i = 0; i < dimensions; ++i) {
    UINT frames = 0;
    // One dimension without frames is enough to refuse the picture.
    if (FlatCall(&FlatApi::GdipImageGetFrameCount, native, (const GUID*)&list[i], &frames) != Ok || frames == 0)
      return false;
  }
  UINT width = 0, height = 0;
  PixelFormat format = 0;
  // The limits are applied again to the size the decoder arrived at; the constructor's earlier
  // check saw only the encoded bytes.
  if (FlatCall(&FlatApi::GdipGetImageWidth, native, &width) != Ok ||
      FlatCall(&FlatApi::GdipGetImageHeight, native, &height) != Ok || width == 0 || height == 0 ||
      !qm::detail::ImageSizeWithinLimits((long long)width, (long long)height))
    return false;
  return FlatCall(&FlatApi::GdipGetImagePixelFormat, native, &format) == Ok && format != 0;
}

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output) {
  return FlatCall(&FlatApi::GdiplusStartup, token, input, output);
}

void GdiplusShutdown(ULONG_PTR token) {
  // Shutdown gives back no status, so the function is called straight from the table, under the
  // lock. Without a loaded library there is nothing to shut down.
  const FlatApi* api = GetFlatApi();
  if (!api) return;
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  api->GdiplusShutdown(token);
}

// The entries copied to out hold pointers to texts inside storage, so storage must stay alive and
// unchanged for as long as out is used.
Status GetImageEncoders(std::vector<ImageCodecInfo>& out, std::vector<BYTE>& storage) {
  out.clear();
  UINT count = 0, size = 0;
  Status s = FlatCall(&FlatApi::GdipGetImageEncodersSize, &count, &size);
  if (s != Ok) return s;
  // The block must be large enough for count entries before it is read as an array of them.
  // Otherwise out stays empty although the status is Ok.
  if (count == 0 || size < count * sizeof(ImageCodecInfo)) return s;
  storage.assign(size, 0);
  s = FlatCall(&FlatApi::GdipGetImageEncoders, count, size, reinterpret_cast<ImageCodecInfo*>(storage.data()));
  if (s != Ok) return s;
  const ImageCodecInfo* list = reinterpret_cast<const ImageCodecInfo*>(storage.data());
  out.assign(list, list + count);
  return Ok;
}

// --- images ---

Image::Image(const BYTE* bytes, size_t size) {
  if (!bytes || size == 0) { SetStatus(InvalidParameter); return; }
  std::vector<BYTE> fitted;
  if (size >= 6 && std::memcmp(bytes, "GIF", 3) == 0) {
    // Works on a copy because the caller's bytes are const. The copy lives to the end of the
    // constructor, as the decoder may read from it below.
    fitted.assign(bytes, bytes + size);
    if (qm::detail::FitGifScreenToFirstFrame(fitted.data(), fitted.size())) bytes = fitted.data();
  }
  // Checked on what the decoder receives: fitting a GIF gives its screen the first
  // frame's size.
  if (!qm::detail::ImageHeaderWithinLimits(bytes, size)) { SetStatus(OutOfMemory); return; }
  // A structure the decoder would accept and then fail on is refused as the decoder
  // refuses what it cannot read.
  if (!qm::detail::ImageStructureSound(bytes, size)) { SetStatus(OutOfMemory); return; }
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  // Put back afterwards, not just cleared, so that a stream call already in progress on this
  // thread finds its own stream again and no pointer to these bytes remains.
  MemStream saved = t_stream;
  t_stream = MemStream{bytes, nullptr, size, 0};
  const Status loaded = FlatCall(&FlatApi::GdipLoadImageFromDelegate_linux, &StreamHeader, &StreamGet, &StreamPut,
                                 &StreamSeek, &StreamClose, &StreamLength, &m_native);
  t_stream = saved;
  SetStatus(loaded);
  if (loaded == Ok && m_native && !ProvesItself(m_native)) {
    FlatCall(&FlatApi::GdipDisposeImage, m_native);
    // Cleared so that the destructor does not dispose of the same image a second time.
    m_native = nullptr;
    SetStatus(OutOfMemory);
  }
}

Image::~Image() {
  if (m_native) FlatCall(&FlatApi::GdipDisposeImage, m_native);
}

// The size and format getters answer 0 on failure; the recorded status tells whether the call went
// through.
UINT Image::GetWidth() const { UINT w = 0; SetStatus(FlatCall(&FlatApi::GdipGetImageWidth, m_native, &w)); return w; }
UINT Image::GetHeight() const { UINT h = 0; SetStatus(FlatCall(&FlatApi::GdipGetImageHeight, m_native, &h)); return h; }
REAL Image::GetHorizontalResolution() const {
  REAL d = 0; SetStatus(FlatCall(&FlatApi::GdipGetImageHorizontalResolution, m_native, &d)); return d;
}
REAL Image::GetVerticalResolution() const {
  REAL d = 0; SetStatus(FlatCall(&FlatApi::GdipGetImageVerticalResolution, m_native, &d)); return d;
}
PixelFormat Image::GetPixelFormat() const {
  PixelFormat f = 0; SetStatus(FlatCall(&FlatApi::GdipGetImagePixelFormat, m_native, &f)); return f;
}

Image* Image::Clone() const {
  if (!m_native) return nullptr;
  GpImage* copy = nullptr;
  Status s = FlatCall(&FlatApi::GdipCloneImage, m_native, &copy);
  // Success without a handle is turned into GenericError, so that a null result never goes with an
  // Ok status.
  if (s != Ok || !copy) { SetStatus(s != Ok ? s : GenericError); return nullptr; }
  // The copy's own pixel format picks the class, so cloning through an Image pointer still gives a
  // Bitmap for a bitmap. The new object owns the handle.
  return IsBitmapFormat(copy) ? new Bitmap(copy) : new Image(copy);
}

Status Image::Save(std::vector<BYTE>& out, const GUID* encoder) const {
  out.clear();
  if (!m_native || !encoder) return SetStatus(InvalidParameter);
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  MemStream saved = t_stream;
  // Output starts empty at position 0. The encoder also gets the read and seek callbacks, which
  // then work on what it has written so far.
  t_stream = MemStream{nullptr, &out, 0, 0};
  Status s = FlatCall(&FlatApi::GdipSaveImageToDelegate_linux, m_native, &StreamGet, &StreamPut, &StreamSeek,
                      &StreamClose, &StreamLength, encoder, (const void*)nullptr);
  t_stream = saved;
  // A failed save may have written part of a file; the caller gets an empty buffer instead.
  if (s != Ok) out.clear();
  return SetStatus(s);
}

bool Image::GetPropertyShort(PROPID id, WORD* value) const {
  if (!m_native || !value) return false;
  // Held over both calls so that the size asked for first still fits the item read second.
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  UINT size = 0;
  // At least the two bytes copied at the end must be there, and the upper limit bounds the
  // allocation.
  if (FlatCall(&FlatApi::GdipGetPropertyItemSize, m_native, id, &size) != Ok || size < 2 || size > 4096) return false;
  std::vector<BYTE> item(size);
  if (FlatCall(&FlatApi::GdipGetPropertyItem, m_native, id, size, (void*)item.data()) != Ok) return false;
  // The item is a header followed by its value; the header's layout differs between
  // builds of the library, but the value always ends the block, so a one-number
  // value is read from its last two bytes.
  std::memcpy(value, item.data() + size - 2, 2);
  return true;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) {
  if (!qm::detail::ImageSizeWithinLimits((long long)width, (long long)height)) { SetStatus(OutOfMemory); return; }
  // With a null pixel pointer and a stride of 0 the library allocates the pixels itself.
  SetStatus(FlatCall(&FlatApi::GdipCreateBitmapFromScan0, width, height, 0, format, (BYTE*)nullptr, &m_native));
}

// Frees a partial lock still held in m_partial; the native bitmap is disposed of afterwards by
// Image's destructor.
Bitmap::~Bitmap() = default;

Bitmap* Bitmap::Clone() const {
  if (!m_native) return nullptr;
  GpImage* copy = nullptr;
  Status s = FlatCall(&FlatApi::GdipCloneImage, m_native, &copy);
  if (s != Ok || !copy) { SetStatus(s != Ok ? s : GenericError); return nullptr; }
  return new Bitmap(copy);
}

// Converts by drawing this picture into a new bitmap of the wanted format. The Graphics is
// declared after the copy and so goes first, before the bitmap it draws on can be deleted.
Bitmap* Bitmap::Clone(PixelFormat format) const {
  if (!m_native) return nullptr;
  auto copy = std::make_unique<Bitmap>((int)GetWidth(), (int)GetHeight(), format);
  if (copy->GetLastStatus() != Ok) return nullptr;
  copy->SetResolution(GetHorizontalResolution(), GetVerticalResolution());
  Graphics g(copy.get());
  // Source pixels replace the blank ones, alpha included, instead of being blended with them.
  g.SetCompositingMode(CompositingModeSourceCopy);
  g.DrawImage(this, RectF{0, 0, (REAL)GetWidth(), (REAL)GetHeight()}, 0, 0, (REAL)GetWidth(), (REAL)GetHeight(),
              UnitPixel);
  if (g.GetLastStatus() != Ok) return nullptr;
  return copy.release();
}

Status Bitmap::GetPixel(int x, int y, ARGB* c) const { return SetStatus(FlatCall(&FlatApi::GdipBitmapGetPixel, m_native, x, y, c)); }
Status Bitmap::SetPixel(int x, int y, ARGB c) { return SetStatus(FlatCall(&FlatApi::GdipBitmapSetPixel, m_native, x, y, c)); }
Status Bitmap::SetResolution(REAL dx, REAL dy) { return SetStatus(FlatCall(&FlatApi::GdipBitmapSetResolution, m_native, dx, dy)); }

// A section of a 32-bit picture is served from a private copy: the whole picture is locked, the
// section's rows are packed into a buffer, and the caller gets that buffer. UnlockBits copies it
// back. Other requests go straight to the library.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
  // One partial lock at a time: m_partial can remember a single section, and a second one would
  // lose the first.
  if (!data || m_partial) return SetStatus(InvalidParameter);
  const int w = (int)GetWidth(), h = (int)GetHeight();
  const bool partial = rect && (rect->X != 0 || rect->Y != 0 || rect->Width != w || rect->Height != h);
  const bool fourBytes = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppRGB;
  if (!partial || !fourBytes)
    return SetStatus(FlatCall(&FlatApi::GdipBitmapLockBits, m_native, rect, flags, format, data));
  if (rect->X < 0 || rect->Y < 0 || rect->Width <= 0 || rect->Height <= 0 || rect->X + rect->Width > w ||
      rect->Y + rect->Height > h)
    return SetStatus(InvalidParameter);
  auto lock = std::make_unique<PartialLock>();
  Rect all{0, 0, w, h};
  // Read is always asked for so that the copy starts with the picture.
  Status s = FlatCall(&FlatApi::GdipBitmapLockBits, m_native, &all, flags | ImageLockModeRead, format, &lock->whole);
  if (s != Ok) return SetStatus(s);
  lock->rect = *rect;
  lock->flags = flags;
  const size_t rowBytes = (size_t)rect->Width * 4;
  lock->rows.resize(rowBytes * (size_t)rect->Height);
  const BYTE* src = static_cast<const BYTE*>(lock->whole.Scan0);
  // For a section at X 10, Y 5 and a stride of 400, row 2 starts at 7 * 400 + 10 * 4 = 2840. The
  // signed casts keep this right for a negative stride too.
  for (int y = 0; y < rect->Height; ++y)
    std::memcpy(lock->rows.data() + rowBytes * (size_t)y,
                src + (ptrdiff_t)(rect->Y + y) * lock->whole.Stride + (ptrdiff_t)rect->X * 4, rowBytes);
  *data = BitmapData{};
  data->Width = (UINT)rect->Width;
  data->Height = (UINT)rect->Height;
  // Rows are packed without padding, so the stride differs from the picture's: a section 3 pixels
  // wide has a stride of 12.
  data->Stride = (int)rowBytes;
  data->PixelFormat = format;
  // Points into the buffer owned by the lock. Moving the unique_ptr into m_partial leaves the
  // buffer where it is, and it stays valid until UnlockBits.
  data->Scan0 = lock->rows.data();
  m_partial = std::move(lock);
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
  // m_partial alone tells which way LockBits went; data is passed on only for a lock the library
  // made itself.
  if (!m_partial) return SetStatus(FlatCall(&FlatApi::GdipBitmapUnlockBits, m_native, data));
  PartialLock& lock = *m_partial;
  // A section locked just for reading is not copied back, so changes made to the buffer are
  // dropped.
  if (lock.flags & ImageLockModeWrite) {
    const size_t rowBytes = (size_t)lock.rect.Width * 4;
    BYTE* dst = static_cast<BYTE*>(lock.whole.Scan0);
    for (int y = 0; y < lock.rect.Height; ++y)
      std::memcpy(dst + (ptrdiff_t)(lock.rect.Y + y) * lock.whole.Stride + (ptrdiff_t)lock.rect.X * 4,
                  lock.rows.data() + rowBytes * (size_t)y, rowBytes);
  }
  // Unlocks with the record of the whole picture that the library filled in, not with the caller's
  // record of the section.
  Status s = FlatCall(&FlatApi::GdipBitmapUnlockBits, m_native, &lock.whole);
  // From here on the Scan0 handed to the caller is dangling.
  m_partial.reset();
  return SetStatus(s);
}

// --- brushes ---

Brush::~Brush() {
  if (m_native) FlatCall(&FlatApi::GdipDeleteBrush, m_native);
}

BrushType Brush::GetType() const {
  BrushType t = BrushTypeSolidColor;
  SetStatus(FlatCall(&FlatApi::GdipGetBrushType, m_native, &t));
  return t;
}

namespace {
GpBrush* CloneNative(const Brush& b, Status& s) {
  GpBrush* copy = nullptr;
  // The status goes out through s, so that callers can record why the result is null.
  s = b.Native() ? FlatCall(&FlatApi::GdipCloneBrush, b.Native(), &copy) : InvalidParameter;
  return s == Ok ? copy : nullptr;
}
}  // namespace

Brush* Brush::Clone() const {
  Status s = Ok;
  GpBrush* copy = CloneNative(*this, s);
  if (!copy) { SetStatus(s); return nullptr; }
  return FromNative(copy);
}

// Takes over the handle and wraps it in the class of its reported type. SolidBrush serves any type
// not listed, and also a failed query, since t starts as solid.
Brush* Brush::FromNative(GpBrush* native) {
  if (!native) return nullptr;
  BrushType t = BrushTypeSolidColor;
  FlatCall(&FlatApi::GdipGetBrushType, native, &t);
  switch (t) {
    case BrushTypeHatchFill: return new HatchBrush(native);
    case BrushTypeTextureFill: return new TextureBrush(native);
    case BrushTypePathGradient: return new PathGradientBrush(native);
    case BrushTypeLinearGradient: return new LinearGradientBrush(native);
    default: return new SolidBrush(native);
  }
}

// The class is known here, so the copied handle is wrapped directly, without the type query that
// FromNative needs.
#define QM_BRUSH_CLONE(Cls)                          \
  Cls* Cls::Clone() const {                          \
    Status s = Ok;                                   \
    GpBrush* copy = CloneNative(*this, s);           \
    if (!copy) { SetStatus(s); return nullptr; }     \
    return new Cls(copy);                            \
  }
QM_BRUSH_CLONE(SolidBrush)
QM_BRUSH_CLONE(LinearGradientBrush)
QM_BRUSH_CLONE(PathGradientBrush)
QM_BRUSH_CLONE(HatchBrush)
QM_BRUSH_CLONE(TextureBrush)
#undef QM_BRUSH_CLONE

PathGradientBrush::PathGradientBrush(const GraphicsPath* path) {
  SetStatus(FlatCall(&FlatApi::GdipCreatePathGradientFromPath, path ? path->Native() : nullptr, &m_native));
}

Image* TextureBrush::GetImage() const {
  GpImage* image = nullptr;
  Status s = FlatCall(&FlatApi::GdipGetTextureImage, m_native, &image);
  // As for clones, a missing image under an Ok status is recorded as GenericError. The caller owns
  // the wrapper returned.
  if (s != Ok || !image) { SetStatus(s != Ok ? s : GenericError); return nullptr; }
  return IsBitmapFormat(image) ? new Bitmap(image) : new Image(image);
}

// --- pens ---

Pen::Pen(const Brush* brush, REAL width, Unit unit) : m_fill(brush ? brush->Clone() : nullptr) {
  // The pen is made from its own clone of the brush, so the caller may delete the brush while the
  // pen lives on.
  SetStatus(FlatCall(&FlatApi::GdipCreatePen2, m_fill ? m_fill->Native() : nullptr, width, unit, &m_native));
}

Pen::~Pen() {
  // The native pen goes before m_fill, because it may still refer to that brush.
  if (m_native) FlatCall(&FlatApi::GdipDeletePen, m_native);
  delete m_fill;
}

Status Pen::SetBrush(const Brush* b) {
  // A clone again, so that the pen never depends on the caller's brush. A null brush is passed on
  // as null, and the library's status decides.
  Brush* fill = b ? b->Clone() : nullptr;
  Status s = SetStatus(FlatCall(&FlatApi::GdipSetPenBrushFill, m_native, fill ? fill->Native() : nullptr));
  if (s != Ok) {
    delete fill;
    return s;
  }
  // The old fill is deleted only after the pen has taken the new one; on failure the pen and
  // m_fill stay as they were.
  delete m_fill;
  m_fill = fill;
  return s;
}

Status Pen::SetColor(ARGB c) {
  Status s = SetStatus(FlatCall(&FlatApi::GdipSetPenColor, m_native, c));
  // The library keeps a brush fill once set; a plain colour needs a solid fill of it.
  if (s == Ok && GetPenType() != PenTypeSolidColor) {
    // A local brush is enough, as SetBrush keeps a clone of it.
    SolidBrush solid(c);
    s = SetBrush(&solid);
  }
  return s;
}

namespace {
Status SetCustomCap(GpPen* pen, const CustomLineCap* cap, bool start, std::unique_ptr<CustomLineCap>& kept) {
  if (!cap || !cap->Native()) return InvalidParameter;
  // The pen gets a clone, which then lives in m_customStart or m_customEnd. The caller's cap may
  // go away, and the drawing code later reads the cap's paths, scale and inset from the kept copy.
  std::unique_ptr<CustomLineCap> copy(cap->Clone());
  if (!copy) return GenericError;
  Status s = FlatCall(start ? &FlatApi::GdipSetPenCustomStartCap : &FlatApi::GdipSetPenCustomEndCap, pen, copy->Native());
  // Replaces the earlier cap only once the native pen has let go of it; a failure keeps the old
  // one.
  if (s == Ok) kept = std::move(copy);
  return s;
}
}  // namespace

Status Pen::SetCustomStartCap(const CustomLineCap* cap) { return SetStatus(SetCustomCap(m_native, cap, true, m_customStart)); }
Status Pen::SetCustomEndCap(const CustomLineCap* cap) { return SetStatus(SetCustomCap(m_native, cap, false, m_customEnd)); }

Pen* Pen::Clone() const {
  GpPen* copy = nullptr;
  Status s = m_native ? FlatCall(&FlatApi::GdipClonePen, m_native, &copy) : InvalidParameter;
  if (s != Ok || !copy) { SetStatus(s != Ok ? s : GenericError); return nullptr; }
  auto* pen = new Pen(copy);
  // The native copy does not carry our wrapper objects, and DrawnByUs looks at these, so without
  // this step the copy's custom ends would not be drawn by us.
  if (m_customStart) pen->m_customStart.reset(m_customStart->Clone());
  if (m_customEnd) pen->m_customEnd.reset(m_customEnd->Clone());
  // A copy that shares our brush fill would point at it after we are gone.
  if (GetPenType() != PenTypeSolidColor) {
    // GetBrush hands over a copy that is freed here; SetBrush gives the new pen a clone of its
    // own.
    std::unique_ptr<Brush> fill(GetBrush());
    if (fill) pen->SetBrush(fill.get());
  }
  return pen;
}

Brush* Pen::GetBrush() const {
  // The library hands out a copy of the pen's fill, which the caller owns.
  GpBrush* fill = nullptr;
  Status s = FlatCall(&FlatApi::GdipGetPenBrushFill, m_native, &fill);
  if (s != Ok || !fill) { SetStatus(s != Ok ? s : GenericError); return nullptr; }
  return Brush::FromNative(fill);
}

// --- custom line caps ---

CustomLineCap::CustomLineCap(const GraphicsPath* fill, const GraphicsPath* stroke, LineCap baseCap, REAL inset)
    : m_inset(inset) {
  Status s = FlatCall(&FlatApi::GdipCreateCustomLineCap, fill ? fill->Native() : nullptr,
                      stroke ? stroke->Native() : nullptr, baseCap, inset, &m_native);
  // Makes sure that the destructor and Clone see no handle after a failure, whatever the library
  // left in it.
  if (s != Ok) m_native = nullptr;
  SetStatus(s);
  // The paths are kept beside the native cap because DrawStrokeEnds builds the visible cap from
  // them.
  if (m_native && fill) m_fill.reset(fill->Clone());
  if (m_native && stroke) m_stroke.reset(stroke->Clone());
}

CustomLineCap::~CustomLineCap() {
  if (m_native) FlatCall(&FlatApi::GdipDeleteCustomLineCap, m_native);
}

CustomLineCap* CustomLineCap::Clone() const {
  if (!m_native) return nullptr;
  GpCustomLineCap* copy = nullptr;
  Status s = FlatCall(&FlatApi::GdipCloneCustomLineCap, m_native, &copy);
  if (s != Ok || !copy) { SetStatus(s != Ok ? s : GenericError); return nullptr; }
  auto* cap = new CustomLineCap();
  // The fields below are copied along with the handle: the drawing code takes the paths, the inset
  // and the width scale from the wrapper, not from the library.
  cap->m_native = copy;
  if (m_fill) cap->m_fill.reset(m_fill->Clone());
  if (m_stroke) cap->m_stroke.reset(m_stroke->Clone());
  cap->m_inset = m_inset;
  cap->m_widthScale = m_widthScale;
  cap->m_strokeStart = m_strokeStart;
  cap->m_strokeEnd = m_strokeEnd;
  cap->m_join = m_join;
  return cap;
}

Status CustomLineCap::SetStrokeCaps(LineCap start, LineCap end) {
  Status s = SetStatus(FlatCall(&FlatApi::GdipSetCustomLineCapStrokeCaps, m_native, start, end));
  // Remembered only after the library accepted them, so that the fields and the native cap agree;
  // the join and the width scale are handled alike.
  if (s == Ok) m_strokeStart = start, m_strokeEnd = end;
  return s;
}

Status CustomLineCap::SetStrokeJoin(LineJoin join) {
  Status s = SetStatus(FlatCall(&FlatApi::GdipSetCustomLineCapStrokeJoin, m_native, join));
  if (s == Ok) m_join = join;
  return s;
}

Status CustomLineCap::SetWidthScale(REAL scale) {
  Status s = SetStatus(FlatCall(&FlatApi::GdipSetCustomLineCapWidthScale, m_native, scale));
  if (s == Ok) m_widthScale = scale;
  return s;
}

// --- paths ---

Status GraphicsPath::Scale(REAL factor) {
  const int n = GetPointCount();
  // An empty path has nothing to scale and counts as done.
  if (n <= 0) return Ok;
  std::vector<PointF> points((size_t)n);
  std::vector<BYTE> types((size_t)n);
  Status s = FlatCall(&FlatApi::GdipGetPathPoints, m_native, points.data(), n);
  if (s == Ok) s = FlatCall(&FlatApi::GdipGetPathTypes, m_native, types.data(), n);
  if (s != Ok) return SetStatus(s);
  // Scales about the origin: with a factor of 2 the point (3, 4) moves to (6, 8).
  for (PointF& p : points) p.X *= factor, p.Y *= factor;
  GpPath* scaled = nullptr;
  // Builds a new path from the scaled points with the same types and fill mode. The old one is
  // deleted only when this has worked, so a failure leaves the path as it was.
  s = FlatCall(&FlatApi::GdipCreatePath2, (const PointF*)points.data(), (const BYTE*)types.data(), n, GetFillMode(), &scaled);
  if (s != Ok) return SetStatus(s);
  FlatCall(&FlatApi::GdipDeletePath, m_native);
  m_native = scaled;
  return Ok;
}

bool GraphicsPath::IsOutlineVisible(REAL x, REAL y, const Pen* pen, GpGraphics* graphics) const {
  BOOL r = FALSE;
  SetStatus(FlatCall(&FlatApi::GdipIsOutlineVisiblePathPoint, m_native, x, y, pen ? pen->Native() : nullptr, graphics, &r));
  return r != FALSE;
}

GraphicsPath* GraphicsPath::Clone() const {
  GpPath* copy = nullptr;
  Status s = m_native ? FlatCall(&FlatApi::GdipClonePath, m_native, &copy) : InvalidParameter;
  if (s != Ok || !copy) { SetStatus(s != Ok ? s : GenericError); return nullptr; }
  return new GraphicsPath(copy);
}

namespace {
// The figures of a path as straight strokes: its points after flattening, figure by
// figure, and whether each is closed.
struct Figure {
  std::vector<PointF> points;
  bool closed = false;
};

std::vector<Figure> FlattenedFigures(const GraphicsPath& path) {
  std::vector<Figure> figures;
  // Flattening changes a path in place, so it is done on a clone.
  std::unique_ptr<GraphicsPath> flat(path.Clone());
  if (!flat) return figures;
  flat->Flatten();
  const int n = flat->GetPointCount();
  if (n <= 0) return figures;
  std::vector<PointF> points((size_t)n);
  std::vector<BYTE> types((size_t)n);
  flat->GetPathPoints(points.data(), n);
  flat->GetPathTypes(types.data(), n);
  for (size_t i = 0; i < (size_t)n; ++i) {
    // A start point opens a new figure, as does the very first point whatever its type, so that
    // back() below has an element. Types start, line, line with close, start, line give a closed
    // figure of three points and an open one of two.
    if (figures.empty() || (types[i] & PathPointTypePathTypeMask) == PathPointTypeStart) figures.emplace_back();
    figures.back().points.push_back(points[i]);
    if (types[i] & PathPointTypeCloseSubpath) figures.back().closed = true;
  }
  return figures;
}
}  // namespace

// Replaces the path by its stroked area, built as one rectangle for each straight segment of the
// flattened outline. The new path takes the old one's place at the end.
Status GraphicsPath::Widen(const Pen* pen) {
  if (!pen || !m_native) return SetStatus(InvalidParameter);
  const REAL half = pen->GetWidth() * 0.5f;
  const std::vector<Figure> figures = FlattenedFigures(*this);
  GpPath* widened = nullptr;
  // The rectangles share one winding direction whichever way their segment runs, so where they
  // overlap under this fill mode they add up and leave no holes.
  Status s = FlatCall(&FlatApi::GdipCreatePath, FillModeWinding, &widened);
  if (s != Ok) return SetStatus(s);
  auto band = [&](const PointF& a, const PointF& b) {
    const REAL dx = b.X - a.X, dy = b.Y - a.Y;
    const REAL len = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction, and dividing by len would fail.
    if (len <= 0) return;
    // The unit normal times half the width. From (0, 0) to (10, 0) with a half width of 2 it is
    // (0, 2), and the rectangle spans y from -2 to 2.
    const REAL nx = -dy / len * half, ny = dx / len * half;
    const PointF quad[4] = {{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}};
    FlatCall(&FlatApi::GdipAddPathPolygon, widened, quad, 4);
  };
  for (const Figure& f : figures) {
    for (size_t i = 1; i < f.points.size(); ++i) band(f.points[i - 1], f.points[i]);
    // The closing edge is not among the points, so it is added from the last back to the first.
    if (f.closed && f.points.size() > 1) band(f.points.back(), f.points.front());
  }
  FlatCall(&FlatApi::GdipDeletePath, m_native);
  m_native = widened;
  return Ok;
}

// --- fonts ---

namespace {
// Faces other names stand for on this system (metric-compatible substitutes).
const char16_t* const kFaceAliases[][2] = {
    {u"Arial", u"Liberation Sans"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},
};

// Ignores case for ASCII letters alone, which also keeps the argument of tolower in its valid
// range. "ARIAL" matches "arial", while accented letters must be identical.
bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x < 128) x = (char16_t)std::tolower((int)x);
    if (y < 128) y = (char16_t)std::tolower((int)y);
    if (x != y) return false;
  }
  return true;
}

// The family names of a collection. The library makes new family objects for every
// listing; they are deleted here.
std::vector<std::u16string> FamilyNames(GpFontCollection* collection) {
  std::vector<std::u16string> names;
  int count = 0;
  if (!collection || FlatCall(&FlatApi::GdipGetFontCollectionFamilyCount, collection, &count) != Ok || count <= 0)
    return names;
  std::vector<GpFontFamily*> families((size_t)count, nullptr);
  int found = 0;
  // On failure the count is set to 0, so the loop does not touch a list that may be unfilled.
  if (FlatCall(&FlatApi::GdipGetFontCollectionFamilyList, collection, count, families.data(), &found) != Ok) found = 0;
  for (int i = 0; i < found && i < count; ++i) {
    WCHAR buffer[33] = {};
    if (FlatCall(&FlatApi::GdipGetFamilyName, (const GpFontFamily*)families[(size_t)i], buffer, (WORD)0) == Ok)
      names.emplace_back(buffer);
    // Deleted whether or not the name could be read.
    FlatCall(&FlatApi::GdipDeleteFontFamily, families[(size_t)i]);
  }
  return names;
}

// The installed faces, listed once. An empty listing, before start-up, is not kept.
// Callers hold the flat lock.
const std::vector<std::u16string>& InstalledNames() {
  static std::vector<std::u16string> names;
  // The reference stays valid, but the content may be filled in by a later call as long as it is
  // empty.
  if (!names.empty()) return names;
  GpFontCollection* installed = nullptr;
  if (FlatCall(&FlatApi::GdipNewInstalledFontCollection, &installed) == Ok) names = FamilyNames(installed);
  return names;
}

bool InstalledHas(const std::u16string& name) {
  for (const std::u16string& installed : InstalledNames())
    if (SameName(name, installed)) return true;
  return false;
}
}  // namespace

// The installed faces, then the names their substitutes stand for (Arial where only
// Liberation Sans is installed), so that a list offers the faces schematics name.
std::vector<std::u16string> GetInstalledFamilyNames() {
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  // A copy, so that the names added below do not end up in the cached list and make InstalledHas
  // claim faces that are missing.
  std::vector<std::u16string> names = InstalledNames();
  for (const auto& alias : kFaceAliases)
    if (!InstalledHas(alias[0]) && InstalledHas(alias[1])) names.emplace_back(alias[0]);
  return names;
}

Status PrivateFontCollection::AddFontFile(const WCHAR* fileName) {
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  Status s = SetStatus(FlatCall(&FlatApi::GdipPrivateAddFontFile, m_native, fileName));
  // The collection is listed anew after a successful addition, which keeps m_names, searched by
  // HasFamily, in step with it.
  if (s == Ok) m_names = FamilyNames(m_native);
  return s;
}

bool PrivateFontCollection::HasFamily(const std::u16string& name) const {
  for (const std::u16string& family : m_names)
    if (SameName(name, family)) return true;
  return false;
}

// Looks for the name in the private collection first, then among the installed faces, and last
// among the aliases. The lock covers the search and the creation, as InstalledNames requires.
FontFamily::FontFamily(const WCHAR* name, const PrivateFontCollection* collection) {
  if (!name || !*name) { SetStatus(InvalidParameter); return; }
  std::u16string wanted(name);
  std::u16string face = wanted;
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  if (collection && collection->HasFamily(wanted)) {
    SetStatus(FlatCall(&FlatApi::GdipCreateFontFamilyFromName, name, collection->Native(), &m_native));
    return;
  }
  bool present = InstalledHas(wanted);
  if (!present) {
    // When "arial" is asked for and only Liberation Sans is installed, face becomes "Liberation
    // Sans" and the family is created under that name.
    for (const auto& alias : kFaceAliases)
      if (SameName(wanted, alias[0]) && InstalledHas(alias[1])) { face = alias[1]; present = true; break; }
  }
  if (!present) {
    // Without the library the installed list is empty as well, so the two causes are told apart
    // here.
    SetStatus(GetFlatApi() ? FontFamilyNotFound : GdiplusNotInitialized);
    return;
  }
  SetStatus(FlatCall(&FlatApi::GdipCreateFontFamilyFromName, face.c_str(), (GpFontCollection*)nullptr, &m_native));
}

Font::Font(const FontFamily* family, REAL emSize, int style, Unit unit) {
  // A null family is a wrong argument; a family object without a handle is one whose lookup
  // failed.
  if (!family || !family->Native()) { SetStatus(family ? FontFamilyNotFound : InvalidParameter); return; }
  SetStatus(FlatCall(&FlatApi::GdipCreateFont, (const GpFontFamily*)family->Native(), emSize, style, (int)unit, &m_native));
}

// --- graphics ---

Graphics::Graphics(Image* image) {
  SetStatus(FlatCall(&FlatApi::GdipGetImageGraphicsContext, image ? image->Native() : nullptr, &m_native));
}

namespace {
// Relies on the anchor caps being consecutive in the enumeration. LineCapNoAnchor is included, and
// AddAnchor adds no shape for it.
bool IsAnchor(LineCap c) { return c >= LineCapNoAnchor && c <= LineCapArrowAnchor; }

// One anchor shape at the end (x, y) of a line heading along (ux, uy), sized from the
// pen's width as the anchors are: twice the width across.
void AddAnchor(GpPath* path, LineCap cap, REAL x, REAL y, REAL ux, REAL uy, REAL width) {
  const REAL r = width;  // half the anchor's size
  // The direction turned by a quarter, so the corners below are sums of steps along and across the
  // line.
  const REAL nx = -uy, ny = ux;
  switch (cap) {
    case LineCapSquareAnchor: {
      // For a line ending at (10, 0), heading right, with a width of 3, the corners are (13, 3),
      // (13, -3), (7, -3) and (7, 3).
      const PointF q[4] = {{x + (ux + nx) * r, y + (uy + ny) * r}, {x + (ux - nx) * r, y + (uy - ny) * r},
                           {x - (ux + nx) * r, y - (uy + ny) * r}, {x - (ux - nx) * r, y - (uy - ny) * r}};
      FlatCall(&FlatApi::GdipAddPathPolygon, path, q, 4);
      break;
    }
    case LineCapRoundAnchor:
      FlatCall(&FlatApi::GdipStartPathFigure, path);
      FlatCall(&FlatApi::GdipAddPathArc, path, x - r, y - r, 2 * r, 2 * r, (REAL)0, (REAL)360);
      FlatCall(&FlatApi::GdipClosePathFigure, path);
      break;
    case LineCapDiamondAnchor: {
      // Corners lie one width from the end point, along the line and across it.
      const PointF q[4] = {{x + ux * r, y + uy * r}, {x + nx * r, y + ny * r}, {x - ux * r, y - uy * r},
                           {x - nx * r, y - ny * r}};
      FlatCall(&FlatApi::GdipAddPathPolygon, path, q, 4);
      break;
    }
    case LineCapArrowAnchor: {
      // Tip at the end point, base two widths back.
      const PointF q[3] = {{x, y}, {x - ux * 2 * r + nx * r, y - uy * 2 * r + ny * r},
                           {x - ux * 2 * r - nx * r, y - uy * 2 * r - ny * r}};
      FlatCall(&FlatApi::GdipAddPathPolygon, path, q, 3);
      break;
    }
    default:
      break;  // no anchor
  }
}
}  // namespace

namespace {
// Fills the anchors of a pen at the ends of the given open strokes (each a start
// point heading along a unit direction, outwards).
struct StrokeEnd {
  PointF at;
  // A unit vector that points away from the stroke, at its start as well as at its end.
  REAL ux, uy;
  // Chooses between the pen's start cap and end cap.
  bool start;
};

const CustomLineCap* CustomCapAt(const Pen* pen, bool start) {
  return start ? pen->GetCustomStartCap() : pen->GetCustomEndCap();
}

// A custom cap's path placed at the end of a stroke: its x axis across the line, its
// y axis outwards along it, both scaled by the pen's width and the cap's width scale.
// Added to out figure by figure, flattened.
void AddCustomCapPath(GpPath* out, const GraphicsPath& capPath, const StrokeEnd& e, REAL scale) {
  for (const Figure& f : FlattenedFigures(capPath)) {
    if (f.points.empty()) continue;
    std::vector<PointF> placed;
    placed.reserve(f.points.size());
    // For a stroke heading right (1, 0) and a scale of 2, the cap point (1, 3) lands 6 to the
    // right of the end and 2 above it, at y - 2.
    for (const PointF& p : f.points)
      placed.push_back({e.at.X + (p.X * e.uy + p.Y * e.ux) * scale, e.at.Y + (-p.X * e.ux + p.Y * e.uy) * scale});
    // Starts a figure of its own, or the lines would be joined to the figure added before.
    FlatCall(&FlatApi::GdipStartPathFigure, out);
    FlatCall(&FlatApi::GdipAddPathLine2, out, (const PointF*)placed.data(), (int)placed.size());
    if (f.closed) FlatCall(&FlatApi::GdipClosePathFigure, out);
  }
}

// Draws what the library leaves out at the ends of strokes: anchor caps filled with
// the pen's fill, custom caps' fill paths filled and their stroke paths stroked.
Status DrawStrokeEnds(GpGraphics* graphics, const Pen* pen, const Pen* plain, const std::vector<StrokeEnd>& ends) {
  const LineCap start = pen->GetStartCap(), end = pen->GetEndCap();
  const REAL width = pen->GetWidth();
  GraphicsPath filled(FillModeWinding), stroked(FillModeWinding);
  for (const StrokeEnd& e : ends) {
    // A custom cap takes precedence over the cap style set for the same end.
    if (const CustomLineCap* cap = CustomCapAt(pen, e.start)) {
      const REAL scale = width * cap->GetWidthScale();
      if (cap->GetFillPath()) AddCustomCapPath(filled.Native(), *cap->GetFillPath(), e, scale);
      if (cap->GetStrokePath()) AddCustomCapPath(stroked.Native(), *cap->GetStrokePath(), e, scale);
      continue;
    }
    AddAnchor(filled.Native(), e.start ? start : end, e.at.X, e.at.Y, e.ux, e.uy, width);
  }
  Status s = Ok;
  if (filled.GetPointCount() > 0) {
    // The pen's own fill is used, so a cap on a gradient or textured pen matches its line.
    std::unique_ptr<Brush> fill(pen->GetBrush());
    s = fill ? FlatCall(&FlatApi::GdipFillPath, graphics, fill->Native(), filled.Native()) : GenericError;
  }
  if (stroked.GetPointCount() > 0 && plain) {
    // Clones the pen without anchors and makes its ends flat and its line solid, so that the
    // outline of a cap gets neither caps nor dashes of its own.
    std::unique_ptr<Pen> capPen(plain->Clone());
    if (capPen) {
      capPen->SetStartCap(LineCapFlat);
      capPen->SetEndCap(LineCapFlat);
      capPen->SetDashStyle(DashStyleSolid);
      FlatCall(&FlatApi::GdipDrawPath, graphics, capPen->Native(), stroked.Native());
    }
  }
  return s;
}

bool DrawnByUs(const Pen* pen, bool start) {
  return CustomCapAt(pen, start) || IsAnchor(start ? pen->GetStartCap() : pen->GetEndCap());
}

// The same pen with flat ends where we draw the ends.
Pen* WithoutAnchors(const Pen* pen) {
  // Changes a clone, so the caller's pen keeps its caps. An end that DrawStrokeEnds does not draw,
  // such as a round one, stays with the library.
  Pen* plain = pen->Clone();
  if (!plain) return nullptr;
  if (DrawnByUs(pen, true)) plain->SetStartCap(LineCapFlat);
  if (DrawnByUs(pen, false)) plain->SetEndCap(LineCapFlat);
  return plain;
}

bool HasAnchors(const Pen* pen) { return DrawnByUs(pen, true) || DrawnByUs(pen, false); }

// Moves an end point towards its neighbour by the distance, at most half the way.
void PullBack(PointF& end, const PointF& neighbour, REAL distance) {
  const REAL dx = neighbour.X - end.X, dy = neighbour.Y - end.Y, len = std::hypot(dx, dy);
  if (distance <= 0 || len <= 0) return;
  // With a neighbour 10 away, a distance of 3 gives 0.3 of the way, and a distance of 8 is held at
  // 0.5.
  const REAL t = std::min(distance, len * 0.5f) / len;
  end.X += dx * t;
  end.Y += dy * t;
}

// How far a custom cap's base inset pulls the stroke back from that end.
REAL InsetAt(const Pen* pen, bool start) {
  const CustomLineCap* cap = CustomCapAt(pen, start);
  // An inset of 2, a width scale of 1.5 and a pen width of 4 pull the stroke back by 12.
  return cap ? cap->GetBaseInset() * cap->GetWidthScale() * pen->GetWidth() : 0;
}

// Where a stroke from a to b ends, heading out of it: at b along a->b (end) or at a
// along b->a (start). False for a stroke of no length.
bool EndOf(const PointF& a, const PointF& b, bool start, StrokeEnd& out) {
  const REAL dx = b.X - a.X, dy = b.Y - a.Y, len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0) return false;
  // From (0, 0) to (3, 4) the end heads along (0.6, 0.8) and the start along (-0.6, -0.8).
  out = start ? StrokeEnd{a, -dx / len, -dy / len, true} : StrokeEnd{b, dx / len, dy / len, false};
  return true;
}
}  // namespace

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (!pen) return SetStatus(InvalidParameter);
  // A pen without such ends needs no extra work and goes straight to the library.
  if (!HasAnchors(pen)) return SetStatus(FlatCall(&FlatApi::GdipDrawLine, m_native, pen->Native(), x1, y1, x2, y2));
  // Keeps the line and its end shapes together, without calls from other threads that take the
  // lock in between.
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  std::unique_ptr<Pen> plain(WithoutAnchors(pen));
  if (!plain) return SetStatus(GenericError);
  std::vector<StrokeEnd> ends(2);
  const PointF a{x1, y1}, b{x2, y2};
  const bool hasLength = EndOf(a, b, true, ends[0]) && EndOf(a, b, false, ends[1]);
  // A custom cap's inset shortens the stroke under the cap, never past its middle.
  PointF from = a, to = b;
  if (hasLength) {
    // Both pulls measure against the original points, so with large insets the two ends meet in
    // the middle and never cross.
    PullBack(from, b, InsetAt(pen, true));
    PullBack(to, a, InsetAt(pen, false));
  }
  Status s = FlatCall(&FlatApi::GdipDrawLine, m_native, plain->Native(), from.X, from.Y, to.X, to.Y);
  // The caps sit at the unshortened ends, covering the gap left by the insets. A line without
  // length has no direction and gets none.
  if (hasLength) DrawStrokeEnds(m_native, pen, plain.get(), ends);
  return SetStatus(s);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
  if (!pen || !path) return SetStatus(InvalidParameter);
  if (!HasAnchors(pen)) return SetStatus(FlatCall(&FlatApi::GdipDrawPath, m_native, pen->Native(), path->Native()));
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  std::unique_ptr<Pen> plain(WithoutAnchors(pen));
  if (!plain) return SetStatus(GenericError);
  // Needed even when the path itself is drawn with its curves, since the first and last straight
  // segments give the direction of the caps.
  const std::vector<Figure> figures = FlattenedFigures(*path);
  const REAL startInset = InsetAt(pen, true), endInset = InsetAt(pen, false);
  Status s;
  if (startInset > 0 || endInset > 0) {
    // A custom cap's inset shortens each open figure under its caps: the figures are
    // drawn flattened, their end segments pulled back (never past their middle).
    GraphicsPath trimmed(path->GetFillMode());
    for (const Figure& f : figures) {
      // Trims a copy: the caps below are placed at the original end points in figures.
      std::vector<PointF> points = f.points;
      if (!f.closed && points.size() >= 2) {
        // In a figure of two points the second pull sees the first one moved. For a length of 10
        // and two insets of 8, the start goes to 5, and the end comes back by half of the
        // remaining 5, to 7.5.
        PullBack(points[0], points[1], startInset);
        PullBack(points.back(), points[points.size() - 2], endInset);
      }
      trimmed.StartFigure();
      trimmed.AddLines(points.data(), (int)points.size());
      if (f.closed) trimmed.CloseFigure();
    }
    s = FlatCall(&FlatApi::GdipDrawPath, m_native, plain->Native(), trimmed.Native());
  } else {
    s = FlatCall(&FlatApi::GdipDrawPath, m_native, plain->Native(), path->Native());
  }
  // The ends of every open figure, from the flattened outline.
  std::vector<StrokeEnd> ends;
  for (const Figure& f : figures) {
    // A closed figure has no ends, and a single point has no direction.
    if (f.closed || f.points.size() < 2) continue;
    StrokeEnd e;
    // Coincident points at an end yield no direction, and that end gets no cap.
    if (EndOf(f.points[0], f.points[1], true, e)) ends.push_back(e);
    if (EndOf(f.points[f.points.size() - 2], f.points.back(), false, e)) ends.push_back(e);
  }
  DrawStrokeEnds(m_native, pen, plain.get(), ends);
  return SetStatus(s);
}

// Before an exclusion, replaces a clip without bounds by the rectangle that is visible, so that
// the area is cut out of something finite. On a surface of 200 by 100 without other limits that is
// the rectangle 0, 0, 200, 100. It must run before the exclusion is applied, and under the same
// lock.
void Graphics::LimitUnlimitedClip(CombineMode m) {
  if (m != CombineModeExclude) return;
  Region clip;
  BOOL infinite = FALSE;
  // A failed query leaves the clip as it is, just as a clip that is already limited does.
  if (FlatCall(&FlatApi::GdipGetClip, m_native, clip.Native()) != Ok ||
      FlatCall(&FlatApi::GdipIsInfiniteRegion, clip.Native(), m_native, &infinite) != Ok || !infinite)
    return;
  RectF visible;
  if (FlatCall(&FlatApi::GdipGetVisibleClipBounds, m_native, &visible) == Ok)
    FlatCall(&FlatApi::GdipSetClipRect, m_native, visible.X, visible.Y, visible.Width, visible.Height,
             CombineModeReplace);
}

Status Graphics::SetClip(const Region* r, CombineMode m) {
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  LimitUnlimitedClip(m);
  return SetStatus(FlatCall(&FlatApi::GdipSetClipRegion, m_native, r ? r->Native() : nullptr, m));
}

Status Graphics::SetClip(const GraphicsPath* p, CombineMode m) {
  std::lock_guard<std::recursive_mutex> lock(FlatLock());
  LimitUnlimitedClip(m);
  return SetStatus(FlatCall(&FlatApi::GdipSetClipPath, m_native, p ? p->Native() : nullptr, m));
}

Status Graphics::TransformPoints(CoordinateSpace dest, CoordinateSpace source, PointF* points, int count) const {
  if (!points || count < 0) return SetStatus(InvalidParameter);
  const bool fromWorld = source == CoordinateSpaceWorld, toWorld = dest == CoordinateSpaceWorld;
  // Only the world transform is applied here: page and device count as the same space, so points
  // moved between those two stay unchanged.
  if (fromWorld == toWorld) return Ok;
  GpMatrix* matrix = nullptr;
  Status s = FlatCall(&FlatApi::GdipCreateMatrix, &matrix);
  if (s != Ok) return SetStatus(s);
  REAL m[6] = {1, 0, 0, 1, 0, 0};
  s = FlatCall(&FlatApi::GdipGetWorldTransform, m_native, matrix);
  if (s == Ok) s = FlatCall(&FlatApi::GdipGetMatrixElements, (const GpMatrix*)matrix, m);
  // Deleted before the status is looked at, so that no failure leaves the matrix behind.
  FlatCall(&FlatApi::GdipDeleteMatrix, matrix);
  if (s != Ok) return SetStatus(s);
  if (toWorld) {
    const double det = (double)m[0] * m[3] - (double)m[1] * m[2];
    // A transform that flattens the plane, such as a scale of 0, has no inverse.
    if (det == 0) return SetStatus(InvalidParameter);
    const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    // For a scale of 2 and an offset of (10, 20), a and d are 0.5 and the offsets e and f are -5
    // and -10, so (14, 24) goes back to (2, 2).
    const double e = -(m[4] * a + m[5] * c), f = -(m[4] * b + m[5] * d);
    for (int i = 0; i < count; ++i) {
      const double x = points[i].X, y = points[i].Y;
      points[i] = PointF{(REAL)(x * a + y * c + e), (REAL)(x * b + y * d + f)};
    }
  } else {
    for (int i = 0; i < count; ++i) {
      const REAL x = points[i].X, y = points[i].Y;
      points[i] = PointF{x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
    }
  }
  return Ok;
}

Status Graphics::DrawImage(const Image* image, REAL x, REAL y) {
  if (!image || !image->Native()) return SetStatus(InvalidParameter);
  const REAL w = (REAL)image->GetWidth(), h = (REAL)image->GetHeight();
  REAL dpiX = image->GetHorizontalResolution(), dpiY = image->GetVerticalResolution();
  // A picture without a usable resolution counts as 96 dpi, which also avoids a division by 0.
  if (dpiX <= 0) dpiX = 96;
  if (dpiY <= 0) dpiY = 96;
  // Keeps the physical size: 300 pixels at 300 dpi become 96 units wide on a surface of 96 dpi.
  return DrawImage(image, RectF{x, y, w * GetDpiX() / dpiX, h * GetDpiY() / dpiY}, 0, 0, w, h, UnitPixel);
}

Status Graphics::DrawImage(const Image* image, const RectF& d) {
  if (!image || !image->Native()) return SetStatus(InvalidParameter);
  return SetStatus(FlatCall(&FlatApi::GdipDrawImageRect, m_native, image->Native(), d.X, d.Y, d.Width, d.Height));
}

Status Graphics::DrawImage(const Image* image, const RectF& d, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit,
                           const ImageAttributes* attributes) {
  if (!image || !image->Native()) return SetStatus(InvalidParameter);
  // The detour needs a positive source size, as it divides by it. Sections drawn at their own
  // size, or given in another unit, go straight to the library.
  if (unit == UnitPixel && sw > 0 && sh > 0 && (d.Width != sw || d.Height != sh)) {
    // The library draws some stretched sections at the wrong size (one doubled along
    // an axis and kept along the other comes out unstretched). Drawn at its own size
    // under a transform that stretches it, every section lands where it is asked to.
    std::lock_guard<std::recursive_mutex> lock(FlatLock());
    Matrix saved;
    GetTransform(&saved);
    // Prepending makes the scale act first and the move second. A 100 by 50 section drawn into the
    // rectangle 10, 20, 200, 50 has its far corner (100, 50) scaled to (200, 50) and moved to
    // (210, 70).
    TranslateTransform(d.X, d.Y, MatrixOrderPrepend);
    ScaleTransform(d.Width / sw, d.Height / sh, MatrixOrderPrepend);
    const Status s = FlatCall(&FlatApi::GdipDrawImageRectRect, m_native, image->Native(), 0.0f, 0.0f, sw, sh, sx, sy,
                              sw, sh, unit, attributes ? attributes->Native() : nullptr, (void*)nullptr, (void*)nullptr);
    // Put back whether or not the drawing worked, so the caller's transform is kept.
    SetTransform(&saved);
    return SetStatus(s);
  }
  return SetStatus(FlatCall(&FlatApi::GdipDrawImageRectRect, m_native, image->Native(), d.X, d.Y, d.Width, d.Height, sx,
                            sy, sw, sh, unit, attributes ? attributes->Native() : nullptr, (void*)nullptr,
                            (void*)nullptr));
}

namespace {
// The library stops at a NUL even when it is given the length; a space stands in for
// each embedded one so that the text after it still counts.
std::u16string WithoutNuls(const WCHAR* text, int length) {
  // A null text becomes empty, and a negative length means that the text runs up to its NUL.
  if (!text || length < 0) return std::u16string(text ? text : u"");
  std::u16string out(text, (size_t)length);
  // Three characters A, NUL, B become "A B"; the length stays 3, so positions counted in the text
  // still match.
  for (char16_t& c : out)
    if (c == 0) c = u' ';
  return out;
}
}  // namespace

Status Graphics::DrawString(const WCHAR* text, int length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush) {
  const std::u16string whole = WithoutNuls(text, length);
  // Points into whole, which has to outlive the call below.
  text = whole.c_str();
  // The true count also replaces a negative length.
  length = (int)whole.size();
  return SetStatus(FlatCall(&FlatApi::GdipDrawString, m_native, text, length, font ? font->Native() : nullptr, &layout,
                            format ? format->Native() : nullptr, brush ? brush->Native() : nullptr));
}

Status Graphics::MeasureString(const WCHAR* text, int length, const Font* font, const RectF& layout,
                               const StringFormat* format, RectF* bounds, int* fitted, int* lines) const {
  const std::u16string whole = WithoutNuls(text, length);
  text = whole.c_str();
  length = (int)whole.size();
  // Stand in for results the caller does not ask for, so the library gets a valid address either
  // way.
  int fittedHere = 0, linesHere = 0;
  return SetStatus(FlatCall(&FlatApi::GdipMeasureString, m_native, text, length, font ? font->Native() : nullptr,
                            &layout, format ? format->Native() : nullptr, bounds, fitted ? fitted : &fittedHere,
                            lines ? lines : &linesHere));
}

}  // namespace Gdiplus
