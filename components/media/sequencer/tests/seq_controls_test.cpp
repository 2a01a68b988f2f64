// The track header of the sequencer view: its layout numbers, hit tests and what it
// draws on off-screen bitmaps in a theme whose sequencer colours all differ.
#include <cmath>
#include <memory>

#include "catalogue/looks/CGOIconConnector.h"
#include "components/media/sequencer/controls/SeqTrackControls.h"
#include "components/media/sequencer/tests/SeqTestKit.h"
#include "drawing/ColourMath.h"

using namespace qm::test;
using Gdiplus::ARGB;

namespace {

// Checks the track header's layout, hit tests and drawing. Each case makes an owner of some kind,
// takes the header from its track, gives the header or one of its parts a rectangle, then sets
// values or flags and reads back rectangles, hit objects or pixels. Pixels come from a fresh
// Canvas for each draw and are compared with colours looked up by name in the theme that the base
// fixture wrote. A rectangle must be set before positions are read or drawn, because the parts are
// placed from it.
class SeqControls : public SeqThemeTest {
 protected:
  void SetUp() override {
    // The LED's two colours far apart, so that a blend shows how far it went.
    themeColours["ColorSequencerTrackControlsLedBackground"] = 0x000000;
    themeColours["ColorSequencerTrackControlsLedIndicator"] = 0xC8C8C8;
    // The base SetUp writes the theme file from themeColours, so both entries must be in the map
    // by now. Added later, they would not reach the file and the LED would keep its numbered
    // colours.
    SeqThemeTest::SetUp();
  }
  // The entry number of a theme name.
  static int Entry(const char* name) {
    const auto& names = UiStyleNames();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return (int)i;
    // A misspelt name fails the case without ending it. Returning entry 0 keeps the index valid
    // for GetUiStyle, so the rest of the case still runs.
    ADD_FAILURE() << name;
    return 0;
  }
  // The alpha byte is kept, so a match with Canvas::At needs the same opacity as well as the same
  // RGB.
  static ARGB Colour(const char* name) { return GetUiStyle(Entry(name)).m_colour; }
  struct Canvas {
    Canvas(int w, int h) : bitmap(w, h, Gdiplus::PixelFormat32bppARGB), graphics(&bitmap) {}
    GpGraphics* G() { return graphics.Native(); }
    ARGB At(int x, int y) {
      ARGB c = 0;
      bitmap.GetPixel(x, y, &c);
      return c;
    }
    // Must stay declared before graphics, which is constructed on this bitmap and has to be
    // destroyed first.
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics graphics;
  };
};

TEST_F(SeqControls, HeadersAreLaidOutByTheirVariant) {
  FakeOwner* audio = Owner(0);
  FakeOwner* midi = Owner(1);
  FakeOwner* automation = Owner(2, false);
  struct Row {
    const char* name;
    CSeqTrack* track;
    int valueType;
    CRectF rect, value, title;
  };
  // Worked for the last row: the header spans x 10 to 110, the knob keeps its 18 units and ends 4
  // short of the right edge, at 88. The title starts 5 in, at 15, and stops 4 before the knob, so
  // it is 88 - 4 - 15 = 69 wide. Its height falls to 12 - 4 = 8, while the knob stays 18 high and
  // reaches below the header. That row reuses the first row's header, so it also covers a second
  // layout.
  const Row rows[] = {
      {"knob", automation->Track(), GO_SEQ_TRACK_KNOB, {0, 0, 200, 24}, {178, 2, 18, 18}, {5, 2, 169, 16}},
      {"LED, as the knob", midi->Track(), GO_SEQ_TRACK_LED, {0, 0, 200, 24}, {178, 2, 18, 18}, {5, 2, 169, 16}},
      {"meter", audio->Track(), GO_SEQ_TRACK_METER, {0, 0, 200, 30}, {179, 3, 16, 24}, {5, 3, 169, 16}},
      {"knob, low and moved", automation->Track(), GO_SEQ_TRACK_KNOB, {10, 20, 100, 12}, {88, 22, 18, 18},
       {15, 22, 69, 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CGOSeqTrackControls* header = row.track->GetControls();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetTypeId(), GO_SEQ_TRACK_CONTROLS);
    ASSERT_NE(header->GetValueControl(), nullptr);
    EXPECT_EQ(header->GetValueControl()->GetTypeId(), row.valueType);
    // The first call must report a change and place the parts; the checks below read what it
    // placed.
    EXPECT_TRUE(header->SetRect(row.rect));
    EXPECT_FALSE(header->SetRect(row.rect)) << "the same rectangle changes nothing";
    EXPECT_EQ(header->GetValueControl()->GetRect(), row.value);
    EXPECT_EQ(header->GetTitle().GetRect(), row.title);
  }
  EXPECT_TRUE(static_cast<CGOSeqTrackMeter*>(audio->Track()->GetControls()->GetValueControl())->IsLogarithmic());
  EXPECT_EQ(audio->Track()->GetControls(), audio->Track()->GetControls()) << "made once, owned by the track";
}

TEST_F(SeqControls, NarrowTitlesHideTheIconAndButtons) {
  FakeOwner* midi = Owner(1);
  CGOSeqTrackTitle& title = midi->Track()->GetControls()->GetTitle();
  struct Row {
    const char* name;
    CRectF rect;
    bool shown;
    float icon, button, nameLeft;  // icon and button sides, name's left edge from the title's
  };
  // The name starts after the icon, a gap of 1, three buttons and a gap of 3: 20 + 1 + 3 * 14 + 3
  // = 66 at height 16. In the low title the icon is 1.25 * 10 = 12.5 and a button is as high as
  // the title, 10, so the name starts at 46.5. At 60 wide everything but the name is hidden and
  // the name moves to 4.
  const Row rows[] = {
      {"60 wide", {0, 0, 60, 16}, false, 0, 0, 4},
      {"61 wide, 16 high", {0, 0, 61, 16}, true, 20, 14, 66},
      {"61 wide, 10 high, moved", {7, 3, 61, 10}, true, 12.5f, 10, 12.5f + 1 + 30 + 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    title.SetRect(row.rect);
    EXPECT_EQ(title.GetTypeIcon().IsVisible(), row.shown);
    CGOButton* buttons[] = {&title.GetMuteButton(), &title.GetSoloButton(), &title.GetRecordButton()};
    float left = row.rect.x + row.icon + 1;
    for (CGOButton* b : buttons) {
      EXPECT_EQ(b->IsVisible(), row.shown);
      // Hidden buttons have no position to rely on, so only their visibility is checked.
      if (!row.shown) continue;
      EXPECT_EQ(b->GetRect().w, row.button);
      EXPECT_EQ(b->GetRect().x, left);
      EXPECT_EQ(b->GetRect().y + b->GetRect().h / 2, row.rect.y + row.rect.h / 2) << "centred";
      left += row.button;
    }
    if (row.shown) { EXPECT_EQ(title.GetTypeIcon().GetRect().w, row.icon); }
    EXPECT_EQ(title.GetNameText().GetRect().x - row.rect.x, row.nameLeft);
    EXPECT_EQ(title.GetNameText().GetRect().x + title.GetNameText().GetRect().w, row.rect.x + row.rect.w);
  }
}

TEST_F(SeqControls, HitTestsFindTheButtonsAndTheValueControl) {
  FakeOwner* automation = Owner(2, false);
  CGOSeqTrackControls* header = automation->Track()->GetControls();
  header->SetRect({0, 0, 200, 24});
  CGOSeqTrackTitle& title = header->GetTitle();
  // A copy, because the last check needs the place the button had before the narrower title hides
  // it.
  const CRectF mute = title.GetMuteButton().GetRect();
  struct Row {
    const char* name;
    CPointF point;
    CGraphicsObj* expected;
  };
  // The title starts at 5 and its icon is 20 wide, so mute begins at 5 + 20 + 1 = 26, solo at 40
  // and record at 54. Left and top edges belong to an object, right and bottom edges do not: x =
  // 200 and y = 24 are already outside a 200 by 24 header.
  const Row rows[] = {
      {"the mute button's top-left corner", {mute.x, mute.y}, &title.GetMuteButton()},
      {"the solo button", {mute.x + 14 + 1, mute.y + 5}, &title.GetSoloButton()},
      {"the record button", {mute.x + 28 + 1, mute.y + 5}, &title.GetRecordButton()},
      {"the knob", {180, 5}, header->GetValueControl()},
      {"the icon is the header", {7, 10}, header},
      {"the name is the header", {120, 10}, header},
      {"the right edge is outside", {200, 5}, nullptr},
      {"the bottom edge is outside", {100, 24}, nullptr},
  };
  for (const Row& row : rows) EXPECT_EQ(header->HitTest(row.point), row.expected) << row.name;
  title.SetRect({5, 2, 50, 16});  // buttons hidden: their places are the header's
  EXPECT_EQ(header->HitTest({mute.x + 1, mute.y + 1}), header);
}

TEST_F(SeqControls, KnobArcFollowsTheValue) {
  FakeOwner* automation = Owner(2, false);
  auto* knob = static_cast<CGOSeqTrackKnob*>(automation->Track()->GetControls()->GetValueControl());
  knob->SetRect({0, 0, 20, 20});
  const ARGB track = Colour("ColorSequencerTrackControlsKnobIndicatorBackground");
  const ARGB value = Colour("ColorSequencerTrackControlsKnobIndicator");
  struct Row {
    float v, sweep;
    ARGB left, top, right;  // the arc at 180, 270 (the top) and 0 degrees
  };
  // The sweep is the value times 270 degrees, limited to 0 to 270, so 0.5 gives 135. Only the
  // sweep is limited: GetValue must still return 1.5 and -0.2 as they were set. At half value the
  // arc has covered the left point but not the pixel past the top.
  const Row rows[] = {
      {0.5f, 135, value, track, track}, {1.5f, 270, value, value, value}, {-0.2f, 0, track, track, track}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.v);
    EXPECT_TRUE(knob->SetValue(row.v));
    EXPECT_FALSE(knob->SetValue(row.v));
    EXPECT_EQ(knob->GetValue(), row.v);
    EXPECT_EQ(knob->GetSweep(), row.sweep);
    Canvas c(80, 80);
    knob->Draw(c.G(), 4.0f, {0, 0});
    // The pen is a fifth of the knob's own width (4), on the circle 4 in from the
    // scaled rectangle: radius 36 about the centre.
    const int r = 36, m = 40;
    EXPECT_EQ(c.At(m - r, m), row.left);
    // Six pixels aside at radius 36 is nearly 10 degrees, which keeps the sample clear of the
    // arc's end at half value.
    EXPECT_EQ(c.At(m + 6, m - r), row.top) << "just past the top";
    EXPECT_EQ(c.At(m + r, m), row.right);
    EXPECT_EQ(c.At(m, m), Colour("ColorSequencerTrackControlsKnobBackground"));
  }
}

TEST_F(SeqControls, MeterBarOnTheLogarithmicScale) {
  // The expected levels fit a scale from -60 dB to +6 dB, 66 dB in all: 0 dB lies at 60 / 66 =
  // 0.9091. 0.0009 is about -61 dB and gives 0, while 2.5 is about +8 dB and is held at 1.
  EXPECT_NEAR(SeqMeterLevel(1.0f), 0.9091f, 1e-4);
  EXPECT_EQ(SeqMeterLevel(0.0009f), 0.0f);
  EXPECT_EQ(SeqMeterLevel(2.5f), 1.0f);
  FakeOwner* audio = Owner(0);
  auto* meter = static_cast<CGOSeqTrackMeter*>(audio->Track()->GetControls()->GetValueControl());
  meter->SetRect({2, 4, 16, 102});  // 100 units inside the border
  const ARGB background = Colour("ColorSequencerTrackControlsMeterBackground");
  const ARGB margin = Colour("ColorSequencerTrackControlsMeterErrorMargin");
  // The pixel row that holds the line: its position is 5 + 0.0909 * 100 = 14.09, and rounding
  // 13.59 gives row 14.
  const int line = (int)std::lround(meter->GetFullScaleY() - 0.5f);
  EXPECT_NEAR(meter->GetFullScaleY(), 4 + 1 + (1 - SeqMeterLevel(1.0f)) * 100, 1e-4);
  struct Row {
    const char* name;
    float value, bar;
    ARGB belowLine, top;  // a pixel just under the full-scale line, the top inner pixel
  };
  const ARGB red = Colour("ColorSequencerTrackControlsMeterRed");
  const Row rows[] = {
      {"0 dB reaches the full-scale line", 1.0f, SeqMeterLevel(1.0f) * 100, 0, background},
      {"-66 dB draws no bar", 0.0005f, 0, background, background},
      {"+12 dB fills the meter", 4.0f, 100, 0, red},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    meter->SetValue(row.value);
    EXPECT_NEAR(meter->GetBarHeight(), row.bar, 1e-3);
    Canvas c(30, 120);
    meter->Draw(c.G(), 3.0f, {50, 50});  // the meter draws at its own place
    EXPECT_EQ(c.At(10, line), margin);
    // A zero in belowLine stands for "some bar colour": the bar is a gradient there, so the row
    // only asks that the background is covered.
    if (row.belowLine)
      EXPECT_EQ(c.At(10, line + 2), row.belowLine);
    else
      EXPECT_NE(c.At(10, line + 2), background) << "bar";
    EXPECT_EQ(c.At(10, 5), row.top);
    EXPECT_EQ(c.At(2, 50), Colour("ColorSequencerTrackControlsMeterBorder"));
  }
}

// The bar shows its part of one gradient over the whole meter: red at the top, yellow
// at the -2.5 dB mark, green at the -8 dB mark and from there down, blended between.
TEST_F(SeqControls, TheMetersGradientHasItsFourStopsOverTheWholeMeter) {
  FakeOwner* audio = Owner(0);
  auto* meter = static_cast<CGOSeqTrackMeter*>(audio->Track()->GetControls()->GetValueControl());
  const float height = 1000;
  meter->SetRect({0, 0, 16, height});
  meter->SetValue(4.0f);  // +12 dB: the bar fills the meter
  Canvas c(20, (int)height + 10);
  meter->Draw(c.G(), 1.0f, {0, 0});
  const ARGB red = Colour("ColorSequencerTrackControlsMeterRed");
  const ARGB yellow = Colour("ColorSequencerTrackControlsMeterYellow");
  const ARGB green = Colour("ColorSequencerTrackControlsMeterGreen");
  // 0.75 is 20 * log10(0.75) = -2.5 dB, level 0.8712, so yellow lies 0.1288 from the top, at pixel
  // row 128 of 1000. In the same way 0.4 is -8 dB and lands on row 211.
  const float yellowAt = 1 - SeqMeterLevel(0.75f), greenAt = 1 - SeqMeterLevel(0.4f);
  EXPECT_NEAR(yellowAt, 0.1288f, 1e-4);
  EXPECT_NEAR(greenAt, 0.2115f, 1e-4);
  struct Row {
    const char* name;
    float at;  // of the meter's height, from its top
    ARGB expected;
  };
  const Row rows[] = {
      {"red at the top", 1.5f / height, red},
      {"half way to yellow", yellowAt / 2, LerpColor(red, yellow, 0.5f)},
      {"yellow", yellowAt, yellow},
      {"half way to green", (yellowAt + greenAt) / 2, LerpColor(yellow, green, 0.5f)},
      {"green", greenAt, green},
      {"green down to the bottom", 0.6f, green},
      {"green at the bottom", (height - 1.5f) / height, green},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ARGB got = c.At(8, (int)(row.at * height));
    // Blue, green, red and alpha are compared one by one. A tolerance on the whole number would
    // let a small step in a high byte look huge.
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR((int)((got >> shift) & 0xFF), (int)((row.expected >> shift) & 0xFF), 4)
          << std::hex << got << " " << row.expected;
  }
}

TEST_F(SeqControls, LedLightsAtLeastHalfWay) {
  FakeOwner* midi = Owner(1);
  auto* led = static_cast<CGOSeqTrackLed*>(midi->Track()->GetControls()->GetValueControl());
  led->SetRect({0, 0, 18, 18});
  const ARGB off = Colour("ColorSequencerTrackControlsLedBackground");
  const ARGB on = Colour("ColorSequencerTrackControlsLedIndicator");
  struct Row {
    float v;
    ARGB centre;
  };
  // A lit LED blends from 0.5 + v / 2, so 0.01 gives 0.505, and values above 1 count as 1. Zero is
  // the exception: it shows the plain background, not the half-way blend.
  const Row rows[] = {{0.0f, off}, {0.01f, LerpColor(off, on, 0.505f)}, {1.0f, on}, {3.0f, on}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.v);
    led->SetValue(row.v);
    Canvas c(40, 40);
    led->Draw(c.G(), 2.0f, {1, 1});
    EXPECT_EQ(c.At(20, 20), row.centre);
    EXPECT_EQ(c.At(5, 20), row.v > 0 ? row.centre : off) << "inside the inner disc";
  }
  // Just over half way: 0.505 of 200 in each channel.
  EXPECT_EQ(LerpColor(off, on, 0.505f) & 0xFFu, 101u);
}

TEST_F(SeqControls, ButtonsShowTheirTrackFlagAndPress) {
  FakeOwner* midi = Owner(1);
  CGOSeqTrackTitle& title = midi->Track()->GetControls()->GetTitle();
  title.SetRect({0, 0, 100, 16});
  CGOButton& mute = title.GetMuteButton();
  struct Row {
    const char* name;
    bool muted, pressed;
    const char* set;
  };
  const Row rows[] = {
      {"plain", false, false, ""},
      {"muted: the Selected colours", true, false, "Selected"},
      {"pressed: the Pressed colours", false, true, "Pressed"},
      {"pressed while muted: still Pressed", true, true, "Pressed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The flag is set on the track and not on the button, which must pick it up by itself. Pressed
    // is the button's own state and wins over the flag when the colours are chosen.
    midi->SetFlags(row.muted, false, false);
    mute.SetPressed(row.pressed);
    EXPECT_EQ(mute.IsChecked(), row.muted);
    const std::string base = std::string("ColorSequencerTrackMuteBtn") + row.set;
    Canvas c(200, 80);
    mute.Draw(c.G(), 4.0f, {0, 0});
    // The title gives the mute button x = 21, so at scale 4 its left edge is pixel 84: the border
    // is read at 85 and the background at 92.
    const CRectF r = mute.GetRect();
    // Left of the letter, inside the rounded border.
    EXPECT_EQ(c.At((int)(r.x * 4) + 8, (int)((r.y + r.h / 2) * 4)), Colour((base + "Background").c_str()));
    EXPECT_EQ(c.At((int)(r.x * 4) + 1, (int)((r.y + r.h / 2) * 4)), Colour((base + "Border").c_str()));
  }
  // The solo and record buttons read their own flags.
  midi->SetFlags(false, true, true);
  EXPECT_TRUE(title.GetSoloButton().IsChecked());
  EXPECT_TRUE(title.GetRecordButton().IsChecked());
  // The last row left the button pressed, so this also shows that pressed alone does not count as
  // checked.
  EXPECT_FALSE(mute.IsChecked());
}

TEST_F(SeqControls, HeaderBackgroundSelectionAndMuteOverlay) {
  FakeOwner* first = Owner(1);
  FakeOwner* other = Owner(0);
  CGOSeqTrackControls* header = first->Track()->GetControls();
  header->SetRect({0, 0, 200, 24});
  // Set after the header was made, so a name taken at creation would be missed.
  first->name = "Lead";
  struct Row {
    const char* name;
    bool selected, otherSoloed;
    const char* fill;
  };
  const Row rows[] = {
      {"plain", false, false, "ColorSequencerTrackControlsBackground"},
      {"selected", true, false, "ColorSequencerTrackControlsSelectedBackground"},
      {"another track soloed", false, true, "ColorSequencerTrackControlsMuteOverlay"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Selection is asked of the view at draw time, and the overlay follows from another track's
    // solo although this track's own flags stay clear.
    view.selected = row.selected ? first : nullptr;
    other->SetFlags(false, row.otherSoloed, false);
    Canvas c(200, 24);
    header->Draw(c.G(), 1.0f, {0, 0});
    // Below the LED, which ends at y = 20, and above the bottom border in row 23, so nothing but
    // the fill or the overlay is read.
    EXPECT_EQ(c.At(190, 21), Colour(row.fill));
    if (!row.otherSoloed) {
      EXPECT_EQ(c.At(199, 10), Colour("ColorSequencerTrackControlsBorderRight"));
      EXPECT_EQ(c.At(100, 23), Colour("ColorSequencerTrackControlsBorderBottom"));
    }
  }
  EXPECT_EQ(header->GetTitle().GetNameText().m_text, "Lead") << "the name is read at every draw";
  EXPECT_EQ(header->GetTitle().GetNameText().m_colour, Colour("ColorSequencerTrackControlsTrackTitleText"));
}

TEST_F(SeqControls, TypeIconsShowTheTrackKindsConnector) {
  struct Row {
    int kind;
    int connector;
  };
  for (const Row& row : {Row{0, 28}, Row{1, 4}, Row{2, 27}}) {
    SCOPED_TRACE(row.kind);
    CGOSeqTrackControls* header = Owner(row.kind, row.kind != 2)->Track()->GetControls();
    header->SetRect({0, 0, 200, 30});
    CGOSeqTrackTypeIcon& icon = header->GetTitle().GetTypeIcon();
    EXPECT_EQ(icon.GetIcon(), nullptr) << "made on the first draw";
    Canvas c(200, 30);
    header->Draw(c.G(), 1.0f, {0, 0});
    ASSERT_NE(icon.GetIcon(), nullptr);
    EXPECT_EQ(icon.GetIcon()->GetConnectorType(), row.connector);
    EXPECT_EQ(icon.GetIcon()->GetRect(), icon.GetRect());
    // No draw comes between this call and the check, so the layout itself has to move the icon
    // made earlier.
    header->SetRect({0, 0, 200, 24});
    EXPECT_EQ(icon.GetIcon()->GetRect(), icon.GetRect()) << "moves with the icon";
  }
}

}  // namespace
