// The mouse components made by their type ids, fed events by hand: areas pass what
// falls inside them (moves and capture ends always) and hide a taken press from
// what was linked before them; buttons, the capture switch, the drags, the wheel,
// the cursor provider, file drops and the message box.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "components/gui/mouse/CInstMouseDropFiles.h"
#include "components/gui/mouse/CInstMsgBox.h"
#include "components/gui/mouse/MouseAreas.h"
#include "components/gui/mouse/MouseControls.h"
#include "components/gui/mouse/MouseDrags.h"
#include "components/gui/tests/GuiTestKit.h"
#include "engine/links/CLink.h"
#include "engine/root/CWindowState.h"
#include "window/CSchematicWnd.h"

using namespace qm::test;

namespace {

// Builds small chains of mouse components and checks which events pass, who takes them and which
// outputs fire. Events are mostly handed directly to a component's mouse input, and a few go
// through the source's view output to test routing between links. A probe below a component logs
// the kinds that reach it and can take them or answer pointer queries, while a recorder logs the
// triggers of the outputs linked to it. Event kinds appear as bare numbers in the expected lists:
// 0 is a left press, 1 a left release, 2 a capture end, 3 a move and 4 a captured move.
enum : int { kMouseProbeId = 792, kRecorderId = 793 };

// Below an area: logs the kinds it gets, takes those it is told to.
class MouseProbe : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_Mouse(int, CGuiMouseEvent& event, int) override {
    kinds.push_back(event.kind);
    // Setting taken is how a receiver claims an event; the sender sees it because the event is
    // passed by reference.
    if (take) event.taken = 1;
  }
  CMousePositionInfo* L2R_GetMousePositionInfo(int, const CPointF&, int) override { return answer; }
  std::vector<int> kinds;
  bool take = false;
  // Not owned. The tests point it at a local of their own; null means that nothing below answers,
  // so the area has to decide for itself.
  CMousePositionInfo* answer = nullptr;
};

// Records which of its inputs were triggered, in order: outputs are linked to the
// input of the same index.
class Recorder : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_TriggerId(int stamp, int in) override {
    fired.push_back(in);
    stamps.push_back(stamp);
  }
  std::vector<int> fired;
  // Runs parallel to fired, so a test can check that a trigger carried the stamp of the call that
  // caused it.
  std::vector<int> stamps;
};

class MouseComponents : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kMouseProbeId, {CT_MOUSE}, {});
    MakeTypeDef(kRecorderId, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER}, {});
    // Made before the component under test and left unlinked until Record is called, so tests that
    // do not look at triggers can ignore it.
    recorder = Add<Recorder>(kRecorderId);
  }
  MouseProbe* Below(CInst* area) {
    auto* probe = Add<MouseProbe>(kMouseProbeId);
    Link(area, 0, probe, 0);
    return probe;
  }
  // Every output linked to the recorder's input of the same index.
  void Record(CInst* c) {
    // The recorder has five inputs, so outputs past the fifth are left unlinked. The lists are
    // cleared after linking, which keeps triggers caused by the links themselves out of the
    // expected order.
    for (int out = 0; out < c->GetOutputCount() && out < 5; ++out) Link(c, out, recorder, out);
    recorder->fired.clear();
    recorder->stamps.clear();
  }
  // The probe asks for the pointer as a drag does: its link holds the capture mark.
  void Hold(MouseProbe* probe) { probe->GetInput(0)->R2L_AttachView(engine->NextStamp()); }
  void Send(CInst* c, int kind, float x, float y) {
    CGuiMouseEvent e(kind, x, y, 8);
    c->L2R_Mouse(engine->NextStamp(), e, 0);
    // The component changes the event in place, so the copy is made after the call and shows the
    // final taken mark and kind.
    last = e;
  }
  CInstMouseRectArea* RectArea(const CRectF& area) {
    // The rectangle lives in the source, not in the area component, and is set before the links so
    // that the first event already finds it.
    source->areas[S_AREA] = area;
    auto* c = Component<CInstMouseRectArea>(394);
    Feed(c, 0, S_VIEW);
    Feed(c, 1, S_AREA);
    return c;
  }
  Recorder* recorder = nullptr;
  CGuiMouseEvent last{0, 0, 0, 8};
};

