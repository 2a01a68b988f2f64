// The code editor drawn without a window: each visible row gets its line colours by
// its marks, the text in runs coloured by the line's ranges (the parser's token
// kinds blended over the line's colours), and, when the rectangle is wide and tall
// enough, a margin with the line number and the marker circle. Rows below the last
// line continue the numbering. The picture is kept in a back buffer until the
// state, the size or the theme changes.
#include <algorithm>
#include <cmath>

#include "base/AppSettings.h"
#include "drawing/CFontStore.h"
#include "drawing/DrawingHooks.h"
#include "editor/CMultiLineEditor.h"
#include "platform/codepage.h"

namespace {

constexpr float kLineHeightPerScale = 0.75f;  // one line at scale 16 (zoom 8): 12 pixels
constexpr float kFontPerLine = 0.8f;
constexpr char kFontFace[] = "Courier New";
// The margin needs more than this many font sizes of width and of height.
constexpr float kMarginMinWidth = 40, kMarginMinHeight = 2;

bool Visible(Gdiplus::ARGB colour) { return (colour >> 24) != 0; }

int DigitsOf(int number) {
  int digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

// The display column of each character (tabs run to the next stop) and the line as shown.
std::vector<int> DisplayColumns(const std::string& text, int tabSize, std::string& shown) {
  // The extra last entry is the column after the text, so a range that ends on the last character
  // can look up where it stops.
  std::vector<int> columns(text.size() + 1, 0);
  int column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    columns[i] = column;
    if (text[i] == '\t') {
      // With tabs of 4, columns 4 and 5 both go to 8: a tab takes at least one column. tabSize
      // must not be 0.
      const int next = (column / tabSize + 1) * tabSize;
      shown.append((size_t)(next - column), ' ');
      column = next;
    } else {
      shown += text[i];
      ++column;
    }
  }
  columns[text.size()] = column;
  return columns;
}

}  // namespace

// Scale 16 gives 12 pixels. The floor of 1 also keeps RenderLines from dividing by zero at a tiny
// scale.
float CMultiLineEditor::GetLineHeight() const {
  const float scale = m_owner ? m_owner->GetEditorScale() : 16.0f;
  return std::max(1.0f, std::round(scale * kLineHeightPerScale));
}

// m_moreBelow describes the last rendered picture, so it is dropped with it and stays false until
// RenderLines sets it again.
void CMultiLineEditor::InvalidateBackBuffer() {
  m_backBuffer.reset();
  m_moreBelow = false;
}

// Renders only when there is no buffer of the right size and theme, then copies the buffer to g.
// Changes of text, marks or scrolling are not noticed here; they have to go through
// InvalidateBackBuffer. m_paintCount counts renders, not calls.
void CMultiLineEditor::Draw(GpGraphics* g, const Gdiplus::Rect& rect) {
  if (HasWindow() || !g || rect.Width <= 0 || rect.Height <= 0) return;
  const uint32_t generation = GetThemeGeneration();
  if (generation != m_themeGeneration) {
    m_backBuffer.reset();
    m_themeGeneration = generation;
  }
  if (m_backBuffer && ((int)m_backBuffer->GetWidth() != rect.Width || (int)m_backBuffer->GetHeight() != rect.Height))
    m_backBuffer.reset();
  if (!m_backBuffer) {
    m_backBuffer = std::make_unique<Gdiplus::Bitmap>(rect.Width, rect.Height);
    Gdiplus::Graphics buffer(m_backBuffer.get());
    RenderLines(buffer, rect.Width, rect.Height);
    ++m_paintCount;
  }
  Gdiplus::Graphics graphics(g);
  graphics.DrawImage(m_backBuffer.get(),
                     Gdiplus::RectF{(float)rect.X, (float)rect.Y, (float)rect.Width, (float)rect.Height});
}

