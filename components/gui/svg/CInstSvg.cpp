/*
 * Reads an SVG file, keeps its text and draws the parsed shapes into a bitmap sized by the inputs.
 * A load trigger reads, parses and renders at once, then fires the outputs; a change of size or
 * mode just drops the bitmap, and the next pull draws it again from the parsed image. Saving
 * stores the text alone, so after LoadData the first pull parses it before rendering. Text, parsed
 * image and bitmap thus form a chain in which a missing later link is rebuilt from the earlier
 * one.
 */
#include "components/gui/svg/CInstSvg.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/Files.h"
#include "components/gui/ViewInputs.h"
#include "drawing/DrawGuards.h"
#include "drawing/PictureRecords.h"
#include "platform/archive.h"
#include "platform/log.h"

using namespace Gdiplus;
using namespace qm::gui;

QM_GUI_FACTORY(CInstSvg)

CInstSvg::CInstSvg(uint16_t typeId, CInstCustom* parent, const float* position) : CInst(typeId, parent, position) {}

CInstSvg::~CInstSvg() = default;

namespace {

void FireOut(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

CString LowerIn(const CInst* inst, int in, int stamp) {
  CString text = StringIn(inst, in, stamp);
  text.MakeLower();
  return text;
}

}  // namespace

// The horizontal scale is settled first because a vertical "aspect" copies it; a horizontal
// "aspect" copies the vertical scale afterwards. A 100 × 50 drawing in 200 × 200 with "fit" and
// "aspect" gets sx = sy = 2, tx = 0 and ty = (200 - 2 * 50) / 2 = 50. Two "aspect" modes have no
// axis to follow, so both scales stay 1 and the drawing is centred, as with an unknown mode text.
CInstSvg::Fit CInstSvg::FitDrawing(float iw, float ih, float W, float H, const CString& h, const CString& v) {
  Fit fit;
  fit.width = W;
  fit.height = H;
  const bool hFit = h == "fit", hAspect = h == "aspect", vFit = v == "fit", vAspect = v == "aspect";
  if (hFit) fit.sx = W / iw;
  else fit.tx = (W - iw) / 2;
  if (vAspect && !hAspect) {
    fit.sy = fit.sx;
    fit.ty = (H - fit.sx * ih) / 2;
  } else if (vFit) {
    fit.sy = H / ih;
  } else {
    fit.ty = (H - ih) / 2;
  }
  if (hAspect && !vAspect) {
    fit.sx = fit.sy;
    fit.tx = (W - fit.sy * iw) / 2;
  }
  // A pen has one width for both directions, so it takes the mean: scales of 2 and 4 widen a
  // stroke by 3.
  fit.strokeScale = (fit.sx + fit.sy) / 2;
  return fit;
}

void CInstSvg::Render(const CSvgImage& image, int stamp) {
  const float W = std::max(IsLinked(this, IN_WIDTH) ? GetInput(IN_WIDTH)->R2L_GetFloat(stamp) : image.width, 1.0f);
  const float H = std::max(IsLinked(this, IN_HEIGHT) ? GetInput(IN_HEIGHT)->R2L_GetFloat(stamp) : image.height, 1.0f);
  m_fit = FitDrawing(image.width, image.height, W, H, LowerIn(this, IN_HMODE, stamp), LowerIn(this, IN_VMODE, stamp));
  // Rounding up keeps the last partial pixel: a width of 100.2 gives 101 columns, while the fit
  // still uses 100.2.
  const double pw = std::ceil((double)W), ph = std::ceil((double)H);
  // A size beyond what a bitmap may have gives no picture.
  auto* bitmap = pw < 2147483647.0 && ph < 2147483647.0 ? new Bitmap((int)pw, (int)ph, PixelFormat32bppARGB)
                                                          : new Bitmap(nullptr, InvalidParameter);
  m_bitmap.Reset(bitmap);
  Bitmap* picture = m_bitmap.Drawing();
  if (!picture) return;
  Graphics graphics(picture);
  CRenderHintGuard hints;
  hints.SetSmooth(&graphics, false);
  // The transform carries just the offset. The points are scaled by hand below, so that uneven
  // scales do not stretch the pen along one axis.
  graphics.TranslateTransform(m_fit.tx, m_fit.ty);
  std::vector<PointF> points;
  std::vector<BYTE> types;
  for (const CSvgShape& shape : image.shapes) {
    if (!shape.visible) continue;
    for (const CSvgPath& path : shape.paths) {
      points.clear();
      types.clear();
      // Whole segments only: the start, then three points each.
      const size_t count = path.points.empty() ? 0 : 1 + (path.points.size() - 1) / 3 * 3;
      for (size_t i = 0; i < count; ++i) {
        points.push_back(PointF{path.points[i].x * m_fit.sx, path.points[i].y * m_fit.sy});
        types.push_back(i == 0 ? (BYTE)PathPointTypeStart : (BYTE)PathPointTypeBezier);
      }
      if (points.size() < 4) continue;
      GraphicsPath gp(points.data(), types.data(), (int)points.size(), FillModeAlternate);
      if (shape.hasFill) {
        SolidBrush brush(shape.fill);
        graphics.FillPath(&brush, &gp);
      }
      if (shape.hasStroke) {
        Pen pen(shape.stroke, m_fit.strokeScale * shape.strokeWidth);
        graphics.DrawPath(&pen, &gp);
      }
    }
  }
  hints.Restore();
}

void CInstSvg::Load(int stamp) {
  const CString path = StringIn(this, IN_PATH, stamp);
  if (!FileExists(path) || IsFolder(path)) {
    FireOut(this, OUT_MISSING, NextStamp());
    return;
  }
  std::vector<char> text(kMaxFileBytes + 1, 0);
  DWORD length = (DWORD)kMaxFileBytes;
  ReadFileBytes(path, reinterpret_cast<BYTE*>(text.data()), length);
  if (length == 0xFFFFFFFFu || length == 0) return;
  length = std::min<DWORD>(length, (DWORD)kMaxFileBytes);
  text.resize((size_t)length + 1);
  text[length] = 0;
  std::unique_ptr<CSvgImage> image = ParseSvg(text.data(), length);
  // No member has changed up to here, so a file that cannot be read or parsed leaves the previous
  // drawing in place and fires no output.
  if (!image || !(image->width > 0) || !(image->height > 0)) return;
  Render(*image, stamp);
  m_text = std::move(text);
  m_image = std::move(image);
  m_unreadable = false;
  FireOut(this, OUT_BITMAP, NextStamp());
  FireOut(this, OUT_LOADED, NextStamp());
}

void CInstSvg::L2R_TriggerId(int stamp, int in) {
  if (in == IN_LOAD) {
    Load(stamp);
  } else if (in >= IN_WIDTH && in <= IN_VMODE) {
    // Drawn again at the next pull.
    m_bitmap.Reset(nullptr);
    FireOut(this, OUT_BITMAP, NextStamp());
  }
}

CPoolBitmap* CInstSvg::R2L_GetBitmap(int stamp, int out) {
  if (out != OUT_BITMAP) return nullptr;
  if (!m_bitmap.Get()) {
    if (!m_text.empty() && !m_image && !m_unreadable) {
      // The stored size counts the terminating zero, which the parser's length leaves out.
      m_image = ParseSvg(m_text.data(), m_text.size() - 1);
      if (m_image && !(m_image->width > 0 && m_image->height > 0)) m_image.reset();
      m_unreadable = !m_image;
    }
    if (m_image) Render(*m_image, stamp);
  }
  return m_bitmap.Get();
}

void CInstSvg::SaveData(CArchive& ar) {
  WriteInt32(ar, (int)m_text.size());
  if (!m_text.empty()) ar.Write(m_text.data(), (UINT)m_text.size());
}

void CInstSvg::LoadData(CArchive& ar, int) {
  const int length = ReadInt32(ar);
  // The count is checked before it sizes the buffer. Members change after the whole read, and the
  // image and bitmap go with the old text they came from.
  CheckStoredCount(ar, length, 1);
  std::vector<char> text((size_t)length);
  if (length) ar.ReadExact(text.data(), (UINT)length);
  m_image.reset();
  m_bitmap.Reset(nullptr);
  m_unreadable = false;
  // The text must end with its terminating zero: one that does not is damaged and
  // is dropped, so that the reader never runs past it.
  if (!text.empty() && text.back() != 0) {
    DebugPrintf("SVG: the stored drawing is damaged and was dropped\n");
    text.clear();
  }
  m_text = std::move(text);
}
