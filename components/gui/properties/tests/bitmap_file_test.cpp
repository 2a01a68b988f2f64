// The bitmap file property: pictures loaded from files into the engine's pool (one
// entry however often it is used), cleared, kept across a detach, made private before
// a pixel is written, stored as a pool position or as PNG bytes, read back from every
// record form (corrupt ones included) and pasted from another program's clipboard.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "components/gui/properties/CInstBitmapFile.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/HeldBitmaps.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"

namespace {

using namespace qm::test;
using Gdiplus::ARGB;
using Gdiplus::Bitmap;

enum : int { kBitmapFileId = 105, kReceiverId = 798, kPathId = 797 };
constexpr ARGB kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

Bitmap* Solid(int w, int h, ARGB colour) {
  auto* b = new Bitmap(w, h, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(b);
  g.Clear(colour);
  return b;
}

std::vector<BYTE> Encoded(int w, int h, ARGB colour, const char* mimeType) {
  std::unique_ptr<Bitmap> picture(Solid(w, h, colour));
  std::vector<BYTE> bytes;
  // A failed encoding is reported but does not stop the test, since the fatal form cannot be used
  // in a function that returns a value.
  EXPECT_TRUE(EncodeImage(picture.get(), mimeType, bytes));
  return bytes;
}
std::vector<BYTE> Png(int w, int h, ARGB colour) { return Encoded(w, h, colour, "image/png"); }

ARGB PixelAt(const CPoolBitmap* value, int x, int y) {
  // A missing value or drawing gives 0, a transparent black that equals neither test colour, so a
  // comparison fails instead of crashing.
  ARGB c = 0;
  if (value && value->GetDrawing()) value->GetDrawing()->GetPixel(x, y, &c);
  return c;
}

class BitmapFile : public ProbedModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    SetRunMode(RUNMODE_AUTHORING);
    StartupGdiplus();
    MakeTypeDef(kPathId, {}, {{CT_STRING}});
    // The receiver's pins take the types of the component's outputs in order: the bitmap, the
    // width and the height.
    Start(kReceiverId, {CT_BITMAP, CT_INT, CT_INT});
    // Named after the running test, so that tests do not find each other's files.
    folder = testing::TempDir() + "qm_bitmap_file_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string mk = "mkdir -p '" + folder + "'";
    ASSERT_EQ(std::system(mk.c_str()), 0);
  }
  void TearDown() override {
    std::string rm = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
    // The switch belongs to no engine or component, so it is turned on again for the tests that
    // follow.
    SetSaveBitmapsByPoolIndex(true);
    ProbedModuleTest::TearDown();
  }
  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = folder + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return path;
  }
  // A bitmap file component whose path input is fed by a probe; its three outputs
  // reach the receiver (only the first component's, unless told).
  CInstBitmapFile* File(bool watched = true) {
    auto* file = Make<CInstBitmapFile>(kBitmapFileId, module);
    auto* path = new ProbeInst((uint16_t)kPathId, module, nullptr);
    module->GetContents()->AddComponent(path);
    Connect(module, path, 0, file, CInstBitmapFile::IN_PATH);
    // Load finds a component's path probe by its position here: the first File call is 0, the next
    // 1, whether watched or not.
    paths.push_back(path);
    if (watched)
      for (int out = 0; out < 3; ++out) Connect(module, file, out, receiver, out);
    // Every File call empties the receiver, an unwatched one too, so make the components before
    // the calls that are to be counted.
    receiver->calls.clear();
    return file;
  }
  void Load(CInstBitmapFile* file, size_t which, const std::string& path) {
    // Assigning the text sends nothing by itself; the load is started by the trigger that follows.
    paths[which]->stringValue = path.c_str();
    file->L2R_TriggerId(engine->NextStamp(), CInstBitmapFile::IN_LOAD);
  }
  CBitmapPool& Pool() { return engine->GetBitmapPool(); }
  int Width(CInst* c) { return c->R2L_GetInt(engine->NextStamp(), 1); }
  int Height(CInst* c) { return c->R2L_GetInt(engine->NextStamp(), 2); }
  CPoolBitmap* Value(CInst* c) { return c->R2L_GetBitmap(engine->NextStamp(), 0); }
  // The three outputs fired once each, with one stamp.
  void ExpectSentOnce() {
    // Fatal, so the loop does not index calls that are not there. The loop also fixes the order:
    // outputs 0, 1 and 2 fire one after the other.
    ASSERT_EQ(receiver->Count("trigger"), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(receiver->calls[(size_t)i].pin, i);
      EXPECT_EQ(receiver->calls[(size_t)i].stamp, receiver->calls[0].stamp);
    }
  }
  std::vector<BYTE> Stored(CInst* c) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveData(ar);
    // The archive may still buffer what was written; without the flush the file's bytes could be
    // short.
    ar.Flush();
    return file.Data();
  }
  // Loads a record into the component; what the archive still holds afterwards.
  unsigned long long LoadInto(CInst* c, const std::vector<BYTE>& bytes, int version) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, version);
    // 0 means that the record was read to its end, so a wrong layout shows even when the picture
    // came out right.
    return ar.Remaining();
  }

  std::string folder;
  std::vector<ProbeInst*> paths;
};

