#include "app/CFontTextMeasurer.h"

#include <memory>
#include <mutex>

#include "base/RunMode.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"

namespace {
std::mutex g_mutex;
std::unique_ptr<CFontTextMeasurer> g_installed;
}  // namespace

float CFontTextMeasurer::TextWidth(const CString& text, TextRole) const {
  // Every caption of the standard looks is Arial at 1.1 grid units, measured smooth
  // with ClearType text as it is drawn.
  std::lock_guard<std::recursive_mutex> lock(Gdiplus::FlatLock());
  CRenderHintGuard hints;
  hints.SetSmooth(m_measuring.Get(), true);
  const float width = MeasureTextWithFace(m_measuring.Get(), text, "Arial", 8.8f, 0, 1000).Width / 8;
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
