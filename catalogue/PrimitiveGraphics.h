// The looks of primitive components, kinds 2001 to 2500: the body backgrounds (standard,
// edit, inline, round, in/out) with their shadows and property badge, the title, pin
// and group labels, the edit field, drag handle and trigger button, and the one-line
// text they embed. Descriptors own them (authoring mode); the layout reads their rows,
// widths and texts, and each draws itself in the schematic theme's colours
// (catalogue/looks/).
#pragma once
#include <cstdint>

#include "catalogue/GraphicsObj.h"
#include "catalogue/TextMeasure.h"

namespace Gdiplus {
class Graphics;
class GraphicsPath;
}  // namespace Gdiplus

enum GraphicsKind : int {
  GO_STD_BACKGROUND = 2001,
  GO_STD_GROUP_LABEL = 2002,
  GO_STD_INPUT_GROUP_LABEL = 2003,
  GO_STD_OUTPUT_GROUP_LABEL = 2004,
  GO_STD_LABEL = 2005,
  GO_STD_INPUT_LABEL = 2006,
  GO_STD_OUTPUT_LABEL = 2007,
  GO_STD_TITLE = 2008,
  GO_EDIT_BACKGROUND = 2100,
  GO_EDIT_AREA = 2101,
  GO_EDIT_DRAG_AREA = 2102,
  GO_INLINE_BACKGROUND = 2200,
  GO_ROUND_BACKGROUND = 2300,
  GO_INOUT_BACKGROUND = 2400,
  GO_TRIGGER_BUTTON = 2500,
};

// One line of text in a rectangle: a GUI font (all Arial regular here) at a size in
// grid units, a colour and two alignments (0 near, 1 centre, 2 far).
class CGOSingleLineText : public CGraphicsObj {
 public:
  CGOSingleLineText(const CString& text, int fontId, float size, int typeId)
      : CGraphicsObj(true), m_typeId(typeId), m_text(text), m_size(size), m_fontId(fontId) {}
  int GetTypeId() const override { return m_typeId; }
  // Measured at size x 8 pixels within a width of 1000, divided by 8, through the
  // installed text measurer; the height is the text's size.
  CSizeF GetPreferredSize(const CMeasuringContext* context) const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;

  int m_typeId;
  CString m_text;
  int m_alignment = 0;
  int m_lineAlignment = 1;
  float m_size;
  int m_fontId;
  uint32_t m_colour = 0xFF000000u;
};

// The bar of a pin label in pixels: rounded at its right end (inputs) or at its left
// end (outputs). Option rows of the option selectors take the same shape.
void AddPinLabelBarPath(Gdiplus::GraphicsPath* path, float left, float top, float width, float height, bool roundRight);

// Every element of a primitive's look; backgrounds cast the shadow.
class CGOPrimitiveElement : public CGraphicsObj {
 public:
  using CGraphicsObj::CGraphicsObj;
  virtual bool CastsShadow() const { return false; }
  virtual void DrawShadowIfVisible(GpGraphics* graphics, float zoom, const CPointF& origin) {}
};

// The rows of the colour table (catalogue/data/look_styles.def) by background class.
enum class LookClass { Std, Edit, Inline, Round, InOut };
struct CLookColours {
  int body;
  int glyph;  // glyph, text or badge
  int shadow;
};
// A style outside the table takes style 0's colours.
CLookColours GetLookColours(LookClass cls, int style);

