// Message boxes. In the plug-in and program run modes they are never modal: each
// one is written to the log and kept in a recorder that tests read; a test can
// script the answer. In the authoring mode the editor's message-box window shows
// them (SetMessageBoxWindow), except while a recorder lives.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

enum : UINT {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_ICONSTOP = 0x10,
  MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFBUTTON4 = 0x300,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Never while the engine mutex is held (builds with assertions check it).
int AfxMessageBox(const char* text, UINT type = MB_OK);
// A box whose answer nothing waits for, from code that may hold the engine mutex
// (a build that does not fit its code buffer): shown at once, or, while this thread
// holds the engine mutex, as soon as it has let the mutex go.
void PostMessageBox(const char* text, UINT type = MB_OK);
int MessageBoxA(void* owner, const char* text, const char* caption, UINT type);
// The window that shows a box modally and answers the button chosen, or 0 when it
// showed nothing (another run mode, no display); the box is then logged and recorded.
using MessageBoxWindowFn = int (*)(void* owner, const char* text, const char* caption, UINT type);
void SetMessageBoxWindow(MessageBoxWindowFn window);

namespace qm {
struct MessageBoxRecord {
  std::string text;
  std::string caption;
  UINT type;
};

// Records message boxes while it lives; Answer scripts what the next boxes return
// (default: the box's first button).
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  std::vector<MessageBoxRecord> Boxes() const;
  std::vector<std::string> Texts() const;
  void Clear();
  void Answer(std::function<int(const MessageBoxRecord&)> answer);
};
}  // namespace qm
