// The toolbox's search box and filter buttons. Typing in the search box ranks the list
// again at once; the filter buttons toggle the kinds of entry shown (primitives, modules,
// modules with a front panel), any number of them at a time.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/toolbox/CToolbox.h"
#include "platform/CEditCtrl.h"
#include "window/CGraphicsControlWnd.h"

class CToolboxSearchWnd : public CEditCtrl, public IToolboxSearchWnd {
 public:
  explicit CToolboxSearchWnd(CToolbox* toolbox) : m_toolbox(toolbox) {}
  // Empties the text without a new filter pass (the toolbox runs its own).
  void Clear() override;
  // Selects the whole text unless the box has the focus already, and takes it.
  void Focus() override;
  void OnTextChanged() override;

 private:
  CToolbox* m_toolbox;
  bool m_clearing = false;
};

// A kind filter button; its window draws it.
class CToolboxFilterBtn : public CGOButton {
 public:
  explicit CToolboxFilterBtn(const CRectF& rect) : CGOButton(rect, true) {}
  void Draw(GpGraphics*, float, const CPointF&) override {}
};

// A tag button: toggles whether the list shows only entries with its tag.
class CToolboxTagBtn : public CGOButton {
 public:
  explicit CToolboxTagBtn(const CString& tag) : CGOButton(CRectF{}, true), m_tag(tag) {}
  const CString& GetTag() const { return m_tag; }
  void Draw(GpGraphics*, float, const CPointF&) override {}

 private:
  CString m_tag;
};

class CToolboxFilterWnd : public CGraphicsControlWnd, public IToolboxFilterWnd {
 public:
  // The kind bits of the three buttons, left to right.
  static constexpr std::array<int, 3> kKinds = {kToolboxKindPrimitives, kToolboxKindModules,
                                                kToolboxKindFrontPanelModules};

  explicit CToolboxFilterWnd(CToolbox* toolbox);
  void ClearButtons(bool repaint) override;
  // Toggles a button: its kind joins or leaves the toolbox's kind mask; the list is
  // ranked again.
  void ToggleButton(int index);
  const CToolboxFilterBtn& GetButton(int index) const { return m_buttons[(size_t)index]; }
  // The tag buttons again from the tags of the toolbox's entries (sorted, each once),
  // checked as the filter's selected tags, laid out in rows after the kind buttons; a
  // button below the window is not shown. Repaints.
  void Refresh();
  // Toggles a tag button: its tag joins or leaves the filter's selected tags; the list
  // is ranked again.
  void ToggleTag(int index);
  const std::vector<std::unique_ptr<CToolboxTagBtn>>& GetTagButtons() const { return m_tags; }
  void DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dirty) override;
  void OnHoverMove(const Gdiplus::PointF& point, UINT flags) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int ButtonAt(const Gdiplus::PointF& point) const;
  int TagAt(const Gdiplus::PointF& point) const;
  void LayoutTags();

  CToolbox* m_toolbox;
  std::array<CToolboxFilterBtn, 3> m_buttons;
  std::vector<std::unique_ptr<CToolboxTagBtn>> m_tags;
};
