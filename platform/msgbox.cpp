#include "platform/msgbox.h"

#include <atomic>
#include <mutex>

#include "platform/CX11Window.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/sync.h"
#include "platform/thread_event.h"

namespace {
std::mutex g_mutex;
std::vector<qm::MessageBoxRecord> g_boxes;
std::function<int(const qm::MessageBoxRecord&)> g_answer;
int g_recorders = 0;
bool g_windowsShow = false;
std::atomic<MessageBoxWindowFn> g_window{nullptr};

// The windows boxes show over, by thread, latest last: the handle tells whether the
// window still exists.
struct OwnerEntry {
  CX11Window* window;
  HWND handle;
  DWORD thread;
};
std::vector<OwnerEntry> g_owners;

int DefaultAnswer(UINT type) {
  switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}
}  // namespace

int MessageBoxA(void* owner, const char* text, const char* caption, UINT type) {
  // A box that waits for its answer must never hold up the audio thread: the engine
  // mutex may not be held while one is shown (post the message instead).
  QM_CHECK(!qm::locks::IsRankHeld(ELockRank::kEngine), "a message box is shown while the engine mutex is held");
  qm::MessageBoxRecord rec{text ? text : "", caption ? caption : "", type};
  bool show;
  std::function<int(const qm::MessageBoxRecord&)> answer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const bool recording = g_recorders > 0;
    if (recording) g_boxes.push_back(rec);
    answer = g_answer;
    show = !recording || (g_windowsShow && !answer);
  }
  // A box is never shown while the engine mutex is held, whatever the build checks.
  show = show && !qm::locks::IsRankHeld(ELockRank::kEngine);
  if (MessageBoxWindowFn window = g_window.load(); window && show)
    if (const int chosen = window(owner, text, caption, type)) return chosen;
  std::string line = "MessageBox: " + rec.text;
  if (!rec.caption.empty()) line += " [" + rec.caption + "]";
  OutputDebugString(line.c_str());
  return answer ? answer(rec) : DefaultAnswer(type);
}

void SetMessageBoxWindow(MessageBoxWindowFn window) { g_window.store(window); }

int AfxMessageBox(const char* text, UINT type) { return MessageBoxA(nullptr, text, "", type); }

void PostMessageBox(const char* text, UINT type) {
  // Shown once the thread lets the engine mutex go (at once without it).
  qm::locks::RunWhenEngineReleased([text = std::string(text ? text : ""), type] { AfxMessageBox(text.c_str(), type); });
}

namespace qm {

void SetMessageBoxOwner(CX11Window* window, bool owns) {
  if (!window) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::erase_if(g_owners, [&](const OwnerEntry& e) { return e.window == window || !IsWindow(e.handle); });
  if (owns && window->GetSafeHwnd())
    g_owners.push_back({window, window->GetSafeHwnd(), window->GetOwnerThread()});
}

CX11Window* GetMessageBoxOwner() {
  std::lock_guard<std::mutex> lock(g_mutex);
  const DWORD thread = GetCurrentThreadId();
  for (auto it = g_owners.rbegin(); it != g_owners.rend(); ++it)
    // A window of this thread that still exists (its handle lives as long as it does).
    if (it->thread == thread && IsWindow(it->handle) && it->window->IsVisible()) return it->window;
  return nullptr;
}

MessageBoxRecorder::MessageBoxRecorder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_recorders++ == 0) g_boxes.clear();
}

MessageBoxRecorder::~MessageBoxRecorder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_recorders == 0) {
    g_answer = nullptr;
    g_windowsShow = false;
  }
}

void MessageBoxRecorder::LetWindowsShow(bool show) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_windowsShow = show;
}

std::vector<MessageBoxRecord> MessageBoxRecorder::Boxes() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_boxes;
}

std::vector<std::string> MessageBoxRecorder::Texts() const {
  std::vector<std::string> t;
  for (const auto& b : Boxes()) t.push_back(b.text);
  return t;
}

void MessageBoxRecorder::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_boxes.clear();
}

void MessageBoxRecorder::Answer(std::function<int(const MessageBoxRecord&)> answer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_answer = std::move(answer);
}

}  // namespace qm
