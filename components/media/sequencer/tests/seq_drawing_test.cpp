// How clips and tracks look, drawn on off-screen bitmaps through a stand-in view:
// colour sets, the title bar, thumbnails and their cache, the recording's dirty area.
#include "components/media/sequencer/tests/SeqTestKit.h"

using namespace qm::test;
using Gdiplus::ARGB;

namespace {

// Checks where clips land, which theme colours they use and what they paint. Cases give a track
// fixed rectangles, add clips with or without a medium, and then draw the clip or ask it for a
// thumbnail, comparing pixels with numbered theme entries. Positions depend on the attached
// FakeView, which puts beat 0 at x = 10 with 100 pixels a beat. The last case runs the transport
// instead and reads the area a recording has changed.
class SeqDrawing : public SeqThemeTest {
 protected:
  // A track laid out at the top, its lane the whole width.
  FakeOwner* LaidOut(int kind, float height) {
    FakeOwner* o = Owner(kind, kind != 2);
    // The rectangles are written straight into the track, with no layout pass. The lane starts at
    // 10 to agree with the view's left edge.
    o->Track()->m_headerRect = {0, 0, 10, height};
    o->Track()->m_laneRect = {10, 0, 400, height};
    return o;
  }
  // Clip has to match the track's kind: CreateClip chooses the class from that kind and the cast
  // is not checked. The medium may be null.
  template <class Clip>
  Clip* AddClip(FakeOwner* o, double start, double length, CSeqSharedMedia* medium) {
    auto* clip = static_cast<Clip*>(o->Track()->CreateClip(o->Track()->GetTrackKind()));
    clip->SetMedium(medium);
    clip->SetStart(start, 0);
    clip->SetLengthBeats(length, false, -1);
    o->Track()->AddClip(clip);
    return clip;
  }
  // The colour (without alpha) of the most opaque pixel of column x.
  static ARGB Line(Gdiplus::Bitmap& b, int x) {
    // Antialiased edges are partly transparent, so the most opaque pixel is the one nearest to the
    // true line colour. An empty column gives 0.
    ARGB best = 0;
    for (int y = 0; y < (int)b.GetHeight(); ++y)
      if ((At(b, x, y) >> 24) > (best >> 24)) best = At(b, x, y);
    return best & 0xFFFFFFu;
  }
  static int Painted(Gdiplus::Bitmap& b) {
    int n = 0;
    for (int y = 0; y < (int)b.GetHeight(); ++y)
      for (int x = 0; x < (int)b.GetWidth(); ++x) n += (At(b, x, y) >> 24) != 0;
    return n;
  }
  CSeqSharedFloat* Ramp() {
    auto* points = static_cast<CSeqSharedFloat*>(transport->GetMediaList().CreateMedia(2));
    points->AddPoint(0, 0.0f);
    points->AddPoint(2, 1.0f);
    return points;
  }

};

TEST_F(SeqDrawing, ColourSetsComeFromTheThemeByIndexAndSelection) {
  EXPECT_EQ(UiStyleNames()[772], CString("ColorSequencerClipColor1Background"));
  EXPECT_EQ(UiStyleNames()[897], CString("ColorSequencerClipColor9SelectedBorder"));
  FakeOwner* o = LaidOut(2, 60);
  CSeqClip* clip = AddClip<CSeqClipFloat>(o, 0, 1, nullptr);
  struct Row {
    int index;
    bool selected;
    int first;
  };
  // Each colour index owns 14 entries, seven plain and then seven selected. Index 2 selected
  // starts at 772 + 2 * 14 + 7 = 807, and the last entry of index 8 is 772 + 112 + 13 = 897.
  for (const Row& r : {Row{8, false, 772 + 14 * 8}, Row{2, true, 772 + 28 + 7}, Row{0, false, 772}}) {
    SCOPED_TRACE(r.first);
    clip->m_colourIndex = r.index;
    clip->m_selected = r.selected;
    ARGB colours[7];
    clip->GetClipColours(colours);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(colours[k], GetUiStyle(r.first + k).m_colour) << k;
  }
  ARGB track[5];
  o->Track()->GetColours(track);
  EXPECT_EQ(track[0], GetUiStyle(671).m_colour);
  EXPECT_EQ(track[4], GetUiStyle(676).m_colour);
  view.selected = o;
  o->Track()->GetColours(track);
  EXPECT_EQ(track[0], GetUiStyle(672).m_colour);
}

TEST_F(SeqDrawing, ClipsSitInTheirTrackAtTheirBeats) {
  FakeOwner* o = LaidOut(2, 60);
  // Only the header rectangle moves, so the clip's top of 21 shows that it is taken from there and
  // not from the lane, which stays at 0.
  o->Track()->m_headerRect.Y = 20;
  CSeqClip* clip = AddClip<CSeqClipFloat>(o, 1.5, 2, nullptr);
  const Gdiplus::RectF r = clip->GetClipRect();
  // 10 + 1.5 * 100 = 160. The height is the track's 60 less 4.
  EXPECT_FLOAT_EQ(r.X, 160);
  EXPECT_FLOAT_EQ(r.Width, 200);
  EXPECT_FLOAT_EQ(r.Y, 21);
  EXPECT_FLOAT_EQ(r.Height, 56);
  // Without a view there is no scale to place the clip by, so its rectangle is empty.
  transport->AttachView(nullptr);
  EXPECT_FLOAT_EQ(clip->GetClipRect().Width, 0);
}

TEST_F(SeqDrawing, ATitleBarShowsOnlyAbove42Pixels) {
  // The clip is 4 lower than its track: 56 is above the limit of 42, 40 is below it.
  for (float height : {60.0f, 44.0f}) {
    SCOPED_TRACE(height);
    FakeOwner* o = LaidOut(2, height);
    CSeqClip* clip = AddClip<CSeqClipFloat>(o, 1, 2, nullptr);
    clip->m_colourIndex = 1;
    ARGB colours[7];
    clip->GetClipColours(colours);
    ASSERT_NE(colours[0], colours[3]);
    Gdiplus::Bitmap bitmap(400, 80, Gdiplus::PixelFormat32bppARGB);
    {
      // The scope ends the Graphics before the bitmap's pixels are read.
      Gdiplus::Graphics g(&bitmap);
      g.Clear(0);
      clip->Draw(&g);
    }
    // Inside the clip (x 110 to 310), 6 pixels below its top, away from the title text.
    const ARGB inside = At(bitmap, 300, 7);
    EXPECT_EQ(inside, height - 4 > 42 ? colours[3] : colours[0]);
    EXPECT_EQ(At(bitmap, 50, 7), 0u);  // left of the clip
  }
}

TEST_F(SeqDrawing, ThumbnailsAreCachedUntilSizeRangeOrColoursChange) {
  FakeOwner* o = LaidOut(2, 60);
  auto* clip = AddClip<CSeqClipFloat>(o, 0, 2, Ramp());
  const float size[2] = {100, 40};
  Gdiplus::Bitmap* first = clip->RenderThumbnail(0, 2, size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetWidth(), 100u);
  EXPECT_EQ(first->GetHeight(), 40u);
  EXPECT_GT(Painted(*first), 0);
  EXPECT_EQ(clip->RenderThumbnail(0, 2, size), first);
  // Fractions are cut off, so this is still 100 by 40 and the cached bitmap must come back.
  const float other[2] = {100.5f, 40.9f};  // the same pixel size
  EXPECT_EQ(clip->RenderThumbnail(0, 2, other), first);
  Gdiplus::Bitmap* shifted = clip->RenderThumbnail(0.5, 2, size);
  ASSERT_NE(shifted, nullptr);
  EXPECT_EQ(shifted->GetWidth(), 100u);
  // Other content colours draw it again.
  EXPECT_EQ(Line(*shifted, 60), Rgb(772 + 14 * 8 + 1));
  ASSERT_NE(Rgb(772 + 14 * 8 + 1), Rgb(772 + 14 * 3 + 1));
  // Range and size stay the same from here, so only the colour change can cause the new drawing.
  clip->m_colourIndex = 3;
  Gdiplus::Bitmap* recoloured = clip->RenderThumbnail(0.5, 2, size);
  ASSERT_NE(recoloured, nullptr);
  EXPECT_EQ(Line(*recoloured, 60), Rgb(772 + 14 * 3 + 1));
  // Nothing for an empty range, a size of nothing, or a clip without medium.
  EXPECT_EQ(clip->RenderThumbnail(2, 2, size), nullptr);
  const float none[2] = {0, 40};
  EXPECT_EQ(clip->RenderThumbnail(0, 2, none), nullptr);
  auto* bare = AddClip<CSeqClipFloat>(o, 4, 2, nullptr);
  EXPECT_EQ(bare->RenderThumbnail(0, 2, size), nullptr);
}

TEST_F(SeqDrawing, WaveThumbnailsAreAtLeastTwoPixelsWide) {
  FakeOwner* o = LaidOut(0, 60);
  auto* wave = static_cast<CSeqSharedWave*>(transport->GetMediaList().CreateMedia(0));
  wave->m_channels = 2;
  wave->m_sampleRate = 44100;
  std::vector<float> frames;
  // One second of interleaved stereo: a sawtooth on the left, a constant on the right.
  for (int i = 0; i < 44100; ++i) frames.insert(frames.end(), {(i % 100) / 100.0f, -0.5f});
  ASSERT_TRUE(wave->AppendFrames(frames.data(), 44100, 2));
  auto* clip = AddClip<CSeqClipWave>(o, 0, 2, wave);
  for (float w : {2.0f, 1.0f}) {
    const float size[2] = {w, 30};
    Gdiplus::Bitmap* b = clip->RenderThumbnail(0, 1, size);
    ASSERT_NE(b, nullptr) << w;
    EXPECT_EQ(b->GetWidth(), 2u) << w;
  }
  const float size[2] = {200, 30};
  Gdiplus::Bitmap* b = clip->RenderThumbnail(0, 1, size);
  ASSERT_NE(b, nullptr);
  // A centre line one pixel high covers at most 200 pixels, so more than that needs the envelope
  // too.
  EXPECT_GT(Painted(*b), 200);  // the envelope and the centre line
}

TEST_F(SeqDrawing, MidiThumbnailsFillTheirNotes) {
  FakeOwner* o = LaidOut(1, 60);
  // Four beats over 100 pixels are 25 a beat: the notes cover x 0 to 25 and 50 to 100, and x = 30
  // falls in the gap.
  auto* clip = AddClip<CSeqClipMidi>(o, 0, 4, MidiMedium({{0, 1, 60}, {2, 4, 72}}));
  const float size[2] = {100, 40};
  Gdiplus::Bitmap* b = clip->RenderThumbnail(0, 4, size);
  ASSERT_NE(b, nullptr);
  EXPECT_GT(Painted(*b), 0);
  ARGB colours[7];
  clip->GetClipColours(colours);
  // Thirteen rows between the two notes: the low one at the bottom over the first
  // quarter, the high one at the top over the second half.
  EXPECT_EQ(At(*b, 10, 35), colours[1]);
  EXPECT_EQ(At(*b, 10, 4), 0u);
  EXPECT_EQ(At(*b, 60, 4), colours[1]);
  EXPECT_EQ(At(*b, 30, 35), 0u);
}

TEST_F(SeqDrawing, RecordingsReportTheAreaTheyChangedAndTheirEnd) {
  FakeOwner* o = LaidOut(1, 60);
  o->SetFlags(false, false, true);
  transport->Play();
  Block(64);
  o->RecordMidi(Note(0x90, 60));
  Block(22050);
  const Gdiplus::RectF dirty = o->Track()->TakeDirtyRect(true);
  EXPECT_GT(dirty.Width, 90.0f);
  // No block has run since the last call, so there is nothing new to report.
  EXPECT_FLOAT_EQ(o->Track()->TakeDirtyRect(false).Width, 0.0f);
  // Clearing the record flag ends the recording while the transport still plays, and the view must
  // be asked to refresh exactly once.
  o->SetFlags(false, false, false);
  EXPECT_EQ(view.refreshes, 1);
}

}  // namespace
