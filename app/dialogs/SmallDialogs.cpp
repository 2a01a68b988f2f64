/*
 * Builds each dialog's controls in its constructor and ties drawing and clicks to helper objects
 * only once the dialog opens, in OnInitDialog. DoDataExchange then carries ticks and text between
 * the controls and the members that callers read after DoModal. The missing-library texts and
 * links come from one table looked up by template id. A Cancel in the progress window is kept as a
 * flag as well as passed to the engine's current tracker, so Follow can still hand it to a tracker
 * that turns up later.
 */
#include "app/dialogs/SmallDialogs.h"

#include <algorithm>
#include <mutex>

#include "base/AppSettings.h"
#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/files/ChildProcess.h"
#include "drawing/DrawText.h"
#include "engine/root/CSynth.h"
#include "platform/msgbox.h"

namespace {

// The optional-library families' warnings: template, text and where the libraries
// come from.
struct SDllWarning {
  int templateId;
  const char* text;
  const char* link;
};
// One row per warning template. An id without a row is no error: the dialog then opens with an
// empty message and an empty link.
constexpr SDllWarning kDllWarnings[] = {
    {7500, "This schematic uses DMX components. They need libftdi1 (FTDI USB adapters).",
     "https://www.intra2net.com/en/developer/libftdi/"},
    {7501, "This schematic uses LabJack components. They need the exodriver (liblabjackusb).",
     "https://github.com/labjack/exodriver"},
    {7502, "This schematic uses Netvox components. Their ZigBee bridge is not available on this system.",
     "https://www.netvox.com.tw"},
    {7503, "This schematic uses video components. They need the OpenCV libraries.", "https://opencv.org"},
    {7504, "This schematic uses the OWL energy monitor. Its bridge is not available on this system.",
     "https://theowl.com"},
    {7505, "This schematic uses Phidgets components. They need libphidget21.",
     "https://www.phidgets.com/docs/OS_-_Linux"},
    {7506, "This schematic uses media stream components. They need libvlc.", "https://www.videolan.org/vlc/libvlc.html"},
    {7507, "This schematic uses game controllers. They need the SDL2 library.", "https://www.libsdl.org"},
    {7508, "This schematic uses the Ximea camera. It needs the Ximea software package.",
     "https://www.ximea.com/support/wiki/apis/XIMEA_Linux_Software_Package"},
};

// Gives null for an id that is not in the table; a found row stays valid for the whole run because
// the table is static.
const SDllWarning* FindWarning(int templateId) {
  for (const SDllWarning& w : kDllWarnings)
    if (w.templateId == templateId) return &w;
  return nullptr;
}

// 0x00BBGGRR to an opaque drawing colour.
DWORD Argb(DWORD colourRef) {
  // Swaps the red and blue bytes and sets full alpha: the unvisited blue 0xFF0000 becomes
  // 0xFF0000FF.
  return 0xFF000000u | ((colourRef & 0xFF) << 16) | (colourRef & 0xFF00) | ((colourRef >> 16) & 0xFF);
}

// Counts as opened only when the opener could be started and the wait for it gives 0. The call
// waits for the child, so the dialog stands still until then.
bool OpenLink(const CString& link, const CString& folder) {
  pid_t pid;
  if (!qm::files::StartChild(CStaticLink::kOpener, {link}, folder, pid, nullptr)) return false;
  return qm::files::WaitForChild(pid) == 0;
}

// Guards g_shownHook, which is set and run through static and member functions of CProgressDlg.
std::mutex g_hookMutex;
std::function<void(CProgressDlg&)> g_shownHook;

}  // namespace

// ---- CSectionHeader ----

void CSectionHeader::SubclassDlgItem(int id, CModalDialog* dialog) {
  // The paint callback keeps a pointer to this header, so the header must live as long as the
  // control can be drawn. A null dialog or an unknown id leaves everything as it was.
  if (CModalDialog::Control* c = dialog ? dialog->FindControl(id) : nullptr)
    c->paint = [this](Gdiplus::Graphics* g, const CModalDialog::Control& control) {
      Paint(g, control.rect, control.text);
    };
}

