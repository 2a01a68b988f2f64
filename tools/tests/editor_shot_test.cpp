// The packed example's front panel, opened in the in-tree hosts on a virtual X display
// of the test's own: its size at zoom 8 and its picture (the background colour at the
// corners, a knob's cap, the level meter's trough, the program list's box and the
// title drawn by its panel modules) in both plug-in kinds, after a host resize and
// when the plug-in's own thread serves the editor; and the editor's window back under
// the root, hidden, once removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"
#include "tools/EditorShot.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/detail/PlayerInstance.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"

namespace {

constexpr Gdiplus::ARGB kPanelColour = 0xFF2E4A62u, kKnobCapColour = 0xFF3E6282u, kTroughColour = 0xFF1B2A38u;
constexpr int kWidth = 448, kHeight = 256;

struct Picture {
  int width = 0, height = 0;
  std::vector<Gdiplus::ARGB> pixels;
  Gdiplus::ARGB At(int x, int y) const { return pixels.empty() ? 0 : pixels[(size_t)(y * width + x)]; }
  // Pixels of another colour than the background inside the rectangle.
  int Drawn(int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += At(x, y) != kPanelColour;
    return n;
  }
};

Picture ReadPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Picture p;
  if (bytes.empty()) return p;
  // A VST 3 library's exit shuts the drawing library down, which this process shares.
  Gdiplus::ULONG_PTR token = 0;
  const Gdiplus::GdiplusStartupInput input{};
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  Gdiplus::Bitmap bitmap(bytes.data(), bytes.size());
  p.width = (int)bitmap.GetWidth();
  p.height = (int)bitmap.GetHeight();
  p.pixels.resize((size_t)p.width * (size_t)p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) bitmap.GetPixel(x, y, &p.pixels[(size_t)(y * p.width + x)]);
  return p;
}

class ExampleEditor : public qm::test::X11HostTest {
 protected:
  void SetUp() override {
    qm::test::X11HostTest::SetUp();
    if (!Ready()) return;
    StartupGdiplus();
    const std::vector<BYTE> synth = BuildExampleSchematic();
    m_vst3 = Pack(synth, QM_MARVIK_LIBRARY, m_scratch.Path() + "/Example.vst3/Contents/x86_64-linux/Example.so");
    m_vst2 = Pack(synth, QM_CORVEL_LIBRARY, m_scratch.Path() + "/Example.so");
  }
  std::string Pack(const std::vector<BYTE>& schematic, const char* runtime, const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CPluginPackRequest request;
    request.runtimePath = runtime;
    request.outputPath = CString(path.c_str());
    request.header.m_name = "Example";
    request.header.m_kind = 1;
    request.header.m_vst3Target = true;
    request.header.m_classId.Data1 = 0xE0A2;
    request.header.m_uniqueId = "QmEx";
    // Resizable, so that the host may size the editor (a fixed one refuses other sizes).
    request.header.m_editorResizable = true;
    request.schematic = schematic;
    EXPECT_EQ(PackPluginPayload(request), PACK_OK);
    return path;
  }
  Picture Shot(const std::string& plugin, const qm::tools::CEditorShotOptions& options) {
    const std::string png = m_scratch / "shot.png";
    std::string error;
    EXPECT_TRUE(qm::tools::SaveEditorShot(plugin, png, options, error)) << error;
    return ReadPicture(png);
  }

  qm::test::CScratchFolder m_scratch;
  std::string m_vst3, m_vst2;
};

TEST_F(ExampleEditor, ShowsItsPictureOnItsBackgroundInBothPluginKindsAndEveryServing) {
  if (!Ready()) return;
  struct Row {
    const char* name;
    bool vst3;
    bool hostRunLoop;
    int width, height;
  };
  const Row rows[] = {
      {"VST 3, the host's run loop", true, true, 0, 0},
      {"VST 3, no run loop: our own UI thread", true, false, 0, 0},
      {"VST 3 after the host sizes it", true, true, 640, 400},
      {"VST 2", false, true, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qm::tools::CEditorShotOptions options;
    options.hostRunLoop = row.hostRunLoop;
    options.width = row.width;
    options.height = row.height;
    const Picture p = Shot(row.vst3 ? m_vst3 : m_vst2, options);
    EXPECT_EQ(p.width, row.width ? row.width : kWidth);
    EXPECT_EQ(p.height, row.height ? row.height : kHeight);
    ASSERT_FALSE(p.pixels.empty());
    // The panel is 56 x 32 grid squares at 8 pixels: the title's box (2, 1)-(46, 5),
    // the program list (2, 6)-(24, 9), the Cutoff knob's cap about (6, 16), the level
    // meter (50, 6)-(53, 22), nothing right of it.
    EXPECT_EQ(p.At(0, 0), kPanelColour);
    EXPECT_EQ(p.At(kWidth - 1, 0), kPanelColour);
    EXPECT_EQ(p.At(0, kHeight - 1), kPanelColour);
    EXPECT_EQ(p.At(kWidth - 1, kHeight - 1), kPanelColour);
    EXPECT_EQ(p.At(48, 128), kKnobCapColour);
    EXPECT_EQ(p.At(412, 60), kTroughColour);
    EXPECT_EQ(p.At(150, 52), kTroughColour);
    EXPECT_GT(p.Drawn(16, 8, 368, 40), 0);
    EXPECT_EQ(p.Drawn(432, 0, kWidth, kHeight), 0);
  }
}

TEST_F(ExampleEditor, RemovedLeavesTheWindowHiddenUnderTheRoot) {
  if (!Ready()) return;
  std::unique_ptr<qm::tools::COfflinePlayer::CInstance> instance =
      qm::tools::COfflinePlayer::CInstance::Make(m_vst3);
  std::string error;
  ASSERT_TRUE(instance->Open(m_vst3, qm::tools::CPlayOptions{}, error)) << error;
  int width = 0, height = 0;
  ASSERT_TRUE(instance->OpenEditor(m_host, true, width, height, error)) << error;
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(m_x, m_host, &root, &parent, &children, &count);
  ASSERT_EQ(count, 1u);
  const Window editor = children[0];
  XFree(children);
  EXPECT_TRUE(Mapped(editor));
  EXPECT_EQ(SizeOf(editor), std::make_pair(kWidth, kHeight));
  instance->CloseEditor();
  EXPECT_EQ(ParentOf(editor), DefaultRootWindow(m_x));
  EXPECT_FALSE(Mapped(editor));
  instance->Close();
}

}  // namespace
