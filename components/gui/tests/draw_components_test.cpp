// The draw components, by the pixels of small off-screen renders and by what reaches
// the chain below: bitmaps where they belong and at their opacity, clips that never
// reach outside the view's, a rotation of drawing, mouse and redraws, text only with
// a colour, and the loop's passes, values, triggers and time limit.
#include <gtest/gtest.h>

#include <vector>

#include "components/gui/draw/CInstViewLoop.h"
#include "components/gui/draw/DrawComponents.h"
#include "components/gui/tests/GuiTestKit.h"
#include "platform/clock.h"

using namespace qm::test;

namespace {

// Both are opaque, so painted pixels can be counted by exact value, and each is the other with red
// and blue swapped, which the colour matrix test relies on.
constexpr Gdiplus::ARGB kInk = 0xFF2040C0u, kBitmapColour = 0xFFC04020u;
enum : int { kDrawBitmap = 106, kDrawBitmapArea = 172, kDrawBitmapRC = 372, kClip = 428, kRotate = 107, kText = 96,
             kLoop = 150, kTriggerSinkId = 792 };

// Drawing enters the component under test and goes on to the sink, which records what reaches it;
// redraw requests go the other way, to the source.
class DrawComponents : public GuiTest {
 protected:
  // The component between the source's View output and the sink.
  CInst* Between(int typeId) {
    CInst* c = Component(typeId);
    Link(source, S_VIEW, c, 0);
    Link(c, 0, sink, 0);
    return c;
  }
  // The lambda runs later, during a draw, so it keeps its values by copy. It fills through the
  // graphics it is handed, so a clip or rotation set by the component shows in the pixels.
  void FillBelow(Gdiplus::ARGB colour, Gdiplus::RectF where) {
    sink->onDraw = [colour, where](int, GpGraphics* g) {
      Gdiplus::Graphics graphics(g);
      Gdiplus::SolidBrush brush(colour);
      graphics.FillRectangle(&brush, where);
    };
  }
};

TEST_F(DrawComponents, ABitmapWithoutAnAreaCoversItsPixelSizeAtTheViewsOrTheGraphicsTopLeft) {
  struct Row {
    const char* name;
    int type;
    int left, top;  // where its 8 x 4 pixels land with the view's origin at (-5, -6)
  } const rows[] = {
      {"plain: at the view's top-left", kDrawBitmap, 5, 6},
      {"colour-matrix variant: at the graphics' top-left", kDrawBitmapRC, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* c = Between(row.type);
    source->bitmap = SolidBitmap(8, 4, kBitmapColour);
    Feed(c, 2, S_BITMAP);
    Canvas(20, 20);
    // With the origin at (-5, -6) the view's top-left lies 5 pixels right and 6 down from that of
    // the graphics, which tells the variants apart. A count of 8 x 4 = 32 means no scaling and no
    // cut edge.
    Draw(c, 8, CPointF{-5, -6});
    EXPECT_EQ(CountOf(kBitmapColour), 32);
    EXPECT_EQ(At(row.left, row.top), kBitmapColour);
    EXPECT_EQ(At(row.left + 7, row.top + 3), kBitmapColour);
    EXPECT_EQ(sink->draws.size(), 1u);
    TearDown();
  }
}

TEST_F(DrawComponents, ABitmapAtOpacity255DrawsAsUnlinkedAndAtOpacity0DrawsNothingVisible) {
  CInst* c = Between(kDrawBitmap);
  source->bitmap = SolidBitmap(8, 8, kBitmapColour);
  Feed(c, 2, S_BITMAP);
  // A unit is 8 pixels here, so the area is the 8 x 8 pixels from (8, 8), the size of the bitmap,
  // and 64 pixels keep their exact colour.
  source->areas[S_AREA] = CRectF{1, 1, 1, 1};
  Feed(c, 1, S_AREA);
  Canvas(24, 24);
  Draw(c);
  const int unlinked = CountOf(kBitmapColour);
  EXPECT_EQ(unlinked, 64);
  EXPECT_EQ(At(8, 8), kBitmapColour);
  Feed(c, 3, S_INT);
  source->ints[S_INT] = 255;
  Canvas(24, 24);
  Draw(c);
  EXPECT_EQ(CountOf(kBitmapColour), unlinked);
  source->ints[S_INT] = 0;
  Canvas(24, 24);
  Draw(c);
  EXPECT_EQ(Painted(), 0);
  source->ints[S_INT] = 128;
  Canvas(24, 24);
  Draw(c);
  EXPECT_NEAR((int)(At(8, 8) >> 24), 128, 2);
  EXPECT_EQ(sink->draws.size(), 4u);
}

TEST_F(DrawComponents, APartOfABitmapGoesThroughItsColourMatrix) {
  CInst* c = Between(kDrawBitmapArea);
  source->bitmap = SolidBitmap(16, 16, kBitmapColour);
  Feed(c, 1, S_BITMAP);
  source->areas[S_AREA] = CRectF{0, 0, 8, 8};  // the source rectangle, in bitmap pixels
  Feed(c, 2, S_AREA);
  source->areas[S_AREA2] = CRectF{1, 1, 1, 1};
  Feed(c, 3, S_AREA2);
  Canvas(24, 24);
  Draw(c);
  EXPECT_EQ(CountOf(kBitmapColour), 64);
  // Red and blue swapped.
  source->matrix = CColorMatrix::Identity();
  // Entry r * 5 + c takes channel r to channel c: entry 2 sends red to blue and entry 10 blue to
  // red, while clearing 0 and 12 removes their old share. 0xC04020 becomes 0x2040C0.
  source->matrix.m[0] = 0, source->matrix.m[2] = 1, source->matrix.m[10] = 1, source->matrix.m[12] = 0;
  source->hasMatrix = true;
  Feed(c, 4, S_MATRIX);
  Canvas(24, 24);
  Draw(c);
  EXPECT_EQ(At(12, 12), 0xFF2040C0u);
  EXPECT_EQ(At(4, 4), 0u);
  // Without the source rectangle only the chain below draws.
  source->areas.erase(S_AREA);
  Canvas(24, 24);
  Draw(c);
  EXPECT_EQ(Painted(), 0);
  EXPECT_EQ(sink->draws.size(), 3u);
}

// Mode -3 works as 0 and mode 9 as 4. Union and xor would take in C, but C lies outside the view's
// clip and stays empty; complement is C alone, so nothing is drawn.
TEST_F(DrawComponents, AClipInEveryModeStaysInsideTheViewsOwnClipAndIsUndoneAfterwards) {
  // The view's clip is (0, 0, 24, 24); the clip area (2, 2, 2, 2) is pixels 16 to 32.
  // A: only in the view's clip, B: in both, C: only in the area, D: in neither.
  struct Row {
    const char* name;
    int mode;
    bool a, b, c;
  } const rows[] = {
      {"0 intersect", 0, false, true, false},  {"-3 intersect", -3, false, true, false},
      {"1 union", 1, true, true, false},       {"2 complement", 2, false, false, false},
      {"3 exclude", 3, true, false, false},    {"4 xor", 4, true, false, false},
      {"9 xor", 9, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* c = Between(kClip);
    source->areas[S_AREA] = CRectF{2, 2, 2, 2};
    Feed(c, 1, S_AREA);
    source->ints[S_INT] = row.mode;
    Feed(c, 2, S_INT);
    FillBelow(kInk, Gdiplus::RectF{0, 0, 40, 40});
    Canvas(40, 40);
    graphics->SetClip(Gdiplus::RectF{0, 0, 24, 24});
    Draw(c);
    EXPECT_EQ(At(8, 8) == kInk, row.a);
    EXPECT_EQ(At(20, 20) == kInk, row.b);
    EXPECT_EQ(At(28, 28) == kInk, row.c);
    EXPECT_EQ(At(8, 30), 0u);
    // The view's clip is back: the same fill now covers exactly it.
    Gdiplus::SolidBrush brush(kInk);
    graphics->FillRectangle(&brush, Gdiplus::RectF{0, 0, 40, 40});
    EXPECT_EQ(CountOf(kInk), 24 * 24);
    TearDown();
  }
}

TEST_F(DrawComponents, ARotationTurnsTheDrawingBelowAndTurnsMouseAndRedrawsBack) {
  auto* rotate = dynamic_cast<CInstDrawRotate*>(Between(kRotate));
  ASSERT_NE(rotate, nullptr);
  source->floats[S_FLOAT] = 1;
  source->floats[S_FLOAT2] = 1;
  source->floats[S_FLOAT3] = 90;
  Feed(rotate, 1, S_FLOAT);
  Feed(rotate, 2, S_FLOAT2);
  Feed(rotate, 3, S_FLOAT3);

  // A bar from (1, 1) to the right turns to point down from the pivot (8, 8).
  FillBelow(kInk, Gdiplus::RectF{8, 7, 16, 2});
  Canvas(32, 32);
  Draw(rotate);
  // Seen from the pivot, (20, 8) is 12 pixels to the right; the 90 degrees turn it to 12 pixels
  // below, (8, 20).
  EXPECT_EQ(At(8, 20), kInk);
  EXPECT_EQ(At(20, 8), 0u);
  // The world transform is back afterwards.
  Gdiplus::SolidBrush brush(kBitmapColour);
  graphics->FillRectangle(&brush, Gdiplus::RectF{20, 0, 4, 4});
  EXPECT_EQ(At(21, 1), kBitmapColour);

  // The mouse is turned the opposite way: (2, 1) is one unit right of the pivot and arrives one
  // unit above it, at (1, 0).
  CGuiMouseEvent event(CGuiMouseEvent::LeftDown, 2, 1, 8);
  rotate->L2R_Mouse(engine->NextStamp(), event, 0);
  ASSERT_EQ(sink->mice.size(), 1u);
  EXPECT_NEAR(sink->mice[0].x, 1.0f, 1e-5f);
  EXPECT_NEAR(sink->mice[0].y, 0.0f, 1e-5f);
  // The component passes on a changed copy; the caller's event keeps its position.
  EXPECT_EQ(event.x, 2.0f);
  EXPECT_EQ(event.y, 1.0f);
  rotate->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{1, 1}, 0);
  ASSERT_EQ(sink->asked.size(), 1u);
  EXPECT_EQ(sink->asked[0], (CPointF{1, 1}));  // the centre stays the centre

  // A redraw travels up from the chain below, so it turns as the drawing does: the line from (1,
  // 1) to (3, 1) becomes the one from (1, 1) to (1, 3). Its height of 0 does not get it dropped as
  // empty.
  const CRectF below{1, 1, 2, 0};
  rotate->R2L_RedrawArea(engine->NextStamp(), &below, 0);
  ASSERT_EQ(source->redrawn.size(), 1u);
  EXPECT_NEAR(source->redrawn[0].x, 1.0f, 1e-5f);
  EXPECT_NEAR(source->redrawn[0].y, 1.0f, 1e-5f);
  EXPECT_NEAR(source->redrawn[0].w, 0.0f, 1e-5f);
  EXPECT_NEAR(source->redrawn[0].h, 2.0f, 1e-5f);
}

TEST_F(DrawComponents, TextDrawsInsideItsBoxOnlyWithAColourAndTheChainBelowDrawsEitherWay) {
  CInst* text = Between(kText);
  source->areas[S_AREA] = CRectF{1, 1, 6, 2};  // pixels 8 to 56 by 8 to 24
  Feed(text, 1, S_AREA);
  source->strings[S_STRING] = "Quill";
  Feed(text, 3, S_STRING);
  Canvas(64, 32);
  Draw(text);
  EXPECT_EQ(Painted(), 0);
  EXPECT_EQ(sink->draws.size(), 1u);

  source->colours[S_COLOUR] = kInk;
  Feed(text, 2, S_COLOUR);
  Draw(text);
  int inside = 0, outside = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      if (At(x, y) == 0) continue;
      ++(x >= 8 && x < 56 && y >= 8 && y < 24 ? inside : outside);
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(sink->draws.size(), 2u);
}

// The loop's value and index are asked for from inside a pass, by the sink's draw hook and under
// that pass's stamp, and gathered for the tests to compare. triggers hears the pass output on pin
// 0 and the finished output on pin 1.
class ViewLoop : public DrawComponents {
 protected:
  void SetUp() override {
    DrawComponents::SetUp();
    // Tests with rows call SetUp again on the same object, so the results of the row before must
    // go. onPass must go too, as it can hold a reference to a clock that ended with its row.
    ints.clear(), indices.clear(), floats.clear();
    onPass = nullptr;
    MakeTypeDef(kTriggerSinkId, {CT_TRIGGER, CT_TRIGGER}, {});
    loop = dynamic_cast<CInstViewLoop*>(Between(kLoop));
    ASSERT_NE(loop, nullptr);
    triggers = Add<ProbeInst>(kTriggerSinkId);
    Link(loop, CInstViewLoop::OUT_PASS, triggers, 0);
    Link(loop, CInstViewLoop::OUT_FINISHED, triggers, 1);
    sink->onDraw = [this](int stamp, GpGraphics*) {
      ints.push_back(loop->R2L_GetInt(stamp, CInstViewLoop::OUT_VALUE));
      floats.push_back(loop->R2L_GetFloat(stamp, CInstViewLoop::OUT_VALUE));
      indices.push_back(loop->R2L_GetInt(stamp, CInstViewLoop::OUT_INDEX));
      if (onPass) onPass();
    };
    Canvas(4, 4);
  }
  // The order counts: the first source linked settles the loop's type, so start goes first. A
  // negative stepOut leaves the step unlinked.
  void Range(int startOut, int stepOut, int endOut) {
    Feed(loop, 1, startOut);
    if (stepOut >= 0) Feed(loop, 2, stepOut);
    Feed(loop, 3, endOut);
  }
  CInstViewLoop* loop = nullptr;
  ProbeInst* triggers = nullptr;
  int Finished() const {
    int n = 0;
    for (const auto& call : triggers->calls) n += std::string(call.what) == "trigger" && call.pin == 1;
    return n;
  }
  std::vector<int> ints, indices;
  std::vector<float> floats;
  std::function<void()> onPass;
};

// The end itself is left out in both directions: 0 to 10 stops at 8, and 10 down to 4 stops at 7.
// Five passes give five pass triggers and one finished, 6 in all; a loop without passes gives
// none, not even finished.
TEST_F(ViewLoop, AnIntegerLoopDrawsTheChainOncePerValueThenTriggersFinishedOnce) {
  struct Row {
    const char* name;
    int start, step;
    float end;
    std::vector<int> values;
  } const rows[] = {
      {"0 to 10 step 2", 0, 2, 10, {0, 2, 4, 6, 8}},
      {"10 down to 4 step -3", 10, -3, 4, {10, 7}},
      {"10 to 0 step 1: nothing", 10, 1, 0, {}},
      {"0 to 3 step 0: nothing", 0, 0, 3, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    source->ints[S_INT] = row.start;
    source->ints[S_INT2] = row.step;
    source->floats[S_FLOAT] = row.end;
    // The first linked source settles the type: Int.
    Range(S_INT, S_INT2, S_FLOAT);
    EXPECT_EQ(loop->GetValueType(), CT_INT);
    EXPECT_EQ(loop->GetOutput(CInstViewLoop::OUT_VALUE)->GetType(), CT_INT);
    triggers->calls.clear();  // linking sends triggers of its own
    Draw(loop);
    EXPECT_EQ(ints, row.values);
    std::vector<int> expectedIndices;
    for (int i = 0; i < (int)row.values.size(); ++i) expectedIndices.push_back(i);
    EXPECT_EQ(indices, expectedIndices);
    EXPECT_EQ(triggers->Count("trigger"), (int)row.values.size() + (row.values.empty() ? 0 : 1));
    EXPECT_EQ(Finished(), row.values.empty() ? 0 : 1);
    // Each pass draws with a stamp of its own.
    for (size_t i = 1; i < sink->draws.size(); ++i) EXPECT_NE(sink->draws[i], sink->draws[i - 1]);
    TearDown();
  }
}

TEST_F(ViewLoop, AFloatLoopStepsByOneUnlessLinkedAndARedrawFromInsideDrawsNothing) {
  source->floats[S_FLOAT] = 0.5f;
  source->floats[S_FLOAT2] = 3.0f;
  Range(S_FLOAT, -1, S_FLOAT2);
  EXPECT_EQ(loop->GetValueType(), CT_FLOAT);
  // Each pass asks the loop to draw again. The nested call has to return without a pass of its
  // own, or it would come back here without end; the count of three draws shows that it does.
  onPass = [this] { loop->L2R_Draw(engine->NextStamp(), graphics->Native(), CPointF{}, 8, nullptr, 0, 0); };
  Draw(loop);
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 1.5f, 2.5f}));
  // The value output answers 0 to a request for an Int while the loop is a Float one.
  EXPECT_EQ(ints, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(sink->draws.size(), 3u);
}

// The time is looked at after a pass and must be over the limit. With 5 seconds, 3 goes on and 6
// stops: 2 passes. With 60, pass 20 ends at exactly 60 and goes on, and pass 21 stops at 63.
TEST_F(ViewLoop, TheTimeLimitStopsTheLoopAfterThePassThatPassesIt) {
  struct Row {
    const char* name;
    bool shortLimit;
    size_t passes;  // three seconds each
  } const rows[] = {{"5 seconds", true, 2}, {"60 seconds", false, 21}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    qm::CFakeClock clock;
    source->ints[S_INT] = 0;
    source->ints[S_INT2] = 1000;
    Feed(loop, 1, S_INT);
    Feed(loop, 3, S_INT2);
    source->boolValue = row.shortLimit;
    Feed(loop, 4, S_BOOL);
    onPass = [&clock] { clock.Advance(3000); };
    triggers->calls.clear();
    Draw(loop);
    EXPECT_EQ(sink->draws.size(), row.passes);
    EXPECT_EQ(Finished(), 1);
    TearDown();
  }
}

TEST_F(ViewLoop, ItsTypeIsStoredAndAnOldTypeCodeLoadsAsItsCurrentOne) {
  // Setting one of the three inputs sets the others with it, since start, step and end share one
  // type.
  loop->SetInputType(2, CT_INT);
  EXPECT_EQ(loop->GetInput(1)->GetType(), CT_INT);
  EXPECT_EQ(loop->GetInput(3)->GetType(), CT_INT);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    loop->SaveData(ar);
    ar.Flush();
  }
  EXPECT_EQ(file.Data(), (Bytes{3, 0, 0, 0}));
  auto* other = dynamic_cast<CInstViewLoop*>(Component(kLoop));
  CMemFile in(file.Data().data(), file.Data().size());
  CArchive load(&in, CArchive::load);
  other->LoadData(load, 175);
  EXPECT_EQ(other->GetValueType(), CT_INT);
  EXPECT_EQ(other->GetOutput(CInstViewLoop::OUT_VALUE)->GetType(), CT_INT);
  // A type no pin offers leaves it to settle from its links.
  const Bytes text{1, 0, 0, 0};
  CMemFile textFile(text.data(), text.size());
  CArchive textLoad(&textFile, CArchive::load);
  // other already holds Int from the load before, so CT_TEMPLATE shows that loading resets the
  // type rather than keeping the old one.
  other->LoadData(textLoad, 175);
  EXPECT_EQ(other->GetValueType(), CT_TEMPLATE);
}

}  // namespace
