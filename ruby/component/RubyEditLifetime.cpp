/*
 * Tracks components in one mutex-guarded table from Born to Died and decides when a retired one is
 * deleted. Retired and ScriptObjectFreed meet in the component's table entry, and whichever of
 * them comes second starts the deletion: Retired directly, ScriptObjectFreed through a message to
 * the retiring thread's receiver. A component whose message cannot be posted, or that a request
 * still uses, waits in the released list. Born and Retired drain that list first, so waiting
 * components get another turn whenever one is made or retired.
 */
#include "ruby/component/RubyEditLifetime.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/timers.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/CInstRubyEdit.h"

namespace {

constexpr UINT kDeleteRetiredComponent = WM_APP + 0x456;

struct SEntry {
  bool retired = false;
  bool hasObject = false;
  HWND reaper = nullptr;  // the retiring thread's receiver
};

struct SState {
  std::mutex mutex;
  std::unordered_map<const void*, SEntry> live;
  std::vector<CInstRubyEdit*> released;  // waiting for a user-interface thread
};

SState& State() {
  // Never destroyed: free routines may run until the process ends.
  static auto* state = new SState;
  return *state;
}

// A request of the component that is still queued or running (one whose poster gave
// up waiting) uses it: the component waits for the next turn.
void DeleteOrKeep(CInstRubyEdit* component) {
  if (CRubyThread::Instance().HasRequestFor(component)) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().released.push_back(component);
    return;
  }
  delete component;
}

LRESULT ReceiveRetired(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == kDeleteRetiredComponent) DeleteOrKeep(reinterpret_cast<CInstRubyEdit*>(lParam));
  return 0;
}

HWND ThreadReceiver() {
  // Made on a thread's first retirement and kept per thread, so each entry's reaper leads back to
  // the thread that retired it.
  thread_local HWND receiver = qm::CreateWindowHandle(&ReceiveRetired);
  return receiver;
}

}  // namespace

void CRubyEditLifetime::Born(CInstRubyEdit* component) {
  DeleteReleased();
  std::lock_guard<std::mutex> lock(State().mutex);
  // Overwrites whatever stood under this address, so a component at a reused address starts
  // unretired and without an object.
  State().live[component] = SEntry{};
}

void CRubyEditLifetime::Died(CInstRubyEdit* component) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().live.erase(component);
  // Leaves the waiting list too, or a later drain would delete the same pointer again.
  std::erase(State().released, component);
}

void CRubyEditLifetime::Retired(CInstRubyEdit* component) {
  DeleteReleased();
  const HWND receiver = ThreadReceiver();
  bool hasObject = false;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    SEntry& entry = State().live[component];
    entry.retired = true;
    entry.reaper = receiver;
    // Read under the same lock that sets retired: MayMakeScriptObject either recorded its object
    // before this or is refused afterwards.
    hasObject = entry.hasObject;
  }
  // From here the collector may free the script object, and its free routine finds
  // the component retired.
  component->m_retired.store(true, std::memory_order_release);
  RemoveRubyRoots(component->m_roots.get());
  if (!hasObject) DeleteOrKeep(component);
}

bool CRubyEditLifetime::MayMakeScriptObject(CInstRubyEdit* component) {
  std::lock_guard<std::mutex> lock(State().mutex);
  auto it = State().live.find(component);
  if (it == State().live.end() || it->second.retired) return false;
  it->second.hasObject = true;
  return true;
}

void CRubyEditLifetime::ScriptObjectFreed(void* data) {
  CInstRubyEdit* component = nullptr;
  HWND receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    auto it = State().live.find(data);
    // The address is only looked up, not followed, because the component may already be gone.
    if (it == State().live.end()) return;
    it->second.hasObject = false;
    if (!it->second.retired) return;
    component = static_cast<CInstRubyEdit*>(data);
    receiver = std::exchange(it->second.reaper, nullptr);
  }
  // A posted message settles the deletion; without a receiver, or when posting fails, the list
  // takes the component instead.
  if (receiver && PostMessage(receiver, kDeleteRetiredComponent, 0, reinterpret_cast<LPARAM>(component))) return;
  std::lock_guard<std::mutex> lock(State().mutex);
  State().released.push_back(component);
}

CInstRubyEdit* CRubyEditLifetime::Find(void* data) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().live.count(data) ? static_cast<CInstRubyEdit*>(data) : nullptr;
}

void CRubyEditLifetime::DeleteReleased() {
  std::vector<CInstRubyEdit*> released;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // Swapped out first, because DeleteOrKeep takes the same non-recursive mutex and may put a
    // component back into the list.
    released.swap(State().released);
  }
  for (CInstRubyEdit* component : released) DeleteOrKeep(component);
}

int CRubyEditLifetime::PendingCount() {
  std::lock_guard<std::mutex> lock(State().mutex);
  // Components whose delete message is still queued are not counted.
  return (int)State().released.size();
}

void DeleteReleasedRubyComponents() { CRubyEditLifetime::DeleteReleased(); }
