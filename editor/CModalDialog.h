// A small modal dialog of our own on the window layer: a top-level window holding
// check boxes, radio buttons, push buttons and labels addressed by control id, drawn through
// the drawing layer, with the class library's data exchange between the controls and
// the dialog's members (DDX_CheckBool, DDX_Radio). DoModal runs the window's own loop
// until OK (button or Return) or Cancel (button, Escape or closing) ends it; tests
// script the answer instead, or drive the real window under a virtual display.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/CString.h"
#include "platform/gdiplus.h"
#include "platform/msgbox.h"

class CModalDialog;
class CDialogWindow;

// The direction of one data exchange: true reads the controls into the members.
struct CDataExchange {
  CModalDialog* dialog;
  bool saveAndValidate;
};

void DDX_CheckBool(CDataExchange* dx, int id, bool& value);
// The radio group that starts at id: the index of the checked button, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);

class CModalDialog {
 public:
  enum class Kind { Check, Radio, Push, Label };
  struct Control {
    int id;
    Kind kind;
    CString text;
    Gdiplus::Rect rect;  // client pixels
    bool groupStart = false;  // a radio button that starts a group
    bool enabled = true;
    bool checked = false;
  };
  // A test's stand-in for the user: called after initialisation with the dialog,
  // whose controls it may click; answers IDOK or IDCANCEL.
  using Script = std::function<int(CModalDialog&)>;

  CModalDialog(const CString& title, int width, int height);
  virtual ~CModalDialog();
  CModalDialog(const CModalDialog&) = delete;
  CModalDialog& operator=(const CModalDialog&) = delete;

  // IDOK or IDCANCEL; IDCANCEL at once when there is no display.
  int DoModal();
  // Process-wide; null shows the real window.
  static void SetScript(Script script);

  void AddCheckBox(int id, const CString& text, const Gdiplus::Rect& rect);
  void AddRadioButton(int id, const CString& text, const Gdiplus::Rect& rect, bool groupStart);
  // A push button other than OK and Cancel ends the dialog with its own id.
  void AddButton(int id, const CString& text, const Gdiplus::Rect& rect);
  // A line of text that clicks pass through.
  void AddLabel(int id, const CString& text, const Gdiplus::Rect& rect);
  Control* FindControl(int id);
  const std::vector<Control>& GetControls() const { return m_controls; }

  bool IsDlgButtonChecked(int id);
  void CheckDlgButton(int id, bool checked);
  void EnableControl(int id, bool enabled);
  bool IsControlEnabled(int id);
  // What a click does: a check box toggles, a radio button is chosen in its group, a
  // push button runs OK or Cancel. Disabled controls ignore it.
  void Click(int id);
  // The control under a client point; 0 for none.
  int ControlAt(int x, int y) const;

  // The controls to the members (save) or the members to the controls.
  bool UpdateData(bool save);
  void EndDialog(int result);
  // The window while the dialog shows; its top-left corner on the screen.
  bool IsShowing() const { return m_showing.load(); }
  void SetScreenPosition(int x, int y) { m_x = x, m_y = y; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // Before DoModal: the height once the controls are laid out.
  void SetHeight(int height) { m_height = height; }
  // Whether the last DoModal showed the window or ran the test's script; false when
  // there was no display.
  bool WasShown() const { return m_shown; }

  // Draws the dialog's face; the window paints through it.
  void Paint(Gdiplus::Graphics* graphics);

 protected:
  virtual void DoDataExchange(CDataExchange* dx) {}
  // The members to the controls; true leaves the focus as it is.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

 private:
  friend class CDialogWindow;
  CString m_title;
  int m_width, m_height;
  int m_x = 40, m_y = 40;
  std::vector<Control> m_controls;
  int m_result = 0;
  bool m_ended = false;
  bool m_shown = false;
  std::atomic<bool> m_showing{false};
  std::unique_ptr<CDialogWindow> m_window;
};
