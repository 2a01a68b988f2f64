// The bitmap components made by their type ids: bitmaps made and drawn into by a
// view chain, resized, copied into arrays that are stored and loaded, loaded from
// files without keeping them open, saved (folders made, failures not fired), and
// single pixels read and written without changing a picture other components share.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Files.h"
#include "components/gui/bitmaps/BitmapComponents.h"
#include "components/gui/tests/GuiTestKit.h"
#include "drawing/HeldBitmaps.h"
#include "platform/archive.h"
#include "platform/log.h"

using namespace qm::test;
using namespace Gdiplus;

namespace {

// Runs the bitmap components through their trigger inputs and checks the pictures they hold and
// the outputs they fire. A usual test sets the source's bitmap and numbers, links them, calls
// Watch on the outputs, triggers, then reads the held bitmap or array and the recorded stamps.
// Watch clears the shared trigger log, so it has to come before the triggers a test means to
// count. Storage tests pass a component's bytes through a memory archive into another component,
// and file tests work in a folder of their own that is removed before and after each test.
enum : int {
  kArea = 399, kSize = 226, kCreate = 282, kDrawTo = 278, kResize = 275, kSampleHold = 281, kSave = 274,
  kArrayFromBitmap = 280, kArrayFromFile = 269, kGetAt = 270, kGetPixel = 375, kSetPixel = 376,
  kTriggersId = 793, kViewProbeId = 794, kPooledId = 795,
};
constexpr ARGB kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// Records what reaches its View input, with the draw flags and the scale, and paints
// a red square of one view unit at the view's top-left.
class ViewProbe : public CInst {
 public:
  using CInst::CInst;
  // The square is scale pixels wide, so at scale 8 with a zero origin it covers pixels 0 to 7 each
  // way. Tests rely on this when they pick one pixel inside it and one outside.
  void L2R_Draw(int, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int) override {
    flagsSeen.push_back(flags);
    scales.push_back(scale);
    hadUpdate = update != nullptr;
    Graphics graphics(g);
    SolidBrush brush(kRed);
    graphics.FillRectangle(&brush, -origin.x, -origin.y, scale, scale);
  }
  std::vector<DWORD> flagsSeen;
  std::vector<float> scales;
  // Starts true, so a later check for false passes only if a draw came without an update area.
  bool hadUpdate = true;
};

// A producer whose picture is an entry of the engine's pool, as the bitmap-file
// component holds one; asked for a picture to write, it takes a copy of its own.
class PooledProducer : public CInst, public IBitmapWriteTarget {
 public:
  using CInst::CInst;
  // Gives back the pool reference if the producer still has one, which needs the engine to be
  // alive at this point.
  ~PooledProducer() override { Drop(); }
  // Once a private copy exists it replaces the pool entry as the output's value, so linked
  // components see the written picture.
  CPoolBitmap* R2L_GetBitmap(int, int) override { return own ? own.get() : entry; }
  Bitmap* GetWritableBitmap(int) override {
    if (!own && entry) {
      // The copy is made before Drop, because releasing the last reference could take the drawing
      // away while it is being read. After the first call own is set, and later calls return the
      // same bitmap.
      own.reset(HoldBitmap(CopyBitmap(entry->GetDrawing())));
      Drop();
    }
    return own ? own->GetDrawing() : nullptr;
  }
  void Drop() {
    if (entry) GetEngine()->GetBitmapPool().Release(entry);
    // Cleared so that a second Drop, such as the one from the destructor, does not release the
    // same reference twice.
    entry = nullptr;
  }
  CPoolBitmap* entry = nullptr;
  std::unique_ptr<CPoolBitmap> own;
};

Bitmap* Solid(int w, int h, ARGB colour) {
  // The caller takes ownership of the returned bitmap.
  auto* b = new Bitmap(w, h, PixelFormat32bppARGB);
  Graphics g(b);
  g.Clear(colour);
  return b;
}

ARGB PixelOf(const Bitmap* b, int x, int y) {
  // Stays 0, transparent black, when GetPixel fails, for example outside the picture.
  ARGB c = 0;
  const_cast<Bitmap*>(b)->GetPixel(x, y, &c);
  return c;
}

class Bitmaps : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kTriggersId, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER}, {});
    MakeTypeDef(kViewProbeId, {CT_VIEW}, {});
    MakeTypeDef(kPooledId, {}, {{CT_BITMAP}});
    triggers = Add<ProbeInst>(kTriggersId);
    // The process id and test name keep parallel runs apart. The folder is only named and cleared
    // here, not created, because the save test needs it to be missing.
    folder = ::testing::TempDir() + "qm_bitmaps_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string rm = "rm -rf '" + folder + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
  void TearDown() override {
    std::string rm = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
    GuiTest::TearDown();
  }
  // Output `out` of the component into the trigger recorder's input `in`; what the
  // linking itself sent is forgotten.
  void Watch(CInst* c, int out, int in = 0) {
    Link(c, out, triggers, in);
    triggers->calls.clear();
  }
  int Fired(int in = 0) const {
    int n = 0;
    for (const auto& call : triggers->calls) n += std::string(call.what) == "trigger" && call.pin == in;
    return n;
  }
  // The stamps come in firing order, so tests can compare two outputs fire by fire and see whether
  // they shared a stamp.
  std::vector<int> Stamps(int in) const {
    std::vector<int> s;
    for (const auto& call : triggers->calls)
      if (std::string(call.what) == "trigger" && call.pin == in) s.push_back(call.stamp);
    return s;
  }
  // Takes a new stamp that the test does not see; tests that compare stamps call L2R_TriggerId
  // with one they kept.
  void Trigger(CInst* c, int in) { c->L2R_TriggerId(engine->NextStamp(), in); }
  // Destroys the previous source bitmap, so pointers obtained from it earlier must not be used
  // afterwards.
  void SourceBitmap(int w, int h, ARGB colour) { source->bitmap.reset(HoldBitmap(Solid(w, h, colour))); }
  CBitmapArray* ArrayOf(CInst* c) { return c->R2L_GetBitmapArray(engine->NextStamp(), 0); }
  std::vector<BYTE> Stored(CInst* c) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveData(ar);
    // Moves what the archive still buffers into the file before its bytes are copied out.
    ar.Flush();
    return file.Data();
  }
  void LoadInto(CInst* c, const std::vector<BYTE>& bytes) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, 200);
  }

  ProbeInst* triggers = nullptr;
  std::string folder;
};

