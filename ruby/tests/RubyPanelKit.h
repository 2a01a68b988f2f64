// A Ruby component on a front panel for a test: a view source above its View input
// (a recording stand-in for the module panel, or a real module GUI), a recording
// view sink below its View output, a canvas to draw on, and the engine's clock that
// fires what the script deferred to the user-interface side.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "components/gui/tests/ControlsTestKit.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CGuiItemPath.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "platform/gdiplus.h"
#include "ruby/tests/RubyFlowKit.h"

namespace qm::test {

// Above a View input: answers the view area and the window area (in pixels of zoom
// 8, when it has a control parent) and records what comes up the chain.
class ViewSource : public ProbeInst {
 public:
  static constexpr int kTypeId = 798;
  using ProbeInst::ProbeInst;
  CSchematicControlArea* R2L_GetWndArea(int, const CRectF* r, float scale, int) override {
    if (!parent || !r) return nullptr;
    control.SetRect(CRectF{r->x * 8, r->y * 8, r->w * 8, r->h * 8});
    control.SetScale(scale);
    control.SetParentWindow(parent);
    return &control;
  }
  ISchematicControlParent* parent = nullptr;
  CSchematicControlArea control{nullptr};
  CRectF area{0, 0, 10, 10};
  bool hasArea = true;
  std::vector<CRectF> redrawAreas;  // an empty rectangle for a whole redraw
  int attaches = 0, detaches = 0, upRequests = 0;
  CRectF* R2L_GetViewArea(int, int) override { return hasArea ? &area : nullptr; }
  void R2L_Redraw(int, int) override { redrawAreas.push_back(CRectF{}); }
  void R2L_RedrawArea(int, const CRectF* r, int) override { redrawAreas.push_back(r ? *r : CRectF{}); }
  void R2L_AttachView(int, CLink*, int) override { ++attaches; }
  void R2L_DetachView(int, int) override { ++detaches; }
  void R2L_Request(int, int, CRequestList& list, int) override {
    ++upRequests;
    list.push_back(this);
  }
};

// Below a View output: records what comes down the chain.
class ViewSink : public ProbeInst {
 public:
  static constexpr int kTypeId = 799;
  using ProbeInst::ProbeInst;
  int areaChanges = 0, guiItemAsks = 0;
  void L2R_ViewAreaChanged(int, int) override { ++areaChanges; }
  void L2R_GetGuiItems(int, CGuiItemList&, int) override { ++guiItemAsks; }
};

class RubyPanelTest : public RubyFlowTest {
 protected:
  void SetUp() override {
    StartupGdiplus();
    ASSERT_TRUE(IsGdiplusStarted());
    MakeTypeDef(ViewSource::kTypeId, {}, {{CT_VIEW, 2}});
    MakeTypeDef(ViewSink::kTypeId, {CT_VIEW}, {});
  }
  // Source -> Ruby input 0 (View) and Ruby output 0 (View) -> sink.
  void WireView() {
    source = bench.Add<ViewSource>(ViewSource::kTypeId, -10, 0);
    sink = bench.Add<ViewSink>(ViewSink::kTypeId, 60, 10);
    AddRubyInput(ruby, CT_VIEW, "view");
    AddRubyOutput(ruby, CT_VIEW, "out");
    bench.Link(source, 0, ruby, 0);
    bench.Link(ruby, 0, sink, 0);
    sink->calls.clear();
  }
  void Canvas(int w, int h, Gdiplus::ARGB clear = 0) {
    graphics.reset();
    picture = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
    graphics = std::make_unique<Gdiplus::Graphics>(picture.get());
    graphics->Clear(clear);
  }
  void Draw(int in = 0, float scale = 8, CPointF origin = {}) {
    const CRectF update{0, 0, (float)picture->GetWidth(), (float)picture->GetHeight()};
    ruby->L2R_Draw(ruby->NextStamp(), graphics->Native(), origin, scale, &update, 0, in);
  }
  Gdiplus::ARGB At(int x, int y) const {
    Gdiplus::ARGB c = 0;
    picture->GetPixel(x, y, &c);
    return c;
  }
  int CountOf(Gdiplus::ARGB colour) const {
    int n = 0;
    for (int y = 0; y < (int)picture->GetHeight(); ++y)
      for (int x = 0; x < (int)picture->GetWidth(); ++x) n += At(x, y) == colour;
    return n;
  }
  // What a script defines for Run.
  static constexpr const char* kRunHelper = "def qmRun(code) @answer = eval(code) end\n";
  // Ruby text evaluated in a method of the script, run as the component's own request
  // (so that what it defers reaches the engine), then the user-interface events it
  // deferred fire: the text's value, inspected.
  CString Run(const char* code) {
    qm::ruby::CScriptValue text;
    text.SetString(code);
    ruby->CallMethod("qmRun", 1, &text);
    // Deferred user-interface events fire once the idle clock has passed their time.
    Pass(20);
    return ScriptText(ruby, "@answer");
  }
  // A mouse event of the kind through View input 0.
  CGuiMouseEvent Mouse(int kind, float x, float y, float delta = 0) {
    CGuiMouseEvent event(kind, x, y, 8);
    event.wheelDelta = delta;
    ruby->L2R_Mouse(ruby->NextStamp(), event, 0);
    return event;
  }

  ViewSource* source = nullptr;
  ViewSink* sink = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> picture;
  std::unique_ptr<Gdiplus::Graphics> graphics;
};

}  // namespace qm::test
