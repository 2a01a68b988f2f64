// The authoring environment's "Create VST/VSTi" end to end on a virtual display of its
// own: the example synthesiser's module selected in the editor, the plug-in dialog's
// VST 3 page filled through XTest (its tab, the 64-bit target, the name typed) and its
// export button pressed; the bundle written plays the chord in the offline player.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>
#include <thread>

#include "app/export/ExportWithDialogs.h"
#include "app/export/SchematicDocument.h"
#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "app/dialogs/ExportDialogs.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/tests/ScratchFiles.h"
#include "stream/audio/StandaloneAudio.h"
#include "tools/tests/ToolRun.h"
#include "tools/tests/DialogScreenTest.h"

namespace {

namespace fs = std::filesystem;
using qm::test::RunTool;

// Where the plug-in dialog shows.
constexpr int kX = 8, kY = 4;

// The screen under the dialog, row by row, as 0xRRGGBB.
std::vector<uint32_t> Capture(Display* x, int left, int top, int width, int height) {
  std::vector<uint32_t> pixels((size_t)width * height);
  XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) return {};
  for (int y = 0; y < height; ++y)
    for (int px = 0; px < width; ++px) pixels[(size_t)y * width + px] = (uint32_t)(XGetPixel(image, px, y) & 0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

// Where the page shows text: every control's rectangle but a check box's square.
std::vector<Gdiplus::Rect> TextAreas(CModalDialog& d) {
  std::vector<Gdiplus::Rect> areas;
  for (const CModalDialog::Control& c : d.GetControls()) {
    if (c.page != 0 && c.page != d.GetShownPage()) continue;
    Gdiplus::Rect r = c.rect;
    if (c.kind == CModalDialog::Kind::Check || c.kind == CModalDialog::Kind::Radio) {
      r.X += 16;
      r.Width -= 16;
    }
    if (c.kind == CModalDialog::Kind::Tab) r.Height = 22;
    areas.push_back(r);
  }
  return areas;
}

// The expected picture, a PNG file (written when QM_UPDATE_PICTURES is set).
bool ReadPicture(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  Gdiplus::Bitmap bitmap(bytes.data(), bytes.size());
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return false;
  width = (int)bitmap.GetWidth();
  height = (int)bitmap.GetHeight();
  pixels.resize((size_t)width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Gdiplus::ARGB colour = 0;
      bitmap.GetPixel(x, y, &colour);
      pixels[(size_t)y * width + x] = colour & 0xFFFFFF;
    }
  return true;
}

void WritePicture(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
  Gdiplus::Bitmap bitmap(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, 0xFF000000u | pixels[(size_t)y * width + x]);
  GUID png{};
  std::vector<BYTE> bytes;
  if (GetEncoderClsid("image/png", &png) < 0 || bitmap.Save(bytes, &png) != Gdiplus::Ok) return;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

class ExportDialogWindow : public qm::test::CDialogScreenTest {
 protected:
  void TearDown() override {
    CDialogScreenTest::TearDown();
    if (screen.Get()) SetRunMode(RUNMODE_VST3);
  }
  void ClickAt(int cx, int cy) { screen.ClickAt(kX + cx, kY + cy); }

  qm::test::ScratchFolder dir{"qm-export-dialog"};
};

TEST_F(ExportDialogWindow, CreateVstOnTheVst3PageWritesABundleThatPlays) {
  ASSERT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--document", dir / "synth.qms"}).status, 0);
  SetRunMode(RUNMODE_AUTHORING);
  InitCatalogue();
  InstallAudioDrivers();
  InstallExportDialogs();
  const std::string folder = dir / "out";
  // The folder comes from the global settings; the rest is typed and clicked.
  CAppSettings& settings = GetAppSettings();
  settings.m_exportedVst3Last = false;
  settings.m_warnOverwrites = true;
  for (CMarvikExportOptions& r : settings.m_marvikOptions) {
    r = CMarvikExportOptions();
    r.m_folder = folder.c_str();
    r.m_subCategory = FindMarvikSubCategory("Instrument|Synth");
  }
  CSynth engine;
  CInstCustom* top = LoadSchematicDocument(engine, (dir / "synth.qms").c_str());
  ASSERT_NE(top, nullptr);
  CInstCustom* module = nullptr;
  for (int i = 0; i < top->GetContents()->GetChildCount() && !module; ++i)
    module = dynamic_cast<CInstCustom*>(top->GetContents()->GetChild(i));
  ASSERT_NE(module, nullptr);
  engine.StartAsio(false);
  CSchematicEditor editor;
  editor.SetEngine(&engine);
  editor.SelectItems({CSchematicItemRef(module)}, false);
  ASSERT_EQ(editor.GetSelectedPointers().size(), 1u);

  std::atomic<int> written{-1};
  std::thread ui([&] { written = editor.ExportSelectedPlugin() ? 1 : 0; });
  // The layout of the dialog's controls, as the dialog itself places them.
  CExportVst layout(nullptr);
  auto centre = [&](int page, int id) {
    CModalDialog::CPageScope scope(layout, page);
    const Gdiplus::Rect r = layout.FindControl(id)->rect;
    return std::pair<int, int>{r.X + r.Width / 2, r.Y + r.Height / 2};
  };
  const bool shown = screen.WaitForFace(kX, kY);
  EXPECT_TRUE(shown);
  bool typed = false;
  if (shown) {
    auto box = [&](int page, int id) {
      CModalDialog::CPageScope scope(layout, page);
      const Gdiplus::Rect r = layout.FindControl(id)->rect;
      return std::pair<int, int>{r.X + 6, r.Y + r.Height / 2};
    };
    // The second tab; it turns white once the dialog took the click.
    const Gdiplus::Rect tabs = layout.FindControl(IDC_VST_TABS)->rect;
    ClickAt(tabs.X + 70 + 35, tabs.Y + 11);
    const bool switched =
        screen.WaitUntil([&] { return screen.Pixel(kX + tabs.X + 70 + 4, kY + tabs.Y + 4) == 0xFFFFFF; });
    EXPECT_TRUE(switched) << std::hex << screen.Pixel(kX + tabs.X + 70 + 4, kY + tabs.Y + 4);
    if (switched) {
      auto [tx, ty] = box(2, IDC_VST3_EXPORT64);
      ClickAt(tx, ty);
      auto [nx, ny] = centre(2, IDC_VST3_NAME);
      ClickAt(nx, ny);
      for (int i = 0; i < 64; ++i) screen.Key("BackSpace");
      for (const char* key : {"t", "y", "p", "e", "d"}) screen.Key(key);
      // The dialog has taken every click and key once the field shows the short name
      // typed: glyphs at its left, nothing of the longer name it held further right.
      const Gdiplus::Rect field = [&] {
        CModalDialog::CPageScope scope(layout, 2);
        return layout.FindControl(IDC_VST3_NAME)->rect;
      }();
      typed = screen.WaitUntil([&] {
        const std::vector<uint32_t> inside =
            Capture(screen.Get(), kX + field.X + 2, kY + field.Y + 4, field.Width - 4, field.Height - 8);
        int left = 0, right = 0;
        for (size_t k = 0; k < inside.size(); ++k) {
          const bool dark = (inside[k] & 0xFF) < 0x80;
          (int)(k % (size_t)(field.Width - 4)) < 44 ? left += dark : right += dark;
        }
        return left > 30 && right == 0;
      });
      EXPECT_TRUE(typed) << "the typed name never showed";
    }
  }
  if (typed) {
    // The page as the user sees it, outside the text, against the expected picture.
    layout.ShowPage(2);
    const int width = layout.GetWidth(), height = layout.GetHeight();
    const std::vector<uint32_t> seen = Capture(screen.Get(), kX, kY, width, height);
    const std::string expectedPath = std::string(QM_TOOLS_TEST_DATA) + "/vst3_page.png";
    if (std::getenv("QM_UPDATE_PICTURES")) WritePicture(expectedPath, width, height, seen);
    int ew = 0, eh = 0;
    std::vector<uint32_t> expected;
    EXPECT_TRUE(ReadPicture(expectedPath, ew, eh, expected)) << expectedPath;
    if (ew == width && eh == height && seen.size() == expected.size()) {
      const std::vector<Gdiplus::Rect> text = TextAreas(layout);
      int differing = 0, compared = 0;
      for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
          if (std::any_of(text.begin(), text.end(), [&](const Gdiplus::Rect& r) {
                return px >= r.X && py >= r.Y && px < r.X + r.Width && py < r.Y + r.Height;
              }))
            continue;
          ++compared;
          const uint32_t a = seen[(size_t)py * width + px], b = expected[(size_t)py * width + px];
          for (int shift : {0, 8, 16})
            if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 40) {
              ++differing;
              break;
            }
        }
      EXPECT_GT(compared, width * height / 3);
      EXPECT_LE(differing, compared / 200) << "pixels differing outside the text: " << differing;
    }
    auto [ex, ey] = centre(2, IDC_VST3_EXPORT);
    ClickAt(ex, ey);
  } else {
    // A step failed: Cancel ends the dialog so that the export's thread ends.
    auto [cx, cy] = centre(0, IDCANCEL);
    ClickAt(cx, cy);
  }
  ui.join();
  engine.StopAsio(false);
  if (!typed) return;
  EXPECT_EQ(written.load(), 1);
  const std::string bundle = folder + "/typed (64).vst3";
  ASSERT_TRUE(fs::exists(bundle + "/Contents/x86_64-linux/typed (64).so"));
  const auto play = RunTool(QM_PLAY_TOOL, {"--seconds", "1", bundle, dir / "typed.wav"});
  ASSERT_EQ(play.status, 0) << play.output;
  EXPECT_GT(qm::test::PrintedPeak(play.output), -30.0) << play.output;
  // The records stay with the module for the next time.
  const CExportSettings* stored = engine.FindVstExportSettings(module);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->m_vst3[1].m_name, CString("typed"));
  EXPECT_TRUE(GetAppSettings().m_exportedVst3Last);
}

}  // namespace
