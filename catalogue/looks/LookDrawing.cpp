/*
 * Resolves theme entries and wraps GDI+ drawing for the looks. The stroke helpers gather their
 * geometry in a temporary path and draw it in one call, while the Add helpers append closed
 * figures to the caller's path and leave its fill mode alone.
 */
#include "catalogue/looks/LookDrawing.h"

#include <vector>

#include "drawing/SchematicTheme.h"

namespace qm::looks {

DWORD ThemeColour(int entry) { return entry ? ReadSchematicStyle(entry).colour : 0u; }
float ThemeSize(int entry) { return ReadSchematicStyle(entry).size; }

std::unique_ptr<Gdiplus::Font> MakeArialFont(float pixels) {
  // Written as a negation so that a NaN size also gives null.
  if (!(pixels >= 1.0f)) return nullptr;
  Gdiplus::FontFamily family(u"Arial");
  return std::make_unique<Gdiplus::Font>(&family, pixels, 0, Gdiplus::UnitPixel);
}

std::unique_ptr<Gdiplus::Pen> MakeRoundPen(DWORD colour, float width) {
  auto pen = std::make_unique<Gdiplus::Pen>(colour, width);
  pen->SetStartCap(Gdiplus::LineCapRound);
  pen->SetEndCap(Gdiplus::LineCapRound);
  return pen;
}

void AddEllipseFigure(Gdiplus::GraphicsPath* path, float x, float y, float w, float h) {
  path->StartFigure();
  path->AddArc(x, y, w, h, 0.0f, 360.0f);
  // The arc's two ends coincide; closing joins them, so a stroked ellipse has no line ends at that
  // point.
  path->CloseFigure();
}

void AddRectFigure(Gdiplus::GraphicsPath* path, float x, float y, float w, float h) {
  const Gdiplus::PointF corners[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  path->StartFigure();
  path->AddPolygon(corners, 4);
}

void StrokeArc(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, float x, float y, float w, float h, float start,
               float sweep) {
  Gdiplus::GraphicsPath path;
  path.AddArc(x, y, w, h, start, sweep);
  graphics->DrawPath(pen, &path);
}

void StrokeEllipse(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, float x, float y, float w, float h) {
  Gdiplus::GraphicsPath path;
  AddEllipseFigure(&path, x, y, w, h);
  graphics->DrawPath(pen, &path);
}

void StrokePolyline(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, std::initializer_list<Gdiplus::PointF> points) {
  const std::vector<Gdiplus::PointF> list(points);
  Gdiplus::GraphicsPath path;
  // The lines stay an open figure: no edge runs from the last point back to the first.
  path.AddLines(list.data(), (int)list.size());
  graphics->DrawPath(pen, &path);
}

}  // namespace qm::looks
