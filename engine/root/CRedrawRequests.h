// The redraws that components ask for between two ticks of the window: whole items
// and areas of items, recorded from any thread and taken out in one piece by the
// flush, so that each item or area is drawn once however often it was asked for.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/sync.h"

class CInst;

class CRedrawRequests {
 public:
  // Areas whose width or height is at most this stand for the whole item.
  static constexpr float kEmptyEdge = 1.1920929e-7f;
  static bool IsEmptyArea(const CRectF& area) { return area.w <= kEmptyEdge || area.h <= kEmptyEdge; }

  struct Pending {
    std::set<CInst*> items;
    std::map<CInst*, std::vector<CRectF>> areas;
  };

  // Guards the lists with the engine's redraw-list mutex, never held while drawing.
  explicit CRedrawRequests(CCriticalSection& mutex) : m_mutex(mutex) {}
  CRedrawRequests(const CRedrawRequests&) = delete;
  CRedrawRequests& operator=(const CRedrawRequests&) = delete;

  // Null or empty area: the whole item. With merge, every recorded area that
  // overlaps the new one grows to hold both; the new one is kept only when none did.
  void Record(CInst* item, const CRectF* area, bool merge);
  Pending TakeAll();
  void Forget(CInst* item);
  bool IsEmpty();

 private:
  CCriticalSection& m_mutex;
  Pending m_pending;
};
