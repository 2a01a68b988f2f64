// The bitmap pool: sharing by pixels, reference counts per run mode, pictures read
// from files of every format (turned upright by their EXIF orientation), and the
// pool record with its corrupt-count guards.
#include "drawing/CBitmapPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/RunMode.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/PictureRecords.h"
#include "drawing/tests/DrawFixture.h"
#include "drawing/tests/PictureCases.h"
#include "platform/tests/LargestMalloc.h"
#include "platform/tests/ArchiveTestKit.h"

using namespace Gdiplus;

namespace qm::test {
namespace {

constexpr ARGB kRed = 0xFFFF0000u;
constexpr ARGB kBlue = 0xFF0000FFu;

// A 16 x 8 picture, left half red, right half blue.
std::unique_ptr<Bitmap> RedBlue() {
  auto b = std::make_unique<Bitmap>(16, 8, PixelFormat32bppARGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) b->SetPixel(x, y, x < 8 ? kRed : kBlue);
  return b;
}

std::vector<BYTE> Encode(const Image& image, const char* mime) {
  GUID clsid{};
  std::vector<BYTE> bytes;
  if (GetEncoderClsid(mime, &clsid) >= 0) image.Save(bytes, &clsid);
  return bytes;
}

// The JPEG with an EXIF block (big-endian TIFF, one IFD entry: the orientation)
// placed right after its start marker.
std::vector<BYTE> WithOrientation(const std::vector<BYTE>& jpeg, int orientation) {
  const BYTE tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,                         // header, IFD at 8
                       0, 1,                                                // one entry
                       0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, (BYTE)orientation, 0, 0,  // SHORT, count 1
                       0, 0, 0, 0};                                         // no next IFD
  std::vector<BYTE> app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
  const int length = (int)app1.size() + 2;
  std::vector<BYTE> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1, (BYTE)(length >> 8), (BYTE)length});
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

bool Near(ARGB a, ARGB b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// A pool record with the refused picture between two good ones: the refused entry
// keeps its index without bitmaps, the good ones load around it.
void ExpectThePoolKeepsTheOthers(const std::vector<BYTE>& refused) {
  const std::vector<BYTE> red = Encode(*RedBlue(), "image/png");
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) {
    ar << 3;
    for (const std::vector<BYTE>* entry : {&red, &refused, &red}) {
      ar << (int)entry->size();
      ar.Write(entry->data(), (UINT)entry->size());
    }
  });
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CBitmapPool pool;
  pool.Load(ar);
  ASSERT_EQ(pool.GetCount(), 3);
  EXPECT_EQ(pool.GetBitmapAt(1), nullptr);
  for (int i : {0, 2}) {
    ASSERT_NE(pool.GetBitmapAt(i), nullptr);
    EXPECT_TRUE(CompareBitmaps(pool.GetBitmapAt(i), RedBlue().get()));
  }
}

class BitmapPool : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    m_savedMode = GetRunMode();
    m_folder = std::filesystem::temp_directory_path() /
               ("qm_pool_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override {
    SetRunMode(m_savedMode);
    std::filesystem::remove_all(m_folder);
  }
  CString WriteFile(const char* name, const std::vector<BYTE>& bytes) {
    const std::filesystem::path path = m_folder / name;
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return CString(path.string().c_str());
  }
  CString Folder() const { return CString(m_folder.string().c_str()); }

  std::filesystem::path m_folder;
  int m_savedMode = 0;
};

TEST_F(BitmapPool, IdenticalPixelsShareOneEntry) {
  CBitmapPool pool;
  const auto picture = RedBlue();
  CPoolBitmap* a = pool.AddFile(WriteFile("a.png", Encode(*picture, "image/png")));
  CPoolBitmap* b = pool.AddFile(WriteFile("b.bmp", Encode(*picture, "image/bmp")));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(pool.GetCount(), 1);
  EXPECT_EQ(a->GetRefCount(), 2);
  // A bitmap handed in with the same pixels joins it; the caller keeps its own.
  auto same = RedBlue();
  EXPECT_EQ(pool.AddBitmap(same.get()), a);
  EXPECT_EQ(a->GetRefCount(), 3);
  EXPECT_EQ(pool.FindIndex(same.get()), 0);
  EXPECT_EQ(pool.AddBitmap(nullptr), nullptr);
}

