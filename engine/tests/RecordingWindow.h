// A window behind the engine's window hook that records what the engine asks of it
// and answers what a test sets: visibility, drag state, hover flag, selection bounds,
// control parent. Installs itself for its lifetime.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineHooks.h"

namespace qm::test {

class RecordingWindow : public IEngineWindowHost {
 public:
  struct Redraw {
    std::string what;  // "all", "item", "rect", "script", "client"
    CInst* item = nullptr;
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Redraw&, const Redraw&) = default;
  };

  RecordingWindow() { SetEngineWindowHost(this); }
  ~RecordingWindow() override { SetEngineWindowHost(nullptr); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  // A handle that only this recorder compares, never dereferenced.
  CSchematicWnd* Handle() { return reinterpret_cast<CSchematicWnd*>(this); }

  bool IsWindowVisible(CSchematicWnd*) override { return visible; }
  void RedrawAll(CSchematicWnd*, int full) override { redraws.push_back({"all", nullptr, full}); }
  int GetDragState(CSchematicWnd*) override { return dragState; }
  bool IsHoverRedraw(CSchematicWnd*) override { return hoverRedraw; }
  void RedrawItem(CSchematicWnd*, CInst* item) override { redraws.push_back({"item", item}); }
  void RedrawItemRect(CSchematicWnd*, CInst* item, int l, int t, int r, int b) override {
    redraws.push_back({"rect", item, l, t, r, b});
  }
  void RedrawRubyItem(CSchematicWnd*, CInst* item, int flag) override { redraws.push_back({"script", item, flag}); }
  void RedrawRect(CSchematicWnd*, int l, int t, int r, int b) override {
    redraws.push_back({"client", nullptr, l, t, r, b});
  }
  CRectF ViewToClient(CSchematicWnd*, bool withLinks) override {
    if (onViewToClient) onViewToClient(withLinks);
    return withLinks ? selectionWithLinks : selection;
  }
  CRectF GetClientArea(CSchematicWnd*) override { return clientArea; }
  ISchematicControlParent* GetControlParent(CSchematicWnd*) override { return controlParent; }
  void SetFocus(CSchematicWnd*) override { ++focusCalls; }
  void SetCapture(CSchematicWnd*, bool take) override { captures.push_back(take); }

  bool visible = true;
  int dragState = 0;
  bool hoverRedraw = false;
  CRectF selection;
  CRectF selectionWithLinks;
  CRectF clientArea{0, 0, 800, 600};
  std::function<void(bool withLinks)> onViewToClient;  // a test looks at the engine while the window measures
  ISchematicControlParent* controlParent = nullptr;
  int focusCalls = 0;
  std::vector<bool> captures;
  std::vector<Redraw> redraws;
};

}  // namespace qm::test
