// The quick selector's window: a popup at the pointer listing the entries bound to one
// shortcut (rows that borrow the toolbox's entries), driven by CQuickSelectorModel: the
// shortcut again, the arrows, the wheel and the mouse pick a row, and two seconds on
// its 40 ms timer without a change take the highlighted one.
#pragma once
#include <memory>
#include <vector>

#include "editor/toolbox/CGOToolboxItem.h"
#include "editor/toolbox/QuickSelector.h"
#include "window/CGraphicsControlWnd.h"

class CQuickSelectorWnd : public CGraphicsControlWnd {
 public:
  enum : UINT_PTR { kTimerId = 1 };

  // Opens the selector at the screen point over the parent; null for no candidates or
  // when the window could not open. It deletes itself when it closes.
  static CQuickSelectorWnd* Open(CX11Window* parent, IQuickSelectorHost* host, const Gdiplus::Point& screen,
                                 const std::vector<CGOToolboxItem*>& candidates, const CToolboxShortcut& shortcut);

  ~CQuickSelectorWnd() override;
  // The selector open on the calling thread (one at a time); null for none.
  static CQuickSelectorWnd* GetOpen();

  const CQuickSelectorModel& GetModel() const { return *m_model; }
  const std::vector<std::unique_ptr<CGOToolboxItem>>& GetRows() const { return m_rows; }
  // Hands the row's key to the host and closes.
  void Accept(int row);
  void OnTimerTick();

  std::array<Gdiplus::ARGB, 4> GetMarginColors() override;
  std::array<int, 4> GetMargins() override { return {1, 1, 1, 1}; }
  void DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dirty) override;
  void OnHoverMove(const Gdiplus::PointF& point, UINT flags) override;
  void OnWheel(const Gdiplus::PointF& point, int delta, UINT flags) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CQuickSelectorWnd(IQuickSelectorHost* host, const std::vector<CGOToolboxItem*>& candidates,
                    const CToolboxShortcut& shortcut);
  void ShowHighlight();

  IQuickSelectorHost* m_host;
  std::vector<std::unique_ptr<CGOToolboxItem>> m_rows;
  std::unique_ptr<CQuickSelectorModel> m_model;
  int m_hovered = -1;
};
