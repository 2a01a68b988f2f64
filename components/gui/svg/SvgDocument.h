// An SVG drawing read into shapes of cubic Bézier paths in pixels (96 dots per inch),
// with a solid fill and stroke colour each: the svg element's size and viewBox,
// groups and their transforms, path (every command; arcs become cubic Béziers), rect,
// circle, ellipse, line, polyline and polygon; colours by name, "#rgb", "#rrggbb",
// "rgb()" or "none", opacities folded into alpha, stroke width, style attributes and
// display and visibility. A gradient paint draws as its first stop's colour.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/gdiplus_flat.h"

struct CSvgPath {
  // The start point, then three points (two controls and the end) per segment.
  std::vector<CPointF> points;
  bool closed = false;
};

struct CSvgShape {
  bool hasFill = false;
  DWORD fill = 0;    // ARGB
  bool hasStroke = false;
  DWORD stroke = 0;  // ARGB
  float strokeWidth = 1;  // in the image's pixels
  bool visible = true;
  std::vector<CSvgPath> paths;
};

struct CSvgImage {
  float width = 0;
  float height = 0;
  std::vector<CSvgShape> shapes;
};

// The drawing of exactly length bytes of text (nothing past them is read); null when
// the text is not well-formed XML, has no svg element or the XML reader is missing.
std::unique_ptr<CSvgImage> ParseSvg(const char* text, size_t length);
