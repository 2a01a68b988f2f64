// Fonts a schematic carries and how a font value resolves. This program sees only
// the Liberation faces as installed (its own font configuration, set before the
// drawing library starts), so that a DejaVu face can only come from the store.
#include "drawing/CFontStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "drawing/CBitmapPool.h"
#include "drawing/DrawText.h"
#include "drawing/PictureRecords.h"
#include "drawing/tests/DrawFixture.h"
#include "platform/tests/ArchiveTestKit.h"

using namespace Gdiplus;

namespace qm::test {
namespace {

// These paths are fixed, so the tests need the Liberation and DejaVu files at these places.
const char* const kLiberationFolder = "/usr/share/fonts/truetype/liberation2";
const char* const kMonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char* const kInstalledFile = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// Runs before main, and so before the drawing library reads its configuration.
const bool kOnlyLiberationInstalled = [] {
  // The process id in the folder name keeps test programs that run at the same time apart.
  const auto folder = std::filesystem::temp_directory_path() / ("qm-fontconfig-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto conf = folder / "fonts.conf";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the environment variable points to it.
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << kLiberationFolder << "</dir>\n<cachedir>"
                      << (folder / "cache").string() << "</cachedir>\n</fontconfig>\n";
  ::setenv("FONTCONFIG_FILE", conf.string().c_str(), 1);
  // The atexit function takes a plain function pointer, so the lambda can capture nothing and
  // builds the path again. The error_code overload keeps a failed removal from throwing during
  // exit.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("qm-fontconfig-" + std::to_string(::getpid())),
                                ignored);
  });
  return true;
}();

// A file that cannot be opened gives an empty vector, not an error.
std::vector<BYTE> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixture prepares a canvas for each test because measuring text needs a live graphics object.
class FontStore : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    Canvas(200, 50);
  }
  // Monospaced faces give narrow and wide letters one width.
  bool IsMonospaced(Font* font) {
    // Eight letters multiply the difference between a narrow and a wide glyph well past the half
    // pixel of tolerance. The check for a positive width rejects a font that measures nothing,
    // whose two widths would both be 0 and look equal.
    const float narrow = MeasureText(graphics.get(), "iiiiiiii", font, 1000).Width;
    const float wide = MeasureText(graphics.get(), "WWWWWWWW", font, 1000).Width;
    return narrow > 0 && std::abs(narrow - wide) < 0.5f;
  }
};

TEST_F(FontStore, EmptyFaceIsArialAndSavesSo) {
  CFontDesc font("", 12, 1);
  EXPECT_EQ(CString(font.GetFace()), CString("Arial"));
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) { font.Save(ar); });
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  // The target starts with other values in each field, a fallback face included, so anything Load
  // fails to overwrite shows up below.
  CFontDesc back("x", 1, 0, {"y"});
  back.Load(ar, 175);
  EXPECT_EQ(CString(back.GetFace()), CString("Arial"));
  EXPECT_EQ(back.GetSize(), 12.0f);
  EXPECT_EQ(back.GetStyle(), 1);
  EXPECT_TRUE(back.GetFallbackFaces().empty());
  // Nothing may be left over: a record is followed by others in the same archive, so reading too
  // little would shift what comes next.
  EXPECT_EQ(ar.Remaining(), 0u);
  // The clone is a new object that belongs to the caller.
  std::unique_ptr<CFontDesc> bigger(back.CloneWithSize(20));
  EXPECT_EQ(bigger->GetSize(), 20.0f);
  EXPECT_EQ(CString(bigger->GetFace()), CString("Arial"));
}

TEST_F(FontStore, OlderDescriptionsHaveNoFallbacks) {
  // A version 170 record ends after the style and has no fallback count. Load must not try to read
  // one, yet must still clear the fallbacks y and z that the target already holds.
  const std::vector<BYTE> bytes = Stored([](CArchive& ar) { ar << CString("Courier New") << 9.5f << 2; });
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CFontDesc font("x", 1, 0, {"y", "z"});
  font.Load(ar, 170);
  EXPECT_TRUE(font.GetFallbackFaces().empty());
  const std::vector<BYTE> saved = Stored([&](CArchive& out) { font.Save(out); });
  // Save writes the newer form whatever version was loaded, so the expected bytes gain a trailing
  // fallback count of 0.
  const std::vector<BYTE> expected = Stored([](CArchive& out) { out << CString("Courier New") << 9.5f << 2 << 0; });
  EXPECT_EQ(saved, expected);
}

