// Shared by the tests of the text-entry and list controls: the GUI test frame with a
// window area on the source's View output, whose control parent records the menus it
// is asked to track and answers the command a test chooses, and a receiver that logs
// the outputs fired, in order.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "components/gui/tests/GuiTestKit.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/tests/RecordingWindow.h"

namespace qm::test {

enum : int { kAreaSourceId = 795, kReceiverId = 796 };

// A control parent that tracks nothing: the test answers for the user.
class RecordingParent : public ISchematicControlParent {
 public:
  CX11Window* GetControlWindow() override { return window; }
  int ShowPopupMenu(const Gdiplus::Point& client, HMENU menu) override {
    points.push_back(client);
    if (onMenu) onMenu(menu);
    return answer;
  }
  CX11Window* window = nullptr;
  int answer = 0;
  std::vector<Gdiplus::Point> points;
  std::function<void(HMENU)> onMenu;
};

// A View output that answers window areas in pixels of zoom `zoom`.
class AreaSource : public GuiSource {
 public:
  using GuiSource::GuiSource;
  CSchematicControlArea* R2L_GetWndArea(int, const CRectF* area, float scale, int) override {
    if (!parent || !area) return nullptr;
    control.SetRect(CRectF{area->x * zoom, area->y * zoom, area->w * zoom, area->h * zoom});
    control.SetScale(scale);
    control.SetParentWindow(parent);
    return &control;
  }
  ISchematicControlParent* parent = nullptr;
  float zoom = 8;
  CSchematicControlArea control{nullptr};
};

class ControlsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kAreaSourceId, {}, SourcePins());
    MakeTypeDef(kReceiverId, {CT_STRING, CT_INT, CT_INT, CT_TRIGGER, CT_BOOLEAN}, {});
    areaSource = Add<AreaSource>(kAreaSourceId);
    areaSource->parent = &parent;
    receiver = Add<ProbeInst>(kReceiverId);
    engine->GetWindowState().m_schematicWnd = window.Handle();
  }
  void TearDown() override {
    engine->GetWindowState().m_schematicWnd = nullptr;
    GuiTest::TearDown();
  }
  static std::vector<PinSpec> SourcePins() {
    return {{CT_VIEW},  {CT_AREA},  {CT_AREA},   {CT_AREA},  {CT_PAINTTOOL}, {CT_POINTARRAY}, {CT_FLOATARRAY},
            {CT_FLOATARRAY}, {CT_BITMAP}, {CT_COLOURMATRIX}, {CT_COLOUR}, {CT_COLOUR}, {CT_STRING}, {CT_FLOAT},
            {CT_FLOAT}, {CT_FLOAT}, {CT_FLOAT}, {CT_INT}, {CT_INT}, {CT_BOOLEAN}, {CT_POINT}, {CT_POINT}};
  }
  // The receiver's inputs in the order they were triggered.
  std::vector<int> Fired() const {
    std::vector<int> pins;
    for (const auto& call : receiver->calls)
      if (std::string(call.what) == "trigger") pins.push_back(call.pin);
    return pins;
  }
  int AllRedraws() const {
    int n = 0;
    for (const auto& r : window.redraws) n += r.what == "all";
    return n;
  }

  RecordingWindow window;
  RecordingParent parent;
  AreaSource* areaSource = nullptr;
  ProbeInst* receiver = nullptr;
};

}  // namespace qm::test
