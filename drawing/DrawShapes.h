// Shapes every piece of drawing code shares: rounded rectangles with their own size
// per corner, the seven-point arrow, transparent erasing and faded images.
#pragma once
#include <initializer_list>

#include "platform/gdiplus.h"

// Corner sizes are diameters; a negative size repeats the previous corner's.
void AddRoundRectPath(Gdiplus::GraphicsPath* path, const Gdiplus::RectF& rect, float topLeft, float topRight,
                      float bottomRight, float bottomLeft);
void DrawRoundRect(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, const Gdiplus::RectF& rect, float topLeft,
                   float topRight, float bottomRight, float bottomLeft);
void FillRoundRect(Gdiplus::Graphics* graphics, const Gdiplus::Brush* brush, const Gdiplus::RectF& rect,
                   float topLeft, float topRight, float bottomRight, float bottomLeft);
// Three rounded corners; the bottom-left one stays square.
void DrawRoundRectUniform(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, const Gdiplus::RectF& rect, float size);
void FillRoundRectUniform(Gdiplus::Graphics* graphics, const Gdiplus::Brush* brush, const Gdiplus::RectF& rect,
                          float size);

// Direction 1 points left, 2 up, 4 right, any other value down; headLength is a
// fraction of the arrow's length, shaftWidth a fraction of its breadth.
void AddArrowPath(Gdiplus::GraphicsPath* path, const Gdiplus::RectF& rect, int direction, float headLength,
                  float shaftWidth);
void FillArrow(Gdiplus::Graphics* graphics, const Gdiplus::Brush* brush, const Gdiplus::RectF& rect, int direction,
               float headLength, float shaftWidth);

// A custom dash pattern: dash and gap lengths in pen widths, alternating, starting
// with a dash. An empty pattern or a length that is not a positive finite number is
// refused with InvalidParameter and the pen stays as it was.
Gdiplus::Status SetPenDashPattern(Gdiplus::Pen* pen, std::initializer_list<float> pattern);

// Leaves fully transparent pixels.
void EraseRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect);
// Opacity scales alpha; greyness 1 turns the colours into their channel average.
void DrawImageFaded(Gdiplus::Graphics* graphics, const Gdiplus::Image* image, const Gdiplus::PointF& point,
                    float opacity, float greyness);
