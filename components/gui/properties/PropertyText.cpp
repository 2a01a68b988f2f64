/*
 * Turns one text into whichever value a caller asks for, by cutting it into pieces and reading
 * each as a number or a word. Apart from a single point, the results sit in CTextValues and are
 * returned as pointers or lent arrays, so they belong to it. A colour, area, font, paint tool or
 * string format is made at every pull; the arrays are made again only after MarkDirty, and until
 * then the text passed in is not looked at.
 */
#include "components/gui/properties/PropertyText.h"

#include <new>

#include "base/TextHelpers.h"
#include "drawing/CFontStore.h"
#include "drawing/CPaintTool.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/detail/TextNumbers.h"
#include "platform/gdiplus.h"

namespace qm::gui {

using qm::detail::AtofC;
using qm::detail::AtoiC;

namespace {

std::vector<CString> Pieces(const CString& text, const char* separator) {
  std::vector<CString> pieces;
  SplitString(text, pieces, separator, false, false);
  return pieces;
}

float PieceFloat(const std::vector<CString>& pieces, size_t i) {
  // A missing piece reads as 0, which lets the callers ask for fixed positions without checking
  // the count.
  return i < pieces.size() ? (float)AtofC(pieces[i].GetString()) : 0.0f;
}

int PieceInt(const std::vector<CString>& pieces, size_t i) {
  return i < pieces.size() ? AtoiC(pieces[i].GetString()) : 0;
}

CString Upper(const std::vector<CString>& pieces, size_t i) {
  CString s = i < pieces.size() ? pieces[i] : CString();
  s.MakeUpper();
  return s;
}

bool Has(const CString& upper, const char* word) { return upper.Find(word) >= 0; }

// Builds an array from the pieces; a text too long for the memory there is gives
// no array rather than ending the host.
template <class T, class Read>
void Rebuild(std::unique_ptr<std::vector<T>>& array, const std::vector<CString>& pieces, Read read) {
  array.reset();
  if (pieces.empty()) return;
  try {
    auto built = std::make_unique<std::vector<T>>();
    built->reserve(pieces.size());
    for (const CString& piece : pieces) built->push_back(read(piece));
    array = std::move(built);
  } catch (const std::bad_alloc&) {
    array.reset();
  }
}

}  // namespace

bool IsTrueText(const CString& text) {
  CString upper = text;
  upper.MakeUpper();
  // The whole text has to match, so "1", or "yes" with a space after it, is false.
  return upper == "TRUE" || upper == "YES" || upper == "T" || upper == "Y" || upper == "ON";
}

CTextValues::CTextValues() = default;
CTextValues::~CTextValues() = default;

void CTextValues::MarkDirty() {
  for (bool& dirty : m_dirty) dirty = true;
}

CRectF* CTextValues::Area(const CString& text) {
  const std::vector<CString> pieces = Pieces(text, ",");
  m_area = CRectF{PieceFloat(pieces, 0), PieceFloat(pieces, 1), PieceFloat(pieces, 2), PieceFloat(pieces, 3)};
  return &m_area;
}

CPointF CTextValues::Point(const CString& text) {
  const std::vector<CString> pieces = Pieces(text, ",");
  return CPointF{PieceFloat(pieces, 0), PieceFloat(pieces, 1)};
}

PointArrayRef CTextValues::PointArray(const CString& text) {
  if (m_dirty[kPoints]) {
    // The mark goes before the build, so an array that could not be built stays absent until the
    // next MarkDirty instead of being tried at each pull.
    m_dirty[kPoints] = false;
    Rebuild(m_points, Pieces(text, ";"), [](const CString& piece) {
      CString x, y;
      // In "1, 2;3,4" the pieces are "1, 2" and "3,4"; the trim drops the space before the 2,
      // giving the points (1,2) and (3,4).
      SplitAtFirst(piece, ",", x, y);
      x.TrimLeft();
      y.TrimLeft();
      return CPointF{(float)AtofC(x.GetString()), (float)AtofC(y.GetString())};
    });
  }
  return LendArray(m_points.get());
}

ARGB* CTextValues::Colour(const CString& text) {
  m_colour = ParseColorName(text);
  return &m_colour;
}

CPaintTool* CTextValues::PaintTool(const CString& text) {
  // Frees the old tool before the new one is parsed; the pointer from the last call ends here, and
  // the result is null when the parse gives none.
  m_paintTool.reset();
  m_paintTool.reset(ParsePaintTool(text));
  return m_paintTool.get();
}

CFontDesc* CTextValues::Font(const CString& text, float scale, bool faceNeedsSize) {
  const std::vector<CString> pieces = Pieces(text, ",");
  // "Serif" alone keeps its face at size 1, but with faceNeedsSize it becomes Arial at size 1.
  // "Serif,12" gives Serif at 12 either way; the scale is multiplied in below.
  const bool faceAndSize = faceNeedsSize ? pieces.size() >= 2 : !pieces.empty();
  const CString face = faceAndSize ? pieces[0] : CString("Arial");
  const float size = faceAndSize && pieces.size() >= 2 ? PieceFloat(pieces, 1) : 1.0f;
  int style = PieceInt(pieces, 2);
  // The words are looked at only when the piece reads as 0. "bold italic" gives 1 + 2 = 3.
  if (style == 0) {
    const CString words = Upper(pieces, 2);
    if (Has(words, "BOLD")) style += 1;
    if (Has(words, "ITALIC")) style += 2;
    if (Has(words, "UNDERLINE")) style += 4;
    if (Has(words, "STRIKE")) style += 8;
  }
  m_font.reset();
  m_font.reset(new (std::nothrow) CFontDesc(face, size * scale, style));
  return m_font.get();
}

void CTextValues::ReadStringFormat(const CString& text, int& flags, int& alignment, int& lineAlignment) {
  const std::vector<CString> pieces = Pieces(text, ",");
  flags = PieceInt(pieces, 0);
  // "vertical nowrap" reads as 0 and gives 2 + 4096 = 4098; a number such as 4098 is taken as it
  // stands.
  if (flags == 0) {
    const CString words = Upper(pieces, 0);
    // The format flags right-to-left, vertical and no wrap.
    if (Has(words, "RIGHTTO")) flags += 1;
    if (Has(words, "VERT")) flags += 2;
    if (Has(words, "NOWRAP")) flags += Gdiplus::StringFormatFlagsNoWrap;
  }
  alignment = PieceInt(pieces, 1);
  if (alignment == 0) {
    const CString words = Upper(pieces, 1);
    // Parts of words are enough: "center" and "centre" both hold CENT and give 1. CENT is tested
    // first, so it wins over RIGHT or FAR.
    alignment = Has(words, "CENT") ? 1 : (Has(words, "RIGHT") || Has(words, "FAR")) ? 2 : 0;
  }
  lineAlignment = PieceInt(pieces, 2);
  if (lineAlignment == 0) {
    const CString words = Upper(pieces, 2);
    lineAlignment = Has(words, "CENT") ? 1 : (Has(words, "BOTT") || Has(words, "DOWN") || Has(words, "FAR")) ? 2 : 0;
  }
}

GpStringFormat* CTextValues::StringFormat(const CString& text) {
  int flags = 0, alignment = 0, lineAlignment = 0;
  ReadStringFormat(text, flags, alignment, lineAlignment);
  m_format.reset();
  m_format.reset(new (std::nothrow) Gdiplus::StringFormat(0, 0));
  if (!m_format) return nullptr;
  m_format->SetFormatFlags(flags);
  m_format->SetAlignment((Gdiplus::StringAlignment)alignment);
  m_format->SetLineAlignment((Gdiplus::StringAlignment)lineAlignment);
  return m_format->Native();
}

IntArrayRef CTextValues::IntArray(const CString& text) {
  if (m_dirty[kInts]) {
    m_dirty[kInts] = false;
    Rebuild(m_ints, Pieces(text, ","), [](const CString& piece) { return AtoiC(piece.GetString()); });
  }
  return LendArray(m_ints.get());
}

FloatArrayRef CTextValues::FloatArray(const CString& text) {
  if (m_dirty[kFloats]) {
    m_dirty[kFloats] = false;
    Rebuild(m_floats, Pieces(text, ","), [](const CString& piece) { return (float)AtofC(piece.GetString()); });
  }
  return LendArray(m_floats.get());
}

StringArrayRef CTextValues::StringArray(const CString& text) {
  if (m_dirty[kStrings]) {
    m_dirty[kStrings] = false;
    Rebuild(m_strings, Pieces(text, ","), [](const CString& piece) { return piece; });
  }
  return LendArray(m_strings.get());
}

}  // namespace qm::gui