// ---- areas ----

TEST_F(MouseComponents, ARectangleTakesEventsHalfOpenAndQueriesClosed) {
  auto* area = RectArea(CRectF{0, 0, 10, 10});
  MouseProbe* below = Below(area);
  // With the rectangle from 0 to 10, x = 10 is outside for events and 9.99 inside; the right press
  // at y = 10 fails on the lower edge in the same way. One press is left in the log.
  Send(area, CGuiMouseEvent::LeftDown, 10, 5);
  Send(area, CGuiMouseEvent::LeftDown, 9.99f, 5);
  Send(area, CGuiMouseEvent::RightDown, 5, 10);
  EXPECT_EQ(below->kinds, (std::vector<int>{CGuiMouseEvent::LeftDown}));

  CMousePositionInfo* info = area->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{10, 5}, 0);
  ASSERT_NE(info, nullptr) << "the edge belongs to the area for the pointer's shape";
  EXPECT_EQ(info->m_cursor, 0);
  EXPECT_EQ(area->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{10.5f, 5}, 0), nullptr);
  // What lies below decides when it answers.
  CMousePositionInfo mine;
  mine.m_cursor = 7;
  below->answer = &mine;
  // The point (1, 1) is inside, so the area could answer by itself; getting the very address of
  // mine back shows that the answer from below comes first and is handed on unchanged.
  EXPECT_EQ(area->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{1, 1}, 0), &mine);
}

TEST_F(MouseComponents, APolygonNeedsThreeCornersAndUsesTheEvenOddRule) {
  auto* area = Component<CInstMousePolygonArea>(398);
  Feed(area, 0, S_VIEW);
  Feed(area, 1, S_POINTS);
  MouseProbe* below = Below(area);
  // The point (5, 5) lies exactly on the line between these two corners, yet two corners enclose
  // nothing, so both the press and the query are refused.
  source->points = {{0, 0}, {10, 10}};
  Send(area, CGuiMouseEvent::LeftDown, 5, 5);
  EXPECT_TRUE(below->kinds.empty());
  EXPECT_EQ(area->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{5, 5}, 0), nullptr);

  // The slanted side is the line x + y = 10: (2, 2) sums to 4 and is inside, (8, 8) sums to 16 and
  // is outside although it lies within the bounding square.
  source->points = {{0, 0}, {10, 0}, {0, 10}};
  Send(area, CGuiMouseEvent::LeftDown, 2, 2);
  Send(area, CGuiMouseEvent::LeftDown, 8, 8);
  EXPECT_EQ(below->kinds, (std::vector<int>{CGuiMouseEvent::LeftDown}));
  EXPECT_NE(area->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{2, 2}, 0), nullptr);
}

TEST_F(MouseComponents, MovesAndCaptureEndsPassAnywhereACapturedMoveTwice) {
  auto* area = RectArea(CRectF{0, 0, 10, 10});
  MouseProbe* below = Below(area);
  // The capture kinds are meant for whoever asked for the pointer, so the probe's link needs its
  // mark before they are sent.
  Hold(below);
  Send(area, CGuiMouseEvent::Move, 50, 50);
  Send(area, CGuiMouseEvent::CapturedMove, 50, 50);
  Send(area, CGuiMouseEvent::CaptureEnd, 50, 50);
  // The move gives 3, the captured move gives 4 and then a plain 3, and the capture end gives 2,
  // all at (50, 50), far outside the rectangle.
  EXPECT_EQ(below->kinds, (std::vector<int>{3, 4, 3, 2}));
  // Without an area the position-dependent kinds never pass.
  auto* bare = Component<CInstMouseRectArea>(394);
  MouseProbe* underBare = Below(bare);
  Send(bare, CGuiMouseEvent::LeftDown, 0, 0);
  Send(bare, CGuiMouseEvent::Move, 0, 0);
  EXPECT_EQ(underBare->kinds, (std::vector<int>{3}));
}

