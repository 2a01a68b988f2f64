// The window of a stand-alone program: a top-level window of the front panel's size
// titled with the program's name, showing the panel as the plug-in editors do.
// Escape ends the program when its style lets it.
#pragma once
#include <functional>

#include "app/CPluginUiThread.h"
#include "window/CSchematicWnd.h"

class CProgramWnd : public CSchematicWnd, public IPluginUiClient {
 public:
  // `quit` runs on the window's thread when the user asks the program to end.
  CProgramWnd(bool escapeQuits, std::function<void()> quit);

  // Made on the calling thread, which then serves it: shown with the module's panel
  // at its corner; asks for full screen first when told. False without a display.
  bool Open(CSynth& engine, CInstCustom& module, int width, int height, const char* title, bool fullScreen);

  // The user-interface thread's turn: the window's events are handled.
  void OnUiTurn() override;

 protected:
  bool PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_escapeQuits;
  std::function<void()> m_quit;
};
