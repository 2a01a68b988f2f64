// Text drawing and measuring with the system's defaults: a tab stop at four times
// the font's size, alignments relative to a point or within a rectangle, fonts made
// in pixel units from a family or a face name. Text is the engine's 8-bit text.
#pragma once
#include "platform/CString.h"
#include "platform/gdiplus.h"

// Alignments: 0 near, 1 centre, 2 far. Nothing for an empty text, a null font or a
// rectangle without area.
void DrawTextInRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, const CString& text,
                    const Gdiplus::Font* font, DWORD colour, int alignment, int lineAlignment, bool wrap);
void DrawTextAt(Gdiplus::Graphics* graphics, const Gdiplus::PointF& point, const CString& text,
                const Gdiplus::Font* font, DWORD colour, int alignment, int lineAlignment);
void DrawTextAtFamily(Gdiplus::Graphics* graphics, const Gdiplus::PointF& point, const CString& text,
                      const Gdiplus::FontFamily* family, float emSize, int style, DWORD colour, int alignment,
                      int lineAlignment);
void DrawTextAtFace(Gdiplus::Graphics* graphics, const Gdiplus::PointF& point, const CString& text,
                    const CString& face, float emSize, int style, DWORD colour, int alignment, int lineAlignment);
void DrawTextAtFaceW(Gdiplus::Graphics* graphics, const Gdiplus::PointF& point, const CString& text,
                     const std::u16string& face, float emSize, int style, DWORD colour, int alignment,
                     int lineAlignment);
void SetTabStopsFromFont(Gdiplus::StringFormat* format, const Gdiplus::Font* font, float multiple);

// The bounds of the whole text (embedded NULs count) laid out at (0, 0) in the given
// width; zero when drawing fails.
Gdiplus::RectF MeasureText(Gdiplus::Graphics* graphics, const CString& text, const Gdiplus::Font* font,
                           float layoutWidth);
Gdiplus::RectF MeasureTextWithFamily(Gdiplus::Graphics* graphics, const CString& text,
                                     const Gdiplus::FontFamily* family, float emSize, int style, float layoutWidth);
Gdiplus::RectF MeasureTextWithFace(Gdiplus::Graphics* graphics, const CString& text, const CString& face,
                                   float emSize, int style, float layoutWidth);