TEST_F(MouseComponents, APressTakenBelowAnAreaIsHiddenFromWhatWasLinkedBefore) {
  auto* earlier = Add<MouseProbe>(kMouseProbeId);
  // The order of linking matters here: the area is linked to the same view output later than this
  // probe and is offered the press first. A press taken below the area also sets stopRouting,
  // which keeps it from the probe.
  Link(source, S_VIEW, earlier, 0);
  source->areas[S_AREA] = CRectF{0, 0, 10, 10};
  auto* area = Component<CInstMouseRectArea>(394);
  Link(source, S_VIEW, area, 0);
  Feed(area, 1, S_AREA);
  auto* button = Component<CInstMouseButton>(634);
  Link(area, 0, button, 0);
  Record(button);

  CGuiMouseEvent inside(CGuiMouseEvent::LeftDown, 3, 4, 8);
  source->GetOutput(S_VIEW)->L2R_Mouse(engine->NextStamp(), inside);
  EXPECT_TRUE(inside.taken && inside.stopRouting);
  EXPECT_TRUE(earlier->kinds.empty());
  EXPECT_EQ(recorder->fired, (std::vector<int>{0}));
  EXPECT_EQ(button->R2L_GetPoint(0, 0).x, 3);

  CGuiMouseEvent outside(CGuiMouseEvent::LeftDown, 30, 4, 8);
  source->GetOutput(S_VIEW)->L2R_Mouse(engine->NextStamp(), outside);
  // At x = 30 the press misses the area, nothing stops the routing, and the earlier probe gets its
  // first event, a left press.
  EXPECT_EQ(earlier->kinds, (std::vector<int>{0}));
}

// ---- buttons, capture switch, wheel, cursor provider ----

TEST_F(MouseComponents, EachButtonIdAnswersItsOwnKind) {
  // Indexed by id minus 634, so 634 answers kind 0, 636 answers kind 7 and 639 answers kind 8.
  const int kinds[] = {0, 1, 7, 5, 6, 8};
  for (int id = 634; id <= 639; ++id) {
    SCOPED_TRACE(id);
    auto* button = Component<CInstMouseButton>(id);
    for (int kind = 0; kind <= 13; ++kind) {
      // The kind doubles as the x coordinate. After the loop the stored point therefore tells
      // which event the button kept, and that the refused ones sent later did not overwrite it.
      CGuiMouseEvent e(kind, (float)kind, 1, 8);
      button->L2R_Mouse(engine->NextStamp(), e, 0);
      EXPECT_EQ(e.taken != 0, kind == kinds[id - 634]) << kind;
    }
    EXPECT_EQ(button->R2L_GetPoint(0, 0).x, (float)kinds[id - 634]);
  }
}

TEST_F(MouseComponents, ACaptureSwitchHoldingItsFlagTurnsCaptureKindsIntoFreeOnes) {
  auto* capture = Component<CInstMouseCapture>(426);
  Feed(capture, 0, S_VIEW);
  MouseProbe* below = Below(capture);
  Hold(below);
  Send(capture, CGuiMouseEvent::CaptureEnd, 1, 1);
  // Input 1 sets the flag and makes the switch the window's capture holder. From here a captured
  // move goes down as a plain move and a capture end as a left release.
  capture->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_TRUE(capture->IsCapturing());
  EXPECT_EQ(engine->GetWindowState().m_mouseCaptureHolder, capture);
  Send(capture, CGuiMouseEvent::CapturedMove, 1, 1);
  Send(capture, CGuiMouseEvent::CaptureEnd, 1, 1);
  EXPECT_EQ(last.kind, CGuiMouseEvent::LeftUp) << "the change stays in the caller's event";
  // The engine's release at a button-up leaves the flag alone; input 2 clears it.
  engine->ReleaseMouseCaptures();
  Send(capture, CGuiMouseEvent::CaptureEnd, 1, 1);
  capture->L2R_TriggerId(engine->NextStamp(), 2);
  // The captures were released in between, so the probe has to ask for the pointer again before it
  // can get a real capture end.
  Hold(below);
  Send(capture, CGuiMouseEvent::CaptureEnd, 1, 1);
  // In order: the first capture end unchanged (2), the captured move as a move (3), two capture
  // ends as left releases (1, 1), the second of them after the engine's release, and the last one
  // unchanged again (2) once input 2 has cleared the flag.
  EXPECT_EQ(below->kinds, (std::vector<int>{2, 3, 1, 1, 2}));
  EXPECT_FALSE(capture->IsCapturing());
  EXPECT_EQ(engine->GetWindowState().m_mouseCaptureHolder, nullptr);
  // Below it nobody asks for the shape.
  CMousePositionInfo mine;
  below->answer = &mine;
  EXPECT_EQ(capture->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{1, 1}, 0), nullptr);
}

