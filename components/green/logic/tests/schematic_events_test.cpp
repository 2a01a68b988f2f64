// Schematic events: after load, after duplicate and about to close as the plug-in
// object calls them (NotifyAfterLoad, WaitAboutToClose), the local time, module tool
// tips and quitting through a recording application host.
#include <gtest/gtest.h>

#include <ctime>

#include "components/green/logic/SchematicEvents.h"
#include "components/green/logic/Timers.h"
#include "components/green/logic/tests/LogicTestKit.h"
#include "platform/log.h"

namespace qm::logictest {
namespace {

using qm::test::Bytes;
using qm::test::Writer;

// Each test below drives the engine's own calls rather than a plug-in object, and reads the
// results from a Sink that records input numbers and stamps in the order of arrival.
class SchematicEvents : public LogicBench {};

// Never busy; moves the fake clock on each time the close sequence asks, so that
// timers come due while the engine waits.
struct ClockMover : IAboutToCloseListener {
  ClockMover(CSynth* engine, qm::CFakeClock* clock, uint32_t step = 5)
      : IAboutToCloseListener(engine), m_clock(clock), m_step(step) {}
  void OnAboutToClose() override {}
  // Called by the engine's close sequence. Answering false means the mover never lengthens the
  // wait itself; moving the clock is all it adds.
  bool IsStillBusy() override {
    m_clock->Advance(m_step);
    return false;
  }
  qm::CFakeClock* m_clock;
  uint32_t m_step;
};

TEST_F(SchematicEvents, AfterLoadFiresOncePerInstance) {
  Engine()->GetLoadState().m_loadingFlag = true;
  auto* a = Make<CInstAfterLoad>(258);
  auto* b = Make<CInstAfterLoad>(258);
  Engine()->GetLoadState().m_loadingFlag = false;
  Sink* sink = AddSink();
  Link(a, 0, sink, 0);
  Link(b, 0, sink, 1);
  Engine()->NotifyAfterLoad();
  // a feeds input 0 and b input 1, so the list shows both once and in creation order.
  EXPECT_EQ(sink->triggers, (std::vector<int>{0, 1}));
  Delete(a);
  Engine()->NotifyAfterLoad();
  EXPECT_EQ(sink->Count(1), 2) << "a deleted one is no longer told";
}

TEST_F(SchematicEvents, AfterDuplicateFiresAtEveryInitialise) {
  auto* dup = Make<CInstAfterDuplicate>(551);
  Sink* sink = AddSink();
  Link(dup, 0, sink, 0);
  dup->Initialise();
  dup->Initialise();
  EXPECT_EQ(sink->Count(0), 2);
  // Each Initialise has to take a new stamp: a receiver that pulls once per stamp would otherwise
  // keep the value of the first.
  EXPECT_NE(sink->stamps[0], sink->stamps[1]);
}

TEST_F(SchematicEvents, AWaitingCloseEndsWhenItsTimerSaysDone) {
  ClockMover mover(Engine(), &m_bench->clock);
  mover.Register();
  // The schematic's work: a 20 ms timer started by the close, whose tick is "done".
  // Made first: every timer stops when told of the close, before the close starts it.
  auto* timer = Make<CInstCustomTimer>(327);
  auto* waiting = Make<CInstAboutToClose>(1068);
  auto* plain = Make<CInstAboutToClose>(1068);
  Source* yes = AddSource();
  yes->b = true;
  Link(yes, kOutBool, waiting, 0);
  Source* interval = AddSource();
  interval->i = 20;
  Link(interval, kOutInt, timer, 0);
  // The loop that ends the wait: the close starts the timer at its input 1, and the tick comes
  // back to the waiting instance's input 1, the done input. At 5 ms an ask, four asks bring the 20
  // ms timer due.
  Link(waiting, 0, timer, 1);
  Link(timer, 0, waiting, 1);
  Sink* sink = AddSink();
  Link(waiting, 0, sink, 0);
  Link(plain, 0, sink, 1);
  Link(timer, 0, sink, 2);
  qm::LogRecorder log;
  const DWORD start = timeGetTime();
  Engine()->WaitAboutToClose();
  EXPECT_EQ(sink->Count(0), 1);
  EXPECT_EQ(sink->Count(1), 1);
  EXPECT_GE(sink->Count(2), 1) << "the timer ran inside the wait";
  EXPECT_GE(timeGetTime() - start, 20u);
  EXPECT_FALSE(waiting->IsStillBusy());
  EXPECT_EQ(log.Count("still busy"), 0);
  // The mover is a local and the engine belongs to the fixture, so it leaves the engine's list
  // while it still exists.
  mover.Unregister();
}

TEST_F(SchematicEvents, AnUnlinkedWaitHoldsNothingAndANeverReleasedOneIsLetGo) {
  ClockMover mover(Engine(), &m_bench->clock, 100);
  mover.Register();
  auto* close = Make<CInstAboutToClose>(1068);
  qm::LogRecorder log;
  Engine()->WaitAboutToClose();
  EXPECT_FALSE(close->IsStillBusy());
  Source* yes = AddSource();
  yes->b = true;
  Link(yes, kOutBool, close, 0);
  const DWORD start = timeGetTime();
  Engine()->WaitAboutToClose();
  EXPECT_GE(timeGetTime() - start, CSynth::kAboutToCloseLimitMs);
  EXPECT_EQ(log.Count("still busy"), 1);
  // The limit ended the engine's wait, not the instance's own busy state, which lasts until input
  // 1 is triggered.
  close->L2R_TriggerId(0, 0);
  EXPECT_TRUE(close->IsStillBusy()) << "input 0 is not the done input";
  close->L2R_TriggerId(0, 1);
  EXPECT_FALSE(close->IsStillBusy());
  mover.Unregister();
}

TEST_F(SchematicEvents, SystemTimeReadsTheLocalTime) {
  // Built through mktime from local fields, so the expected numbers hold in whatever time zone the
  // test runs. tm counts years from 1900 and months from 0, and -1 leaves daylight saving for
  // mktime to find.
  struct tm local {};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 12;
  local.tm_min = 34;
  local.tm_sec = 56;
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  m_bench->clock.SetWallNanoseconds((int64_t)seconds * 1000000000 + 789000000);
  auto* time = Make<CInstSystemTime>(484);
  Sink* sink = AddSink();
  for (int out = 0; out < 8; ++out) Link(time, out, sink, out);
  time->L2R_TriggerId(42, 0);
  EXPECT_EQ(sink->triggers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(sink->stamps, std::vector<int>(8, 42));
  std::vector<int> fields;
  for (int out = 0; out < 9; ++out) fields.push_back(time->R2L_GetInt(0, out));
  // Weekday first: 5 January 2025 was a Sunday, so 0. The month counts from 1, unlike tm_mon, and
  // output 8, past the eight fields, answers 0.
  EXPECT_EQ(fields, (std::vector<int>{0, 5, 1, 2025, 12, 34, 56, 789, 0}));
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  time->SaveData(ar);
  EXPECT_EQ(file.Data(), Writer().u16(0).u16(5).u16(1).u16(2025).u16(12).u16(34).u16(56).u16(789).bytes);
  // With the wall clock back at 0, a year of 2025 in the second instance can only come from the
  // archive.
  m_bench->clock.SetWallNanoseconds(0);
  auto* loaded = Make<CInstSystemTime>(484);
  CMemFile in(file.Data().data(), file.Data().size());
  CArchive load(&in, CArchive::load);
  loaded->LoadData(load, 175);
  EXPECT_EQ(loaded->R2L_GetInt(0, 3), 2025) << "the stored time until the first trigger";
  EXPECT_EQ(loaded->R2L_GetInt(0, 7), 789);
}

TEST_F(SchematicEvents, ModuleHelpGivesTheFirstHelpTextAsToolTip) {
  const float at[2] = {0, 0};
  auto* module = new CInstCustom(1, Root(), at);
  Root()->GetContents()->AddComponent(module);
  EXPECT_EQ(module->GetToolTipText(), CString());
  auto* source = new Source(kSourceId, module, at);
  module->GetContents()->AddComponent(source);
  // The source holds a backslash and an n as two characters; the help text has to turn them into a
  // real line break.
  source->text = "one\\ntwo";
  for (int k = 0; k < 2; ++k) {
    CInst* help = CreateComponent(170, module, at);
    module->GetContents()->AddComponent(help);
    // Only the first of the two gets a text, so the tool tip shows which one the module asks.
    if (k == 0) test::Connect(module, source, kOutString, help, 0, false);
  }
  EXPECT_EQ(module->GetToolTipText(), CString("one\ntwo"));
  auto* help = dynamic_cast<CInstMHelp*>(module->FindToolTipInst());
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->GetHelpText(), CString("one\ntwo"));
  // False although input 0 has a link, so this call does not tell whether an input is connected.
  EXPECT_FALSE(help->IsInputLinked(0));
}

TEST_F(SchematicEvents, QuitAsksTheApplicationHostOnce) {
  struct Host : IApplicationHost {
    int quits = 0;
    void Quit() override { ++quits; }
  } host;
  auto* quit = Make<CInstQuitExe>(558);
  quit->L2R_TriggerId(1, 0);  // a plug-in has no host: nothing happens
  Engine()->GetServices().m_applicationHost = &host;
  quit->L2R_TriggerId(2, 0);
  EXPECT_EQ(host.quits, 1);
  // The host is a local and ends before the engine does, so the pointer is taken back.
  Engine()->GetServices().m_applicationHost = nullptr;
}

}  // namespace
}  // namespace qm::logictest
