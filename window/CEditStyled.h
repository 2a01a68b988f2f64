// The edit boxes of the window and its front panels. CEditStyled is our edit control
// with its own colours and font, the "&Edit" context menu and Ctrl+Backspace word
// deletion. CEditAutoClose is a CEditStyled for in-place text entry: it tells its
// owner of each change, and closes itself on Enter or Tab (single-line), Escape
// (which puts back the text it had when it got the focus), loss of the focus or a
// button press on any other window of its thread, then hands the final text to its
// owner once, after its window is gone.
#pragma once
#include <string>

#include "platform/CEditCtrl.h"
#include "platform/menus.h"

// What an in-place editor tells the one that opened it.
class IEditorOwner {
 public:
  virtual ~IEditorOwner() = default;
  virtual void OnEditTextChanged(const std::string& text) = 0;
  // The box closed: its text when it got the focus, its final text, whether Tab closed
  // it, and a flag no path of the box itself sets.
  virtual void OnEditEnd(const std::string& textAtFocus, const std::string& finalText, bool tab, bool extra) = 0;
};

class CEditStyled : public CEditCtrl {
 public:
  enum : UINT {
    kMenuUndo = 5101, kMenuCut = 5102, kMenuCopy = 5103, kMenuPaste = 5104, kMenuDelete = 5105, kMenuSelectAll = 5106
  };

  // ARGB; the alpha byte is not used.
  void SetBackColor(Gdiplus::ARGB colour);
  void SetTextColor(Gdiplus::ARGB colour);
  Gdiplus::ARGB GetBackColor() const { return m_back; }
  Gdiplus::ARGB GetTextColor() const { return m_textColour; }
  // Face, style (1 bold, 2 italic, else normal) and height in pixels, rounded; 0
  // takes the client height.
  void SetFontFace(const std::string& face, int style, float height);

  // Focuses the box and tracks the "&Edit" menu at the screen point (the centre of
  // the box when either coordinate is -1); the chosen command runs.
  virtual void ShowContextMenu(int screenX, int screenY);
  // Enables or grays the menu's items by the rules below.
  virtual void UpdateMenu(HMENU menu);
  virtual void UndoCommand() { Undo(); }
  virtual void CutCommand() { Cut(); }
  virtual void CopyCommand() { Copy(); }
  virtual void PasteCommand() { Paste(); }
  virtual void DeleteCommand() { Clear(); }
  virtual void SelectAllCommand() { SetSel(0, -1); }
  // Whether the command is enabled now.
  virtual bool CanUndoCommand();
  virtual bool CanCutCommand();
  virtual bool CanCopyCommand();
  virtual bool CanPasteCommand();
  virtual bool CanDeleteCommand();
  virtual bool CanSelectAllCommand();
  // The menu of resource 5100's popup; the caller destroys it.
  static HMENU LoadEditMenu();
  // Runs a command of the menu by its id.
  void RunCommand(UINT id);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool HasSelection() const;
  bool IsReadOnlyStyle() const { return (GetStyle() & ES_READONLY) != 0; }

 private:
  // Ctrl+Backspace: the selection, else the word before the caret with the spaces
  // around it, goes.
  void DeleteWordBefore();

  Gdiplus::ARGB m_back = 0xFFFFFFFF;
  Gdiplus::ARGB m_textColour = 0xFF000000;
};

class CEditAutoClose : public CEditStyled {
 public:
  explicit CEditAutoClose(IEditorOwner* owner = nullptr) : m_owner(owner) {}
  ~CEditAutoClose() override;

  void SetOwner(IEditorOwner* owner) { m_owner = owner; }
  // Takes the keyboard focus, remembering the window that had it.
  void TakeFocus();
  // Closes with the flags: see the class comment. Only the first close reaches the owner.
  void Close(bool tab, bool extra);
  bool IsClosed() const { return m_closed; }
  const std::string& GetTextAtFocus() const { return m_textAtFocus; }

  virtual void NotifyClosed(const std::string& finalText, bool tab, bool extra);
  virtual void NotifyChanged();
  // Whether Enter or Tab may close the box.
  virtual bool CanAccept() { return true; }

  // The calling thread's active box (the one with the focus), null when none. Each
  // user-interface thread has its own, so that two editors on two threads never close
  // each other's boxes.
  static CEditAutoClose* GetActive();
  // A key the host passed to the plug-in, for the calling thread's active box; false
  // when there is none.
  static bool RouteHostKey(bool up, int virtualKey, int character);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnTextChanged() override { NotifyChanged(); }

 private:
  // Gives the focus back to the window that had it (else the parent) and closes.
  void ReturnFocus();
  static void MouseHook(UINT message, CX11Window* target);

  IEditorOwner* m_owner;
  bool m_ownKeys = false;  // keys reached the box from the window system itself
  std::string m_textAtFocus;
  bool m_closed = false;
  qm::x11::Window m_previousFocus = 0;
};