TEST_F(MouseComponents, TheWheelTakesBothWheelKindsAndTruncatesTowardZero) {
  auto* wheel = Component<CInstMouseWheel>(1111);
  Record(wheel);
  CGuiMouseEvent turn(9, 0, 0, 8);
  turn.wheelDelta = -1.5f;
  wheel->L2R_Mouse(engine->NextStamp(), turn, 0);
  EXPECT_TRUE(turn.taken);
  EXPECT_EQ(wheel->R2L_GetFloat(0, 0), -1.5f);
  // The integer output cuts the fraction off, so -1.5 becomes -1; rounding down would give -2.
  EXPECT_EQ(wheel->R2L_GetInt(0, 0), -1);
  CGuiMouseEvent captured(10, 0, 0, 8);
  captured.wheelDelta = 2;
  wheel->L2R_Mouse(engine->NextStamp(), captured, 0);
  CGuiMouseEvent press(0, 0, 0, 8);
  // A press is not a wheel kind, so its delta of 5 must not replace the stored 2 nor add a third
  // trigger.
  press.wheelDelta = 5;
  wheel->L2R_Mouse(engine->NextStamp(), press, 0);
  EXPECT_EQ(wheel->R2L_GetInt(0, 0), 2);
  EXPECT_EQ(recorder->fired.size(), 2u);
}

TEST_F(MouseComponents, TheCursorProviderAnswersEverywhereWithItsTextsLineBreaks) {
  auto* info = Component<CInstMouseInfo>(393);
  Feed(info, 1, S_STRING);
  source->strings[S_STRING] = "move";
  // The point has a negative x and no area is involved, so the answer cannot depend on the
  // position. With nothing fed for the text, it stays empty.
  CMousePositionInfo* answer = info->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{-100, 3}, 0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->m_cursor, 4);
  EXPECT_TRUE(answer->m_text.IsEmpty());
}

// ---- drags ----

TEST_F(MouseComponents, ADragReportsStartCurrentAndEndAndHoldsThePointerBetween) {
  auto* area = RectArea(CRectF{0, 0, 20, 20});
  auto* drag = Component<CInstMouseDrag>(396);
  // The link itself is kept, unlike in the other tests, because its capture mark is checked during
  // and after the drag.
  CLink* link = Connect(module, area, 0, drag, 0);
  Record(drag);
  Send(area, CGuiMouseEvent::LeftDown, 2, 3);
  EXPECT_TRUE(last.taken);
  EXPECT_TRUE(drag->IsDragging());
  EXPECT_TRUE(link->m_viewChain) << "the press marks the capture path";
  EXPECT_EQ(engine->GetWindowState().m_mouseCaptureHolder, drag);
  // Output 3, the dragging state, fires before the start point (0) and the current point (1), so
  // whoever reacts to the points already finds the drag running.
  EXPECT_EQ(recorder->fired, (std::vector<int>{3, 0, 1}));
  // At x = 40 the pointer is well outside the 20 wide area; the drag still follows because capture
  // kinds pass an area anywhere. The plain move the area adds does not fire the current point a
  // second time.
  Send(area, CGuiMouseEvent::CapturedMove, 40, 3);
  EXPECT_EQ(drag->R2L_GetPoint(0, 1).x, 40);
  Send(area, CGuiMouseEvent::CaptureEnd, 41, 5);
  // The captured move adds 1; the capture end adds 2 for the end point and then 3 for the changed
  // state.
  EXPECT_EQ(recorder->fired, (std::vector<int>{3, 0, 1, 1, 2, 3}));
  EXPECT_FALSE(drag->IsDragging());
  EXPECT_FALSE(link->m_viewChain);
  EXPECT_TRUE(engine->GetWindowState().m_mouseCaptureComponents.empty());
  EXPECT_EQ(drag->R2L_GetPoint(0, 0).x, 2);
  EXPECT_EQ(drag->R2L_GetPoint(0, 2).y, 5);
  // A move without a drag is not the drag's.
  Send(drag, CGuiMouseEvent::CapturedMove, 1, 1);
  EXPECT_FALSE(last.taken);
}

