// The audio export dialog: its channel boxes and format group through scripted
// answers, the wave export it chooses for, and the real window on a virtual display
// of its own, looked at and clicked through XTest.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "components/media/files/AudioFileReader.h"
#include "components/media/sequencer/CDlgSeqExportWave.h"
#include "components/media/sequencer/tests/SeqTestKit.h"
#include "tools/tests/DialogScreenTest.h"
#include "editor/tests/DialogScriptScope.h"

using namespace qm::test;

namespace {

TEST(SeqExportDialog, OnlyTheMediumsChannelsCanBeChosen) {
  struct Row {
    const char* name;
    int channels;
    std::vector<int> clicks;
    int answer;
    std::vector<int> expected;
    bool enabled[4];
  };
  const Row rows[] = {
      {"mono: only the first box", 1, {32602, 32603}, IDOK, {0}, {true, false, false, false}},
      {"mono, unticked", 1, {32601}, IDOK, {}, {true, false, false, false}},
      {"stereo: both ticked", 2, {}, IDOK, {0, 1}, {true, true, false, false}},
      {"stereo: the second only", 2, {32601, 32604}, IDOK, {1}, {true, true, false, false}},
      {"four channels", 4, {32602}, IDOK, {0, 2, 3}, {true, true, true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptScope script([&](CModalDialog& d) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(d.IsControlEnabled(32601 + i), row.enabled[i]) << i;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(d.IsDlgButtonChecked(32601 + i), i < row.channels) << "ticked " << i;
      EXPECT_TRUE(d.IsDlgButtonChecked(32606)) << "16-bit";
      for (int id : row.clicks) d.Click(id);
      return row.answer;
    });
    CDlgSeqExportWave dialog(row.channels);
    EXPECT_EQ(dialog.DoModal(), row.answer);
    EXPECT_EQ(dialog.GetSelectedChannels(), row.expected);
  }
}

TEST(SeqExportDialog, FormatsOutsideTheGroupAreSixteenBit) {
  CDlgSeqExportWave dialog(2);
  EXPECT_EQ(dialog.m_format, 1);
  const std::pair<int, int> rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {-1, 1}, {99, 1}};
  for (auto [chosen, expected] : rows) {
    dialog.m_format = chosen;
    EXPECT_EQ(dialog.GetFormat(), expected) << chosen;
  }
  // A click in the group moves the choice.
  ScriptScope script([](CModalDialog& d) {
    d.Click(32609);
    d.Click(32605);
    EXPECT_FALSE(d.IsDlgButtonChecked(32609));
    return IDOK;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetFormat(), 0);
}

class SeqExport : public SeqTest {
 protected:
  void SetUp() override {
    SeqTest::SetUp();
    InstallSeqExportDialog();
    path = folder / "out.wav";
    std::remove(path.c_str());
  }
  // The media leave their list, so they go before the engine that holds it.
  void TearDown() override {
    SetSeqWaveExportChooser(nullptr);
    made.clear();
    SeqTest::TearDown();
  }
  CSeqSharedWave* Stereo() {
    auto* wave = static_cast<CSeqSharedWave*>(transport->GetMediaList().CreateMedia(0));
    made.emplace_back(wave);
    wave->m_channels = 2;
    wave->m_sampleRate = 44100;
    std::vector<float> frames;
    for (int i = 0; i < 100; ++i) frames.insert(frames.end(), {0.5f, -0.25f});
    EXPECT_TRUE(wave->AppendFrames(frames.data(), 100, 2));
    return wave;
  }
  std::vector<unsigned char> Bytes() {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  CScratchFolder folder;
  std::string path;
  std::vector<std::unique_ptr<CSeqSharedMedia>> made;  // no clip owns them
};

TEST_F(SeqExport, OkWritesTheChosenChannelsInTheChosenFormat) {
  CSeqSharedWave* wave = Stereo();
  ScriptScope script([](CModalDialog& d) {
    d.Click(32608);  // 32-bit
    return IDOK;
  });
  ASSERT_TRUE(wave->ExportFile(CString(path.c_str()), 0, 0.001));
  const auto bytes = Bytes();
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes[20] | bytes[21] << 8, 1) << "integer samples";
  EXPECT_EQ(bytes[22] | bytes[23] << 8, 2) << "both channels";
  EXPECT_EQ(bytes[34] | bytes[35] << 8, 32) << "32 bits";
  std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader(OpenAudioFileReader(CString(path.c_str())));
  ASSERT_NE(reader, nullptr);
  float first[2] = {};
  ASSERT_EQ(reader->Read(first, 2), 2u);
  EXPECT_NEAR(first[0], 0.5f, 1e-6);
  EXPECT_NEAR(first[1], -0.25f, 1e-6);
}

TEST_F(SeqExport, CancelWritesNothing) {
  CSeqSharedWave* wave = Stereo();
  ScriptScope script([](CModalDialog&) { return IDCANCEL; });
  EXPECT_FALSE(wave->ExportFile(CString(path.c_str()), 0, 0.001));
  EXPECT_FALSE(std::ifstream(path).good());
}

// ---- the real window ----

class SeqExportWindow : public CDialogScreenTest {
 protected:
  unsigned long Pixel(int px, int py) { return screen.Pixel(px, py); }
  // Until the dialog's face is at its corner (bounded); it paints only once it shows.
  bool WaitForFace(CModalDialog& d) { return screen.WaitForFace(kX, kY) && d.IsShowing(); }
  void ClickAt(int px, int py) { screen.ClickAt(px, py); }
  // The centre of a control's box (check box or radio button), on the screen.
  static std::pair<int, int> BoxOf(CModalDialog& d, int id) {
    const auto* c = d.FindControl(id);
    return {kX + c->rect.X + 7, kY + c->rect.Y + c->rect.Height / 2};
  }
  static constexpr int kX = 60, kY = 50;
};

TEST_F(SeqExportWindow, StereoMediumShowsTwoChannelsAndSixteenBitThenTakesClicks) {
  CDlgSeqExportWave dialog(2);
  dialog.SetScreenPosition(kX, kY);
  std::atomic<int> result{0};
  std::thread ui([&] { result = dialog.DoModal(); });
  const bool shown = WaitForFace(dialog);
  EXPECT_TRUE(shown);
  if (shown) {
    // Pixel regions: a box's inside just off its centre (the tick sits in the
    // middle), a radio button's centre (the dot).
    struct Region {
      int id;
      int dx;
      unsigned long expected;
    };
    const Region regions[] = {
        {32601, -5, 0xFFFFFF}, {32602, -5, 0xFFFFFF},  // enabled: white fields
        {32603, -5, 0xD8D8D8}, {32604, -5, 0xD8D8D8},  // disabled: grey fields
        {32601, 0, 0x202020},  {32602, 0, 0x202020},   // ticked
        {32605, 0, 0xFFFFFF},  {32606, 0, 0x202020},   // 16-bit chosen
        {32607, 0, 0xFFFFFF},  {32608, 0, 0xFFFFFF},  {32609, 0, 0xFFFFFF},
    };
    for (const Region& r : regions) {
      auto [px, py] = BoxOf(dialog, r.id);
      EXPECT_EQ(Pixel(px + r.dx, py), r.expected) << r.id << " at " << r.dx;
    }
    // Untick channel 1, try the disabled channel 3, choose 32-bit, then OK.
    for (int id : {32601, 32603, 32608}) {
      auto [px, py] = BoxOf(dialog, id);
      ClickAt(px, py);
    }
    const auto* ok = dialog.FindControl(IDOK);
    ClickAt(kX + ok->rect.X + 10, kY + ok->rect.Y + 10);
  }
  ui.join();
  if (!shown) return;
  EXPECT_EQ(result.load(), IDOK);
  EXPECT_EQ(dialog.GetSelectedChannels(), (std::vector<int>{1}));
  EXPECT_EQ(dialog.GetFormat(), 3);
}

}  // namespace