class CGOPrimitiveBackground : public CGOPrimitiveElement {
 public:
  explicit CGOPrimitiveBackground(const CRectF& rect) : CGOPrimitiveElement(rect, true) {}
  bool CastsShadow() const override { return true; }
  // The body outline in pixels.
  virtual void AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const = 0;
  // In pixels: 2.8 z wide, 2.5 z high, its right edge on the body's and its centre on
  // the body's bottom edge.
  CRectF GetBadgeRect(float zoom, const CPointF& origin) const;
  // The letter P of the property badge.
  void AddBadgePath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const;
  // The body outline at the theme's shadow offset in the shadow colour; nothing when
  // both offsets are 0.
  virtual void DrawShadow(GpGraphics* graphics, float zoom, const CPointF& origin);
  void DrawShadowIfVisible(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  void FillBody(Gdiplus::Graphics* graphics, float zoom, const CPointF& origin, uint32_t colour) const;
  virtual CLookColours GetColours() const = 0;
  // The body in its colour; with the badge flag, the P stroked in the glyph colour.
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;

  // Set by the owner for components that show a property badge.
  bool m_badge = false;

 protected:
  CRectF PixelRect(float zoom, const CPointF& origin) const;
  // The badge's tab below the body's bottom-right corner, united with the body.
  void AddBadgeTab(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const;
  void StrokeBadge(Gdiplus::Graphics* graphics, float zoom, const CPointF& origin, uint32_t colour) const;
};

class CGOStdPrimitiveBackground : public CGOPrimitiveBackground {
 public:
  using CGOPrimitiveBackground::CGOPrimitiveBackground;
  int GetTypeId() const override { return GO_STD_BACKGROUND; }
  void AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const override;
  CLookColours GetColours() const override { return GetLookColours(LookClass::Std, 0); }
};

// A caption spanning a run of label rows beside a group of pins.
class CGOStdPrimitiveGroupLabel : public CGOPrimitiveElement {
 public:
  CGOStdPrimitiveGroupLabel(int firstRow, int rowCount, const CString& text);
  int GetTypeId() const override { return GO_STD_GROUP_LABEL; }
  bool SetRect(const CRectF& rect) override;
  CSizeF GetPreferredSize(const CMeasuringContext* context) const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  int GetFirstRow() const { return m_firstRow; }
  int GetRowCount() const { return m_rowCount; }
  const CString& GetText() const { return m_text.m_text; }
  const CGOSingleLineText& GetTextObject() const { return m_text; }

 protected:
  virtual bool IsInputSide() const { return true; }
  void PlaceText();

  CGOSingleLineText m_text;
  uint32_t m_firstRow;
  uint32_t m_rowCount;
};

class CGOStdPrimitiveInputGroupLabel : public CGOStdPrimitiveGroupLabel {
 public:
  CGOStdPrimitiveInputGroupLabel(int firstRow, int rowCount, const CString& text);
  int GetTypeId() const override { return GO_STD_INPUT_GROUP_LABEL; }
};

class CGOStdPrimitiveOutputGroupLabel : public CGOStdPrimitiveGroupLabel {
 public:
  CGOStdPrimitiveOutputGroupLabel(int firstRow, int rowCount, const CString& text);
  int GetTypeId() const override { return GO_STD_OUTPUT_GROUP_LABEL; }

 protected:
  bool IsInputSide() const override { return false; }
};

// The caption of one pin, in its label row (the pin's row minus one).
class CGOStdPrimitiveLabel : public CGOPrimitiveElement {
 public:
  CGOStdPrimitiveLabel(int row, const CString& caption, float extraWidth);
  int GetTypeId() const override { return GO_STD_LABEL; }
  bool SetRect(const CRectF& rect) override;
  CSizeF GetPreferredSize(const CMeasuringContext* context) const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  int GetRow() const { return (int)m_index; }
  float GetExtraWidth() const { return m_extraWidth; }
  const CString& GetText() const { return m_text.m_text; }
  const CGOSingleLineText& GetTextObject() const { return m_text; }

  bool m_disabled = false;

 protected:
  virtual bool IsInputSide() const { return true; }
  void PlaceText();

  CGOSingleLineText m_text;
  uint32_t m_index;
  float m_extraWidth;  // kept for the owner's layout, not drawn
};

class CGOStdPrimitiveInputLabel : public CGOStdPrimitiveLabel {
 public:
  CGOStdPrimitiveInputLabel(int row, const CString& caption, float extraWidth);
  int GetTypeId() const override { return GO_STD_INPUT_LABEL; }
};

class CGOStdPrimitiveOutputLabel : public CGOStdPrimitiveLabel {
 public:
  CGOStdPrimitiveOutputLabel(int row, const CString& caption, float extraWidth);
  int GetTypeId() const override { return GO_STD_OUTPUT_LABEL; }

 protected:
  bool IsInputSide() const override { return false; }
};

// The title bar; always 1.5 high. Without the no-badge flag it shows the "32" badge at
// its left end.
class CGOStdPrimitiveTitle : public CGOPrimitiveElement {
 public:
  CGOStdPrimitiveTitle(const CRectF& rect, const CString& text, int noBadge);
  int GetTypeId() const override { return GO_STD_TITLE; }
  bool SetRect(const CRectF& rect) override;
  CSizeF GetPreferredSize(const CMeasuringContext* context) const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  const CString& GetText() const { return m_text.m_text; }
  int GetTitleFlag() const { return m_noBadge; }
  const CGOSingleLineText& GetTextObject() const { return m_text; }

 private:
  CGOSingleLineText m_text;
  uint8_t m_noBadge;
};

// Edit kinds: 0 edit, 1 multi-line, 2 assembler, 3 DSP code, 4 Ruby on, 5 Ruby off.
class CGOEditPrimitiveBackground : public CGOPrimitiveBackground {
 public:
  CGOEditPrimitiveBackground(int style, const CRectF& rect) : CGOPrimitiveBackground(rect), m_style(style) {}
  int GetTypeId() const override { return GO_EDIT_BACKGROUND; }
  int GetStyle() const { return m_style; }
  // The Ruby component switches its frame between its on and off looks.
  void SetStyle(int style) { m_style = style; }
  void AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const override;
  CLookColours GetColours() const override { return GetLookColours(LookClass::Edit, m_style); }

 private:
  int m_style;
};

// The text field of an edit primitive; kind 1 multi-line, 2 assembler, 3 DSP code,
// any other a plain edit. The owner sets the text.
class CGOEditPrimitiveEditArea : public CGOPrimitiveElement {
 public:
  CGOEditPrimitiveEditArea(int style, const CRectF& rect) : CGOPrimitiveElement(rect, true), m_style(style) {}
  int GetTypeId() const override { return GO_EDIT_AREA; }
  int GetStyle() const { return m_style; }
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  CString m_text;

 private:
  int m_style;
};

// The drag handle beside a number field; the owner sets the pressed byte.
class CGOEditPrimitiveDragArea : public CGOPrimitiveElement {
 public:
  explicit CGOEditPrimitiveDragArea(const CRectF& rect) : CGOPrimitiveElement(rect, true) {}
  int GetTypeId() const override { return GO_EDIT_DRAG_AREA; }
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  uint8_t m_pressed = 0;
};

// A body background with a style and a caption: the inline, round and in/out looks.
class CGOStyledPrimitiveBackground : public CGOPrimitiveBackground {
 public:
  CGOStyledPrimitiveBackground(int style, const CString& text, const CRectF& rect)
      : CGOPrimitiveBackground(rect), m_style(style), m_text(text) {}
  int GetStyle() const { return m_style; }
  const CString& GetText() const { return m_text; }

 protected:
  int m_style;
  CString m_text;
};

// Gray, green or rule; "B2T" and "B2F" draw a rising and a falling step.
class CGOInlinePrimitiveBackground : public CGOStyledPrimitiveBackground {
 public:
  using CGOStyledPrimitiveBackground::CGOStyledPrimitiveBackground;
  int GetTypeId() const override { return GO_INLINE_BACKGROUND; }
  void AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  CLookColours GetColours() const override { return GetLookColours(LookClass::Inline, m_style); }
};

// Green, stream or rule; an operator caption ("Add", "Mul", "<=" ...) draws its glyph.
class CGORoundPrimitiveBackground : public CGOStyledPrimitiveBackground {
 public:
  using CGOStyledPrimitiveBackground::CGOStyledPrimitiveBackground;
  int GetTypeId() const override { return GO_ROUND_BACKGROUND; }
  void AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  CLookColours GetColours() const override { return GetLookColours(LookClass::Round, m_style); }
};

// Module I/O, system, goal or sequencer.
class CGOInOutPrimitiveBackground : public CGOStyledPrimitiveBackground {
 public:
  using CGOStyledPrimitiveBackground::CGOStyledPrimitiveBackground;
  int GetTypeId() const override { return GO_INOUT_BACKGROUND; }
  void AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  CLookColours GetColours() const override { return GetLookColours(LookClass::InOut, m_style); }
};

class CGOTriggerPrimitiveButton : public CGOPrimitiveElement {
 public:
  explicit CGOTriggerPrimitiveButton(const CRectF& rect) : CGOPrimitiveElement(rect, true) {}
  int GetTypeId() const override { return GO_TRIGGER_BUTTON; }
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  CString m_caption;  // not drawn
};
