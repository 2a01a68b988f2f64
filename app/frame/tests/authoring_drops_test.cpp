// Drops on the schematic window of the authoring frame that no item takes: text files
// and dropped text become text components, picture files and dropped pictures bitmap
// modules made from the toolbox's "Bitmap.zqd" and fitted to the picture, module files
// modules; each is one undoable "Add Items" step and becomes the selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/CAuthoringFrame.h"
#include "base/SystemFolders.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/HeldBitmaps.h"
#include "editor/actions/CActionHistory.h"
#include "editor/actions/SchematicActions.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/modules/CModuleContents.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/dnd.h"
#include "platform/keyboard.h"
#include "window/ThemeTables.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "app/frame/tests/FrameTestKit.h"

namespace {

using namespace qm::test;

enum : int { kTextType = 236, kBitmapFileType = 105 };

// What another program offers: forms and their bytes.
struct FakeDrag : CDragData {
  // A form with an empty string still counts as offered; only a missing key does not.
  std::map<std::string, std::string> forms;
  bool Offers(const char* form) const override { return forms.count(form) > 0; }
  bool Get(const char* form, std::string& bytes) override {
    const auto it = forms.find(form);
    if (it == forms.end()) return false;
    bytes = it->second;
    return true;
  }
};

// The picture is one opaque colour, as the tests depend only on its size. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void.
std::string PngOf(int width, int height) {
  Gdiplus::Bitmap bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
  {
    // The inner scope ends the Graphics before the bitmap is encoded.
    Gdiplus::Graphics g(&bitmap);
    g.Clear(0xFF3060C0);
  }
  std::vector<BYTE> bytes;
  EXPECT_TRUE(EncodeImage(&bitmap, "image/png", bytes));
  return std::string(bytes.begin(), bytes.end());
}

// Opens the frame before each test, so toolbox entries are added while it is already open. Without
// a display the frame stays closed, and each test returns before touching it.
class AuthoringDrops : public AuthoringFrameTest {
 protected:
  void SetUp() override {
    AuthoringFrameTest::SetUp();
    if (Ready()) {
      ASSERT_TRUE(Open());
    }
  }
  // The installed "Bitmap.zqd": a module holding a bitmap file property.
  void AddBitmapEntry() {
    // The module belongs to the second engine, so Root(), which lists the first engine's items,
    // does not count it.
    auto* module = Make<CInstCustom>(1, m_library->GetRootModule());
    module->SetLabel("Bitmap");
    module->EnableFrontPanelWiring();  // sized by its panel
    Make(kBitmapFileType, module, 2, 2);
    AddEntry(module, "Bitmap", CModuleLocation(MODULE_FOLDER_INSTALLED, "Bitmap.zqd"));
  }
  // The temporary stream closes at the end of its statement, so the bytes are in the file before
  // the path is returned.
  std::string WriteFile(const char* name, const std::string& bytes) {
    const std::filesystem::path path = m_folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static std::string UriList(const std::vector<std::string>& paths) {
    std::string list;
    // Paths must be absolute, as their leading slash completes the empty host part. Nothing is
    // escaped, so they must hold no character a URI would have to escape.
    for (const std::string& path : paths) list += "file://" + path + "\r\n";
    return list;
  }
  bool Drop(CDragData& data) { return m_frame->GetSchematicWnd().OnDataDrop(data, DROPEFFECT_COPY, {200, 150}); }
  // At zoom 1 the rectangle is measured in schematic squares, so the expected sizes do not depend
  // on the frame's zoom of 8.
  static CPointF SizeOf(CInst* item) {
    const CRectF r = item->GetRect(1);
    return {r.w, r.h};
  }
  // The caller owns what GetData returns, so it is held here and freed on return. The marker text
  // tells an item without a multi-line state from one whose text is empty.
  static CString TextOf(CInst* item) {
    std::unique_ptr<CStateData> data(item->GetData());
    const auto* record = dynamic_cast<const CMultiLineStateRecord*>(data.get());
    return record ? record->state.text : CString("<none>");
  }
  CActionHistory& History() { return *m_frame->GetSchematicWnd().GetOwnHistory(); }
  std::vector<CInst*> Selection() { return m_frame->GetSchematicWnd().GetEditor().GetSelectedPointers(); }
};

TEST_F(AuthoringDrops, ATextFileAnOtherFileAndAPictureMakeATextComponentAndABitmapModule) {
  if (!Ready()) return;
  AddBitmapEntry();
  FakeDrag drag;
  drag.forms[qm::kFormFiles] = UriList({WriteFile("notes.txt", "Hello\nthere"), WriteFile("data.xyz", "?"),
                                        WriteFile("picture.png", PngOf(1024, 256))});
  EXPECT_TRUE(Drop(drag));
  const std::vector<CInst*> root = Root();
  ASSERT_EQ(root.size(), 2u) << "the other file is ignored";
  EXPECT_EQ(root[0]->GetTypeId(), kTextType);
  EXPECT_EQ(TextOf(root[0]), CString("Hello\nthere"));
  EXPECT_EQ(SizeOf(root[0]), (CPointF{70, 30}));
  EXPECT_TRUE(CSchematicItemRef(root[1]).IsModule());
  EXPECT_EQ(SizeOf(root[1]), (CPointF{70, 18})) << "1024 x 256 pixels";
  EXPECT_EQ(History().GetDoneCount(), 2u);
  EXPECT_STREQ(History().GetUndoName(), "Add Items");
  // The second file's step replaced the selection made by the first, so the text component is no
  // longer selected.
  EXPECT_EQ(Selection(), std::vector<CInst*>{root[1]});
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Root().size(), 1u) << "one step for each dropped file";
}

TEST_F(AuthoringDrops, ADroppedPictureFitsTheBitmapModuleToIt) {
  if (!Ready()) return;
  AddBitmapEntry();
  // The size asked for, and the module's: a module's body is whole squares.
  const struct {
    // The asked sizes all fit one reckoning: 8 pixels to a square, shrunk in proportion to at most
    // 64 by 43 squares, then 6 added across and 2 down. 1024 x 256 is 128 x 32 squares, shrinks to
    // 64 x 16 and gives 70 x 18. 100 x 800 is 12.5 x 100, shrinks to 5.375 x 43 and gives 11.375 x
    // 45, of which the module keeps 11 x 45.
    int width, height;
    CPointF asked, squares;
  } cases[] = {{1024, 256, {70, 18}, {70, 18}}, {100, 800, {11.375f, 45}, {11, 45}}, {80, 40, {16, 7}, {16, 7}}};
  for (const auto& c : cases) {
    EXPECT_EQ(FitModuleToImage((float)c.width, (float)c.height), c.asked) << c.width << " x " << c.height;
    FakeDrag drag;
    drag.forms[qm::kFormPng] = PngOf(c.width, c.height);
    EXPECT_TRUE(Drop(drag)) << c.width << " x " << c.height;
    ASSERT_FALSE(Root().empty());
    // New items are listed last, so the back is the module just dropped while the earlier ones
    // remain.
    EXPECT_EQ(SizeOf(Root().back()), c.squares) << c.width << " x " << c.height;
  }
  EXPECT_EQ(Root().size(), 3u);
}

TEST_F(AuthoringDrops, DroppedTextMakesATextComponentButAnEmptyTextNothing) {
  if (!Ready()) return;
  FakeDrag empty;
  empty.forms["text/plain;charset=utf-8"] = "";
  // The form is offered, so it is the empty content that is refused.
  EXPECT_FALSE(Drop(empty));
  EXPECT_TRUE(Root().empty());
  EXPECT_EQ(History().GetDoneCount(), 0u);

  FakeDrag text;
  text.forms["text/plain;charset=utf-8"] = "a dropped line";
  EXPECT_TRUE(Drop(text));
  ASSERT_EQ(Root().size(), 1u);
  EXPECT_EQ(Root()[0]->GetTypeId(), kTextType);
  EXPECT_EQ(TextOf(Root()[0]), CString("a dropped line"));
  EXPECT_EQ(SizeOf(Root()[0]), (CPointF{70, 30}));
}

TEST_F(AuthoringDrops, APictureWithoutTheBitmapEntryOrAnUnreadableOneMakesNothing) {
  if (!Ready()) return;
  FakeDrag picture;
  picture.forms[qm::kFormFiles] = UriList({WriteFile("picture.png", PngOf(64, 64))});
  EXPECT_FALSE(Drop(picture)) << "no Bitmap.zqd among the toolbox's entries";
  EXPECT_TRUE(Root().empty());

  // With the entry present, the next drop gets as far as the picture's contents and fails there.
  AddBitmapEntry();
  FakeDrag broken;
  broken.forms[qm::kFormFiles] = UriList({WriteFile("broken.png", "not a picture"), WriteFile("missing.txt", "")});
  // Removed after its path was listed, so the drop names a file that no longer exists.
  std::filesystem::remove(m_folder / "missing.txt");
  EXPECT_FALSE(Drop(broken));
  EXPECT_TRUE(Root().empty()) << "the module made for the picture is taken out again";
  EXPECT_EQ(History().GetDoneCount(), 0u);
}

TEST_F(AuthoringDrops, AModuleFileBecomesAModule) {
  if (!Ready()) return;
  auto* module = Make<CInstCustom>(1, m_library->GetRootModule());
  module->SetLabel("Saved");
  // This entry is never added to the toolbox, so the dropped module can come only from the saved
  // file.
  CToolboxModule entry("Saved", module);
  const std::string path = (m_folder / "Saved.zqd").string();
  ASSERT_TRUE(entry.Save(CModuleLocation(MODULE_FOLDER_PATH, path.c_str())));
  FakeDrag drag;
  drag.forms[qm::kFormFiles] = UriList({path});
  EXPECT_TRUE(Drop(drag));
  ASSERT_EQ(Root().size(), 1u);
  EXPECT_TRUE(CSchematicItemRef(Root()[0]).IsModule());
  EXPECT_EQ(Root()[0]->GetLabel(), CString("Saved"));
  EXPECT_EQ(Selection(), std::vector<CInst*>{Root()[0]});
  EXPECT_EQ(History().GetDoneCount(), 1u);
}

}  // namespace