TEST_F(MouseComponents, TheAccumulatorFollowsTheWorkedExample) {
  auto* accu = Component<CInstMouseDragAccu>(397);
  Record(accu);
  accu->SetValue(CPointF{0.5f, 0.5f});
  Send(accu, CGuiMouseEvent::LeftDown, 10, 10);
  EXPECT_EQ(recorder->fired, (std::vector<int>{3, 0, 1}));
  // With no sensitivity fed, a unit counts 0.05. x moves by 4 and gives 0.5 + 0.2 = 0.7, y moves
  // by -4 and gives 0.5 - 0.2 = 0.3.
  Send(accu, CGuiMouseEvent::CapturedMove, 14, 6);
  EXPECT_NEAR(accu->GetValue().x, 0.7f, 1e-6);
  EXPECT_NEAR(accu->GetValue().y, 0.3f, 1e-6);
  // x is 20 units from the press, which would make 1.5 and is held at 1; y is back at the press
  // position and so back at 0.5.
  Send(accu, CGuiMouseEvent::CapturedMove, 30, 10);
  EXPECT_EQ(accu->GetValue().x, 1.0f);
  EXPECT_NEAR(accu->GetValue().y, 0.5f, 1e-6);
  // 20 units the other way take the whole range and stop at 0.
  Send(accu, CGuiMouseEvent::CapturedMove, -100, 10);
  EXPECT_EQ(accu->GetValue().x, 0.0f);
  Send(accu, CGuiMouseEvent::CaptureEnd, -100, 10);
  // The outputs give values, not pointer positions: 0 is the value at the press and 2 the value at
  // the end.
  EXPECT_EQ(accu->R2L_GetPoint(0, 0).x, 0.5f);
  EXPECT_EQ(accu->R2L_GetPoint(0, 2).x, 0.0f);
  EXPECT_FALSE(accu->R2L_GetBoolean(0, 3));
}

TEST_F(MouseComponents, ASensitivityChangeMidDragDoesNotMakeTheValueJump) {
  auto* accu = Component<CInstMouseDragAccu>(397);
  Feed(accu, 3, S_POINT);
  source->pointsByOut[S_POINT] = CPointF{0.01f, 0.01f};
  Send(accu, CGuiMouseEvent::LeftDown, 0, 0);
  Send(accu, CGuiMouseEvent::CapturedMove, 20, 0);
  EXPECT_NEAR(accu->GetValue().x, 0.2f, 1e-6);
  // Counted from the press, the next move would give 21 * 0.1 = 2.1 and jump to the limit of 1.
  // Instead the move to 21 becomes the new starting point at 0.2, and the one to 22 adds 1 * 0.1.
  source->pointsByOut[S_POINT] = CPointF{0.1f, 0.1f};
  Send(accu, CGuiMouseEvent::CapturedMove, 21, 0);
  EXPECT_NEAR(accu->GetValue().x, 0.2f, 1e-6) << "the move that brings the change starts from the value";
  Send(accu, CGuiMouseEvent::CapturedMove, 22, 0);
  EXPECT_NEAR(accu->GetValue().x, 0.3f, 1e-6);
}

TEST_F(MouseComponents, SetValueClampsAndTheSetInputWaitsForTheDragToEnd) {
  auto* accu = Component<CInstMouseDragAccu>(397);
  Feed(accu, 4, S_POINT2);
  struct Case {
    CPointF in, out;
  } cases[] = {{{-0.5f, 2.0f}, {0, 1}}, {{NAN, 0.25f}, {0, 0.25f}}, {{1.0f, 0.0f}, {1, 0}}};
  for (const Case& c : cases) {
    accu->SetValue(c.in);
    EXPECT_EQ(accu->GetValue().x, c.out.x);
    EXPECT_EQ(accu->GetValue().y, c.out.y);
  }
  source->pointsByOut[S_POINT2] = CPointF{0.4f, 0.6f};
  Send(accu, CGuiMouseEvent::LeftDown, 0, 0);
  // The last case left the value at (1, 0), so an input 4 trigger that got through during the drag
  // would show at once as 0.4.
  accu->L2R_TriggerId(engine->NextStamp(), 4);
  EXPECT_EQ(accu->GetValue().x, 1.0f) << "ignored while dragging";
  Send(accu, CGuiMouseEvent::CaptureEnd, 0, 0);
  accu->L2R_TriggerId(engine->NextStamp(), 4);
  EXPECT_EQ(accu->GetValue().x, 0.4f);
  EXPECT_EQ(accu->GetValue().y, 0.6f);
}

