// Drag and drop between programs through the window system's XDND protocol (version
// 5): a window that registers a drop target is marked XdndAware, and the drags of
// other programs over it reach the target as enter, over, leave and drop calls in
// client pixels with the MK_* key state. What a drag offers is read through
// CDragData: its forms are MIME types, fetched from the source when first asked.
#pragma once
#include <string>
#include <vector>

#include "platform/gdiplus.h"
#include "platform/types.h"

// The answer of a target: what the drop would do.
enum : DWORD { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1 };

class CDragData {
 public:
  virtual ~CDragData() = default;
  // Whether the source offers the form (a MIME type such as "text/uri-list").
  virtual bool Offers(const char* form) const = 0;
  // The bytes of the form; false when the source has none or does not answer.
  virtual bool Get(const char* form, std::string& bytes) = 0;
};

class IDropTarget {
 public:
  virtual ~IDropTarget() = default;
  virtual DWORD OnDragEnter(CDragData& data, DWORD keyState, const Gdiplus::Point& point) = 0;
  virtual DWORD OnDragOver(CDragData& data, DWORD keyState, const Gdiplus::Point& point) = 0;
  virtual void OnDragLeave() = 0;
  virtual bool OnDrop(CDragData& data, DWORD effect, const Gdiplus::Point& point) = 0;
};

// A drop target's memory of the last drag-over: while the keys and the point stay
// as they were, the answer is the last one and the window is not asked again.
struct CDragAnswerCache {
  DWORD keyState = 0;
  Gdiplus::Point point{-999, -999};
  DWORD answer = DROPEFFECT_NONE;
  void Reset() { *this = CDragAnswerCache{}; }
  bool Same(DWORD keys, const Gdiplus::Point& at) const {
    return keys == keyState && at.X == point.X && at.Y == point.Y;
  }
  void Store(DWORD keys, const Gdiplus::Point& at, DWORD effect) {
    keyState = keys;
    point = at;
    answer = effect;
  }
};

// A window's drop target: forwards the drag to the window's OnDataDragEnter, Over,
// Leave and Drop, and answers a drag-over whose keys and point are those of the last
// one with the last answer, without asking the window again.
template <class Window>
class CForwardingDropTarget : public IDropTarget {
 public:
  explicit CForwardingDropTarget(Window* window) : m_window(window) {}
  DWORD OnDragEnter(CDragData& data, DWORD keyState, const Gdiplus::Point& point) override {
    m_cache.Reset();
    return m_window->OnDataDragEnter(data, keyState, point);
  }
  DWORD OnDragOver(CDragData& data, DWORD keyState, const Gdiplus::Point& point) override {
    if (m_cache.Same(keyState, point)) return m_cache.answer;
    const DWORD answer = m_window->OnDataDragOver(data, keyState, point);
    m_cache.Store(keyState, point, answer);
    return answer;
  }
  void OnDragLeave() override { m_window->OnDataDragLeave(); }
  bool OnDrop(CDragData& data, DWORD effect, const Gdiplus::Point& point) override {
    return m_window->OnDataDrop(data, effect, point);
  }

 private:
  Window* m_window;
  CDragAnswerCache m_cache;
};

namespace qm {

// The forms the drop handling reads.
inline constexpr const char* kFormFiles = "text/uri-list";
inline constexpr const char* kFormPng = "image/png";
// A dropped file list is cut after this many names.
inline constexpr size_t kMaxDroppedFiles = 10000;

// Whether the drag offers files, text or a picture.
bool DragOffersFiles(const CDragData& data);
bool DragOffersText(const CDragData& data);
bool DragOffersBitmap(const CDragData& data);
// The local paths of the file list, in order, each whole and percent-decoded; entries
// that are not local file addresses are skipped; at most kMaxDroppedFiles.
std::vector<std::string> DragFileNames(CDragData& data);
// The paths of a text/uri-list.
std::vector<std::string> ParseUriList(const std::string& list);
// The dragged text (UTF-8 or plain); false when there is none.
bool DragText(CDragData& data, std::string& text);

}  // namespace qm