TEST_F(FontStore, InstalledFaceWinsOverEmbedded) {
  CFontStore store;
  ASSERT_TRUE(store.AddFontFile(kInstalledFile, false));
  // Both sources can answer for this family, so each is asked by itself through its flag. The
  // families returned belong to the caller.
  std::unique_ptr<FontFamily> installed(store.FindFamily("Liberation Serif", CFontStore::kInstalled));
  std::unique_ptr<FontFamily> embedded(store.FindFamily("Liberation Serif", CFontStore::kEmbedded));
  EXPECT_NE(installed, nullptr);
  EXPECT_NE(embedded, nullptr);
  CFontDesc font("Liberation Serif", 14, 0);
  Font* resolved = font.GetFont(&store);
  ASSERT_NE(resolved, nullptr);
  EXPECT_NE(resolved->Native(), nullptr);
  // Only the embedded source answers for a face that is not installed.
  ASSERT_TRUE(store.AddFontFile(kMonoFile, false));
  EXPECT_EQ(std::unique_ptr<FontFamily>(store.FindFamily("DejaVu Sans Mono", CFontStore::kInstalled)), nullptr);
  EXPECT_NE(std::unique_ptr<FontFamily>(store.FindFamily("DejaVu Sans Mono", CFontStore::kEmbedded)), nullptr);
}

TEST_F(FontStore, FallbackComesFromTheStoreOnly) {
  CFontStore store;
  ASSERT_TRUE(store.AddFontFile(kMonoFile, true));
  // The first fallback exists nowhere and has to be skipped for the second to be reached. Equal
  // letter widths are the evidence that the monospaced face from the store was used.
  CFontDesc withStore("NoSuchFace", 16, 0, {"Other Missing Face", "DejaVu Sans Mono"});
  EXPECT_TRUE(IsMonospaced(withStore.GetFont(&store)));
  // Without a store the same fallback cannot be found, since the face is not installed. The result
  // is then a usable proportional font, not null.
  CFontDesc withoutStore("NoSuchFace", 16, 0, {"DejaVu Sans Mono"});
  Font* arial = withoutStore.GetFont(nullptr);
  ASSERT_NE(arial, nullptr);
  EXPECT_NE(arial->Native(), nullptr);
  EXPECT_FALSE(IsMonospaced(arial));
}

TEST_F(FontStore, AssignmentDropsTheResolvedFont) {
  CFontDesc a("Arial", 12, 0), b("Courier New", 10, 0);
  a.GetFont(nullptr);
  ASSERT_TRUE(a.IsResolved());
  // Assigning an object to itself must keep the resolved font, while taking over another
  // description must drop it, because it was made for the old face and size.
  CFontDesc& same = a;  // a self-assignment, named so that no compiler takes it for a slip
  a = same;
  EXPECT_TRUE(a.IsResolved());
  a = b;
  EXPECT_FALSE(a.IsResolved());
  EXPECT_EQ(CString(a.GetFace()), CString("Courier New"));
  CFontDesc copy(a);
  a.GetFont(nullptr);
  // A copy starts unresolved even when its source is resolved, so two descriptions never share one
  // font object.
  CFontDesc copyOfResolved(a);
  EXPECT_FALSE(copyOfResolved.IsResolved());
}

TEST_F(FontStore, StoreRecords) {
  {  // count 0: no collection
    const std::vector<BYTE> bytes = Stored([](CArchive& ar) { ar << 0; });
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    CFontStore store;
    store.Load(ar, 175, true);
    EXPECT_FALSE(store.HasCollection());
    EXPECT_EQ(store.GetFontFileCount(), 0);
  }
  // A kept font is written back and read into a new collection.
  CFontStore source;
  ASSERT_TRUE(source.AddFontFile(kMonoFile, true));
  const std::vector<BYTE> bytes = Stored([&](CArchive& ar) { source.Save(ar); });
  // The last argument of Load decides whether the font's bytes stay for a later save. The family
  // is usable in both cases, but the file count is 1 when they are kept and 0 when they are not.
  for (bool keep : {false, true}) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    CFontStore store;
    store.Load(ar, 175, keep);
    EXPECT_TRUE(store.HasCollection());
    EXPECT_EQ(store.GetFontFileCount(), keep ? 1 : 0);
    std::vector<CString> names;
    store.ListFamilies(names, CFontStore::kEmbedded | CFontStore::kInstalled);
    // This has to stop the test on failure, because the next lines read the first name and start a
    // search at the second.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], CString("DejaVu Sans Mono")) << "embedded families come first";
    EXPECT_NE(std::find(names.begin() + 1, names.end(), CString("Liberation Sans")), names.end());
  }
}

