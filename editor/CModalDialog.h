// A small dialog of our own on the window layer: a top-level window holding check
// boxes, radio buttons, push buttons, labels, single-line edits, combo boxes, a tab
// control whose tabs show pages of controls, section headers, links, icon statics and
// a progress bar and list boxes, addressed by control id and drawn through the drawing layer, with the
// class library's data exchange between the controls and the dialog's members
// (DDX_CheckBool, DDX_Radio, DDX_Text, DDX_CBIndex). The controls are the dialog's
// model: what the user does (a click, typed text, a choice, the focus leaving a
// field) reaches the dialog as a command whether a window shows it or a test's script
// does it. DoModal runs the window's own loop until OK (button or Return) or Cancel
// (button, Escape or closing) ends it; Create shows it modeless.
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
class CX11Window;

// The direction of one data exchange: true reads the controls into the members.
struct CDataExchange {
  CModalDialog* dialog;
  bool saveAndValidate;
};

void DDX_CheckBool(CDataExchange* dx, int id, bool& value);
// The radio group that starts at id: the index of the checked button, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// A number shown with "%d" and read back in decimal: text that is not a number reads
// as 0, and one beyond the 32-bit range as the nearest end of it.
void DDX_Text(CDataExchange* dx, int id, int& value);
// The chosen entry of a combo box; -1 for none.
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
// The decimal reading of DDX_Text.
int ReadDecimalClamped(const CString& text);

// Notification codes that reach OnCommand.
enum : int { BN_CLICKED = 0, CBN_SELCHANGE = 1, LBN_SELCHANGE = 1, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300, TCN_SELCHANGE = -551 };

class CModalDialog {
 public:
  enum class Kind { Check, Radio, Push, Label, Edit, Combo, Tab, Progress, Header, Link, Icon, List };
  struct Control {
    int id;
    Kind kind;
    CString text;
    Gdiplus::Rect rect;  // client pixels
    bool groupStart = false;  // a radio button that starts a group
    bool enabled = true;
    bool checked = false;
    int page = 0;  // 0: the dialog's own; otherwise shown only with that page
    std::vector<CString> items;  // a combo box's or list box's entries, a tab control's tabs
    int selection = -1;          // the chosen entry or tab
    int top = 0;                 // a list box's first row shown
    int low = 0, high = 100, position = 0;  // a progress bar
    std::shared_ptr<Gdiplus::Image> image;  // an icon static's picture
    // A control bound to a class of its own draws and takes clicks through it.
    std::function<void(Gdiplus::Graphics*, const Control&)> paint;
    std::function<void(Control&)> click;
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
  // Modeless: initialises the dialog and shows its window (or runs the modeless
  // script); false when neither happened. PumpEvents handles what arrived for the
  // window; DestroyWindow closes it.
  bool Create();
  void PumpEvents();
  void DestroyWindow();
  bool IsEnded() const { return m_ended; }
  int GetResult() const { return m_result; }
  // Process-wide; null shows the real window.
  static void SetScript(Script script);
  // Process-wide; run by Create in place of the window (its answer is ignored).
  static void SetModelessScript(Script script);

