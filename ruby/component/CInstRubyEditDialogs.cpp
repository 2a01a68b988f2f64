// The drop lists, edit boxes and message boxes a script opens over its front panel,
// on the user-interface thread: the window layer's pop-up menu, self-closing edit box
// and message box, their answers passed back as the script's dropListFinished,
// dropListCanceled, editChanged, editFinished and messageBoxFinished.
#include "base/CDropListItems.h"
#include "components/gui/controls/CInstGuiDropList.h"
#include "components/gui/controls/ControlText.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "platform/menus.h"
#include "platform/msgbox.h"
#include "ruby/component/CInstRubyEdit.h"
#include "window/CEditStyled.h"

using qm::ruby::CScriptValue;

namespace {
// Item n of the list is menu command kFirstCommand + n; an answer below it means that nothing was
// chosen.
constexpr int kFirstCommand = CInstGuiDropList::kFirstCommand;
}  // namespace

// Shows the menu and waits for the choice, then hands it to DropListDone. Without an engine, a
// view pin or a window under that view, it returns without a menu and without a callback.
void CInstRubyEdit::ShowDropList(int viewInput, int id, const CPointF& at, const CString& items, int checked,
                                 const CString& columnStyle, const std::vector<int32_t>& disabled) {
  CSynth* engine = GetEngine();
  CConnectorIn* view = viewInput >= 0 ? GetInput(viewInput) : nullptr;
  if (!engine || !view) return;
  m_popups.id = id;
  // A 1 by 1 area carries the point through the view, which answers with its place in the window.
  const CRectF point{at.x, at.y, 1, 1};
  CSchematicControlArea* area = view->R2L_GetWndArea(NextStamp(), &point, 1.0f);
  ISchematicControlParent* parent = area ? area->GetParentWindow() : nullptr;
  if (!parent) return;
  const CDropListItems list(items);
  // Kept because DropListDone looks up the chosen item's label in it.
  m_popups.dropListText = items;
  HMENU menu = CInstGuiDropList::BuildMenu(list.GetEntries(), columnStyle, GetSystemMetrics(SM_CYSCREEN),
                                           GetSystemMetrics(SM_CYMENUSIZE));
  // A number that the list does not hold is passed over, so the menu is never asked for a command
  // it lacks.
  if (list.FindByIndex(checked, false))
    CheckMenuItem(menu, (UINT)(kFirstCommand + checked), MF_BYCOMMAND | MF_CHECKED);
  for (int32_t item : disabled)
    if (list.FindByIndex(item, false)) EnableMenuItem(menu, (UINT)(kFirstCommand + item), MF_BYCOMMAND | MF_GRAYED);
  const CRectF place = area->GetRect();
  // The menu waits for the user: the component may be retired (and deleted) or leave
  // its engine meanwhile, and then nothing is called back.
  const std::shared_ptr<SRubyEditRef> ref = m_ref;
  const int command = parent->ShowPopupMenu(Gdiplus::Point{(int)(place.x + 0.5f), (int)(place.y + 0.5f)}, menu);
  // Destroyed before the check below, so the menu is freed even if the component has gone.
  DestroyMenu(menu);
  // The order matters: LiveRubyEdit works from the local reference, and GetEngine may be called on
  // this object only once that has shown it to be alive.
  if (LiveRubyEdit(ref) != this || GetEngine() != engine) return;
  DropListDone(command >= kFirstCommand ? command - kFirstCommand : -1);
}

// A negative number stands for a menu closed without a choice. Both outcomes pass the id that
// ShowDropList stored, which tells the script which list is meant.
void CInstRubyEdit::DropListDone(int number) {
  CScriptValue args[3];
  args[0].SetInt(m_popups.id);
  if (number < 0) {
    if (HasCallback(RUBY_CALLBACK_DROP_LIST_CANCELED)) CallMethod("dropListCanceled", 1, args);
  } else if (HasCallback(RUBY_CALLBACK_DROP_LIST_FINISHED)) {
    const CDropListItems list(m_popups.dropListText);
    const CDropListItems::Entry* entry = list.FindByIndex(number, false);
    args[1].SetInt(number);
    // A number without an entry still finishes the list, with an empty label.
    args[2].SetString(entry ? entry->label : CString());
    CallMethod("dropListFinished", 3, args);
  }
  qm::gui::RedrawWholeWindow(GetEngine());
  m_popups.dropListText.Empty();
}

