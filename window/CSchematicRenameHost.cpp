// The in-place rename box of the schematic window.
#include "window/CSchematicRenameHost.h"

#include <algorithm>

#include "window/CSchematicWnd.h"

bool CSchematicRenameHost::Open(const Gdiplus::Rect& r, Gdiplus::ARGB back, Gdiplus::ARGB text, const CString& name) {
  m_box = std::make_unique<CEditAutoClose>(this);
  // Width and height are raised to at least 1, so a caption 0 pixels wide still gets a box 1 pixel
  // wide.
  if (!m_box->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, {r.X, r.Y, std::max(1, r.Width), std::max(1, r.Height)},
                     &m_window, kRenameBoxId)) {
    // Dropping the failed box makes GetBox null and IsOpen false, as before the first rename.
    m_box.reset();
    return false;
  }
  m_box->SetBackColor(back);
  m_box->SetTextColor(text);
  m_box->SetWindowText(name.GetString());
  m_box->TakeFocus();
  // From 0 to -1 selects the whole name, so the first key typed replaces it.
  m_box->SetSel(0, -1);
  return true;
}

void CSchematicRenameHost::OnEditEnd(const std::string&, const std::string& finalText, bool next, bool refreshHover) {
  m_window.OnRenameEnd(CString(finalText.c_str()), next, refreshHover);
}
