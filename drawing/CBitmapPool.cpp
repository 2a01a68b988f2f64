/*
 * Shares pictures between components: a bitmap or file that looks the same as one already held
 * gains a reference instead of a second entry. Files are decoded from memory, turned upright and
 * passed once through PNG, so that they match what a saved record gives back. An entry holds one
 * bitmap to encode and one to draw and compare. Adding and GetAt raise the count, Release lowers
 * it. A save runs BeginSave, Save and EndSave in that order, and positions looked up in between
 * are those of the written record.
 */
#include "drawing/CBitmapPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/Files.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/PictureRecords.h"

using namespace Gdiplus;

namespace {

constexpr PROPID kExifOrientation = 0x0112;

// The library's rotate/flip type that makes a picture of each EXIF orientation
// upright; 0 leaves it as it is.
int RotateFlipForOrientation(int orientation) {
  // The low byte alone counts. Orientation 4 is a vertical mirror, which equals a half turn plus a
  // horizontal mirror, hence 6. Orientation 1 and unknown values give 0, and LoadFromPath then
  // skips the turn.
  switch (orientation & 0xFF) {
    case 2: return 4;  // mirror
    case 3: return 2;  // 180
    case 4: return 6;  // 180 and mirror
    case 5: return 5;  // 90 and mirror
    case 6: return 1;  // 90 clockwise
    case 7: return 7;  // 270 and mirror
    case 8: return 3;  // 270
    default: return 0;
  }
}

uint16_t Read16(const BYTE* p, bool bigEndian) {
  return bigEndian ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[1] << 8 | p[0]);
}
uint32_t Read32(const BYTE* p, bool bigEndian) {
  return bigEndian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                   : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// The orientation in a JPEG's EXIF block (first IFD), 0 when there is none. The
// library gives EXIF properties only for pictures it opens by file name, and ours
// are decoded from memory, so the block is read here; every offset is checked.
int JpegExifOrientation(const std::vector<BYTE>& bytes) {
  const size_t n = bytes.size();
  if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 0;
  size_t pos = 2;
  while (pos + 4 <= n && bytes[pos] == 0xFF) {
    const BYTE marker = bytes[pos + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // image data: no metadata follows
    const size_t length = (size_t)bytes[pos + 2] << 8 | bytes[pos + 3];
    // The length counts its own two bytes but not the marker: 16 at pos 2 leaves 14 bytes of
    // content and puts the next marker at 20. Below 2, segSize would wrap round to a huge value.
    if (length < 2 || pos + 2 + length > n) break;
    const BYTE* seg = bytes.data() + pos + 4;
    const size_t segSize = length - 2;
    // Six bytes of identifier and eight of TIFF header make 14, which keeps the reads of tiff[0]
    // to tiff[7] in bounds. An 0xE1 segment with other content is stepped over and the search goes
    // on.
    if (marker == 0xE1 && segSize >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      const BYTE* tiff = seg + 6;
      const size_t tiffSize = segSize - 6;
      const bool big = tiff[0] == 'M' && tiff[1] == 'M';
      if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 0;
      const uint32_t ifd = Read32(tiff + 4, big);
      if ((size_t)ifd + 2 > tiffSize) return 0;
      const uint16_t count = Read16(tiff + ifd, big);
      for (uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 1 starts at
        // 8 + 2 + 12 = 22.
        const size_t entry = (size_t)ifd + 2 + (size_t)i * 12;
        if (entry + 12 > tiffSize) return 0;
        // Type 3 is a 16-bit value; it sits in the first two bytes of the value field at offset 8,
        // in either byte order.
        if (Read16(tiff + entry, big) == kExifOrientation && Read16(tiff + entry + 2, big) == 3)
          return Read16(tiff + entry + 8, big);
      }
      return 0;
    }
    pos += 2 + length;
  }
  return 0;
}

std::vector<BYTE> ReadWholeFile(const CString& path) {
  std::ifstream in(OsPathOf(path), std::ios::binary);
  if (!in) return {};
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<BYTE> EncodePng(const Image* image) {
  std::vector<BYTE> bytes;
  GUID encoder{};
  if (!image || GetEncoderClsid("image/png", &encoder) < 0 || image->Save(bytes, &encoder) != Ok) bytes.clear();
  return bytes;
}

// A decoded bitmap, or null when the decoder refused the bytes.
Bitmap* Decode(const BYTE* bytes, size_t size) {
  if (!bytes || size == 0) return nullptr;
  auto bitmap = std::make_unique<Bitmap>(bytes, size);
  if (!bitmap->Native()) return nullptr;
  return bitmap.release();
}

// The picture as 32-bit ARGB pixels over opaque white, rows top to bottom.
bool PixelsOverWhite(const Bitmap* source, std::vector<ARGB>& pixels) {
  const int w = (int)source->GetWidth(), h = (int)source->GetHeight();
  Bitmap canvas(w, h, PixelFormat32bppARGB);
  if (!canvas.Native()) return false;
  {
    Graphics g(&canvas);
    g.Clear(0xFFFFFFFFu);
    g.DrawImage(source, RectF{0, 0, (REAL)w, (REAL)h}, 0, 0, (REAL)w, (REAL)h, UnitPixel);
    if (g.GetLastStatus() != Ok) return false;
  }
  Rect all{0, 0, w, h};
  BitmapData data;
  if (canvas.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok) return false;
  pixels.resize((size_t)w * (size_t)h);
  // Rows are copied one by one because Stride may exceed w * 4 or be negative; the signed cast
  // keeps a negative stride working.
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels.data() + (size_t)y * (size_t)w, static_cast<const BYTE*>(data.Scan0) + (ptrdiff_t)y * data.Stride,
                (size_t)w * 4);
  canvas.UnlockBits(&data);
  return true;
}

}  // namespace

bool CompareBitmaps(const Bitmap* a, const Bitmap* b) {
  const bool hasA = a && a->Native(), hasB = b && b->Native();
  if (!hasA || !hasB) return hasA == hasB;
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()) return false;
  std::vector<ARGB> pa, pb;
  // Over white, a fully transparent pixel equals an opaque white one, whatever colour it hides. A
  // bitmap whose pixels cannot be read compares unequal, even to itself.
  if (!PixelsOverWhite(a, pa) || !PixelsOverWhite(b, pb)) return false;
  return pa == pb;
}

