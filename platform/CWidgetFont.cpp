/*
 * Picks the first usable font from the requested face and two fallbacks, then measures and draws
 * text with it on one line. The 8-bit overloads convert to UTF-16 and hand over to the wide ones.
 * Measuring and drawing share one font and format, so widths match what is drawn; without a font,
 * widths are 0 and Draw does nothing.
 */
#include "platform/detail/CWidgetFont.h"

#include "platform/codepage.h"

namespace qm::detail {

namespace {
// The font's cell height is the pixel height asked for, as a window-system font of
// that height has; the em is the usual four fifths of the cell.
constexpr float kEmOfCell = 0.8f;
// Without this flag a space at the end adds no width, and a caret placed by the width would not
// move past it.
constexpr int kMeasureTrailingSpaces = 0x0800;
}  // namespace

CWidgetFont::CWidgetFont(const std::string& face, float pixelHeight, int style) : m_height(pixelHeight) {
  if (pixelHeight <= 0) return;
  for (const std::u16string& name : {Cp1252ToUtf16(face), std::u16string(u"Arial"), std::u16string(u"DejaVu Sans")}) {
    if (name.empty()) continue;
    auto family = std::make_unique<Gdiplus::FontFamily>(name.c_str());
    if (!family->IsAvailable()) continue;
    // A 20 pixel cell gives a 16 pixel em; the mask keeps only the bold and italic bits.
    auto font = std::make_unique<Gdiplus::Font>(family.get(), pixelHeight * kEmOfCell, style & 3, Gdiplus::UnitPixel);
    if (!font->Native()) continue;
    m_family = std::move(family);
    m_font = std::move(font);
    break;
  }
  if (!m_font) return;
  m_format = std::make_unique<Gdiplus::StringFormat>(Gdiplus::StringFormatFlagsNoWrap | kMeasureTrailingSpaces);
  // One pixel is enough, as this bitmap only gives the Graphics something to measure against.
  m_measureBitmap = std::make_unique<Gdiplus::Bitmap>(1, 1, Gdiplus::PixelFormat32bppPARGB);
  m_measure = std::make_unique<Gdiplus::Graphics>(m_measureBitmap.get());
}

CWidgetFont::~CWidgetFont() = default;

float CWidgetFont::Width(const std::string& text) const { return Width(Cp1252ToUtf16(text)); }

float CWidgetFont::Width(const std::u16string& wide) const {
  if (!m_font || wide.empty()) return 0;
  Gdiplus::RectF bounds;
  m_measure->MeasureString(wide.c_str(), (int)wide.size(), m_font.get(), Gdiplus::RectF{0, 0, 100000, 100000},
                           m_format.get(), &bounds);
  return bounds.Width;
}

std::vector<float> CWidgetFont::PrefixWidths(const std::u16string& text) const {
  std::vector<float> widths(text.size() + 1, 0.0f);
  // Entry i is the width of the first i characters. The max keeps the entries from falling where a
  // longer prefix measures narrower.
  for (size_t i = 1; i <= text.size(); ++i) widths[i] = std::max(widths[i - 1], Width(text.substr(0, i)));
  return widths;
}

void CWidgetFont::Draw(Gdiplus::Graphics* g, const std::string& text, float x, float y, Gdiplus::ARGB colour) const {
  Draw(g, Cp1252ToUtf16(text), x, y, colour);
}

void CWidgetFont::Draw(Gdiplus::Graphics* g, const std::u16string& wide, float x, float y, Gdiplus::ARGB colour) const {
  if (!m_font || !g || wide.empty()) return;
  Gdiplus::SolidBrush brush(colour);
  g->DrawString(wide.c_str(), (int)wide.size(), m_font.get(), Gdiplus::RectF{x, y, 100000, m_height * 2},
                m_format.get(), &brush);
}

}  // namespace qm::detail
