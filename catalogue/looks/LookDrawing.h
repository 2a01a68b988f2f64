// What the looks of the catalogue draw with: theme colours and sizes by entry, the
// Arial fonts of their texts, pens with round ends, and the figures that the graphics
// library's path wrapper lacks (closed ellipses and rectangles, strokes of arcs and
// polylines). Used inside catalogue/looks only.
#pragma once
#include <initializer_list>
#include <memory>

#include "platform/gdiplus.h"

namespace qm::looks {

// A theme entry's colour; entry 0 stands for no colour and reads as 0 (transparent).
DWORD ThemeColour(int entry);
// A theme entry's size (grid units).
float ThemeSize(int entry);

// The text styles the looks use (GUI fonts 6, 8, 10, 12 and 37) are all Arial regular;
// null below a pixel, and the text routines then draw nothing.
std::unique_ptr<Gdiplus::Font> MakeArialFont(float pixels);

// A solid pen in world units with round ends.
std::unique_ptr<Gdiplus::Pen> MakeRoundPen(DWORD colour, float width);

// Closed figures of their own, so that they never join the figure before them.
void AddEllipseFigure(Gdiplus::GraphicsPath* path, float x, float y, float w, float h);
void AddRectFigure(Gdiplus::GraphicsPath* path, float x, float y, float w, float h);

void StrokeArc(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, float x, float y, float w, float h, float start,
               float sweep);
void StrokeEllipse(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, float x, float y, float w, float h);
void StrokePolyline(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, std::initializer_list<Gdiplus::PointF> points);

}  // namespace qm::looks
