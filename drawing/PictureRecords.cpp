/*
 * Moves pictures, paths and small values between memory and an archive. Readers and writers must
 * transfer the same fields in the same order, because nothing in the stream marks where a field
 * begins. Variable-length data is preceded by its count, which the readers check against the rest
 * of the archive before they allocate.
 */
#include "drawing/PictureRecords.h"

#include <vector>

#include "drawing/GdiplusLibrary.h"

using namespace Gdiplus;

void CheckStoredCount(CArchive& ar, int count, size_t bytesEach) {
  // The product is formed in 64 bits so that a large count cannot wrap round to a small size and
  // pass.
  if (count < 0 || (ULONGLONG)count * bytesEach > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
}

namespace {

std::vector<BYTE> ReadImageBytes(CArchive& ar) {
  const int count = ReadInt32(ar);
  CheckStoredCount(ar, count, 1);
  std::vector<BYTE> bytes((size_t)count);
  if (count) ar.ReadExact(bytes.data(), (UINT)count);
  return bytes;
}

}  // namespace

Bitmap* ReadBitmap(CArchive& ar) {
  const std::vector<BYTE> bytes = ReadImageBytes(ar);
  return bytes.empty() ? nullptr : new Bitmap(bytes.data(), bytes.size());
}

Image* ReadImage(CArchive& ar) {
  const std::vector<BYTE> bytes = ReadImageBytes(ar);
  return bytes.empty() ? nullptr : new Image(bytes.data(), bytes.size());
}

void WriteImage(CArchive& ar, const Image* image, const char* mimeType) {
  if (!ar.IsStoring()) ar.ThrowException(CArchiveException::readOnly);
  std::vector<BYTE> bytes;
  GUID encoder{};
  // A failed save may leave part of a file behind; clearing it makes the record a plain count of
  // 0, which reads back as null.
  if (image && GetEncoderClsid(mimeType, &encoder) >= 0 && image->Save(bytes, &encoder) != Ok) bytes.clear();
  WriteInt32(ar, (int)bytes.size());
  if (!bytes.empty()) ar.Write(bytes.data(), (UINT)bytes.size());
}

GraphicsPath* ReadGraphicsPath(CArchive& ar) {
  const int fillMode = ReadInt32(ar);
  const int count = ReadInt32(ar);
  // Any stored value other than winding is read as alternate.
  const FillMode mode = fillMode == FillModeWinding ? FillModeWinding : FillModeAlternate;
  if (count < 1) return new GraphicsPath(mode);
  // Each point takes 9 bytes: two 4-byte floats and a type byte, so 100 points need 900 bytes.
  CheckStoredCount(ar, count, 9);
  std::vector<PointF> points((size_t)count);
  std::vector<BYTE> types((size_t)count);
  for (int i = 0; i < count; ++i) ar >> points[(size_t)i].X >> points[(size_t)i].Y >> types[(size_t)i];
  return new GraphicsPath(points.data(), types.data(), count, mode);
}

void WriteGraphicsPath(CArchive& ar, const GraphicsPath* path) {
  const int fillMode = path ? (int)path->GetFillMode() : 0;
  const int count = path ? path->GetPointCount() : 0;
  WriteInt32(ar, fillMode);
  WriteInt32(ar, count);
  // The fill mode and count are already written, which is just what ReadGraphicsPath consumes for
  // an empty path.
  if (count < 1) return;
  std::vector<PointF> points((size_t)count);
  std::vector<BYTE> types((size_t)count);
  path->GetPathPoints(points.data(), count);
  path->GetPathTypes(types.data(), count);
  for (int i = 0; i < count; ++i) ar << points[(size_t)i].X << points[(size_t)i].Y << types[(size_t)i];
}

int ReadInt32(CArchive& ar) {
  int v = 0;
  ar >> v;
  return v;
}

PointF ReadPointF(CArchive& ar) {
  PointF p;
  ar >> p.X >> p.Y;
  return p;
}

RectF ReadRectF(CArchive& ar) {
  RectF r;
  ar >> r.X >> r.Y >> r.Width >> r.Height;
  return r;
}

void WriteFloat(CArchive& ar, float v) { ar << v; }
void WriteByte(CArchive& ar, BYTE v) { ar << v; }
void WriteInt32(CArchive& ar, int v) { ar << v; }
void WritePointF(CArchive& ar, const PointF& p) { ar << p.X << p.Y; }
void WriteRectF(CArchive& ar, const RectF& r) { ar << r.X << r.Y << r.Width << r.Height; }
