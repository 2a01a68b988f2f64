/*
 * Shows a message box on a trigger at input 0, keeps the pressed button in m_answer and then
 * triggers output 0, whose boolean is computed from it. MessageBoxA returns only when the box is
 * closed, so the handler waits there and the answer is in place before the output fires.
 */
#include "components/gui/mouse/CInstMsgBox.h"

#include "components/gui/ViewInputs.h"
#include "engine/root/CSynth.h"
#include "platform/msgbox.h"

QM_GUI_FACTORY(CInstMsgBox)

namespace {
UINT ButtonsStyle(int buttons) {
  switch (buttons) {
    case 1: return MB_OKCANCEL;
    case 2: return MB_YESNO;
    default: return MB_OK;
  }
}
UINT IconStyle(int icon) {
  switch (icon) {
    case 1: return MB_ICONINFORMATION;
    case 2: return MB_ICONQUESTION;
    case 3: return MB_ICONEXCLAMATION;
    case 4: return MB_ICONHAND;
    default: return 0;
  }
}
}  // namespace

void CInstMsgBox::L2R_TriggerId(int stamp, int in) {
  CSynth* engine = GetEngine();
  if (in != 0 || !engine) return;
  const CString text = qm::gui::StringIn(this, 1, NextStamp());
  CString caption = qm::gui::StringIn(this, 2, NextStamp());
  const int icon = qm::gui::IntOr(this, 3, NextStamp(), 0);
  const int buttons = qm::gui::IntOr(this, 4, NextStamp(), 0);
  // The default stands in only for an unlinked input; a linked one that delivers an empty text
  // keeps the empty caption.
  if (caption.IsEmpty() && !qm::gui::IsLinked(this, 2)) caption = kDefaultCaption;
  if (CSchematicWnd* window = engine->GetWindowState().m_schematicWnd)
    m_answer = MessageBoxA(window, text, caption, ButtonsStyle(buttons) | IconStyle(icon));
  else
    m_answer = 0;  // nobody answered: not the answer of an earlier box
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

bool CInstMsgBox::R2L_GetBoolean(int, int) { return m_answer == IDOK || m_answer == IDYES; }