TEST_F(FontStore, NonFontsAreRefused) {
  CFontStore store;
  const auto path = std::filesystem::temp_directory_path() / ("qm-notafont-" + std::to_string(::getpid()));
  std::ofstream(path) << "this is not a font";
  EXPECT_FALSE(store.AddFontFile(path.string().c_str(), true));
  // The bad file is tried again beside a real font, so that families already in the collection
  // cannot be taken as proof that the new file was accepted.
  ASSERT_TRUE(store.AddFontFile(kMonoFile, false));
  EXPECT_FALSE(store.AddFontFile(path.string().c_str(), true)) << "also beside a font";
  std::filesystem::remove(path);
  EXPECT_FALSE(store.AddFontFile("/no/such/font.ttf", true));
  // The refused files asked to be kept and the accepted one did not, so the count must still be 0.
  EXPECT_EQ(store.GetFontFileCount(), 0);
  // The family is already known from the earlier call, so acceptance cannot depend on the list of
  // families growing.
  EXPECT_TRUE(store.AddFontFile(kMonoFile, true)) << "a second file of a known family";
}

// issue 23: counts and lengths were read unchecked.
TEST_F(FontStore, CorruptCountsRaiseEndOfFile) {
  // The flag picks the loader: true reads the bytes as a font description, false as a font store.
  struct Row { std::vector<BYTE> bytes; bool description; };
  // The store rows hold a huge font count, a negative length and a length far beyond the data. The
  // description rows hold a huge fallback count, then a count of 2 followed by a single name.
  const Row rows[] = {
      {Stored([](CArchive& ar) { ar << 0x7FFFFFFF; }), false},
      {Stored([](CArchive& ar) { ar << 1 << -3; }), false},
      {Stored([](CArchive& ar) { ar << 1 << 0x7FFFFFF0; }), false},
      {Stored([](CArchive& ar) { ar << CString("Arial") << 1.0f << 0 << 0x7FFFFFFF; }), true},
      {Stored([](CArchive& ar) { ar << CString("Arial") << 1.0f << 0 << 2 << CString("x"); }), true},
  };
  for (const Row& row : rows) {
    CMemFile file(row.bytes.data(), row.bytes.size());
    CArchive ar(&file, CArchive::load);
    if (row.description) {
      CFontDesc font("", 1, 0);
      EXPECT_THROW(font.Load(ar, 175), CArchiveException);
    } else {
      CFontStore store;
      EXPECT_THROW(store.Load(ar, 175, true), CArchiveException);
    }
  }
}

// Mutated pool, font-store and font-description records: each loads or raises the
// archive's exception (run under AddressSanitizer by the sanitizer build).
TEST_F(FontStore, MutatedRecordsLoadOrFailCleanly) {
  // The number beside each seed comes back as the kind in the callback below and selects the class
  // that reads the record.
  RecordSeeds seeds;  // 0 pool, 1 store, 2 description
  CBitmapPool pool;
  pool.AddBitmap(new Bitmap(3, 2));
  auto second = new Bitmap(2, 2);
  // One coloured pixel keeps the second image from being uniform.
  second->SetPixel(1, 1, 0xFF336699u);
  pool.AddBitmap(second);
  seeds.push_back({0, Stored([&](CArchive& ar) { pool.Save(ar); })});
  // A small font keeps the loop fast; the store's record holds any bytes.
  std::vector<BYTE> fontBytes = FileBytes(kMonoFile);
  fontBytes.resize(std::min<size_t>(fontBytes.size(), 2048));
  // The store record is written by hand as count, length and bytes, because the shortened font
  // never passes through AddFontFile.
  seeds.push_back({1, Stored([&](CArchive& ar) {
                     ar << 1 << (int)fontBytes.size();
                     ar.Write(fontBytes.data(), (UINT)fontBytes.size());
                   })});
  CFontDesc font("Arial", 12, 3, {"Courier New", "NoSuchFace"});
  seeds.push_back({2, Stored([&](CArchive& ar) { font.Save(ar); })});

  // Each edited record is read into a fresh object, so one damaged load cannot influence the next.
  ExpectEditedRecordsLoadOrRefuse(seeds, 20261223, [&](int kind, CArchive& ar) {
    if (kind == 0) {
      CBitmapPool target;
      target.Load(ar);
    } else if (kind == 1) {
      CFontStore store;
      store.Load(ar, 175, true);
    } else {
      CFontDesc target("", 1, 0);
      target.Load(ar, 175);
    }
  });
}

}  // namespace
}  // namespace qm::test