void CSectionHeader::Paint(Gdiplus::Graphics* g, const Gdiplus::Rect& client, const CString& text) const {
  // The background colour matters only after m_transparent was cleared; by default the dialog's
  // own face shows behind the text.
  if (!m_transparent) {
    Gdiplus::SolidBrush back(Argb(m_background));
    g->FillRectangle(&back, (float)client.X, (float)client.Y, (float)client.Width, (float)client.Height);
  }
  DrawTextAtFace(g, Gdiplus::PointF((float)client.X, (float)client.Y), text, kFace, kFontPixels, m_bold ? 1 : 0,
                 Argb(m_textColour), 0, 0);
}

// ---- CStaticLink ----

void CStaticLink::SubclassDlgItem(int id, CModalDialog* dialog) {
  m_dialog = dialog;
  m_id = id;
  CModalDialog::Control* c = dialog ? dialog->FindControl(id) : nullptr;
  if (!c) return;
  // Both callbacks hold this object's address, so the link must outlive the control. They get the
  // control's current text at each call, not a copy taken here.
  c->paint = [this](Gdiplus::Graphics* g, const CModalDialog::Control& control) {
    Paint(g, control.rect, control.text);
  };
  c->click = [this](CModalDialog::Control& control) { OnClicked(control.text); };
}

CString CStaticLink::FolderOf(const CString& link) {
  // Takes whichever separator comes last, so both path styles work: "/srv/docs/a.html" gives
  // "/srv/docs". A separator at position 0 gives an empty folder, as if there were none.
  const int at = std::max(link.ReverseFind('\\'), link.ReverseFind('/'));
  return at > 0 ? link.Left(at) : CString();
}

void CStaticLink::OnClicked(const CString& windowText) {
  // The first click fixes the target: once taken from the window text, m_link is no longer empty
  // and later changes of that text do not alter it.
  if (m_link.IsEmpty()) m_link = windowText;
  if (m_messageBoxMode) {
    AfxMessageBox(m_link.GetString(), MB_OK);
    return;
  }
  if (!OpenLink(m_link, CString())) {
    // Once more from the link's folder; the link does not count as visited.
    OpenLink(m_link, FolderOf(m_link));
    return;
  }
  // Reached only when the first attempt worked; from here GetTextColour gives the visited colour
  // at the next drawing.
  m_visited = 1;
}

void CStaticLink::Paint(Gdiplus::Graphics* g, const Gdiplus::Rect& client, const CString& windowText) const {
  DrawTextAtFace(g, Gdiplus::PointF((float)client.X, (float)client.Y + (float)client.Height / 2), windowText,
                 CSectionHeader::kFace, 12.0f, 4 /* underlined */, Argb(GetTextColour()), 0, 1);
}

// ---- CDLLWarningDlg ----

CDLLWarningDlg::CDLLWarningDlg(int templateId) : CModalDialog("Missing Library", 420, 150), m_templateId(templateId) {
  AddLabel(0, GetMessageText(templateId), Gdiplus::Rect(14, 12, 392, 22));
  // The target is the control's text and m_link.m_link stays empty, so the first click takes the
  // address from there.
  AddLink(IDC_DLL_LINK, GetLinkTarget(templateId), Gdiplus::Rect(14, 42, 392, 22));
  AddCheckBox(IDC_DLL_DONT_SHOW, "Don't show this warning again", Gdiplus::Rect(14, 76, 260, 22));
  AddButton(IDOK, "OK", Gdiplus::Rect(330, 110, 76, 26));
}

CString CDLLWarningDlg::GetMessageText(int templateId) {
  const SDllWarning* w = FindWarning(templateId);
  return w ? CString(w->text) : CString();
}

CString CDLLWarningDlg::GetLinkTarget(int templateId) {
  const SDllWarning* w = FindWarning(templateId);
  return w ? CString(w->link) : CString();
}

void CDLLWarningDlg::DoDataExchange(CDataExchange* dx) {
  // The member is an int while the exchange wants a bool, so the value goes through a local. This
  // works in both directions and leaves the member at exactly 0 or 1.
  bool ticked = m_dontShowAgain != 0;
  DDX_CheckBool(dx, IDC_DLL_DONT_SHOW, ticked);
  m_dontShowAgain = ticked ? 1 : 0;
}

