// Shared by the sequencer tests: an authoring-mode engine whose transport is the
// sequencer's, and a track owner that records what its track plays into it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "components/media/files/CMidiBuffer.h"
#include "components/media/sequencer/CSeqClip.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/CSeqTransport.h"
#include "components/media/sequencer/ISeqIO.h"
#include "engine/CMidiMessage.h"
#include "engine/root/CSynth.h"
#include "drawing/GdiplusLibrary.h"
#include "factory/tests/ModuleTestKit.h"
#include "window/ThemeTables.h"

namespace qm::test {

// A component side that keeps what its track hands it.
class FakeOwner : public ISeqIO {
 public:
  FakeOwner(CSynth* engine, int kind, bool sequencer = true) : ISeqIO(engine, kind), m_sequencer(sequencer) {}
  ~FakeOwner() override { Unregister(); }

  struct Audio {
    uint32_t first, count, channels;
    std::vector<float> frames;  // count * 4 floats from the block's first frame on
  };

  bool IsSeqComponent() override { return m_sequencer; }
  CString GetTrackName() override { return name; }
  void SetTrackName(const CString& n) override { name = n; }
  void BeginTrackBlock(SeqBlockInfo*) override { ++begins; }
  void EndTrackBlock(SeqBlockInfo*) override { ++ends; }
  void PlayAudio(SeqBlockInfo*, uint32_t first, uint32_t count, uint32_t channels, const float* frames) override {
    audio.push_back({first, count, channels, std::vector<float>(frames + first * 4, frames + (first + count) * 4)});
  }
  void StopOutput() override { ++stops; }
  void PlayEvents(SeqBlockInfo*, const std::vector<CMidiMessage*>& list) override {
    std::vector<std::string> block;
    for (CMidiMessage* m : list) block.push_back(m->ToHexText(" ", "").str());
    events.push_back(block);
  }
  float* GetRecordedData(int32_t& count) override {
    count = (int32_t)recorded.size();
    return recorded.empty() ? nullptr : recorded.data();
  }
  bool PlayValue(float v) override {
    values.push_back(v);
    return true;
  }

  CSeqTrack* Track() { return GetTrack(); }
  void SetFlags(bool mute, bool solo, bool record) { GetTrack()->SetFlags({true, mute, solo, record}); }

  CString name;
  int begins = 0, ends = 0, stops = 0;
  std::vector<Audio> audio;
  std::vector<std::vector<std::string>> events;
  std::vector<float> values;
  std::vector<float> recorded;  // four floats per frame, as a recorder keeps them

 private:
  bool m_sequencer;
};

class SeqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_AUTHORING);
    InitCatalogue();
    InstallSequencer();
    engine = std::make_unique<CSynth>();
    transport = dynamic_cast<CSeqTransport*>(engine->GetSeqTransport());
    ASSERT_NE(transport, nullptr);
  }
  void TearDown() override {
    owners.clear();
    engine.reset();
    SetSeqTransportFactory(nullptr);
    SetRunMode(RUNMODE_VST3);
  }
  FakeOwner* Owner(int kind, bool sequencer = true) {
    owners.push_back(std::make_unique<FakeOwner>(engine.get(), kind, sequencer));
    owners.back()->Register();
    return owners.back().get();
  }
  // One block of n samples through the transport, as a driver callback runs it.
  void Block(int n) {
    transport->BeginBlock(n);
    transport->EndBlock();
  }
  static CMidiMessage Note(int status, int note, int velocity = 100) {
    return CMidiMessage::FromShortMessage(status, note, velocity);
  }
  // A MIDI medium with notes {start, end, pitch} on channel 0.
  CSeqSharedMidi* MidiMedium(std::vector<std::array<double, 3>> notes) {
    auto* m = static_cast<CSeqSharedMidi*>(transport->GetMediaList().CreateMedia(1));
    for (const auto& n : notes) {
      m->AddEvent(n[0], Note(0x90, (int)n[2]));
      m->AddEvent(n[1], Note(0x80, (int)n[2], 0));
    }
    return m;
  }

  std::unique_ptr<CSynth> engine;
  CSeqTransport* transport = nullptr;
  std::vector<std::unique_ptr<FakeOwner>> owners;
};

// The clip pane: beat 0 at x = 10, 100 pixels a beat.
class FakeView : public ISeqView {
 public:
  bool IsClosing() override { return false; }
  void InvalidatePanes() override { ++invalidations; }
  void ForgetHovered(ISeqIO*) override {}
  void PostRefresh() override { ++refreshes; }
  ISeqIO* GetSelectedTrack() override { return selected; }
  double GetFirstVisibleBeat() override { return 0.0; }
  double GetPixelsPerBeat() override { return 100.0; }
  double GetLeftEdge() override { return 10.0; }
  ISeqIO* selected = nullptr;
  int invalidations = 0, refreshes = 0;
};

// Drawing tests: a user theme whose sequencer entries all differ (entry n has colour
// 0x100000 + n, the clip corner a size of 4), the drawing library started and the
// stand-in view attached. The theme is named after the process: CTest runs the cases
// of a program side by side, and a shared file would be rewritten under another's read.
class SeqThemeTest : public SeqTest {
 protected:
  void SetUp() override {
    SeqTest::SetUp();
    m_savedTheme = GetAppSettings().m_styleName;
    const CString name = FormatString("Sequencer Test %d", (int)getpid());
    GetAppSettings().m_styleName = name;
    const CString path = GetUiStylePath(name);
    m_themePath = path;
    CreateFolderPath(GetFolderPart(path));
    std::ofstream theme(OsPathOf(path), std::ios::trunc);
    for (int n = 671; n < (int)UiStyleNames().size(); ++n)
      if (n != 771) {
        const std::string name = UiStyleNames()[(size_t)n].str();
        const auto given = themeColours.find(name);
        theme << name << " = #" << std::hex << std::uppercase
              << (given != themeColours.end() ? given->second : 0x100000u + n) << "\n";
      }
    theme << "FloatSequencerClipCorner = 4\n";
    theme.close();
    ReloadThemeTables();
    ASSERT_EQ(GetUiStyle(775).m_colour, 0xFF100000u + 775);
    StartupGdiplus();
    ASSERT_TRUE(IsGdiplusStarted());
    transport->AttachView(&view);
  }
  void TearDown() override {
    transport->AttachView(nullptr);
    SeqTest::TearDown();
    GetAppSettings().m_styleName = m_savedTheme;
    ReloadThemeTables();
    std::remove(OsPathOf(m_themePath).c_str());
  }
  static Gdiplus::ARGB Rgb(int entry) { return GetUiStyle(entry).m_colour & 0xFFFFFFu; }
  static Gdiplus::ARGB At(Gdiplus::Bitmap& b, int x, int y) {
    Gdiplus::ARGB c = 0;
    b.GetPixel(x, y, &c);
    return c;
  }

  // Entries a fixture gives colours of its own (RGB), set before SetUp.
  std::map<std::string, uint32_t> themeColours;
  CString m_savedTheme;
  CString m_themePath;
  FakeView view;
};

}  // namespace qm::test
