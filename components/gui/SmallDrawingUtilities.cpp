/*
 * Measures text for layout, and changes the rendering hints for the part of a view chain below a
 * component. Measuring is done on demand and kept per stamp, so a trigger merely passes on and the
 * area is worked out when someone pulls it. The hints are set before the drawing goes down the
 * chain and put back when it returns.
 */
#include "components/gui/SmallDrawingUtilities.h"

#include <new>

#include "components/gui/ViewText.h"
#include "drawing/DrawGuards.h"
#include "drawing/CFontStore.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/codepage.h"
#include "platform/gdiplus.h"

// ---- CInstMeasureText ----

CInst* CInstMeasureText::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMeasureText(typeId, parent, position);
}

CInstMeasureText::CInstMeasureText(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CRectF* CInstMeasureText::R2L_GetArea(int stamp, int out) {
  if (out != 0) return nullptr;
  // Several pulls with one stamp share a single measurement; a new stamp is needed to see changed
  // inputs.
  if (stamp != m_lastStamp) {
    m_lastStamp = stamp;
    Measure(stamp);
  }
  // Points into the component, so the next measurement overwrites what the caller sees.
  return &m_area;
}

void CInstMeasureText::L2R_TriggerId(int stamp, int) {
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

void CInstMeasureText::Measure(int stamp) {
  ++m_measures;
  // Cleared first, so that each early return below, and a failed measurement, leaves an empty area
  // instead of the last one.
  m_area = CRectF{};
  if (!m_engine || !m_engine->GetWindowState().m_schematicWnd) return;
  CConnectorIn* textIn = GetInput(0);
  CConnectorIn* layoutIn = GetInput(1);
  const CRectF* layout = layoutIn ? layoutIn->R2L_GetArea(stamp) : nullptr;
  if (!layout || !textIn) return;
  const CString text = textIn->R2L_GetString(stamp);
  if (text.IsEmpty()) return;
  // A window's device context draws nothing on this platform, and measures nothing
  // either: a one-pixel bitmap's graphics measures at one pixel per view unit.
  Gdiplus::Bitmap pixel(1, 1, Gdiplus::PixelFormat32bppPARGB);
  Gdiplus::Graphics graphics(&pixel);
  CConnectorIn* fontIn = GetInput(2);
  std::unique_ptr<CFontDesc> desc = qm::gui::ViewFontDesc(fontIn ? fontIn->R2L_GetFont(stamp, 1.0f) : nullptr, 1.0f);
  Gdiplus::Font* font = desc->GetFont(&m_engine->GetFontStore());
  CConnectorIn* formatIn = GetInput(3);
  std::unique_ptr<Gdiplus::StringFormat> format =
      qm::gui::CopyOrCentredFormat(formatIn ? formatIn->R2L_GetStringFormat(stamp) : nullptr);
  // GDI+ takes UTF-16, while the text holds one byte per character in page 1252.
  const std::u16string wide = qm::Cp1252ToUtf16(std::string_view(text.GetString(), (size_t)text.GetLength()));
  Gdiplus::RectF bounds;
  if (graphics.MeasureString(wide.c_str(), (int)wide.size(), font, Gdiplus::RectF{layout->x, layout->y, layout->w, layout->h},
                             format.get(), &bounds) == Gdiplus::Ok)
    m_area = CRectF{bounds.X, bounds.Y, bounds.Width, bounds.Height};
}

// ---- CInstSmooth ----

CInst* CInstSmooth::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSmooth((uint16_t)typeId, parent, position);
}

void CInstSmooth::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                           DWORD flags, int in) {
  if (in != 0) return;
  CConnectorIn* smoothIn = GetInput(1);
  CConnectorIn* textIn = GetInput(2);
  const bool smooth = smoothIn && smoothIn->R2L_GetBoolean(stamp);
  // An unlinked text input takes the opposite of the smooth flag; a linked one decides for itself.
  const bool textFlag = textIn && textIn->GetLinkCount() > 0 ? textIn->R2L_GetBoolean(stamp) : !smooth;
  Gdiplus::Graphics graphics(g);
  CRenderHintGuard hints;
  if (smooth)
    hints.SetSmooth(&graphics, textFlag);
  else
    hints.SetSharp(&graphics, textFlag);
  // The components below draw while the changed hints are in force, so this has to stay between
  // setting and restoring them.
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
  // Whatever is drawn on the same graphics afterwards finds the earlier hints again.
  hints.Restore();
}

// ---- CInstOpenGLRenderer ----

CInst* CInstOpenGLRenderer::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstOpenGLRenderer((uint16_t)typeId, parent, position);
}