TEST_F(BitmapPool, TransparentPixelsCompareByWhatShows) {
  Bitmap a(4, 4, PixelFormat32bppARGB), b(4, 4, PixelFormat32bppARGB), c(4, 4, PixelFormat32bppARGB), d(4, 3);
  Graphics(&a).Clear(0x00FF0000u);
  Graphics(&b).Clear(0x0000FF00u);
  Graphics(&c).Clear(0x8000FF00u);
  EXPECT_TRUE(CompareBitmaps(&a, &b));
  EXPECT_FALSE(CompareBitmaps(&a, &c));
  EXPECT_FALSE(CompareBitmaps(&a, &d));
  EXPECT_TRUE(CompareBitmaps(nullptr, nullptr));
  EXPECT_FALSE(CompareBitmaps(&a, nullptr));
}

TEST_F(BitmapPool, ReleaseKeepsTheEntryOnlyWhileAuthoring) {
  for (int mode : {RUNMODE_AUTHORING, RUNMODE_VST3}) {
    SCOPED_TRACE(mode);
    SetRunMode(mode);
    CBitmapPool pool;
    Bitmap* first = RedBlue().release();
    Bitmap* second = new Bitmap(3, 3);
    CPoolBitmap* a = pool.AddBitmap(first);
    CPoolBitmap* b = pool.AddBitmap(second);
    ASSERT_EQ(pool.IndexOf(b), 1);
    EXPECT_TRUE(pool.Release(a));
    EXPECT_FALSE(pool.Release(a)) << "not in the pool any more, or already at 0";
    if (mode == RUNMODE_AUTHORING) {
      EXPECT_EQ(pool.GetCount(), 2);
      EXPECT_EQ(pool.IndexOf(a), 0);
      EXPECT_EQ(a->GetRefCount(), 0);
      pool.BeginSave();
      EXPECT_EQ(pool.GetCount(), 1);
      EXPECT_EQ(pool.IndexOf(b), 0) << "indices written during a save are those of the saved record";
      pool.EndSave();
      EXPECT_EQ(pool.GetCount(), 2);
      EXPECT_EQ(pool.IndexOf(a), 0);
      pool.Purge(true);
      EXPECT_EQ(pool.GetCount(), 1);
    } else {
      EXPECT_EQ(pool.GetCount(), 1);
      EXPECT_EQ(pool.IndexOf(b), 0);
    }
  }
}

TEST_F(BitmapPool, OutOfRangeAndMissingFilesGiveNull) {
  CBitmapPool pool;
  pool.AddBitmap(new Bitmap(2, 2));
  EXPECT_EQ(pool.GetAt(-1), nullptr);
  EXPECT_EQ(pool.GetAt(1), nullptr);
  EXPECT_EQ(pool.GetBitmapAt(1), nullptr);
  EXPECT_NE(pool.GetBitmapAt(0), nullptr);
  EXPECT_EQ(pool.AddFile(Folder() + "\\missing.png"), nullptr);
  EXPECT_EQ(pool.AddFile(Folder()), nullptr);
  EXPECT_EQ(pool.GetCount(), 1);
}

TEST_F(BitmapPool, EveryFileFormatLoadsItsPixels) {
  const auto picture = RedBlue();
  for (const char* mime : {"image/png", "image/bmp", "image/gif", "image/tiff", "image/jpeg"}) {
    SCOPED_TRACE(mime);
    CBitmapPool pool;
    CPoolBitmap* entry = pool.AddFile(WriteFile("picture", Encode(*picture, mime)));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->GetDrawing(), nullptr);
    EXPECT_EQ(entry->m_pixelWidth, 16);
    EXPECT_EQ(entry->m_pixelHeight, 8);
    // JPEG is lossy; the GIF encoder maps colours onto its fixed palette.
    const std::string kind = mime;
    const int tolerance = kind == "image/jpeg" ? 40 : kind == "image/gif" ? 8 : 0;
    EXPECT_TRUE(Near(At(*entry->GetDrawing(), 1, 4), kRed, tolerance));
    EXPECT_TRUE(Near(At(*entry->GetDrawing(), 14, 4), kBlue, tolerance));
  }
}