// The picture is 4 by 3, so x runs from 0 to 3 and y from 0 to 2. The rows take (3, 2) as the last
// valid pixel and step just past the right, top and bottom edges.
TEST_F(Bitmaps, GetPixelOutsideThePictureGivesOpaqueBlackAndStillFires) {
  CInst* get = Component(kGetPixel);
  SourceBitmap(4, 3, kBlue);
  Feed(get, 0, S_BITMAP);
  Feed(get, 1, S_INT);
  Feed(get, 2, S_INT2);
  Watch(get, 0);
  struct Row {
    int x, y;
    ARGB expected;
  } const rows[] = {{1, 1, kBlue}, {4, 0, kBlack}, {0, -1, kBlack}, {3, 2, kBlue}, {0, 3, kBlack}};
  // The log is not cleared between rows, so the expected count grows by one each time.
  int fired = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    source->ints[S_INT] = row.x;
    source->ints[S_INT2] = row.y;
    const int stamp = engine->NextStamp();
    // The output must pass on this very stamp, which the check on the last recorded one confirms.
    get->L2R_TriggerId(stamp, 3);
    EXPECT_EQ(*get->R2L_GetColor(0, 0), row.expected);
    ASSERT_EQ(Fired(), ++fired);
    EXPECT_EQ(Stamps(0).back(), stamp);
  }
  // Without a bitmap nothing happens.
  source->bitmap.reset();
  Trigger(get, 3);
  EXPECT_EQ(Fired(), fired);
}

