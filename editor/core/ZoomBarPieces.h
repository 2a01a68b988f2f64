// The groups the zoom bar window lays out from its right edge inwards: the button
// group, the value group, the slider and the caption in the width left. Each group
// places its parts when it is given its rectangle (SetRect answers whether anything
// moved); the zoom bar window paints the parts and handles the pointer over them.
// Rectangles are in the bar's pixels.
#pragma once
#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

// The caption: one line, or two when the text holds a line break.
class CGOZoomBarCaption : public CGraphicsObj {
 public:
  explicit CGOZoomBarCaption(const CString& text = CString()) : m_text(text) {}
  void SetText(const CString& text);
  const CString& GetText() const { return m_text; }
  bool SetRect(const CRectF& rect) override;
  void Draw(GpGraphics*, float, const CPointF&) override {}
  bool IsTwoLines() const { return m_text.Find('\n') >= 0; }
  // Line 0 (the only line, or the first) and line 1, with their text sizes in pixels.
  CRectF GetLineRect(int line) const { return m_lines[line & 1]; }
  float GetTextSize(int line) const { return m_sizes[line & 1]; }

 private:
  void Place();
  CString m_text;
  CRectF m_lines[2];
  float m_sizes[2] = {0, 0};
};

// Three overlaid parts (the button's face, its frame and its icon) at the right end.
class CGOZoomBarButton : public CGraphicsObj {
 public:
  static constexpr float kSize = 16;
  bool SetRect(const CRectF& rect) override;
  CSizeF GetPreferredSize(const CMeasuringContext*) const override { return {kSize, kSize}; }
  void Draw(GpGraphics*, float, const CPointF&) override {}
  CRectF GetPartRect() const { return m_part; }

 private:
  CRectF m_part;
};

// The slider: a 12-pixel end button either side of the track.
class CGOZoomBarSlider : public CGraphicsObj {
 public:
  static constexpr float kEndButton = 12, kTrackInset = 16;
  bool SetRect(const CRectF& rect) override;
  CSizeF GetPreferredSize(const CMeasuringContext*) const override { return {132, 18}; }
  void Draw(GpGraphics*, float, const CPointF&) override {}
  CRectF GetLeftButton() const { return m_left; }
  CRectF GetRightButton() const { return m_right; }
  CRectF GetTrack() const { return m_track; }
  // The end buttons rounded to whole pixels, for crisp frames.
  Gdiplus::Rect GetLeftButtonPixels() const { return m_leftPixels; }
  Gdiplus::Rect GetRightButtonPixels() const { return m_rightPixels; }

 private:
  CRectF m_left, m_track, m_right;
  Gdiplus::Rect m_leftPixels, m_rightPixels;
};

// The value group: two rows of a 40-pixel label and a value each side of the middle;
// the value shown is the zoom as a percentage.
class CGOZoomBarValue : public CGraphicsObj {
 public:
  static constexpr float kLabelWidth = 40, kValueOffset = 45;
  bool SetRect(const CRectF& rect) override;
  CSizeF GetPreferredSize(const CMeasuringContext*) const override { return {210, 26}; }
  void Draw(GpGraphics*, float, const CPointF&) override {}
  // Row 0 or 1, column 0 to 3: label, value, label, value.
  CRectF GetCell(int row, int column) const { return m_cells[row & 1][column & 3]; }
  // Whether the value changed. From 0 up it is limited to 0 ... 1 and shown as a
  // percentage; below 0 (no editor) as "---".
  bool SetValue(float value);
  float GetValue() const { return m_value; }
  const CString& GetText() const { return m_text; }

 private:
  CRectF m_cells[2][4];
  float m_value = -1;
  CString m_text = "---";
};