TEST_F(BitmapPool, JpegIsTurnedByItsOrientation) {
  const std::vector<BYTE> jpeg = Encode(*RedBlue(), "image/jpeg");
  struct Row { int orientation, width, height; ARGB topLeft; };
  const Row rows[] = {{1, 16, 8, kRed}, {3, 16, 8, kBlue}, {6, 8, 16, kRed}, {8, 8, 16, kBlue}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.orientation);
    CBitmapPool pool;
    CPoolBitmap* entry = pool.AddFile(WriteFile("turned.jpg", WithOrientation(jpeg, row.orientation)));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->GetDrawing(), nullptr);
    EXPECT_EQ(entry->m_pixelWidth, row.width);
    EXPECT_EQ(entry->m_pixelHeight, row.height);
    EXPECT_TRUE(Near(At(*entry->GetDrawing(), 1, 1), row.topLeft, 40));
  }
}

TEST_F(BitmapPool, UndecodableFileEqualsNothing) {
  std::vector<BYTE> png = Encode(*RedBlue(), "image/png");
  png.resize(30);
  CBitmapPool pool;
  QuietStderr quiet;
  CPoolBitmap* a = pool.AddFile(WriteFile("a.png", png));
  CPoolBitmap* b = pool.AddFile(WriteFile("b.png", png));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetDrawing(), nullptr);
  EXPECT_NE(a, b);
  EXPECT_FALSE(a->Equals(*a));
  EXPECT_EQ(pool.GetBitmapAt(0), nullptr);
}

TEST_F(BitmapPool, RecordSkipsEmptyEntries) {
  const std::vector<BYTE> big = Encode(*RedBlue(), "image/png");
  Bitmap small(3, 2, PixelFormat32bppARGB);
  Graphics(&small).Clear(0xFF00FF00u);
  const std::vector<BYTE> other = Encode(small, "image/png");
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) {
    ar << 3 << (int)big.size();
    ar.Write(big.data(), (UINT)big.size());
    ar << 0 << (int)other.size();
    ar.Write(other.data(), (UINT)other.size());
  });
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CBitmapPool pool;
  pool.Load(ar);
  ASSERT_EQ(pool.GetCount(), 2);
  EXPECT_EQ(pool.GetBitmapAt(0)->GetWidth(), 16u);
  EXPECT_EQ(pool.GetBitmapAt(1)->GetWidth(), 3u);
  EXPECT_EQ(pool.GetAt(0)->GetRefCount(), 1) << "loaded entries start at 0";
}

// issue 23: an entry whose picture failed to decode used to be written as an empty
// record, which moves every later index when the schematic is read back.
TEST_F(BitmapPool, SaveThenLoadKeepsEveryReferencedEntry) {
  SetRunMode(RUNMODE_AUTHORING);
  std::vector<BYTE> broken = Encode(*RedBlue(), "image/png");
  broken.resize(30);
  CBitmapPool pool;
  QuietStderr quiet;
  CPoolBitmap* unused = pool.AddBitmap(new Bitmap(5, 5));
  CPoolBitmap* undecoded = pool.AddFile(WriteFile("broken.png", broken));
  CPoolBitmap* picture = pool.AddFile(WriteFile("picture.png", Encode(*RedBlue(), "image/png")));
  pool.Release(unused);
  pool.BeginSave();
  const int pictureIndex = pool.IndexOf(picture);
  EXPECT_EQ(pool.IndexOf(undecoded), -1);
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) { pool.Save(ar); });
  pool.EndSave();
  EXPECT_EQ(pool.GetCount(), 3);

  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CBitmapPool loaded;
  loaded.Load(ar);
  ASSERT_EQ(loaded.GetCount(), 1);
  ASSERT_EQ(pictureIndex, 0);
  EXPECT_TRUE(CompareBitmaps(loaded.GetBitmapAt(pictureIndex), picture->GetDrawing()));
}