TEST_F(Bitmaps, SetIntoArrayGrowsWithNullsAndRefusesIndicesOutOfBounds) {
  CInst* set = Component(kArrayFromBitmap);
  SourceBitmap(2, 2, kRed);
  Feed(set, 0, S_BITMAP);
  Feed(set, 1, S_INT);
  Watch(set, 0, 0);
  Watch(set, 1, 1);
  // Writing at index 3 of an empty array makes four entries, the first three null.
  source->ints[S_INT] = 3;
  Trigger(set, 2);
  CBitmapArray* array = ArrayOf(set);
  ASSERT_EQ(array->size(), 4u);
  EXPECT_EQ((*array)[0], nullptr);
  EXPECT_EQ((*array)[1], nullptr);
  EXPECT_EQ((*array)[2], nullptr);
  ASSERT_NE((*array)[3], nullptr);
  // A copy, not the source's picture.
  EXPECT_NE((*array)[3]->GetDrawing(), source->bitmap->GetDrawing());
  EXPECT_EQ(PixelOf((*array)[3]->GetDrawing(), 1, 1), kRed);
  // These indices leave the array at its four entries; without the bound, 70000 would grow it to
  // 70001.
  for (int index : {70000, -1, 65536}) {
    SCOPED_TRACE(index);
    source->ints[S_INT] = index;
    Trigger(set, 2);
    EXPECT_EQ(ArrayOf(set)->size(), 4u);
  }
  // Both outputs fired every time, each with a new stamp of its own.
  EXPECT_EQ(Fired(0), 4);
  EXPECT_EQ(Fired(1), 4);
  EXPECT_NE(Stamps(0)[0], Stamps(1)[0]);
  // Input 4 empties the array without firing output 0, whose count stays at four.
  Trigger(set, 4);
  EXPECT_TRUE(ArrayOf(set)->empty());
  EXPECT_EQ(Fired(0), 4);
}

TEST_F(Bitmaps, ArraysStoreTheirPicturesAndLoadWithoutTheEmptyEntries) {
  CInst* set = Component(kArrayFromBitmap);
  Feed(set, 0, S_BITMAP);
  Feed(set, 1, S_INT);
  Feed(set, 3, S_STRING);
  SourceBitmap(3, 2, kBlue);
  // Index 1 leaves a null entry at 0, so two entries are stored and one comes back, moved to index
  // 0.
  source->ints[S_INT] = 1;
  Trigger(set, 2);
  ASSERT_EQ(ArrayOf(set)->size(), 2u);
  // The format is read when the component is saved, so it has to be set before Stored is called.
  source->strings[S_STRING] = "png";
  CInst* loaded = Component(kArrayFromFile);
  LoadInto(loaded, Stored(set));
  CBitmapArray* array = ArrayOf(loaded);
  ASSERT_EQ(array->size(), 1u);
  ASSERT_NE((*array)[0]->GetDrawing(), nullptr);
  EXPECT_EQ((*array)[0]->m_pixelWidth, 3);
  EXPECT_EQ(PixelOf((*array)[0]->GetDrawing(), 2, 1), kBlue);

  // Storage "none": the count and that many zero bytes, loading empty.
  source->strings[S_STRING] = "none";
  const std::vector<BYTE> none = Stored(set);
  // The count 2 takes four bytes, lowest first, followed by one zero byte for each entry.
  EXPECT_EQ(none, (std::vector<BYTE>{2, 0, 0, 0, 0, 0}));
  LoadInto(loaded, none);
  EXPECT_TRUE(ArrayOf(loaded)->empty());
}

TEST_F(Bitmaps, StoredCountsBeyondTheBytesLeftAreRefusedBeforeAllocating) {
  CInst* array = Component(kArrayFromBitmap);
  // The stored form is a four-byte count, then per entry a flag byte and, when it is 1, a
  // four-byte length and the image bytes. FF FF FF 7F reads as 2147483647 and four FF bytes as -1.
  // The third row has a valid count but claims that same huge length with a single byte left.
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  } const rows[] = {
      {"a count of two billion", {0xFF, 0xFF, 0xFF, 0x7F, 0}},
      {"a negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"an image longer than the record", {1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x7F, 0x89}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A refused record has to throw and also leave the array empty rather than partly filled.
    EXPECT_THROW(LoadInto(array, row.bytes), CArchiveException);
    EXPECT_TRUE(ArrayOf(array)->empty());
  }
  // A picture the decoder refuses comes back as an entry without image.
  LoadInto(array, {1, 0, 0, 0, 1, 3, 0, 0, 0, 'x', 'y', 'z'});
  ASSERT_EQ(ArrayOf(array)->size(), 1u);
  EXPECT_EQ((*ArrayOf(array))[0]->GetDrawing(), nullptr);
}

