// The graphics objects of primitive looks, kinds 2001 to 2500: standard body,
// title and pin captions, edit, inline, round and in/out backgrounds, the trigger
// button. Descriptors own them; the layout reads their rows, widths and texts.
#pragma once
#include <cstdint>

#include "catalogue/GraphicsObj.h"
#include "catalogue/TextMeasure.h"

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

// Body backgrounds: the outline and the shadow of a primitive come from them.
class CGOPrimitiveBackground : public CGraphicsObj {
 public:
  bool IsBodyBackground() const override { return true; }
};

class CGOStdPrimitiveBackground : public CGOPrimitiveBackground {
 public:
  explicit CGOStdPrimitiveBackground(const CRectF& r) { m_rect = r; }
  int GetTypeId() const override { return GO_STD_BACKGROUND; }
  // Set by a property component to its property flag just before it draws.
  bool m_outline = false;
};

// A caption spanning a run of label rows beside a group of pins.
class CGOStdPrimitiveGroupLabel : public CGraphicsObj {
 public:
  CGOStdPrimitiveGroupLabel(int firstRow, int rowCount, const CString& text);
  int GetTypeId() const override { return GO_STD_GROUP_LABEL; }
  CSizeF GetPreferredSize(const CMeasuringContext* context) const override;
  int GetFirstRow() const { return m_firstRow; }
  int GetRowCount() const { return m_rowCount; }
  const CString& GetText() const { return m_text; }

 private:
  int m_firstRow;
  int m_rowCount;
  CString m_text;
};

class CGOStdPrimitiveInputGroupLabel : public CGOStdPrimitiveGroupLabel {
 public:
  using CGOStdPrimitiveGroupLabel::CGOStdPrimitiveGroupLabel;
  int GetTypeId() const override { return GO_STD_INPUT_GROUP_LABEL; }
};

class CGOStdPrimitiveOutputGroupLabel : public CGOStdPrimitiveGroupLabel {
 public:
  using CGOStdPrimitiveGroupLabel::CGOStdPrimitiveGroupLabel;
  int GetTypeId() const override { return GO_STD_OUTPUT_GROUP_LABEL; }
};

// The caption of one pin, drawn in its label row (the pin's row minus one).
class CGOStdPrimitiveLabel : public CGraphicsObj {
 public:
  CGOStdPrimitiveLabel(int row, const CString& caption, float extraWidth);
  int GetTypeId() const override { return GO_STD_LABEL; }
  CSizeF GetPreferredSize(const CMeasuringContext* context) const override;
  int GetRow() const { return m_row; }
  float GetExtraWidth() const { return m_extraWidth; }
  const CString& GetText() const { return m_text; }
  // Inputs are inset from the left edge, outputs from the right.
  virtual float GetTextInset() const = 0;

 private:
  int m_row;
  CString m_text;
  float m_extraWidth;
};

class CGOStdPrimitiveInputLabel : public CGOStdPrimitiveLabel {
 public:
  using CGOStdPrimitiveLabel::CGOStdPrimitiveLabel;
  int GetTypeId() const override { return GO_STD_INPUT_LABEL; }
  float GetTextInset() const override { return 1.25f; }
};

class CGOStdPrimitiveOutputLabel : public CGOStdPrimitiveLabel {
 public:
  using CGOStdPrimitiveLabel::CGOStdPrimitiveLabel;
  int GetTypeId() const override { return GO_STD_OUTPUT_LABEL; }
  float GetTextInset() const override { return -1.25f; }
};

class CGOStdPrimitiveTitle : public CGraphicsObj {
 public:
  CGOStdPrimitiveTitle(const CRectF& r, const CString& text, int titleFlag);
  int GetTypeId() const override { return GO_STD_TITLE; }
  // The title is one line high whatever rectangle it is given.
  void SetRect(const CRectF& r) override;
  CSizeF GetPreferredSize(const CMeasuringContext* context) const override;
  const CString& GetText() const { return m_text; }
  int GetTitleFlag() const { return m_titleFlag; }

 private:
  CString m_text;
  int m_titleFlag;
};

class CGOEditPrimitiveBackground : public CGOPrimitiveBackground {
 public:
  CGOEditPrimitiveBackground(int style, const CRectF& r) : m_style(style) { m_rect = r; }
  int GetTypeId() const override { return GO_EDIT_BACKGROUND; }
  int GetStyle() const { return m_style; }

 private:
  int m_style;
};

class CGOEditPrimitiveEditArea : public CGraphicsObj {
 public:
  CGOEditPrimitiveEditArea(int style, const CRectF& r) : m_style(style) { m_rect = r; }
  int GetTypeId() const override { return GO_EDIT_AREA; }
  int GetStyle() const { return m_style; }
  CString m_text;

 private:
  int m_style;
};

class CGOEditPrimitiveDragArea : public CGraphicsObj {
 public:
  explicit CGOEditPrimitiveDragArea(const CRectF& r) { m_rect = r; }
  int GetTypeId() const override { return GO_EDIT_DRAG_AREA; }
  uint8_t m_state = 0;
};

// A body background with a style and a text: the inline, round and in/out looks.
class CGOStyledPrimitiveBackground : public CGOPrimitiveBackground {
 public:
  CGOStyledPrimitiveBackground(int style, const CString& text, const CRectF& r) : m_style(style), m_text(text) { m_rect = r; }
  int GetStyle() const { return m_style; }
  const CString& GetText() const { return m_text; }

 private:
  int m_style;
  CString m_text;
};

class CGOInlinePrimitiveBackground : public CGOStyledPrimitiveBackground {
 public:
  using CGOStyledPrimitiveBackground::CGOStyledPrimitiveBackground;
  int GetTypeId() const override { return GO_INLINE_BACKGROUND; }
};

// Draws an operator glyph chosen by its symbol text.
class CGORoundPrimitiveBackground : public CGOStyledPrimitiveBackground {
 public:
  using CGOStyledPrimitiveBackground::CGOStyledPrimitiveBackground;
  int GetTypeId() const override { return GO_ROUND_BACKGROUND; }
};

class CGOInOutPrimitiveBackground : public CGOStyledPrimitiveBackground {
 public:
  using CGOStyledPrimitiveBackground::CGOStyledPrimitiveBackground;
  int GetTypeId() const override { return GO_INOUT_BACKGROUND; }
};

class CGOTriggerPrimitiveButton : public CGraphicsObj {
 public:
  explicit CGOTriggerPrimitiveButton(const CRectF& r) { m_rect = r; }
  int GetTypeId() const override { return GO_TRIGGER_BUTTON; }
  CString m_caption;
};