bool CDLLWarningDlg::OnInitDialog() {
  m_link.SubclassDlgItem(IDC_DLL_LINK, this);
  return CModalDialog::OnInitDialog();
}

// ---- COverwriteFileDlg ----

COverwriteFileDlg::COverwriteFileDlg(const CString& message)
    : CModalDialog("Overwrite", 420, 130), m_message(message) {
  AddHeader(IDC_OVERWRITE_MESSAGE, CString(), Gdiplus::Rect(14, 14, 392, 36));
  AddCheckBox(IDC_OVERWRITE_DONT_ASK, "Don't ask again", Gdiplus::Rect(14, 56, 200, 22));
  AddButton(IDOK, "OK", Gdiplus::Rect(244, 92, 76, 26));
  AddButton(IDCANCEL, "Cancel", Gdiplus::Rect(330, 92, 76, 26));
}

void COverwriteFileDlg::DoDataExchange(CDataExchange* dx) { DDX_CheckBool(dx, IDC_OVERWRITE_DONT_ASK, m_dontAskAgain); }

bool COverwriteFileDlg::OnInitDialog() {
  m_header.SubclassDlgItem(IDC_OVERWRITE_MESSAGE, this);
  // The control was created without text; the message goes in here, and the header draws whatever
  // text the control holds.
  SetDlgItemText(IDC_OVERWRITE_MESSAGE, m_message);
  return CModalDialog::OnInitDialog();
}

bool ConfirmOverwrite(const CString& message) {
  CAppSettings& settings = GetAppSettings();
  // Ticking the box and then cancelling returns false for this file, but the next call ends here
  // with true and asks nothing.
  if (!settings.m_warnOverwrites) return true;
  COverwriteFileDlg dialog(message);
  const int result = dialog.DoModal();
  // The box counts whichever way the dialog ended.
  dialog.UpdateData(true);
  if (dialog.m_dontAskAgain) settings.m_warnOverwrites = false;
  return result == IDOK;
}

// ---- CProgressDlg ----

CProgressDlg::CProgressDlg(CSynth* engine) : CModalDialog("Exporting", 360, 110), m_engine(engine) {
  AddLabel(IDC_PROGRESS_TEXT, CString(), Gdiplus::Rect(14, 10, 332, 22));
  AddProgress(IDC_PROGRESS_BAR, Gdiplus::Rect(14, 38, 332, 18));
  AddButton(IDCANCEL, "Cancel", Gdiplus::Rect(270, 72, 76, 26));
}

void CProgressDlg::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_PROGRESS_TEXT, m_text); }

void CProgressDlg::OnCancel() {
  // The flag is set before the tracker is looked up, because there may be no engine or no tracker
  // yet; Follow relies on it in that case.
  m_cancelled = true;
  if (CProgressTracker* tracker = m_engine ? m_engine->GetLoadState().m_progressTracker : nullptr) tracker->Cancel();
  CModalDialog::OnCancel();
}

void CProgressDlg::Follow(CProgressTracker& tracker) {
  tracker.SetControl(GetBar());
  // Events are handled before the flag is read, so a click on Cancel that was still waiting
  // reaches this tracker at once.
  PumpEvents();
  if (m_cancelled) tracker.Cancel();
}

void CProgressDlg::SetShownHook(std::function<void(CProgressDlg&)> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_shownHook = std::move(hook);
}

void CProgressDlg::RunShownHook() {
  // The hook is copied under the lock and run after it is released. A hook that calls SetShownHook
  // itself would otherwise lock the same non-recursive mutex twice.
  std::function<void(CProgressDlg&)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_shownHook;
  }
  if (hook) hook(*this);
}

// ---- the library checks' warnings ----

bool ShowDllWarningDialog(int templateId) {
  // Only reports the tick to the caller; no setting is changed here.
  CDLLWarningDlg dialog(templateId);
  dialog.DoModal();
  return dialog.m_dontShowAgain != 0;
}

void InstallDllWarningDialog() { SetDllWarningPresenter(&ShowDllWarningDialog); }