TEST_F(Bitmaps, SampleAndHoldKeepsACopyAndStoresItUnlessTheFormatIsNone) {
  CInst* hold = Component(kSampleHold);
  Feed(hold, 0, S_BITMAP);
  Feed(hold, 2, S_STRING);
  Watch(hold, 0, 0);
  Watch(hold, 1, 1);
  SourceBitmap(2, 2, kRed);
  const int stamp = engine->NextStamp();
  // Both outputs fire with the trigger's own stamp here, unlike the resize component, which takes
  // a new one.
  hold->L2R_TriggerId(stamp, 1);
  CPoolBitmap* held = hold->R2L_GetBitmap(0, 0);
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held->GetDrawing(), source->bitmap->GetDrawing());
  EXPECT_EQ(Stamps(0), std::vector<int>{stamp});
  EXPECT_EQ(Stamps(1), std::vector<int>{stamp});
  source->strings[S_STRING] = "bmp";
  CInst* other = Component(kSampleHold);
  // A second component loads the bytes, so the red pixel can only have come from storage.
  LoadInto(other, Stored(hold));
  ASSERT_NE(other->R2L_GetBitmap(0, 0), nullptr);
  EXPECT_EQ(PixelOf(other->R2L_GetBitmap(0, 0)->GetDrawing(), 1, 1), kRed);
  source->strings[S_STRING] = "none";
  EXPECT_EQ(Stored(hold), std::vector<BYTE>{0});
  // A single zero byte means no picture, and loading it also drops the one this component held
  // from the previous load.
  LoadInto(other, {0});
  EXPECT_EQ(other->R2L_GetBitmap(0, 0), nullptr);
}

TEST_F(Bitmaps, ResizeTruncatesTheScaledSizeAndFiresOneNewStamp) {
  CInst* resize = Component(kResize);
  Feed(resize, 0, S_BITMAP);
  Feed(resize, 1, S_FLOAT);
  Watch(resize, 0, 0);
  Watch(resize, 1, 1);
  SourceBitmap(5, 3, kRed);
  // Half of 5 by 3 is 2.5 by 1.5, which truncates to 2 by 1; rounding up would give 3 by 2.
  source->floats[S_FLOAT] = 0.5f;
  const int stamp = engine->NextStamp();
  resize->L2R_TriggerId(stamp, 2);
  CPoolBitmap* out = resize->R2L_GetBitmap(0, 0);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->GetDrawing(), nullptr);
  EXPECT_EQ(out->GetDrawing()->GetWidth(), 2u);
  EXPECT_EQ(out->GetDrawing()->GetHeight(), 1u);
  ASSERT_EQ(Fired(0), 1);
  // Both outputs share one stamp, and the next check shows that it is not the trigger's.
  EXPECT_EQ(Stamps(0), Stamps(1));
  EXPECT_NE(Stamps(0)[0], stamp);
}

TEST_F(Bitmaps, CreateLetsTheViewChainDrawIntoANewBitmap) {
  CInst* create = Component(kCreate);
  auto* probe = Add<ViewProbe>(kViewProbeId);
  Link(create, 1, probe, 0);
  Feed(create, 0, S_INT);
  Feed(create, 1, S_INT2);
  Watch(create, 0, 0);
  Watch(create, 2, 1);
  source->ints[S_INT] = 0;
  source->ints[S_INT2] = 4;
  // Width 0: a bitmap without image, no view area, no drawing, the outputs still fire.
  Trigger(create, 3);
  ASSERT_NE(create->R2L_GetBitmap(0, 0), nullptr);
  EXPECT_EQ(create->R2L_GetBitmap(0, 0)->GetDrawing(), nullptr);
  EXPECT_EQ(create->R2L_GetViewArea(0, 1), nullptr);
  EXPECT_TRUE(probe->flagsSeen.empty());
  EXPECT_EQ(Fired(0), 1);
  EXPECT_EQ(Fired(1), 1);

  source->ints[S_INT] = 16;
  Trigger(create, 3);
  // Nothing was recorded for the zero width, so the single entry belongs to this trigger.
  ASSERT_EQ(probe->flagsSeen, std::vector<DWORD>{4});
  EXPECT_EQ(probe->scales, std::vector<float>{8});
  EXPECT_FALSE(probe->hadUpdate);
  Bitmap* made = create->R2L_GetBitmap(0, 0)->GetDrawing();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetWidth(), 16u);
  // The probe's square is 8 by 8 and the bitmap only 4 high, so (7, 3) is the last red pixel, and
  // (9, 1) lies to the right of the square.
  EXPECT_EQ(PixelOf(made, 7, 3), kRed);
  EXPECT_EQ(PixelOf(made, 9, 1) >> 24, 0u);  // the rest transparent
  const CRectF* area = create->R2L_GetViewArea(0, 1);
  ASSERT_NE(area, nullptr);
  // The view area is in view units of 8 pixels: 16 / 8 = 2 wide and 4 / 8 = 0.5 high.
  EXPECT_EQ(area->w, 2.0f);
  EXPECT_EQ(area->h, 0.5f);
  // A redraw draws into the same bitmap without clearing it.
  Trigger(create, 4);
  EXPECT_EQ(probe->flagsSeen.size(), 2u);
  // The same pointer as before shows that the redraw made no new bitmap.
  EXPECT_EQ(create->R2L_GetBitmap(0, 0)->GetDrawing(), made);
}

