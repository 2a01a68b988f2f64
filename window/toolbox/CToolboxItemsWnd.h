// The toolbox's list window: the filtered entries one below the other, each with its
// picture, label, shortcut, tags and favourite star, hatched where it cannot be placed;
// hover and selection, smooth scrolling to an item, "Loading..." with a progress strip
// while the entries load and "<no items>" after. Pictures are rendered only for items
// near the view; the modules of items further away are let go.
#pragma once
#include <vector>

#include "editor/toolbox/CToolbox.h"
#include "window/CGraphicsControlWnd.h"

class CToolboxItemsWnd : public CGraphicsControlWnd, public IToolboxItemsWnd {
 public:
  static constexpr const char* kClassName = "CToolboxItemsWnd";

  explicit CToolboxItemsWnd(CToolbox* toolbox = nullptr) : m_toolbox(toolbox) {}
  const char* GetClassName() const { return kClassName; }

  // ---- what the toolbox drives ----
  void SetItems(const std::vector<CGOToolboxItem*>& items) override;
  void ScrollToTop() override { SetScrollOffset(0); }
  void SelectItem(CGOToolboxItem* item, bool animate) override;
  void ClampScroll() override { SetScrollOffset(m_offset); }
  void Refresh(bool refreshPictures) override;
  void ResetToolTip() override { GetToolTip().Hide(); }
  void SendSyntheticMouseMove() override;

  void Layout();
  void ScrollToItem(CGOToolboxItem* item, bool animate);
  void SetScrollOffset(float offset);
  void UpdatePictures();
  bool ClearHover();
  void SetProgress(float progress) { m_progress = progress; }
  void SetPictureScale(float scale) { m_pictureScale = scale; }

  // The count badge (how many entries are shown) at the top right, shown when there is
  // room; the scroll bar along the right edge, its thumb shown when the list does not
  // fit. Laid out by Layout; client pixels.
  bool IsCountBadgeShown() const { return m_badgeShown; }
  const CRectF& GetCountBadgeRect() const { return m_badgeRect; }
  const CString& GetCountBadgeText() const { return m_badgeText; }
  const CRectF& GetScrollBarRect() const { return m_scrollBarRect; }
  float GetThumbFraction() const { return m_thumbFraction; }
  float GetPageSize() const { return m_pageSize; }
  // The thumb's rectangle; empty when the whole list fits.
  CRectF GetThumbRect() const;
  // Scrolls so that the thumb's middle is at the height (a press on the bar, a drag).
  void ScrollThumbTo(float y);

  const std::vector<CGOToolboxItem*>& GetItems() const { return m_items; }
  CGOToolboxItem* GetSelected() const { return m_selected; }
  CGOToolboxItem* GetHovered() const { return m_hovered; }
  float GetScrollOffset() const { return m_offset; }
  float GetScrollFraction() const { return m_scrollFraction; }
  // The offsets the last scroll went through (an animation's steps).
  const std::vector<float>& GetLastScrollSteps() const { return m_lastSteps; }
  // The text an empty list shows; empty while there are items.
  CString GetEmptyText() const;

  void DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dirty) override;
  void PaintList(Gdiplus::Graphics* graphics);
  void OnHoverMove(const Gdiplus::PointF& point, UINT flags) override;
  void OnWheel(const Gdiplus::PointF& point, int delta, UINT flags) override;
  bool IsCapturing() override { return m_thumbDrag; }
  void OnCapturedMove(const Gdiplus::PointF& point, UINT flags) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CGOToolboxItem* ItemAt(const Gdiplus::PointF& point) const;
  float ContentBottom() const;
  void PaintItems(Gdiplus::Graphics* graphics);
  void PaintProgress(Gdiplus::Graphics* graphics);
  void PaintCountBadge(Gdiplus::Graphics* graphics);
  void PaintScrollBar(Gdiplus::Graphics* graphics);

  [[maybe_unused]] CToolbox* m_toolbox;  // the toolbox the items come from
  std::vector<CGOToolboxItem*> m_items;
  float m_offset = 0;
  float m_scrollFraction = 0;
  float m_width = 0, m_height = 0;
  float m_pictureScale = 0;
  float m_progress = 1;
  CGOToolboxItem* m_hovered = nullptr;
  CGOToolboxItem* m_selected = nullptr;
  int m_selectionState = 1;
  std::vector<float> m_lastSteps;
  bool m_badgeShown = false;
  CRectF m_badgeRect;
  CString m_badgeText;
  CRectF m_scrollBarRect;
  float m_thumbFraction = 1;
  float m_pageSize = 0;
  bool m_thumbDrag = false;
};