  void AddCheckBox(int id, const CString& text, const Gdiplus::Rect& rect);
  void AddRadioButton(int id, const CString& text, const Gdiplus::Rect& rect, bool groupStart);
  // A push button other than OK and Cancel ends the dialog with its own id.
  void AddButton(int id, const CString& text, const Gdiplus::Rect& rect);
  // A line of text that clicks pass through.
  void AddLabel(int id, const CString& text, const Gdiplus::Rect& rect);
  void AddEdit(int id, const Gdiplus::Rect& rect);
  void AddCombo(int id, const Gdiplus::Rect& rect);
  // The tabs name the pages 1, 2 ... in order.
  void AddTab(int id, const Gdiplus::Rect& rect);
  void AddProgress(int id, const Gdiplus::Rect& rect);
  void AddHeader(int id, const CString& text, const Gdiplus::Rect& rect);
  void AddLink(int id, const CString& text, const Gdiplus::Rect& rect);
  void AddIcon(int id, const Gdiplus::Rect& rect);
  // A list box: one entry a row; a click on a row chooses it (LBN_SELCHANGE).
  void AddList(int id, const Gdiplus::Rect& rect);
  // A control of any kind, as a dialog's layout table names it.
  void AddControl(Kind kind, int id, const CString& text, const Gdiplus::Rect& rect) { Add(kind, id, text, rect); }
  // The controls added from now on belong to the page (0: the dialog's own).
  void BeginPage(int page) { m_addPage = page; }
  // The page shown; the controls of the other pages are hidden.
  void ShowPage(int page);
  int GetShownPage() const { return m_page; }
  // Control ids are looked up on the dialog and the shown page, or on the page that a
  // CPageScope names while it lives (pages may use the same ids).
  class CPageScope {
   public:
    CPageScope(CModalDialog& dialog, int page) : m_dialog(dialog), m_saved(dialog.m_scope) { dialog.m_scope = page; }
    ~CPageScope() { m_dialog.m_scope = m_saved; }
    CPageScope(const CPageScope&) = delete;
    CPageScope& operator=(const CPageScope&) = delete;

   private:
    CModalDialog& m_dialog;
    int m_saved;
  };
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

  CString GetDlgItemText(int id);
  void SetDlgItemText(int id, const CString& text);
  void AddString(int id, const CString& text);
  // Empties a combo box's or list box's entries.
  void ResetContent(int id);
  int GetCurSel(int id);
  void SetCurSel(int id, int index);
  void SetRange(int id, int low, int high);
  void SetPos(int id, int position);
  // What the user does besides clicking: types a field's whole text (EN_CHANGE),
  // chooses an entry of a combo box (CBN_SELCHANGE), of a list box (LBN_SELCHANGE) or a tab (the page changes), moves
  // the focus out of a field (EN_KILLFOCUS). Disabled controls ignore it.
  void Type(int id, const CString& text);
  void Choose(int id, int index);
  void Leave(int id);
  // The field that keys type into; 0 for none.
  int GetFocusField() const { return m_focusField; }
  // Gives the field the focus (the one that had it hears that it left).
  void SetFocusField(int id);

  // The controls to the members (save) or the members to the controls.
  bool UpdateData(bool save);
  void EndDialog(int result);
  // The window while the dialog shows; its top-left corner on the screen.
  bool IsShowing() const { return m_showing.load(); }
  void SetScreenPosition(int x, int y) { m_x = x, m_y = y; }
  // The window the dialog is modal over: centred on it, above its top-level window,
  // and the owner takes no input while the dialog shows (null: none).
  void SetOwner(CX11Window* owner) { m_owner = owner; }
  // The dialog whose window shows now, from any thread (null for none); for tests that
  // drive the real window from another thread. Its window id.
  static CModalDialog* Showing();
  unsigned long GetWindowId() const;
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
  // A control's notification (BN_CLICKED after a check box toggled or a push button
  // was pressed, EN_CHANGE, EN_KILLFOCUS, CBN_SELCHANGE, TCN_SELCHANGE); true when the
  // dialog handled it, which keeps a push button from its default (OK, Cancel, end).
  virtual bool OnCommand(int id, int code) { return false; }

  // The members to the controls; true leaves the focus as it is.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

 private:
  friend class CDialogWindow;
  CString m_title;
  int m_width, m_height;
  int m_x = 40, m_y = 40;
  CX11Window* m_owner = nullptr;
  void Add(Kind kind, int id, const CString& text, const Gdiplus::Rect& rect, bool groupStart = false);
  bool IsOnPage(const Control& c, int page) const { return c.page == 0 || c.page == page; }
  void Repaint();

  std::vector<Control> m_controls;
  int m_addPage = 0, m_page = 1, m_scope = -1;
  int m_focusField = 0;
  int m_result = 0;
  bool m_ended = false;
  bool m_shown = false;
  std::atomic<bool> m_showing{false};
  std::unique_ptr<CDialogWindow> m_window;
};
