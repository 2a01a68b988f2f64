#include "platform/msgbox.h"

#include <atomic>
#include <mutex>

#include "platform/check.h"
#include "platform/log.h"
#include "platform/sync.h"

namespace {
std::mutex g_mutex;
std::vector<qm::MessageBoxRecord> g_boxes;
std::function<int(const qm::MessageBoxRecord&)> g_answer;
int g_recorders = 0;
std::atomic<MessageBoxWindowFn> g_window{nullptr};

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
  bool recording;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    recording = g_recorders > 0;
  }
  if (MessageBoxWindowFn window = g_window.load(); window && !recording)
    if (const int answer = window(owner, text, caption, type)) return answer;
  qm::MessageBoxRecord rec{text ? text : "", caption ? caption : "", type};
  std::string line = "MessageBox: " + rec.text;
  if (!rec.caption.empty()) line += " [" + rec.caption + "]";
  OutputDebugString(line.c_str());
  std::function<int(const qm::MessageBoxRecord&)> answer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_recorders > 0) g_boxes.push_back(rec);
    answer = g_answer;
  }
  return answer ? answer(rec) : DefaultAnswer(type);
}

void SetMessageBoxWindow(MessageBoxWindowFn window) { g_window.store(window); }

int AfxMessageBox(const char* text, UINT type) { return MessageBoxA(nullptr, text, "", type); }

namespace {
// Set before the list is first touched: threads that post nothing (the audio
// thread) never make the list, whose first use may allocate.
thread_local bool t_anyPosted = false;
thread_local std::vector<std::pair<std::string, UINT>> t_posted;
}  // namespace

void PostMessageBox(const char* text, UINT type) {
  if (!qm::locks::IsRankHeld(ELockRank::kEngine)) {
    AfxMessageBox(text, type);
    return;
  }
  t_anyPosted = true;
  t_posted.emplace_back(text ? text : "", type);
}

void qm::locks::ShowPostedMessageBoxes() {
  if (!t_anyPosted || qm::locks::IsRankHeld(ELockRank::kEngine)) return;
  t_anyPosted = false;
  std::vector<std::pair<std::string, UINT>> boxes;
  boxes.swap(t_posted);
  for (const auto& [text, type] : boxes) AfxMessageBox(text.c_str(), type);
}

namespace qm {

MessageBoxRecorder::MessageBoxRecorder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_recorders++ == 0) g_boxes.clear();
}

MessageBoxRecorder::~MessageBoxRecorder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_recorders == 0) g_answer = nullptr;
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
