// The text conversions that the edit and multi-line edit components answer on their
// output: a text read as an area, a point, a list of points, a colour, a paint tool,
// a font, a string format or an array, each kept in a cache of its own that lives
// until the next pull (or, for the arrays, until the text changes). Numbers are read
// in the C locale, whatever locale the host set.
#pragma once
#include <memory>
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/CString.h"
#include "catalogue/GraphicsObj.h"

class CFontDesc;
class CPaintTool;
namespace Gdiplus {
class StringFormat;
}

namespace qm::gui {

// Whether a text reads as true: "TRUE", "YES", "T", "Y" or "ON" in any case.
bool IsTrueText(const CString& text);

class CTextValues {
 public:
  CTextValues();
  ~CTextValues();
  CTextValues(const CTextValues&) = delete;
  CTextValues& operator=(const CTextValues&) = delete;

  // The text changed: each array is built anew at its next pull.
  void MarkDirty();

  // Four pieces separated by "," (x, y, width, height); missing pieces are 0.
  CRectF* Area(const CString& text);
  // Two pieces separated by ","; missing pieces are 0.
  static CPointF Point(const CString& text);
  // Points separated by ";", each cut at its first "," into x and y.
  PointArrayRef PointArray(const CString& text);
  ARGB* Colour(const CString& text);
  CPaintTool* PaintTool(const CString& text);
  // Face, size and style separated by ","; the style is a number or the words bold,
  // italic, underline and strike. With faceNeedsSize, a text of fewer than two
  // pieces gives "Arial" at size 1 (the multi-line edit's rule).
  CFontDesc* Font(const CString& text, float scale, bool faceNeedsSize);
  // Flags, alignment and line alignment separated by ",", numbers or words.
  GpStringFormat* StringFormat(const CString& text);
  IntArrayRef IntArray(const CString& text);
  FloatArrayRef FloatArray(const CString& text);
  StringArrayRef StringArray(const CString& text);

  // The string-format pieces as numbers (flags, alignment, line alignment).
  static void ReadStringFormat(const CString& text, int& flags, int& alignment, int& lineAlignment);

 private:
  enum { kFloats, kInts, kStrings, kPoints, kArrayKinds };
  CRectF m_area{};
  ARGB m_colour = 0xFF000000u;
  std::unique_ptr<CPaintTool> m_paintTool;
  std::unique_ptr<CFontDesc> m_font;
  std::unique_ptr<Gdiplus::StringFormat> m_format;
  std::unique_ptr<std::vector<float>> m_floats;
  std::unique_ptr<std::vector<int>> m_ints;
  std::unique_ptr<std::vector<CString>> m_strings;
  std::unique_ptr<std::vector<CPointF>> m_points;
  bool m_dirty[kArrayKinds] = {true, true, true, true};
};

}  // namespace qm::gui