// issue 23: IndexOf answered 0 for a foreign entry, so a component saved another
// entry's index.
TEST_F(BitmapPool, ForeignEntryHasNoIndex) {
  CBitmapPool a, b;
  a.AddBitmap(new Bitmap(2, 2));
  CPoolBitmap* foreign = b.AddBitmap(new Bitmap(3, 3));
  EXPECT_EQ(a.IndexOf(foreign), -1);
  EXPECT_EQ(a.IndexOf(nullptr), -1);
  EXPECT_FALSE(a.Release(foreign));
}

TEST_F(BitmapPool, CorruptCountsRaiseEndOfFile) {
  const std::vector<std::vector<BYTE>> rows = {
      Stored([](CArchive& ar) { ar << 1 << -5; }),                    // negative size
      Stored([](CArchive& ar) { ar << 1 << 0x7FFFFFF0; }),            // size beyond the archive
      Stored([](CArchive& ar) { ar << 0x7FFFFFFF << 0; }),            // count beyond the archive
      Stored([](CArchive& ar) { ar << 2 << 3 << (BYTE)1 << (BYTE)2; }),  // truncated bytes
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    CMemFile file(rows[i].data(), rows[i].size());
    CArchive ar(&file, CArchive::load);
    CBitmapPool pool;
    EXPECT_THROW(pool.Load(ar), CArchiveException);
  }
}

// issue 97: a GIF frame larger than its 1 x 1 screen, and a BMP's colour count,
// reached the decoder unchecked and made it ask for gigabytes. A refused picture
// leaves its entry without bitmaps, asks the heap for no pixels, and the entries
// around it in the pool record load as before.
TEST_F(BitmapPool, PicturesPastTheCapAreRefusedBeforeDecoding) {
  QuietStderr quiet;
  for (const PictureCase& c : PictureCapCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CPoolBitmap> entry;
    size_t largest = 0;
    {
      CLargestMalloc probe;
      entry.reset(CPoolBitmap::FromStoredBytes(c.bytes.data(), c.bytes.size()));
      largest = probe.Bytes();
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetDrawing() != nullptr, c.accepted);
    if (!c.accepted && CLargestMalloc::Watching()) {
      EXPECT_LE(largest, kRefusedPictureHeapBytes);
    }
    if (!c.accepted) ExpectThePoolKeepsTheOthers(c.bytes);
  }
}

TEST_F(BitmapPool, GlobalPoolIsOneObject) { EXPECT_EQ(&GetGlobalBitmapPool(), &GetGlobalBitmapPool()); }

// A damaged TIFF that the decoder answered with a picture without pages took the host
// down at the picture's first use. Such TIFFs are refused before decoding (and a
// picture without a frame after it); the entry stays without bitmaps and the pool's
// other entries load as before.
TEST_F(BitmapPool, DamagedTiffsAreRefusedAndThePoolKeepsItsOtherEntries) {
  for (const PictureCase& c : TiffStructureCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CPoolBitmap> entry(CPoolBitmap::FromStoredBytes(c.bytes.data(), c.bytes.size()));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetDrawing() != nullptr, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(entry->m_pixelWidth, (int)entry->GetDrawing()->GetWidth());
      continue;
    }
    EXPECT_EQ(entry->m_pixelWidth, 0);
    ExpectThePoolKeepsTheOthers(c.bytes);
  }
  // What the library's own TIFF encoder writes passes the checks.
  const std::vector<BYTE> tiff = Encode(*RedBlue(), "image/tiff");
  ASSERT_FALSE(tiff.empty());
  std::unique_ptr<CPoolBitmap> encoded(CPoolBitmap::FromStoredBytes(tiff.data(), tiff.size()));
  ASSERT_NE(encoded->GetDrawing(), nullptr);
  EXPECT_TRUE(CompareBitmaps(encoded->GetDrawing(), RedBlue().get()));
}

}  // namespace
}  // namespace qm::test
