#include "app/CFontTextMeasurer.h"

#include <mutex>

#include "base/RunMode.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"

namespace {
std::mutex g_mutex;
std::unique_ptr<CFontTextMeasurer> g_installed;
}  // namespace

CFontTextMeasurer::CFontTextMeasurer()
    : m_bitmap(std::make_unique<Gdiplus::Bitmap>(10, 10, Gdiplus::PixelFormat32bppPARGB)),
      m_graphics(std::make_unique<Gdiplus::Graphics>(m_bitmap.get())) {}

CFontTextMeasurer::~CFontTextMeasurer() {
  m_graphics.reset();  // before its bitmap
}

float CFontTextMeasurer::TextWidth(const CString& text, TextRole) const {
  // Every caption of the standard looks is Arial at 1.1 grid units, measured smooth
  // with ClearType text as it is drawn.
  std::lock_guard<std::recursive_mutex> lock(Gdiplus::FlatLock());
  CRenderHintGuard hints;
  hints.SetSmooth(m_graphics.get(), true);
  const float width = MeasureTextWithFace(m_graphics.get(), text, "Arial", 8.8f, 0, 1000).Width / 8;
  hints.Restore();
  return width;
}

void InstallFontTextMeasurer() {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_installed) return;
  g_installed = std::make_unique<CFontTextMeasurer>();
  SetTextMeasurer(g_installed.get());
}

void RemoveFontTextMeasurer() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_installed) return;
  SetTextMeasurer(nullptr);
  g_installed.reset();
}
