// Pictures and shapes in the engine's archive: an image as a byte count and an
// encoded image file (0 = none), a path as fill mode, point count and per point
// x, y and a point-type byte; plus the small scalar transfers the drawing values
// share. Part of the schematic file format.
#pragma once
#include "platform/archive.h"
#include "platform/gdiplus.h"

// A new bitmap (the caller owns it), or null for a byte count of 0. A picture the
// decoders refuse comes back as an object whose status tells the failure.
Gdiplus::Bitmap* ReadBitmap(CArchive& ar);
Gdiplus::Image* ReadImage(CArchive& ar);
// Encodes with the encoder of the MIME type ("image/png"...); a type without an
// encoder, or a failing encoder, writes a byte count of 0.
void WriteImage(CArchive& ar, const Gdiplus::Image* image, const char* mimeType);
// A count below 1 gives an empty path with the stored fill mode.
Gdiplus::GraphicsPath* ReadGraphicsPath(CArchive& ar);
void WriteGraphicsPath(CArchive& ar, const Gdiplus::GraphicsPath* path);

// A stored count is checked against what the archive still holds before anything is
// allocated for it: a negative count, or one needing more bytes than remain, raises
// end-of-file, so a corrupt count never asks the host for gigabytes.
void CheckStoredCount(CArchive& ar, int count, size_t bytesEach);

int ReadInt32(CArchive& ar);
Gdiplus::PointF ReadPointF(CArchive& ar);
Gdiplus::RectF ReadRectF(CArchive& ar);
void WriteFloat(CArchive& ar, float v);
void WriteByte(CArchive& ar, BYTE v);
void WriteInt32(CArchive& ar, int v);
void WritePointF(CArchive& ar, const Gdiplus::PointF& p);
void WriteRectF(CArchive& ar, const Gdiplus::RectF& r);
