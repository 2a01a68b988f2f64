// A registry of listener pointers that may be read on one thread while another
// thread changes it: changes copy the list, readers take the current copy and walk it
// without holding any lock, so a listener's callback may itself register or
// unregister without deadlock.
#pragma once
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace qm::detail {

template <class T>
class CListenerList {
 public:
  using List = std::vector<T*>;
  using Snapshot = std::shared_ptr<const List>;

  CListenerList() : m_items(std::make_shared<const List>()) {}

  // Appends unless the pointer is there already (or always, with skipDuplicateTest).
  void Add(T* item, bool skipDuplicateTest = false) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!skipDuplicateTest && std::find(m_items->begin(), m_items->end(), item) != m_items->end()) return;
    auto next = std::make_shared<List>(*m_items);
    next->push_back(item);
    m_items = std::move(next);
  }
  // Erases the first match; false when there is none.
  bool Remove(T* item) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_items->begin(), m_items->end(), item);
    if (it == m_items->end()) return false;
    auto next = std::make_shared<List>(*m_items);
    next->erase(next->begin() + (it - m_items->begin()));
    m_items = std::move(next);
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items = std::make_shared<const List>();
  }
  Snapshot Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items;
  }
  size_t Size() const { return Get()->size(); }
  bool Contains(const T* item) const {
    Snapshot s = Get();
    return std::find(s->begin(), s->end(), item) != s->end();
  }

 private:
  mutable std::mutex m_mutex;
  Snapshot m_items;
};

}  // namespace qm::detail

namespace qm::detail {

// The listeners the audio thread calls at every block: changed and walked only while
// the caller holds the engine's global mutex, so that a removal waits for a walk
// under way and the listener is never called once its removal has returned. A walk
// neither locks another mutex nor copies or frees the list. Walks go by index, so a
// listener that adds or removes (the mutex is recursive) cannot invalidate it.
template <class T>
class CLockedListenerList {
 public:
  // Appends unless the pointer is there already.
  void Add(T* item) {
    if (std::find(m_items.begin(), m_items.end(), item) == m_items.end()) m_items.push_back(item);
  }
  // Erases the first match; false when there is none.
  bool Remove(T* item) {
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end()) return false;
    m_items.erase(it);
    return true;
  }
  template <class F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < m_items.size(); ++i) f(m_items[i]);
  }
  size_t Size() const { return m_items.size(); }

 private:
  std::vector<T*> m_items;
};

}  // namespace qm::detail