TEST_F(MouseComponents, TheAccumulatorStoresItsValueAsTwoFloats) {
  auto* accu = Component<CInstMouseDragAccu>(397);
  accu->SetValue(CPointF{0.25f, 0.75f});
  const Bytes record = SaveRecord(accu);
  ASSERT_GE(record.size(), 8u);
  float tail[2];
  // The value is the last thing in the record: x and then y, four bytes each, so it is read from
  // the end without knowing what comes before.
  std::memcpy(tail, record.data() + record.size() - 8, 8);
  EXPECT_EQ(tail[0], 0.25f);
  EXPECT_EQ(tail[1], 0.75f);
  // Starts at a value other than 0, so that the 0 expected below must come from the reader, which
  // has then used up the whole record.
  unsigned long long left = 99;
  auto copy = ReadRecord(record, kFileFormatVersion, module, &left);
  auto* reloaded = dynamic_cast<CInstMouseDragAccu*>(copy.get());
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(reloaded->GetValue().x, 0.25f);
  EXPECT_EQ(reloaded->GetValue().y, 0.75f);
  // A record cut inside the value is refused.
  Bytes cut(record.begin(), record.end() - 2);
  EXPECT_ANY_THROW(ReadRecord(cut, kFileFormatVersion, module));
}

// ---- file drops ----

class FileDrops : public MouseComponents {
 protected:
  void SetUp() override {
    // Must come first, since it creates the source and the recorder that the following lines use.
    MouseComponents::SetUp();
    source->areas[S_AREA] = CRectF{0, 0, 10, 10};
    drop = Component<CInstMouseDropFiles>(662);
    Feed(drop, 1, S_AREA);
    Feed(drop, 2, S_STRING);
    Record(drop);
  }
  void Files(int kind, float x, std::vector<CString> names) {
    CGuiMouseEvent e(kind, x, 1, 8);
    e.fileNames = std::move(names);
    drop->L2R_Mouse(engine->NextStamp(), e, 0);
    last = e;
  }
  // Returns a copy, so a later event cannot change a list that a test has already fetched.
  std::vector<CString> Accepted() { return *drop->R2L_GetStringArray(0, 0); }
  CInstMouseDropFiles* drop = nullptr;
};

TEST_F(FileDrops, TheFilterMatchesExtensionsInAnyCaseAndKeepsTheCount) {
  struct Case {
    const char* filter;
    int most;
    std::vector<CString> expected;
  } cases[] = {
      {"wav", 5, {"a.WAV", "b.wav"}},
      {"*.WAV, mp3", 5, {"a.WAV", "b.wav", "c.mp3"}},
      {"wav", 0, {"a.WAV"}},
      {"wav", 1, {"a.WAV"}},
      {"", 2, {"a.WAV", "b.wav"}},
      {"ogg", 5, {}},
  };
  Feed(drop, 4, S_INT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    source->strings[S_STRING] = c.filter;
    source->ints[S_INT] = c.most;
    EXPECT_EQ(drop->Filter({"a.WAV", "b.wav", "c.mp3", "noextension"}, engine->NextStamp()), c.expected);
  }
}