TEST_F(Bitmaps, DrawToBitmapDrawsIntoACopyAndAreaAndSizeReportThePixels) {
  CInst* draw = Component(kDrawTo);
  auto* probe = Add<ViewProbe>(kViewProbeId);
  Link(draw, 1, probe, 0);
  Feed(draw, 0, S_BITMAP);
  SourceBitmap(10, 6, kBlue);
  Trigger(draw, 2);
  Bitmap* copy = draw->R2L_GetBitmap(0, 0)->GetDrawing();
  ASSERT_NE(copy, nullptr);
  // The probe's red square covers pixels 0 to 7 of the copy, so (2, 2) changes and (9, 5) keeps
  // the source's blue. The source's own (2, 2) must stay blue too.
  EXPECT_EQ(PixelOf(copy, 2, 2), kRed);
  EXPECT_EQ(PixelOf(copy, 9, 5), kBlue);
  EXPECT_EQ(PixelOf(source->bitmap->GetDrawing(), 2, 2), kBlue);
  EXPECT_EQ(probe->flagsSeen, std::vector<DWORD>{4});

  CInst* area = Component(kArea);
  CInst* size = Component(kSize);
  Link(draw, 0, area, 0);
  Link(draw, 0, size, 0);
  const CRectF* a = area->R2L_GetArea(engine->NextStamp(), 0);
  ASSERT_NE(a, nullptr);
  // The area comes in pixels, 10 by 6, not divided by the view scale as the create component's
  // view area is.
  EXPECT_EQ(a->w, 10.0f);
  EXPECT_EQ(a->h, 6.0f);
  EXPECT_EQ(size->R2L_GetInt(engine->NextStamp(), 0), 10);
  EXPECT_EQ(size->R2L_GetInt(engine->NextStamp(), 1), 6);
  EXPECT_EQ(size->R2L_GetInt(engine->NextStamp(), 2), 0);
}

TEST_F(Bitmaps, GetAtCopiesTheEntryOrHoldsNothing) {
  CInst* set = Component(kArrayFromBitmap);
  Feed(set, 0, S_BITMAP);
  Feed(set, 1, S_INT);
  SourceBitmap(3, 3, kRed);
  source->ints[S_INT] = 1;
  Trigger(set, 2);
  CInst* get = Component(kGetAt);
  Link(set, 0, get, 0);
  Feed(get, 1, S_INT2);
  Watch(get, 0, 0);
  Watch(get, 1, 1);
  // The array holds null at 0 and the red picture at 1. The valid index comes first, so the rows
  // after it also prove that a null entry, an index past the end and a negative one each drop the
  // copy held before.
  struct Row {
    int index;
    bool holds;
  } const rows[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    source->ints[S_INT2] = row.index;
    Trigger(get, 2);
    CPoolBitmap* held = get->R2L_GetBitmap(0, 0);
    EXPECT_EQ(held != nullptr, row.holds);
    if (held) {
      EXPECT_EQ(PixelOf(held->GetDrawing(), 2, 2), kRed);
    }
  }
  EXPECT_EQ(Stamps(0), Stamps(1));
  // Four triggers give four fires, whether or not a picture was found.
  EXPECT_EQ(Fired(0), 4);
}

// ---- files ----

std::vector<BYTE> FileBytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, which callers check before decoding.
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares the target of each of the process's open descriptors, as Linux lists them under
// /proc/self/fd, with the path. The path must be spelled exactly as the kernel reports it. An
// unreadable directory also gives false.
bool ProcessHoldsOpen(const std::string& path) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  bool open = false;
  char target[4096];
  while (dirent* e = ::readdir(dir)) {
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    if (n > 0 && std::string(target, (size_t)n) == path) open = true;
  }
  ::closedir(dir);
  return open;
}