// ---- entries ----

CPoolBitmap::CPoolBitmap(Bitmap* bitmap) : m_drawing(bitmap) {
  if (!bitmap) return;
  m_pixelWidth = (int)bitmap->GetWidth();
  m_pixelHeight = (int)bitmap->GetHeight();
  // Here the given bitmap is for drawing and the clone for storing; TakeDecoded does it the other
  // way round.
  m_stored = bitmap->Clone(PixelFormat32bppPARGB);
}

CPoolBitmap::CPoolBitmap(const CString& path) { LoadFromPath(path); }

CPoolBitmap* CPoolBitmap::FromStoredBytes(const BYTE* bytes, size_t size) {
  auto entry = new CPoolBitmap();
  entry->TakeDecoded(Decode(bytes, size));
  return entry;
}

CPoolBitmap::~CPoolBitmap() {
  delete m_stored;
  delete m_drawing;
}

void CPoolBitmap::TakeDecoded(Bitmap* decoded) {
  delete m_stored;
  delete m_drawing;
  m_stored = decoded;
  m_drawing = decoded ? decoded->Clone(PixelFormat32bppPARGB) : nullptr;
  m_pixelWidth = decoded ? (int)decoded->GetWidth() : 0;
  m_pixelHeight = decoded ? (int)decoded->GetHeight() : 0;
}

void CPoolBitmap::LoadFromPath(const CString& path) {
  // A bad path returns before anything changes, so an entry loaded earlier keeps its picture. Past
  // this point the new path stays even when the decoder refuses the file.
  if (!FileExists(path) || IsFolder(path)) return;
  m_path = path;
  const std::vector<BYTE> bytes = ReadWholeFile(path);
  std::unique_ptr<Bitmap> loaded(Decode(bytes.data(), bytes.size()));
  if (!loaded) {
    TakeDecoded(nullptr);
    return;
  }
  WORD orientation = 0;
  if (!loaded->GetPropertyShort(kExifOrientation, &orientation)) orientation = (WORD)JpegExifOrientation(bytes);
  if (const int turn = RotateFlipForOrientation(orientation)) loaded->RotateFlip(turn);
  // The stored bitmap is what a PNG record of this picture will decode to, so that a
  // saved and reloaded schematic compares equal to what the file gave.
  const std::vector<BYTE> png = EncodePng(loaded.get());
  // If encoding failed, png is empty, Decode returns null and the entry ends up without bitmaps.
  TakeDecoded(Decode(png.data(), png.size()));
}

bool CPoolBitmap::Equals(const CPoolBitmap& other) const {
  return m_drawing && other.m_drawing && CompareBitmaps(m_drawing, other.m_drawing);
}

// ---- the pool ----

CPoolBitmap* CBitmapPool::AddBitmap(Bitmap* bitmap) {
  if (!bitmap) return nullptr;
  for (CPoolBitmap* entry : m_entries) {
    if (entry->m_drawing && CompareBitmaps(entry->m_drawing, bitmap)) {
      ++entry->m_refCount;
      return entry;
    }
  }
  auto entry = new CPoolBitmap(bitmap);
  m_entries.push_back(entry);
  entry->m_refCount = 1;
  return entry;
}

CPoolBitmap* CBitmapPool::AddFile(const CString& path) {
  if (!FileExists(path) || IsFolder(path)) return nullptr;
  // A file the decoder refuses still gets an entry holding its path. Without a drawing it equals
  // nothing, so adding such a file twice makes two entries.
  return AddEntry(new CPoolBitmap(path));
}