TEST_F(FileDrops, EnteringMovingAndDroppingFireTheirOutputs) {
  source->strings[S_STRING] = "wav";
  Files(CGuiMouseEvent::DragOver, 1, {"a.WAV", "c.mp3"});
  // Entering fires the files (0), the position (1 and 2) and the hover state (3). c.mp3 fails the
  // filter, but one accepted file is enough for the event to be taken.
  EXPECT_EQ(recorder->fired, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(drop->R2L_GetBoolean(0, 3));
  EXPECT_TRUE(last.taken);
  recorder->fired.clear();
  Files(CGuiMouseEvent::DragOver, 2, {"a.WAV"});
  // The hover is already on and the accepted file is the same, so just the position fires.
  EXPECT_EQ(recorder->fired, (std::vector<int>{1, 2}));
  EXPECT_EQ(drop->R2L_GetFloat(0, 1), 2);
  recorder->fired.clear();
  Files(CGuiMouseEvent::Drop, 3, {"b.wav"});
  // The drop's own trigger, 4, comes after files and position, so whoever reacts to it reads the
  // dropped file; the hover state ends last.
  EXPECT_EQ(recorder->fired, (std::vector<int>{0, 1, 2, 4, 3}));
  EXPECT_EQ(Accepted(), (std::vector<CString>{"b.wav"}));
  EXPECT_FALSE(drop->R2L_GetBoolean(0, 3));
}

TEST_F(FileDrops, LeavingMissingOrRefusedFilesEndTheHover) {
  source->strings[S_STRING] = "wav";
  Files(CGuiMouseEvent::DragOver, 1, {"a.wav"});
  recorder->fired.clear();
  // x = 50 is outside the 10 wide area, which ends the hover just as a leave would; the leave sent
  // next therefore finds nothing to end.
  Files(CGuiMouseEvent::DragOver, 50, {"a.wav"});
  EXPECT_EQ(recorder->fired, (std::vector<int>{3}));
  recorder->fired.clear();
  Files(CGuiMouseEvent::DragLeave, 1, {});
  EXPECT_TRUE(recorder->fired.empty()) << "nothing was over the area";
  EXPECT_FALSE(last.taken);
  Files(CGuiMouseEvent::DragOver, 1, {"a.wav"});
  recorder->fired.clear();
  // The refused file ends the hover without firing output 4 or output 0, so no drop is reported.
  Files(CGuiMouseEvent::Drop, 1, {"c.mp3"});
  EXPECT_EQ(recorder->fired, (std::vector<int>{3}));
  EXPECT_EQ(Accepted(), (std::vector<CString>{"a.wav"})) << "the last accepted files stay";
}

// ---- message box ----

TEST_F(MouseComponents, AMessageBoxAnswersItsButtonsAndWithoutAWindowNo) {
  qm::MessageBoxRecorder boxes;
  auto* box = Component<CInstMsgBox>(18);
  Record(box);
  Feed(box, 1, S_STRING);
  Feed(box, 4, S_INT);
  source->strings[S_STRING] = "Save?";
  source->ints[S_INT] = 2;
  CSchematicWnd window;
  engine->GetWindowState().m_schematicWnd = &window;
  // The round ends on Yes on purpose: the call without a window further down has to give No, and a
  // leftover answer would show there.
  for (int answer : {IDYES, IDNO, IDYES}) {
    boxes.Answer([&](const qm::MessageBoxRecord&) { return answer; });
    box->L2R_TriggerId(engine->NextStamp(), 0);
    EXPECT_EQ(box->R2L_GetBoolean(0, 0), answer == IDYES);
  }
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Save?");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Quillmere");
  EXPECT_EQ(boxes.Boxes()[0].type, (UINT)MB_YESNO);
  EXPECT_EQ(recorder->fired.size(), 3u);

  engine->GetWindowState().m_schematicWnd = nullptr;
  // Kept in a variable to show that even without a window the output fires, and with the stamp of
  // this very trigger.
  const int stamp = engine->NextStamp();
  box->L2R_TriggerId(stamp, 0);
  EXPECT_FALSE(box->R2L_GetBoolean(0, 0)) << "the earlier Yes is not this box's answer";
  EXPECT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(recorder->stamps.back(), stamp);
  // Other inputs' triggers show nothing.
  engine->GetWindowState().m_schematicWnd = &window;
  box->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_EQ(boxes.Boxes().size(), 3u);
  // The window is a local and is destroyed before the fixture's TearDown, so the engine must not
  // keep its address.
  engine->GetWindowState().m_schematicWnd = nullptr;
}

}  // namespace
