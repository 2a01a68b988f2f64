// The zoom bar's layout pieces: where each group places its parts for a rectangle,
// that the same rectangle again moves nothing, and the value group's text.
#include <gtest/gtest.h>

#include "editor/core/ZoomBarPieces.h"

namespace {

TEST(ZoomBarPieces, TheSliderPlacesItsEndButtonsAndTrack) {
  CGOZoomBarSlider slider;
  EXPECT_EQ(slider.GetPreferredSize(nullptr), (CSizeF{132, 18}));
  EXPECT_TRUE(slider.SetRect({0, 0, 132, 18}));
  EXPECT_EQ(slider.GetLeftButton(), (CRectF{0, 3, 12, 12}));
  // Both end buttons are 12 wide and centred vertically, (18 - 12) / 2 = 3. The right one ends at
  // the slider's edge, 132 - 12 = 120. A gap of 4 on either side leaves the track from 16 to 116.
  EXPECT_EQ(slider.GetRightButton(), (CRectF{120, 3, 12, 12}));
  EXPECT_EQ(slider.GetTrack(), (CRectF{16, 0, 100, 18}));
  EXPECT_FALSE(slider.SetRect({0, 0, 132, 18})) << "the same rectangle moves nothing";
  EXPECT_TRUE(slider.SetRect({10.4f, 0, 132, 17}));
  const Gdiplus::Rect left = slider.GetLeftButtonPixels();
  EXPECT_EQ(left.X, 10);
  EXPECT_EQ(left.Y, 3);  // 2.5 rounded away from zero
  // The stored rectangle keeps the fraction, (17 - 12) / 2 = 2.5; rounding belongs to the pixel
  // rectangle alone.
  EXPECT_EQ(slider.GetLeftButton().y, 2.5f);
}

TEST(ZoomBarPieces, CaptionLinesAndButtonPart) {
  CGOZoomBarCaption caption("Zoom\nModule");
  EXPECT_TRUE(caption.SetRect({0, 0, 100, 45}));
  EXPECT_TRUE(caption.IsTwoLines());
  // Two lines of 20 are centred as a block in the height of 45: (45 - 40) / 2 = 2.5, and the
  // second starts at 2.5 + 20.
  EXPECT_EQ(caption.GetLineRect(0), (CRectF{0, 2.5f, 100, 20}));
  EXPECT_EQ(caption.GetLineRect(1), (CRectF{0, 22.5f, 100, 20}));
  EXPECT_FLOAT_EQ(caption.GetTextSize(0), 17);
  EXPECT_FLOAT_EQ(caption.GetTextSize(1), 16);
  caption.SetText("Zoom");
  // The new text takes effect without another SetRect: a single line gets the whole rectangle.
  EXPECT_EQ(caption.GetLineRect(0), (CRectF{0, 0, 100, 45}));
  EXPECT_FLOAT_EQ(caption.GetTextSize(0), 0.38f * 45);

  CGOZoomBarButton button;
  EXPECT_EQ(button.GetPreferredSize(nullptr), (CSizeF{16, 16}));
  EXPECT_TRUE(button.SetRect({100, 4, 30, 20}));
  // The part is 16 wide and flush right, 100 + 30 - 16 = 114, and takes the full height.
  EXPECT_EQ(button.GetPartRect(), (CRectF{114, 4, 16, 20}));
}

TEST(ZoomBarPieces, TheValueGroupsGridAndPercentageText) {
  CGOZoomBarValue value;
  EXPECT_EQ(value.GetPreferredSize(nullptr), (CSizeF{210, 26}));
  EXPECT_TRUE(value.SetRect({0, 0, 210, 26}));
  EXPECT_EQ(value.GetCell(0, 0), (CRectF{0, 0, 40, 12}));
  EXPECT_EQ(value.GetCell(0, 1), (CRectF{45, 0, 55, 12}));
  // The second row starts at 12 + 2 = 14.
  EXPECT_EQ(value.GetCell(1, 2), (CRectF{110, 14, 40, 12}));
  EXPECT_EQ(value.GetCell(1, 3), (CRectF{155, 14, 55, 12}));
  struct Row {
    float value;
    const char* text;
  };
  // Neighbouring rows must differ, because SetValue answers true only for a change. 1.7 shows the
  // cap at 100%, and -1 the text for no percentage.
  const Row rows[] = {{0.005f, "0.50%"}, {0.5f, "50.0%"}, {1.7f, "100.0%"}, {-1, "---"}, {0, "0.00%"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_TRUE(value.SetValue(row.value));
    EXPECT_EQ(value.GetText(), row.text);
    EXPECT_FALSE(value.SetValue(row.value)) << "the same value again";
  }
}

}  // namespace
