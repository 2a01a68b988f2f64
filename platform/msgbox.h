// Message boxes. Where the engine has a window on the calling thread (the program's
// window, a plug-in's editor while it is open, the authoring frame) the editor's
// message-box window (SetMessageBoxWindow) shows the box modally over it; where there
// is none, the box is written to the log and answered with its first button. Every
// box also goes to the recorders that tests keep; while one lives it answers the
// boxes (a test scripts the answers) unless it lets them show.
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
// showed nothing (no window to show it over, no display); the box is then logged.
using MessageBoxWindowFn = int (*)(void* owner, const char* text, const char* caption, UINT type);
void SetMessageBoxWindow(MessageBoxWindowFn window);

class CX11Window;
namespace qm {
// The windows boxes show over: a window that shows an engine registers itself while it
// shows (`owns` true) and leaves when it hides. The calling thread's boxes go over the
// last one it registered that still exists and shows; null for none.
void SetMessageBoxOwner(CX11Window* window, bool owns);
CX11Window* GetMessageBoxOwner();
}  // namespace qm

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
  // The boxes show in their window where there is one (still recorded; a scripted
  // answer still wins).
  void LetWindowsShow(bool show);
};
}  // namespace qm