TEST_F(Bitmaps, SaveMakesMissingFoldersAndEveryFormatDecodesAgain) {
  SourceBitmap(6, 4, kBlue);
  // The last name is no known format and must fall back to PNG, which the signature check at the
  // end of the loop confirms. The files all end in ".pic", so the format can come only from the
  // string input.
  const char* formats[] = {"jpeg", "gif", "tiff", "bmp", "png", "xyz"};
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    // The format comes from a second source.
    CInst* s = Component(kSave);
    Feed(s, 0, S_BITMAP);
    Feed(s, 1, S_STRING);
    // The source's string pin already carries the path, so the format needs a producer of its own.
    auto* formatSource = Add<GuiSource>(kGuiSourceId);
    formatSource->strings[S_STRING] = format;
    Link(formatSource, S_STRING, s, 3);
    Watch(s, 0);
    const std::string path = folder + "/deep/er/" + format + ".pic";
    source->strings[S_STRING] = path.c_str();
    Trigger(s, 2);
    // Watch cleared the log for this format, so the count is 1 on every pass.
    ASSERT_EQ(Fired(), 1);
    const std::vector<BYTE> bytes = FileBytes(path);
    ASSERT_FALSE(bytes.empty());
    std::unique_ptr<Bitmap> decoded(DecodeBitmap(bytes.data(), bytes.size()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->GetWidth(), 6u);
    if (std::strcmp(format, "xyz") == 0) {
      EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);
    }
  }
}

TEST_F(Bitmaps, AFailedSaveFiresNothingAndIsLoggedOnce) {
  CInst* save = Component(kSave);
  Feed(save, 0, S_BITMAP);
  Feed(save, 1, S_STRING);
  Watch(save, 0);
  SourceBitmap(2, 2, kBlue);
  // A folder that cannot be made: a plain file stands where it would be.
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "' && touch '" + folder + "/plain'").c_str()), 0);
  // The parent "plain" is a file, so creating "sub" below it fails whatever the user's rights are.
  source->strings[S_STRING] = (folder + "/plain/sub/pic.png").c_str();
  qm::LogRecorder log;
  Trigger(save, 2);
  // The same failure again must not add a second log entry.
  Trigger(save, 2);
  EXPECT_EQ(Fired(), 0);
  EXPECT_EQ(log.Count("Bitmap save"), 1);
}

TEST_F(Bitmaps, AnArrayLoadsAFileWithItsPixelsAndDoesNotKeepItOpen) {
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const std::string path = folder + "/in.png";
  {
    std::unique_ptr<Bitmap> picture(Solid(5, 4, kBlue));
    picture->SetPixel(1, 2, kRed);
    std::vector<BYTE> png;
    ASSERT_TRUE(EncodeImage(picture.get(), "image/png", png));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // component loads it, and this test holds no descriptor that ProcessHoldsOpen could find.
    std::ofstream(path, std::ios::binary).write((const char*)png.data(), (std::streamsize)png.size());
  }
  CInst* load = Component(kArrayFromFile);
  Feed(load, 0, S_STRING);
  Feed(load, 1, S_INT);
  Watch(load, 0, 0);
  Watch(load, 1, 1);
  source->strings[S_STRING] = path.c_str();
  source->ints[S_INT] = 1;
  Trigger(load, 2);
  CBitmapArray* array = ArrayOf(load);
  ASSERT_EQ(array->size(), 2u);
  EXPECT_EQ((*array)[0], nullptr);
  Bitmap* loaded = (*array)[1]->GetDrawing();
  ASSERT_NE(loaded, nullptr);
  // One red pixel off the diagonal catches swapped coordinates as well as a lost picture.
  EXPECT_EQ(PixelOf(loaded, 1, 2), kRed);
  EXPECT_EQ(PixelOf(loaded, 4, 3), kBlue);
  EXPECT_FALSE(ProcessHoldsOpen(path));
  // A file that is not a picture leaves an entry without image; a missing one
  // changes nothing; both still fire.
  std::ofstream(folder + "/bad.png") << "not a picture";
  source->strings[S_STRING] = (folder + "/bad.png").c_str();
  source->ints[S_INT] = 0;
  Trigger(load, 2);
  ASSERT_NE((*ArrayOf(load))[0], nullptr);
  EXPECT_EQ((*ArrayOf(load))[0]->GetDrawing(), nullptr);
  source->strings[S_STRING] = (folder + "/missing.png").c_str();
  Trigger(load, 2);
  // The missing file leaves both entries in place, yet it counts among the three fires checked
  // next.
  EXPECT_EQ(ArrayOf(load)->size(), 2u);
  EXPECT_EQ(Fired(0), 3);
  EXPECT_EQ(Fired(1), 3);
}

