/*
 * Gives pin labels, group labels and titles their starting rectangles and works out the width
 * their texts need. The label constructors fix row position and height but leave the width at 0;
 * GetPreferredSize later adds a margin to the measured text.
 */
#include "catalogue/PrimitiveGraphics.h"

namespace {

constexpr float kLabelPadding = 1.75f;
constexpr float kTitleHeight = 1.5f;

// Without a context the text counts as 0 wide, so a label's preferred width is just its padding of
// 1.75.
float Measure(const CMeasuringContext* context, const CString& text, TextRole role) {
  return context ? context->TextWidth(text, role) : 0.0f;
}

}  // namespace

CGOStdPrimitiveGroupLabel::CGOStdPrimitiveGroupLabel(int firstRow, int rowCount, const CString& text)
    : m_firstRow(firstRow), m_rowCount(rowCount), m_text(text) {
  // Rows are 2 units apart: firstRow 1 with rowCount 3 spans y 4.2 to 9.8, ending level with the
  // pin label of row 3 (8.2 plus 1.6).
  m_rect = {0.0f, firstRow * 2 + 2.2f, 0.0f, rowCount * 2 - 0.4f};
}

CSizeF CGOStdPrimitiveGroupLabel::GetPreferredSize(const CMeasuringContext* context) const {
  return {Measure(context, m_text, TextRole::GroupLabel) + kLabelPadding, m_rect.h};
}

CGOStdPrimitiveLabel::CGOStdPrimitiveLabel(int row, const CString& caption, float extraWidth)
    : m_row(row), m_text(caption), m_extraWidth(extraWidth) {
  m_rect = {0.0f, row * 2 + 2.2f, 0.0f, 1.6f};
}

CSizeF CGOStdPrimitiveLabel::GetPreferredSize(const CMeasuringContext* context) const {
  return {Measure(context, m_text, TextRole::PinLabel) + kLabelPadding, m_rect.h};
}

CGOStdPrimitiveTitle::CGOStdPrimitiveTitle(const CRectF& r, const CString& text, int titleFlag)
    : m_text(text), m_titleFlag(titleFlag) {
  // Goes through SetRect so that the height becomes 1.5 whatever r.h holds.
  SetRect(r);
}

void CGOStdPrimitiveTitle::SetRect(const CRectF& r) {
  m_rect = r;
  m_rect.h = kTitleHeight;
}

CSizeF CGOStdPrimitiveTitle::GetPreferredSize(const CMeasuringContext* context) const {
  // Without the flag the title keeps room for the badge drawn at its left end.
  float margin = m_titleFlag ? 1.0f : 3.0f;
  return {Measure(context, m_text, TextRole::Title) + margin, kTitleHeight};
}
