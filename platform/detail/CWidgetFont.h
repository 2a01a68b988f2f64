// The font our own widgets (menus, edit controls, lists) write and measure their
// 8-bit text with: a face of a pixel height, bold and italic by style bits, taken
// from the drawing library, with Arial and then the library's sans face standing in
// for a face that is missing.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus.h"

namespace qm::detail {

class CWidgetFont {
 public:
  // Style: 1 bold, 2 italic, 3 both.
  CWidgetFont(const std::string& face, float pixelHeight, int style);
  ~CWidgetFont();
  CWidgetFont(const CWidgetFont&) = delete;
  CWidgetFont& operator=(const CWidgetFont&) = delete;

  bool IsUsable() const { return m_font != nullptr; }
  float GetPixelHeight() const { return m_height; }
  // The advance of the text (trailing spaces included); 0 without a font. 8-bit
  // text is Windows-1252.
  float Width(const std::string& text) const;
  float Width(const std::u16string& text) const;
  // The advances of every prefix: result[i] is the width of the first i characters.
  std::vector<float> PrefixWidths(const std::u16string& text) const;
  // Writes the text with its top-left corner at (x, y).
  void Draw(Gdiplus::Graphics* g, const std::string& text, float x, float y, Gdiplus::ARGB colour) const;
  void Draw(Gdiplus::Graphics* g, const std::u16string& text, float x, float y, Gdiplus::ARGB colour) const;

 private:
  std::unique_ptr<Gdiplus::FontFamily> m_family;
  std::unique_ptr<Gdiplus::Font> m_font;
  std::unique_ptr<Gdiplus::StringFormat> m_format;
  std::unique_ptr<Gdiplus::Bitmap> m_measureBitmap;
  std::unique_ptr<Gdiplus::Graphics> m_measure;
  float m_height = 0;
};

}  // namespace qm::detail
