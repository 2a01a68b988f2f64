// The small dialogs of the authoring environment's export: the warning that an
// exported schematic needs an optional library (`CDLLWarningDlg`), the question before
// an export overwrites a file (`COverwriteFileDlg`, through `ConfirmOverwrite`), the
// progress window of an export with its Cancel (`CProgressDlg`), and the two controls
// the dialogs share: the section caption (`CSectionHeader`) and the link that opens its
// target on the desktop (`CStaticLink`). All run on the user-interface thread.
#pragma once
#include <functional>

#include "editor/CModalDialog.h"
#include "engine/gui/CProgressTracker.h"
#include "platform/types.h"

class CSynth;

// Control ids of the small dialogs.
enum : int {
  IDC_OVERWRITE_MESSAGE = 7201,
  IDC_OVERWRITE_DONT_ASK = 7202,
  IDC_PROGRESS_TEXT = 7401,
  IDC_PROGRESS_BAR = 7402,
  IDC_DLL_DONT_SHOW = 7509,
  IDC_DLL_LINK = 7510,
};

// A caption over a group of a dialog's controls: its text drawn once at the top-left
// corner of its rectangle, bold 13-pixel "Tahoma" (DejaVu Sans here) in dark grey,
// transparent unless the bytes are changed after construction.
class CSectionHeader {
 public:
  static constexpr float kFontPixels = 13.0f;
  static constexpr const char* kFace = "DejaVu Sans";

  // The dialog's control of that id draws through this header from now on.
  void SubclassDlgItem(int id, CModalDialog* dialog);
  // Weight 700 when bold, else 400.
  int GetFontWeight() const { return m_bold ? 700 : 400; }
  void Paint(Gdiplus::Graphics* g, const Gdiplus::Rect& client, const CString& text) const;

  BYTE m_bold = 1;
  BYTE m_transparent = 1;
  DWORD m_background = 0x545454;  // colours in the system's 0x00BBGGRR order
  DWORD m_textColour = 0x404040;
};

// A link: its text (the window text when empty) drawn underlined, blue until it was
// opened, then purple; a click asks the desktop to open it (xdg-open), or shows it in
// a message box in message-box mode. A failing open is tried once more with the
// link's folder as the working folder and leaves the link unvisited.
class CStaticLink {
 public:
  static constexpr DWORD kUnvisited = 0xFF0000, kVisited = 0x800080;  // blue, purple (0x00BBGGRR)
  // The program that opens links (looked up on PATH).
  static constexpr const char* kOpener = "xdg-open";

  void SubclassDlgItem(int id, CModalDialog* dialog);
  // What a click does, on the window text of the control.
  void OnClicked(const CString& windowText);
  DWORD GetTextColour() const { return m_visited ? kVisited : kUnvisited; }
  void Paint(Gdiplus::Graphics* g, const Gdiplus::Rect& client, const CString& windowText) const;
  // The text before the link's last separator; empty when it has none.
  static CString FolderOf(const CString& link);

  CString m_link;
  int m_visited = 0;
  int m_messageBoxMode = 0;

 private:
  CModalDialog* m_dialog = nullptr;
  int m_id = 0;
};

// The warning that an exported schematic needs the optional libraries of one family:
// the family's template, a link to where the libraries come from and "don't show
// again" (7509).
class CDLLWarningDlg : public CModalDialog {
 public:
  explicit CDLLWarningDlg(int templateId);
  int GetTemplateId() const { return m_templateId; }
  // The family's text and the link target of its template.
  static CString GetMessageText(int templateId);
  static CString GetLinkTarget(int templateId);

  int m_dontShowAgain = 0;
  CStaticLink m_link;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool OnInitDialog() override;

 private:
  int m_templateId;
};

// The question before an export overwrites a file; 7202 switches it off for later
// exports.
class COverwriteFileDlg : public CModalDialog {
 public:
  explicit COverwriteFileDlg(const CString& message);
  CString m_message;
  bool m_dontAskAgain = false;
  CSectionHeader m_header;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool OnInitDialog() override;
};

// True at once when "Warn Overwrites" is off; otherwise the question's answer (OK). A
// ticked 7202 switches the setting off whatever the answer.
bool ConfirmOverwrite(const CString& message);

// The progress window of an export: the status text, the bar the export's tracker
// moves and Cancel, which stops the export's component saves and loads.
class CProgressDlg : public CModalDialog {
 public:
  explicit CProgressDlg(CSynth* engine);
  // The bar's face for CProgressTracker::SetControl.
  IProgressBar* GetBar() { return &m_bar; }
  // Whether Cancel was pressed.
  bool IsCancelled() const { return m_cancelled; }
  // Follows an export's tracker: gives it the bar, lets the window's events through
  // and passes a Cancel on.
  void Follow(CProgressTracker& tracker);
  // Tests: runs once the window shows (or the modeless script ran).
  static void SetShownHook(std::function<void(CProgressDlg&)> hook);
  void RunShownHook();

  CString m_text;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnCancel() override;

 private:
  class CBar : public IProgressBar {
   public:
    explicit CBar(CProgressDlg& dialog) : m_dialog(dialog) {}
    void SetRange(int low, int high) override { m_dialog.SetRange(IDC_PROGRESS_BAR, low, high); }
    void SetPos(int position) override {
      m_dialog.SetPos(IDC_PROGRESS_BAR, position);
      m_dialog.PumpEvents();
    }

   private:
    CProgressDlg& m_dialog;
  };
  CSynth* m_engine;
  CBar m_bar{*this};
  bool m_cancelled = false;
};

// Shows CDLLWarningDlg with the template; whether "don't show again" was ticked.
bool ShowDllWarningDialog(int templateId);
// The optional-library checks warn through CDLLWarningDlg from now on.
void InstallDllWarningDialog();