TEST_F(Bitmaps, SetPixelWritesOnlyAPictureItsProducerOwns) {
  CBitmapPool& pool = engine->GetBitmapPool();
  std::unique_ptr<Bitmap> picture(Solid(4, 4, kBlue));
  auto* first = Add<PooledProducer>(kPooledId);
  auto* second = Add<PooledProducer>(kPooledId);
  first->entry = pool.AddBitmap(picture.get());
  // The pool entry now owns the bitmap, so the unique_ptr lets go of it to avoid a double delete.
  picture.release();
  // Adding the same drawing again gives the same entry with one more reference, so both producers
  // share a picture.
  second->entry = pool.AddBitmap(first->entry->GetDrawing());
  ASSERT_EQ(first->entry, second->entry);

  CInst* set = Component(kSetPixel);
  Link(first, 0, set, 0);
  Feed(set, 1, S_INT);
  Feed(set, 2, S_INT2);
  Feed(set, 3, S_COLOUR);
  source->ints[S_INT] = 2;
  source->ints[S_INT2] = 1;
  source->colours[S_COLOUR] = kRed;
  // The component asks the first producer for a writable bitmap, which makes that producer copy
  // the picture and release its reference. The red pixel lands in the copy, the second producer
  // still sees blue, and the reference count falls from 2 to 1.
  Trigger(set, 4);
  EXPECT_EQ(PixelOf(first->R2L_GetBitmap(0, 0)->GetDrawing(), 2, 1), kRed);
  EXPECT_EQ(PixelOf(second->R2L_GetBitmap(0, 0)->GetDrawing(), 2, 1), kBlue);
  EXPECT_EQ(second->entry->GetRefCount(), 1);

  // A pooled picture from a producer that cannot copy it is left alone; one of the
  // producer's own is written in place.
  source->bitmap.reset();
  CInst* plain = Component(kSetPixel);
  Feed(plain, 0, S_BITMAP);
  Feed(plain, 1, S_INT);
  Feed(plain, 2, S_INT2);
  Feed(plain, 3, S_COLOUR);
  SourceBitmap(4, 4, kBlue);
  Trigger(plain, 4);
  EXPECT_EQ(PixelOf(source->bitmap->GetDrawing(), 2, 1), kRed);
  EXPECT_EQ(PixelOf(source->bitmap->GetDrawing(), 1, 1), kBlue);
  // The picture is 4 wide, so x = 4 is one past the edge. Pixel (3, 1) staying blue shows that the
  // position is not clamped to the last column.
  source->ints[S_INT] = 4;  // outside: nothing
  Trigger(plain, 4);
  EXPECT_EQ(PixelOf(source->bitmap->GetDrawing(), 3, 1), kBlue);
}

TEST_F(Bitmaps, SetPixelLeavesAPooledPictureOfAProducerWithoutACopyUnchanged) {
  CBitmapPool& pool = engine->GetBitmapPool();
  CPoolBitmap* entry = pool.AddBitmap(Solid(3, 3, kBlue));
  // The source lends the pool entry as its value.
  struct Lender : GuiSource {
    using GuiSource::GuiSource;
    // Takes the place of the source's bitmap field. The struct does not implement
    // IBitmapWriteTarget, so the component cannot ask it for a private copy.
    CPoolBitmap* lent = nullptr;
    CPoolBitmap* R2L_GetBitmap(int, int) override { return lent; }
  };
  // Reuses the source's type id, and with it the pin numbering, so S_BITMAP is valid in the link
  // below.
  auto* lender = Add<Lender>(kGuiSourceId);
  lender->lent = entry;
  CInst* set = Component(kSetPixel);
  Link(lender, S_BITMAP, set, 0);
  // The x and y inputs stay unlinked and read as 0, which is why the check looks at pixel (0, 0).
  Feed(set, 3, S_COLOUR);
  source->colours[S_COLOUR] = kRed;
  Trigger(set, 4);
  EXPECT_EQ(PixelOf(entry->GetDrawing(), 0, 0), kBlue);
}

}  // namespace