// Opens the box over the view and returns whether one is open. If one is open already it stays as
// it is, with its text and look, but its later callbacks carry the new id.
bool CInstRubyEdit::ShowEditBox(int viewInput, int id, const CRectF& area, const CString& text, const CFontDesc* font,
                                DWORD textColour, DWORD backColour, bool multiLine, bool password) {
  CSynth* engine = GetEngine();
  CConnectorIn* view = viewInput >= 0 ? GetInput(viewInput) : nullptr;
  if (!engine || !view) return false;
  CSchematicControlArea* windowArea = nullptr;
  CX11Window* window = qm::gui::ControlWindowForView(view, NextStamp(), area, &windowArea);
  if (!window) return false;
  m_popups.id = id;
  if (!m_popups.editBox) m_popups.editBox = std::make_unique<CEditAutoClose>(this);
  if (m_popups.editBox->IsCreated()) return true;
  // While this is set, OnEditTextChanged and OnEditEnd return at once, so filling in the first
  // text does not reach the script as the user's typing.
  m_popups.creatingEditBox = true;
  qm::gui::CEditBoxLook look;
  look.multiLine = multiLine;
  look.password = password;
  look.font = font;
  look.textColour = textColour;
  look.backColour = backColour;
  const bool opened = qm::gui::OpenEditBox(*m_popups.editBox, window, *windowArea, engine, look, text);
  m_popups.creatingEditBox = false;
  return opened;
}

void CInstRubyEdit::OnEditTextChanged(const std::string& text) {
  if (m_popups.creatingEditBox || !HasCallback(RUBY_CALLBACK_EDIT_CHANGED)) return;
  CScriptValue args[2];
  args[0].SetInt(m_popups.id);
  args[1].SetString(CString(text.c_str()));
  CallMethod("editChanged", 2, args);
}

// The script receives the id and the final text, but not how the edit ended. The redraw follows
// even if the script has no callback.
void CInstRubyEdit::OnEditEnd(const std::string&, const std::string& finalText, bool, bool) {
  if (m_popups.creatingEditBox) return;
  if (HasCallback(RUBY_CALLBACK_EDIT_FINISHED)) {
    CScriptValue args[2];
    args[0].SetInt(m_popups.id);
    args[1].SetString(CString(finalText.c_str()));
    CallMethod("editFinished", 2, args);
  }
  if (CSynth* engine = GetEngine()) engine->InvalidateInst(nullptr, nullptr, 1);
}

void CInstRubyEdit::CloseEditBox() {
  if (!m_popups.editBox) return;
  // Closing sends no notification to a component that is going.
  m_popups.editBox->SetOwner(nullptr);
  m_popups.editBox.reset();
}

// The answer reaches the caller in one of two ways: a script with messageBoxFinished gets it there
// by name and the function returns 0; otherwise the number itself is returned. No engine, or a
// component that has gone meanwhile, also gives 0.
int CInstRubyEdit::ShowMessageBox(int id, const CString& text, const CString& caption, UINT style) {
  CSynth* engine = GetEngine();
  if (!engine) return 0;
  // The box waits for the user: the component may be retired or leave its engine
  // meanwhile, and then nothing is called back.
  const std::shared_ptr<SRubyEditRef> ref = m_ref;
  const int answer = MessageBoxA(engine->GetWindowState().m_schematicWnd, text, caption, style);
  if (LiveRubyEdit(ref) != this || GetEngine() != engine) return 0;
  if (!HasCallback(RUBY_CALLBACK_MESSAGE_BOX_FINISHED)) return answer;
  // Indexed by the standard answer codes, IDOK = 1 to IDNO = 7: an answer of 6 (IDYES) becomes
  // "yes". Codes outside that range are passed as an empty text.
  static const char* const kAnswerNames[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
  CScriptValue args[2];
  args[0].SetInt(id);
  args[1].SetString(CString(answer >= IDOK && answer <= IDNO ? kAnswerNames[answer] : ""));
  CallMethod("messageBoxFinished", 2, args);
  return 0;
}