TEST_F(BitmapFile, TheSameFileInTwoComponentsIsOnePoolEntryCountedTwice) {
  const std::string png = Write("red.png", Png(5, 3, kRed));
  CInstBitmapFile* a = File();
  CInstBitmapFile* b = File(false);
  Load(a, 0, png);
  ExpectSentOnce();
  Load(b, 1, png);
  ASSERT_NE(a->GetEntry(), nullptr);
  EXPECT_EQ(a->GetEntry(), b->GetEntry());
  EXPECT_EQ(Pool().GetCount(), 1);
  EXPECT_EQ(a->GetEntry()->GetRefCount(), 2);
  EXPECT_EQ(Width(a), 5);
  EXPECT_EQ(Height(a), 3);
  EXPECT_EQ(PixelAt(Value(b), 4, 2), kRed);
  EXPECT_EQ(a->R2L_GetBitmap(0, 1), nullptr) << "only output 0 carries the bitmap";
  EXPECT_EQ(a->R2L_GetInt(0, 0), 0);

  // A different picture is an entry of its own; the old one keeps b's reference.
  Load(a, 0, Write("blue.png", Png(2, 2, kBlue)));
  // The red entry drops from two references to one and stays for b, while blue is added beside it:
  // two entries.
  EXPECT_NE(a->GetEntry(), b->GetEntry());
  EXPECT_EQ(b->GetEntry()->GetRefCount(), 1);
  EXPECT_EQ(Pool().GetCount(), 2);
}

TEST_F(BitmapFile, APathThatCannotBeLoadedReleasesTheOldBitmapAndSendsNothing) {
  const std::string good = Write("red.png", Png(4, 4, kRed));
  const std::string text = Write("text.png", {'n', 'o', ' ', 'p', 'i', 'c'});
  // In turn: no path, a file that is not there, a directory, and a file with a picture's name but
  // text inside.
  for (const std::string& bad : {std::string(), folder + "/missing.png", folder, text}) {
    SCOPED_TRACE(bad);
    CInstBitmapFile* file = File();
    // Each pass adds a component, so the last probe belongs to the one made in this pass.
    Load(file, paths.size() - 1, good);
    CPoolBitmap* old = file->GetEntry();
    ASSERT_NE(old, nullptr);
    const int countBefore = old->GetRefCount();
    // Drops the three triggers of the good load, so the count below is that of the bad one alone.
    receiver->calls.clear();
    Load(file, paths.size() - 1, bad);
    EXPECT_EQ(receiver->Count("trigger"), 0);
    EXPECT_EQ(file->GetEntry(), nullptr);
    EXPECT_EQ(old->GetRefCount(), countBefore - 1) << "the old bitmap was released";
    EXPECT_EQ(Value(file), nullptr);
    EXPECT_EQ(Width(file), 0);
    EXPECT_EQ(Height(file), 0);
  }
}