CPoolBitmap* CBitmapPool::AddEntry(CPoolBitmap* entry) {
  if (!entry) return nullptr;
  for (CPoolBitmap* existing : m_entries) {
    if (existing != entry && existing->Equals(*entry)) {
      delete entry;
      ++existing->m_refCount;
      return existing;
    }
  }
  // An entry already listed gains a count but no second place, which would make Clear delete it
  // twice.
  if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end()) m_entries.push_back(entry);
  ++entry->m_refCount;
  return entry;
}

CPoolBitmap* CBitmapPool::GetAt(int index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  CPoolBitmap* entry = m_entries[(size_t)index];
  ++entry->m_refCount;
  return entry;
}

Bitmap* CBitmapPool::GetBitmapAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_entries[(size_t)index]->m_drawing;
}

int CBitmapPool::FindIndex(const Bitmap* bitmap) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i]->m_drawing && CompareBitmaps(m_entries[i]->m_drawing, bitmap)) return (int)i;
  return -1;
}

int CBitmapPool::IndexOf(const CPoolBitmap* entry) const {
  auto it = std::find(m_entries.begin(), m_entries.end(), entry);
  return it == m_entries.end() ? -1 : (int)(it - m_entries.begin());
}

bool CBitmapPool::Release(CPoolBitmap* entry) {
  // The list is searched before entry is dereferenced, so null or an entry of another pool just
  // gives false.
  auto it = std::find(m_entries.begin(), m_entries.end(), entry);
  // An entry already at 0 (kept while authoring) has no reference left to give back.
  if (it == m_entries.end() || entry->m_refCount <= 0) return false;
  if (--entry->m_refCount > 0) return false;
  if (GetRunMode() == RUNMODE_AUTHORING) return true;
  m_entries.erase(it);
  // A save in progress keeps its own list: the entry must not stay there dangling.
  m_savedEntries.erase(std::remove(m_savedEntries.begin(), m_savedEntries.end(), entry), m_savedEntries.end());
  delete entry;
  return true;
}

void CBitmapPool::Purge(bool deleteEntries) {
  // The partition keeps referenced entries in order: counts 1, 0, 2 move the third entry to index
  // 1. The unused pointers must survive at the end for deleting, which remove_if would not
  // guarantee.
  auto unused = std::stable_partition(m_entries.begin(), m_entries.end(),
                                      [](const CPoolBitmap* e) { return e->m_refCount > 0; });
  if (deleteEntries)
    for (auto it = unused; it != m_entries.end(); ++it) delete *it;
  m_entries.erase(unused, m_entries.end());
}

void CBitmapPool::BeginSave() {
  m_savedEntries = m_entries;
  // A referenced entry whose picture never decoded would be written as an empty
  // record, which loading skips, moving every later index; it is left out too.
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                 [](const CPoolBitmap* e) { return e->m_refCount <= 0 || !e->m_drawing; }),
                  m_entries.end());
}

// Replaces the whole list, so BeginSave must have run first; unreferenced entries return to their
// old places.
void CBitmapPool::EndSave() { m_entries = m_savedEntries; }

void CBitmapPool::Save(CArchive& ar) const {
  if (!ar.IsStoring()) ar.ThrowException(CArchiveException::readOnly);
  WriteInt32(ar, GetCount());
  for (const CPoolBitmap* entry : m_entries) {
    std::vector<BYTE> png;
    // An entry without a picture or a reference still writes a size of 0, so the records match the
    // count written above.
    if (entry->m_drawing && entry->m_refCount > 0) png = EncodePng(entry->m_stored);
    WriteInt32(ar, (int)png.size());
    if (!png.empty()) ar.Write(png.data(), (UINT)png.size());
  }
}

void CBitmapPool::Load(CArchive& ar) {
  const int count = ReadInt32(ar);
  if (count < 1) return;
  CheckStoredCount(ar, count, 4);
  for (int i = 0; i < count; ++i) {
    const int size = ReadInt32(ar);
    CheckStoredCount(ar, size, 1);
    if (size == 0) continue;
    std::vector<BYTE> bytes((size_t)size);
    ar.ReadExact(bytes.data(), (UINT)size);
    // Equal pictures are not merged and refused bytes still add an entry, since components refer
    // to positions. Sizes 120, 0, 80 give two entries, the last at index 1.
    m_entries.push_back(CPoolBitmap::FromStoredBytes(bytes.data(), bytes.size()));
  }
}

// Deletes entries whatever their count, so no component may use one afterwards. m_savedEntries
// points at the same objects and is merely emptied.
void CBitmapPool::Clear() {
  for (CPoolBitmap* entry : m_entries) delete entry;
  m_entries.clear();
  m_savedEntries.clear();
}

CBitmapPool& GetGlobalBitmapPool() {
  static CBitmapPool pool;
  return pool;
}

namespace {
std::atomic<bool> g_saveByPoolIndex{true};
}

bool SaveBitmapsByPoolIndex() { return g_saveByPoolIndex.load(); }
void SetSaveBitmapsByPoolIndex(bool on) { g_saveByPoolIndex.store(on); }
