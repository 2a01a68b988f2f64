/*
 * Keeps GDI+ fonts in one process-wide map keyed by id and size; a mutex guards lookup and
 * creation, and callers borrow pointers the map owns.
 */
#include "components/green/detail/GuiFonts.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qm::green::detail {

const Gdiplus::Font* GetGuiFont(int id, float size) {
  static std::mutex lock;
  static std::map<std::pair<int, float>, std::unique_ptr<Gdiplus::Font>> fonts;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<Gdiplus::Font>& font = fonts[{id, size}];
  if (!font) {
    Gdiplus::FontFamily family(u"DejaVu Sans");
    // The entry stays null, so the next request tries again.
    if (family.GetLastStatus() != Gdiplus::Ok) return nullptr;
    font = std::make_unique<Gdiplus::Font>(&family, size, id == kSelectedOptionFont ? 1 : 0,
                                           Gdiplus::UnitWorld);
  }
  return font.get();
}

}  // namespace qm::green::detail