TEST_F(BitmapFile, ClearSendsANullBitmap) {
  CInstBitmapFile* file = File();
  Load(file, 0, Write("red.png", Png(4, 2, kRed)));
  CPoolBitmap* entry = file->GetEntry();
  receiver->calls.clear();
  file->L2R_TriggerId(engine->NextStamp(), CInstBitmapFile::IN_CLEAR);
  // Unlike a failed load, a clear does tell the receivers. The entry is still read below with a
  // count of 0, so the test relies on the pool keeping unused entries.
  ExpectSentOnce();
  EXPECT_EQ(Value(file), nullptr);
  EXPECT_EQ(Width(file), 0);
  EXPECT_EQ(Height(file), 0);
  EXPECT_EQ(entry->GetRefCount(), 0);
}

TEST_F(BitmapFile, ADetachedComponentKeepsItsBitmapWhileThePoolKeepsTheEntry) {
  CInstBitmapFile* file = File();
  Load(file, 0, Write("red.png", Png(3, 3, kRed)));
  CPoolBitmap* entry = file->GetEntry();
  file->Detach(nullptr);
  EXPECT_EQ(file->GetEntry(), nullptr);
  // While detached the component holds the position, 0 here, in place of the pointer; once
  // attached it holds the pointer again and the position is -1.
  EXPECT_EQ(file->GetPoolIndex(), 0);
  EXPECT_EQ(entry->GetRefCount(), 0);
  file->Attach(nullptr);
  EXPECT_EQ(file->GetEntry(), entry);
  EXPECT_EQ(file->GetPoolIndex(), -1);
  EXPECT_EQ(entry->GetRefCount(), 1);
}

