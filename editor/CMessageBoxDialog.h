// The message box: a modal dialog of our own with the box's icon, its text and its
// set of buttons (OK; OK and Cancel; Yes and No; Yes, No and Cancel; Retry and Cancel;
// Abort, Retry and Ignore), answering the id of the button chosen as the Windows call
// does. It shows over the window of the calling thread that shows an engine (the
// program's window, a plug-in's editor while it is open, the authoring frame),
// centred on it; without one, only the authoring mode shows it, and other boxes are
// logged (platform/msgbox.h).
#pragma once
#include "editor/CModalDialog.h"

class CMessageBoxDialog : public CModalDialog {
 public:
  CMessageBoxDialog(const CString& text, const CString& caption, UINT type);
  // The buttons of a box type, in their order on the box; the first is the default.
  static std::vector<int> ButtonsOf(UINT type);

 protected:
  // Return chooses the default button; Escape the Cancel button, else No, else OK,
  // as a box without Cancel answers its closing.
  void OnOK() override;
  void OnCancel() override;

 private:
  std::vector<int> m_buttons;
};

// The message-box window the entry installs: shows the box over the calling thread's
// engine window (any window in the authoring mode) and answers 0 (not shown) without
// one or without a display.
int ShowMessageBoxWindow(void* owner, const char* text, const char* caption, UINT type);
void InstallMessageBoxWindow();
