// The view protocol through the view base: drawing and mouse events down a View
// output's links (later links on top, mouse events last link first until one stops
// them), area questions up the first link only, requests only from input 0 and once
// per link and stamp.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/gui/CInstViewBase.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"

using namespace qm::test;

namespace {

// Builds small trees of views inside one module and checks how calls travel along their View
// links. TestView paints or records first and then hands the call to CInstViewBase, so the base's
// routing decides what the picture and the shared order vector show. Draw, mouse and request calls
// start at a root and go down its output, whereas area questions start at a view and go up its
// input. The order of the Connect calls is therefore part of each test.
enum : int { kViewId = 770, kAreaSourceId = 771 };

// A view component that fills the whole picture with its colour, records the mouse
// events it gets (stopping them when asked) and passes everything on.
class TestView : public CInstViewBase {
 public:
  TestView(CInstCustom* module, Gdiplus::ARGB colour, std::vector<TestView*>* order)
      : CInstViewBase((uint16_t)kViewId, module, nullptr), m_colour(colour), m_order(order) {}
  // Fills before passing on, so that whatever hangs below paints over it. The other way round,
  // root would cover both of its links.
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override {
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush brush(m_colour);
    graphics.FillRectangle(&brush, Gdiplus::RectF(0, 0, 100, 100));
    CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
  }
  // The flag travels in the event itself, so the sender further up sees it after the call returns
  // and tries no further link.
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override {
    m_order->push_back(this);
    if (stop) event.stopRouting = 1;
    CInstViewBase::L2R_Mouse(stamp, event, in);
  }
  bool stop = false;

 private:
  Gdiplus::ARGB m_colour;
  std::vector<TestView*>* m_order;
};

// A View output that answers area questions with its own area.
class AreaSource : public ProbeInst {
 public:
  // Keeps a copy of the area; the pointer given out refers to that member and lives as long as the
  // component.
  AreaSource(CInstCustom* module, const CRectF& area) : ProbeInst((uint16_t)kAreaSourceId, module, nullptr), area(area) {}
  CRectF* R2L_GetViewArea(int, int) override { return &area; }
  CRectF area;
};

class ViewProtocol : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartupGdiplus();
    // The second View input is there for the request test, which calls in from input 1.
    MakeTypeDef(kViewId, {CT_VIEW, CT_VIEW}, {{CT_VIEW}});
    MakeTypeDef(kAreaSourceId, {}, {{CT_VIEW}});
    engine = std::make_unique<CSynth>();
    module = Make<CInstCustom>(1, engine->GetRootModule());
  }
  template <class T, class... Args>
  T* Add(Args&&... args) {
    auto* inst = new T(module, std::forward<Args>(args)...);
    module->GetContents()->AddComponent(inst);
    return inst;
  }

  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
  std::vector<TestView*> order;
};

TEST_F(ViewProtocol, TheSecondLinkedDrawsOnTopGetsTheButtonFirstAndCanHideItFromTheFirst) {
  auto* root = Add<TestView>(0xFF000000u, &order);
  auto* first = Add<TestView>(0xFFFF0000u, &order);
  auto* second = Add<TestView>(0xFF0000FFu, &order);
  Connect(module, root, 0, first, 0);
  Connect(module, root, 0, second, 0);

  Gdiplus::Bitmap canvas(10, 10, Gdiplus::PixelFormat32bppARGB);
  {
    // The inner block ends this Graphics before GetPixel reads the bitmap.
    Gdiplus::Graphics graphics(&canvas);
    root->L2R_Draw(engine->NextStamp(), graphics.Native(), CPointF{}, 8, nullptr, 0, 0);
  }
  Gdiplus::ARGB pixel = 0;
  canvas.GetPixel(5, 5, &pixel);
  EXPECT_EQ(pixel, 0xFF0000FFu);

  CGuiMouseEvent down(0, 1, 1, 8);
  root->L2R_Mouse(engine->NextStamp(), down, 0);
  // Root records itself before it routes, then the link made last comes first. With second
  // stopping the event, the later run ends at {root, second}.
  EXPECT_EQ(order, (std::vector<TestView*>{root, second, first}));
  order.clear();
  second->stop = true;
  CGuiMouseEvent again(0, 1, 1, 8);
  root->L2R_Mouse(engine->NextStamp(), again, 0);
  EXPECT_EQ(order, (std::vector<TestView*>{root, second}));
}

// Linking b after a changes nothing here, unlike drawing, where the later link ends up on top.
TEST_F(ViewProtocol, AViewAreaComesFromTheFirstLinkOnly) {
  auto* view = Add<TestView>(0xFF000000u, &order);
  auto* a = Add<AreaSource>(CRectF{1, 2, 3, 4});
  auto* b = Add<AreaSource>(CRectF{5, 6, 7, 8});
  EXPECT_EQ(view->R2L_GetViewArea(engine->NextStamp(), 0), nullptr) << "an unlinked input answers nothing";
  Connect(module, a, 0, view, 0);
  Connect(module, b, 0, view, 0);
  const CRectF* area = view->R2L_GetViewArea(engine->NextStamp(), 0);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(*area, (CRectF{1, 2, 3, 4}));
}

TEST_F(ViewProtocol, RequestsGoOnOnlyFromInputZeroAndCrossEachLinkOncePerStamp) {
  // A type with one View input and no output, so requests end there and can be counted.
  MakeTypeDef(kAreaSourceId + 2, {CT_VIEW}, {});
  auto* root = Add<TestView>(0xFF000000u, &order);
  auto* left = Add<TestView>(0xFF000000u, &order);
  auto* right = Add<TestView>(0xFF000000u, &order);
  // Add puts the module first among the constructor arguments, but ProbeInst wants the type ID
  // before it, so this one is built by hand.
  auto* end = new ProbeInst(kAreaSourceId + 2, module, nullptr);
  module->GetContents()->AddComponent(end);
  Connect(module, root, 0, left, 0);
  Connect(module, root, 0, right, 0);
  Connect(module, left, 0, end, 0);
  Connect(module, right, 0, end, 0);

  CRequestList list;
  root->L2R_Request(engine->NextStamp(), 3, list, 1);
  EXPECT_EQ(end->Count("request"), 0) << "from input 1";
  const int stamp = engine->NextStamp();
  root->L2R_Request(stamp, 3, list, 0);
  // The end is reached through left and through right. The stamp is held per link, not per
  // component; otherwise this would be 1.
  EXPECT_EQ(end->Count("request"), 2) << "once through each of its links";
  root->L2R_Request(stamp, 3, list, 0);
  EXPECT_EQ(end->Count("request"), 2) << "the same stamp again";
}

}  // namespace