TEST_F(BitmapFile, AWrittenPixelChangesOnlyThePrivateCopyWhichIsStoredAsPng) {
  const std::string png = Write("red.png", Png(3, 3, kRed));
  CInstBitmapFile* a = File();
  CInstBitmapFile* b = File(false);
  Load(a, 0, png);
  Load(b, 1, png);
  // Taken through b, since a leaves this entry when it is first written to.
  CPoolBitmap* shared = b->GetEntry();
  Bitmap* target = a->GetWritableBitmap(0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(a->GetWritableBitmap(1), nullptr);
  target->SetPixel(1, 1, kBlue);
  EXPECT_EQ(PixelAt(Value(a), 1, 1), kBlue);
  EXPECT_EQ(PixelAt(Value(b), 1, 1), kRed) << "the shared entry is untouched";
  EXPECT_EQ(shared->GetRefCount(), 1) << "the writer gave its reference back";
  EXPECT_EQ(a->GetWritableBitmap(0), target) << "the copy is made once";
  EXPECT_EQ(Width(a), 3);

  const std::vector<BYTE> record = Stored(a);
  ASSERT_GT(record.size(), 8u);
  EXPECT_EQ(record[2], 0) << "byte 0: PNG bytes follow";
  CInstBitmapFile* back = File(false);
  EXPECT_EQ(LoadInto(back, record, 175), 0u);
  EXPECT_EQ(PixelAt(Value(back), 1, 1), kBlue);
  EXPECT_EQ(PixelAt(Value(back), 0, 0), kRed);
}

TEST_F(BitmapFile, RecordsGivePoolPositionsOrPngBytes) {
  const std::string png = Write("red.png", Png(6, 4, kRed));
  CInstBitmapFile* file = File();
  Load(file, 0, png);
  Load(File(false), 1, Write("blue.png", Png(2, 2, kBlue)));
  // Red is at position 0 and blue at 1, which the index bytes and the out-of-range row below count
  // on.
  ASSERT_EQ(Pool().IndexOf(file->GetEntry()), 0);

  // By position: property bytes, pooled 1, the index.
  const std::vector<BYTE> pooled = Stored(file);
  EXPECT_EQ(pooled, (std::vector<BYTE>{0, 0, 1, 0, 0, 0, 0}));
  // With the switch off: pooled 0 and PNG bytes, even for a pooled picture.
  SetSaveBitmapsByPoolIndex(false);
  const std::vector<BYTE> bytes = Stored(file);
  SetSaveBitmapsByPoolIndex(true);
  // Seven bytes of header (two of property data, the pooled byte, a four-byte count) and the
  // eight-byte PNG signature.
  ASSERT_GT(bytes.size(), 7u + 8u);
  EXPECT_EQ(bytes[2], 0);
  // The count is stored low byte first: the bytes 44, 1, 0, 0 make 44 + 256 = 300.
  const int count = (int)(bytes[3] | bytes[4] << 8 | bytes[5] << 16 | bytes[6] << 24);
  EXPECT_EQ((size_t)count, bytes.size() - 7);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 7, bytes.begin() + 11), (std::vector<BYTE>{0x89, 'P', 'N', 'G'}));

  struct Row {
    const char* name;
    std::vector<BYTE> record;
    int version;
    int width;                 // 0: no bitmap
    CPoolBitmap* entry;        // the pool entry expected, when known
  };
  Writer old;  // before pooled bytes and property data: a byte count and the PNG
  const std::vector<BYTE> blue = Png(2, 2, kBlue);
  old.i32((int)blue.size());
  old.bytes.insert(old.bytes.end(), blue.begin(), blue.end());
  // Position 2 is the first one past the two entries. In the last row the count of 3 matches the
  // bytes there, so the record is complete and only the picture is unreadable: it loads as no
  // bitmap instead of throwing.
  const Row rows[] = {
      {"by position", pooled, 175, 6, file->GetEntry()},
      {"png bytes, pooled entry found by its pixels", bytes, 175, 6, file->GetEntry()},
      {"version 100, pooled 0, count 0: no property bytes", {0, 0, 0, 0, 0}, 100, 0, nullptr},
      {"version 78: only the count and the picture", old.bytes, 78, 2, nullptr},
      {"a position outside the pool", {0, 0, 1, 2, 0, 0, 0}, 175, 0, nullptr},
      {"a negative position", {0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, 175, 0, nullptr},
      {"bytes that are no picture", {0, 0, 0, 3, 0, 0, 0, 1, 2, 3}, 175, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstBitmapFile* back = File(false);
    EXPECT_EQ(LoadInto(back, row.record, row.version), 0u) << "the whole record is read";
    EXPECT_EQ(Width(back), row.width);
    EXPECT_EQ(Value(back) != nullptr, row.width != 0);
    // A null entry in a row means that nothing is claimed about the entry, not that there is none.
    if (row.entry) {
      EXPECT_EQ(back->GetEntry(), row.entry);
    }
  }
  EXPECT_EQ(Pool().GetCount(), 2) << "the old record's blue square is the pooled one";
}

TEST_F(BitmapFile, ACorruptByteCountIsRefusedBeforeAnythingIsAllocated) {
  // The counts are 0x7FFFFFFF, -2, and 9 with two bytes left; the last record is pooled but ends
  // after one of the four index bytes.
  for (const std::vector<BYTE>& record :
       {std::vector<BYTE>{0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, std::vector<BYTE>{0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF},
        std::vector<BYTE>{0, 0, 0, 9, 0, 0, 0, 1, 2}, std::vector<BYTE>{0, 0, 1, 0}}) {
    CInstBitmapFile* file = File(false);
    EXPECT_THROW(LoadInto(file, record, 175), CArchiveException);
    EXPECT_EQ(file->GetEntry(), nullptr);
  }
}

TEST_F(BitmapFile, APasteWithoutASchematicWindowDoesNothing) {
  CInstBitmapFile* file = File();
  file->L2R_TriggerId(engine->NextStamp(), CInstBitmapFile::IN_PASTE);
  EXPECT_EQ(receiver->Count("trigger"), 0);
  EXPECT_EQ(file->GetEntry(), nullptr);
}

TEST_F(BitmapFile, TheComponentStandsInItsPropertyPanelWithTheBitmapControl) {
  CInstBitmapFile* file = File();
  file->ToggleProperty();
  ASSERT_TRUE(file->IsPropertyEnabled());
  ASSERT_NE(file->GetPropertyItem(), nullptr);
  EXPECT_NE(file->GetPropertyItem()->GetModule(), nullptr);
  file->ToggleProperty();
  EXPECT_FALSE(file->IsPropertyEnabled());
  EXPECT_NE(file->GetPropertyItem()->GetModule(), nullptr) << "the control stays for the next time";
}

// ---- the clipboard ----

class BitmapPaste : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    StartAuthoringDescriptors();
    InstallSchematicWindow();
    engine = std::make_unique<CSynth>();
    window = std::make_unique<CSchematicWnd>();
    window->BindEngine(engine.get());
    ASSERT_TRUE(window->Create(200, 100));
  }
  void TearDown() override {
    // The order matters: the window lets go of the engine, the engine goes with its components,
    // and the descriptors are freed after that. The checks for a null window cover a SetUp that
    // returned early.
    if (window) window->UnbindEngine();
    engine.reset();
    if (window) window->Destroy();
    window.reset();
    EndAuthoringDescriptors();
    X11HostTest::TearDown();
  }
  // Another client owns the clipboard and offers the picture under `type` while
  // the paste trigger fires.
  void PasteWhileOffered(CInstBitmapFile* file, const char* type, const std::vector<BYTE>& picture) {
    CClipboardOwner other(m_display.Name(), type, picture);
    file->L2R_TriggerId(engine->NextStamp(), CInstBitmapFile::IN_PASTE);
  }
  std::unique_ptr<CSynth> engine;
  std::unique_ptr<CSchematicWnd> window;
};

