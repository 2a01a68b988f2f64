// The popup list (type 194): a view component that draws its selection into its
// area and, on a left click there, opens CZqGuiPopupList, an owner-drawn list window
// of our own over the area (topmost, holding the pointer, scrolling every 100 ms
// while the pointer is above or below it); releasing the button on a row chooses it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "components/gui/CInstViewBase.h"
#include "engine/gui/CGuiItemPath.h"
#include "platform/CX11Window.h"

namespace qm::detail {
class CWidgetFont;
}
class CInstGuiPopupList;

class CZqGuiPopupList : public CX11Window {
 public:
  enum : UINT_PTR { kScrollTimer = 1 };
  enum : UINT { kScrollMs = 100 };

  explicit CZqGuiPopupList(CInstGuiPopupList* owner);
  ~CZqGuiPopupList() override;

  void SetItems(const std::vector<std::string>& items) { m_items = items; }
  // Colours as COLORREF (0x00BBGGRR).
  void SetColours(DWORD background, DWORD text) {
    m_background = background;
    m_textColour = text;
  }
  void SetMaxRows(int rows) { m_maxRows = std::max(rows, 1); }
  // Highlights the first item equal to the text (-1 when none) and, with a match,
  // scrolls it to the middle of the rows.
  void SelectByText(const std::string& text);
  void SetHighlight(int index) { m_highlight = index; }
  // Opens over the rectangle (left, top, right, bottom in the parent's client
  // pixels) with the face and style, holding the pointer. False without a display.
  bool Open(CX11Window* parent, int left, int top, int right, int bottom, const std::string& face, int style);

  int GetHighlight() const { return m_highlight; }
  int GetFirstVisible() const { return m_firstVisible; }
  int GetVisibleRows() const { return m_visibleRows; }
  int GetItemHeight() const { return m_itemHeight; }
  int GetScrollStep() const { return m_scrollStep; }
  bool IsInside() const { return m_inside; }
  // The window's rectangle on the screen.
  Gdiplus::Rect GetScreenRect() const { return m_screen; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
  void RedrawNow();
  void OnPointer(int screenX, int screenY);
  void OnRelease();

  CInstGuiPopupList* m_owner;
  std::vector<std::string> m_items;
  std::unique_ptr<qm::detail::CWidgetFont> m_font;
  int m_itemHeight = 0;
  int m_maxRows = 8;
  int m_visibleRows = 8;
  int m_firstVisible = 0;
  int m_highlight = -1;
  bool m_inside = true;
  int m_scrollStep = 0;
  DWORD m_background = 0xFFFFFF, m_highlightBack = 0xC36932, m_textColour = 0x000000, m_highlightText = 0xFFFFFF;
  Gdiplus::Rect m_screen;
};

class CInstGuiPopupList : public CInstViewBase {
 public:
  static constexpr const char* kClassName = "CInstGuiPopupList";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstGuiPopupList(uint16_t typeId, CInstCustom* parent, const float* position);
  ~CInstGuiPopupList() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;

  // The list window released on a row (the highlighted item, -1 for none).
  void TakeChoice(int highlight);
  CZqGuiPopupList& GetListWindow() { return m_list; }
  const CString& GetSelection() const { return m_selection; }
  const std::vector<CString>& GetItems() const { return m_items; }

 private:
  enum : int { IN_VIEW = 0, IN_AREA, IN_FONT, IN_TEXT_COLOUR, IN_BACK_COLOUR, IN_ITEMS, IN_ROWS, IN_SELECT };
  enum : int { OUT_VIEW = 0, OUT_TEXT, OUT_INDEX };
  void Reparse(int stamp);
  bool OpenList(int stamp);

  CMousePositionInfo m_hover;
  CZqGuiPopupList m_list{this};
  CString m_selection;
  std::vector<CString> m_items;
};
