// The schematic window's in-place rename box and its owner: the box opens over the
// caption or pin label being renamed, and when it closes the final text goes to the
// window, which renames the highlighted item or pin and, closed with Tab, steps the
// highlight on.
#pragma once
#include <memory>
#include <string>

#include "platform/CString.h"
#include "platform/gdiplus.h"
#include "window/CEditStyled.h"

class CSchematicWnd;

class CSchematicRenameHost : public IEditorOwner {
 public:
  explicit CSchematicRenameHost(CSchematicWnd& window) : m_window(window) {}
  CSchematicRenameHost(const CSchematicRenameHost&) = delete;
  CSchematicRenameHost& operator=(const CSchematicRenameHost&) = delete;

  // A new box (the last one let go) over the client rectangle, in the colours, holding
  // the name all selected and with the focus; false when it could not be made.
  bool Open(const Gdiplus::Rect& rect, Gdiplus::ARGB back, Gdiplus::ARGB text, const CString& name);
  // Whether a box was opened and has not closed yet; and whether it also shows.
  bool IsOpen() const { return m_box && !m_box->IsClosed(); }
  bool IsShown() const { return IsOpen() && m_box->IsVisible(); }
  // The last box, from the start of a rename until the next one; null before the first.
  CEditAutoClose* GetBox() const { return m_box.get(); }

  void OnEditTextChanged(const std::string&) override {}
  // The window renames what the highlight marks (Tab in `next`).
  void OnEditEnd(const std::string& textAtFocus, const std::string& finalText, bool next, bool refreshHover) override;

 private:
  enum : int { kRenameBoxId = 2 };
  CSchematicWnd& m_window;
  std::unique_ptr<CEditAutoClose> m_box;
};