TEST_F(BitmapPaste, APngOnAnotherProgramsClipboardIsPasted) {
  // A plain return from SetUp does not keep this body from running, and engine would still be null
  // here.
  if (!Ready()) return;
  auto* file = Make<CInstBitmapFile>(kBitmapFileId, engine->GetRootModule());
  struct Row {
    const char* type;
    std::vector<BYTE> picture;
    int width;  // 0: nothing pasted
  };
  // The JPEG row carries valid PNG bytes, so it is refused for its type; the last row has an
  // accepted type and is refused for its bytes.
  const Row rows[] = {{"image/png", Png(7, 5, kRed), 7},
                      {"image/bmp", Encoded(7, 5, kRed, "image/bmp"), 7},
                      {"image/jpeg", Png(3, 3, kBlue), 0},
                      {"image/png", {1, 2, 3, 4}, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    // Without this a row that pastes nothing could still show the picture of the row before.
    file->L2R_TriggerId(engine->NextStamp(), CInstBitmapFile::IN_CLEAR);
    PasteWhileOffered(file, row.type, row.picture);
    EXPECT_EQ(file->R2L_GetInt(0, 1), row.width);
    if (row.width) {
      EXPECT_EQ(file->R2L_GetInt(0, 2), 5);
      EXPECT_EQ(PixelAt(file->R2L_GetBitmap(0, 0), 6, 4), kRed);
      // The BMP row expects position 0 as well, the place that the PNG row's equal picture took.
      EXPECT_EQ(engine->GetBitmapPool().IndexOf(file->GetEntry()), 0) << "pasted into the engine's pool";
    }
  }
}

}  // namespace
