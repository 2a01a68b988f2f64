// The window of a stand-alone program: a top-level window of the front panel's size
// titled with the program's name, showing the panel as the plug-in editors do.
// Escape ends the program when its style lets it; with style bit 0 or 1 a right
// click that no panel item takes opens the program's menu: with bit 0 the audio
// devices (choosing one makes it the schematic's output) and the MIDI inputs (checked
// where the schematic uses them), then "Quit". The desktop's close box ends the
// program as "Quit" does.
#pragma once
#include <functional>

#include "app/CPluginUiThread.h"
#include "platform/menus.h"
#include "platform/thread_event.h"
#include "window/CSchematicWnd.h"

class CProgramWnd : public CSchematicWnd, public IPluginUiClient {
 public:
  // The menu's commands: Quit, then one per audio device from kFirstDevice on.
  enum : UINT { kQuitCommand = 1, kFirstDevice = 100 };

  // `style` is the program header's window style; `quit` runs on the window's thread
  // when the user asks the program to end.
  CProgramWnd(int style, std::function<void()> quit);

  // Made on the calling thread, which then serves it: shown with the module's panel
  // at its corner; asks for full screen first when told. False without a display.
  bool Open(CSynth& engine, CInstCustom& module, int width, int height, const char* title, bool fullScreen);

  // The user-interface thread's turn: the window's events are handled.
  void OnUiTurn() override;
  int InputFd() override { return OwnedHere() ? GetConnectionFd() : -1; }
  bool HasQueuedInput() override { return OwnedHere() && HasQueuedEvents(); }

  // The program's menu for the window's engine (the caller destroys it).
  HMENU BuildProgramMenu();
  // What a chosen command does.
  void RunProgramCommand(UINT command);

 protected:
  bool PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool OwnedHere() const { return GetOwnerThread() == GetCurrentThreadId(); }
  int m_style;
  std::function<void()> m_quit;
};