// Works row by row: the margin with number and marker, the line's background, then its text in
// runs. m_visibleLines and m_hadMargin are set first because the layout and the row loop depend on
// them; SelectShown later uses m_visibleLines to decide whether to scroll.
void CMultiLineEditor::RenderLines(Gdiplus::Graphics& graphics, int width, int height) {
  const float lineHeight = GetLineHeight();
  const float fontSize = (m_owner ? m_owner->GetEditorScale() : 16.0f) / 2;
  m_visibleLines = (int)((float)height / lineHeight);
  // At scale 16 the font size is 8, so the margin needs a width above 320 and a height above 16.
  m_hadMargin = (float)width > kMarginMinWidth * fontSize && (float)height > kMarginMinHeight * fontSize;
  // DisplayColumns divides by the tab size, so a setting of 0 or less becomes 4.
  const int tabSize = GetAppSettings().m_tabIndent > 0 ? GetAppSettings().m_tabIndent : 4;
  const UiColourQuery ui = [this](int index, int form) {
    return m_owner ? m_owner->GetEditorColour(index, form) : (form ? 0u : 0xFF000000u);
  };
  // Without an owner the colour has alpha 0, which gives it no weight in BlendRunColours, so the
  // line's own colours stay.
  const UiColourQuery token = [this](int kind, int form) {
    return m_owner ? m_owner->GetSyntaxColour(kind, form) : 0xFFFFFFu;
  };
  CFontDesc fontDesc(kFontFace, lineHeight * kFontPerLine, 0);
  Gdiplus::Font* font = fontDesc.GetFont(nullptr);
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
  // Every character of the font is as wide as this.
  float charWidth = lineHeight * 0.6f;
  {
    // Ten characters are measured and averaged; if measuring fails, the estimate of 0.6 line
    // heights stays.
    const std::u16string probe(10, u'M');
    Gdiplus::RectF bounds;
    if (graphics.MeasureString(probe.c_str(), 10, font, Gdiplus::RectF{0, 0, 10000, 1000}, &format, &bounds) ==
            Gdiplus::Ok &&
        bounds.Width > 0)
      charWidth = bounds.Width / 10;
  }
  const int first = m_state.firstVisibleLine, lineCount = GetLineCount();
  // The sum is the 1-based number of the lowest row, so one width fits every row: with first = 95
  // and 10 rows, 105 needs 3 digits.
  const int digits = std::max(2, DigitsOf(first + m_visibleLines));
  const float marginWidth = m_hadMargin ? std::round(lineHeight + (float)digits * charWidth + charWidth) : 0;
  const float textLeft = marginWidth + (m_hadMargin ? 2 : 0);
  auto text = [&](const std::string& shown, float x, float y, Gdiplus::ARGB colour) {
    if (shown.empty()) return;
    const std::u16string wide = qm::Cp1252ToUtf16(shown);
    Gdiplus::SolidBrush brush(colour);
    graphics.DrawString(wide.c_str(), (int)wide.size(), font, Gdiplus::RectF{x, y, 100000, lineHeight}, &format,
                        &brush);
  };
  auto fill = [&](Gdiplus::ARGB colour, float x, float y, float w, float h) {
    if (!Visible(colour) || w <= 0) return;
    Gdiplus::SolidBrush brush(colour);
    graphics.FillRectangle(&brush, Gdiplus::RectF{x, y, w, h});
  };
  for (int row = 0; row < m_visibleLines; ++row) {
    const int line = first + row;
    const bool inside = line < lineCount;
    const uint32_t marks = inside ? GetLineMarks(line) : 0;
    const CLineColours colours = QueryLineColours(marks, inside, false, ui);
    const float y = (float)row * lineHeight;
    if (m_hadMargin) {
      fill(ui(1, 1), 0, y, marginWidth, lineHeight);
      text(FormatLineNumber(line, digits).str(), lineHeight, y, ui(1, 0) | 0xFF000000u);
      const CLineMarker marker = inside ? ChooseLineMarker(marks) : CLineMarker{};
      if (marker.colour >= 0) {
        Gdiplus::SolidBrush brush(ui(marker.colour, 1));
        graphics.FillEllipse(&brush, Gdiplus::RectF{1, y + 1, lineHeight - 2, lineHeight - 2});
        text(marker.text.str(), 1 + (lineHeight - 2 - charWidth) / 2, y, ui(marker.colour, 0));
      }
    }
    fill(colours.background, textLeft, y, (float)width - textLeft, lineHeight);
    if (!inside) continue;
    const std::string lineText = GetLineText(line).str();
    std::string shown;
    const std::vector<int> columns = DisplayColumns(lineText, tabSize, shown);
    HighlightLine ranges = GetLineHighlights(line);
    // Without ranges the whole text is drawn here; otherwise only the loop below draws it, so
    // characters that no range covers would not appear.
    if (ranges.empty()) text(shown, textLeft, y, colours.text | 0xFF000000u);
    const Gdiplus::ARGB plainBack = colours.background | 0xFF000000u;
    for (const HighlightRange* range : ranges) {
      const int from = std::clamp(range->start, 0, (int)lineText.size());
      const int to = std::clamp(range->end + 1, from, (int)lineText.size());
      if (to <= from) continue;
      const CRunColours run = BlendRunColours({colours.background, colours.text}, *range, token, ui);
      // Positions come from the column table, not from measured text: a tab and "ab" with tabs of
      // 4 give columns 0, 4, 5, 6, so range 1..2 starts 4 characters in and is 2 wide.
      const float x = textLeft + (float)columns[(size_t)from] * charWidth;
      const float w = (float)(columns[(size_t)to] - columns[(size_t)from]) * charWidth;
      // BlendRunColours returns an opaque background, which is why plainBack is made opaque too;
      // an equal one needs no second fill.
      if (run.background != plainBack) fill(run.background, x, y, w, lineHeight);
      text(shown.substr((size_t)columns[(size_t)from], (size_t)(columns[(size_t)to] - columns[(size_t)from])), x, y,
           run.text);
    }
    // GetLineHighlights hands over ownership of its list, so it is freed here; rows below the text
    // have left the loop body before fetching one.
    DeleteHighlightRanges(ranges);
  }
  if (m_hadMargin && Visible(ui(2, 0))) {
    Gdiplus::Pen pen(ui(2, 0), 1);
    graphics.DrawLine(&pen, marginWidth - 0.5f, 0, marginWidth - 0.5f, (float)height);
  }
  m_moreBelow = first + m_visibleLines < lineCount;
}
