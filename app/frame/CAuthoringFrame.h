// The authoring environment's main frame, as far as the toolbox needs one: a top-level
// window with the toolbox in a column on the left (its kind filter buttons, its search
// box and its item list, top to bottom) beside the schematic window, and the toolbox
// attached to that window. While it is open it is its thread's main window, so the
// status texts of the windows in it reach it. Everything runs on the thread that
// opened it.
#pragma once
#include <memory>
#include <vector>

#include "editor/toolbox/CToolbox.h"
#include "window/toolbox/CToolboxItemsWnd.h"
#include "window/toolbox/CToolboxSearchWnd.h"
#include "platform/CX11Window.h"
#include "window/CSchematicWnd.h"

class CSynth;

class CAuthoringFrame : public CX11Window {
 public:
  static constexpr int kToolboxWidth = 220;
  static constexpr int kFilterHeight = 24;
  static constexpr int kSearchHeight = 22;

  // The toolbox's folder watcher looks at the module folders given.
  explicit CAuthoringFrame(std::vector<CString> watchedFolders = {});
  ~CAuthoringFrame() override;

  // Opens the frame at the screen point with its windows and the toolbox's list ranked;
  // false without a display (nothing stays open).
  bool Open(int x, int y, int width, int height, const char* title);
  // The windows go, the toolbox lets go of them; the frame may open again.
  void Close();

  // The schematic window edits the engine's schematic (null: none).
  void BindEngine(CSynth* engine);

  CToolbox& GetToolbox() { return m_toolbox; }
  CSchematicWnd& GetSchematicWnd() { return *m_schematic; }
  CToolboxItemsWnd& GetItemsWnd() { return *m_items; }
  CToolboxSearchWnd& GetSearchWnd() { return *m_search; }
  CToolboxFilterWnd& GetFilterWnd() { return *m_filter; }

  // The status texts the frame was sent last.
  const CString& GetStatusTitle() const { return m_statusTitle; }
  const CString& GetStatusText() const { return m_statusText; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The toolbox's column and the schematic window beside it, for a client size.
  void Layout(int width, int height);

  // The toolbox first: the windows that point at it go before it.
  CToolbox m_toolbox;
  std::unique_ptr<CSchematicWnd> m_schematic;
  std::unique_ptr<CToolboxItemsWnd> m_items;
  std::unique_ptr<CToolboxSearchWnd> m_search;
  std::unique_ptr<CToolboxFilterWnd> m_filter;
  CString m_statusTitle, m_statusText;
};
