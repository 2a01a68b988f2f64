#include "components/gui/ViewText.h"

namespace qm::gui {

std::unique_ptr<CFontDesc> ViewFontDesc(const CFontDesc* given, float scale) {
  if (given) return std::unique_ptr<CFontDesc>(given->CloneWithSize(given->GetSize() * scale));
  // Not installed on every system: a text in no font would draw and measure nothing.
  return std::make_unique<CFontDesc>("Arial Black", scale, 0, std::vector<CString>{"Arial"});
}

std::unique_ptr<Gdiplus::StringFormat> CopyOrCentredFormat(GpStringFormat* given) {
  if (given) return std::unique_ptr<Gdiplus::StringFormat>(Gdiplus::StringFormat::CloneNative(given));
  auto format = std::make_unique<Gdiplus::StringFormat>();
  format->SetAlignment(Gdiplus::StringAlignmentCenter);
  format->SetLineAlignment(Gdiplus::StringAlignmentCenter);
  return format;
}

}  // namespace qm::gui
