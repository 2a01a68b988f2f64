// The device bases: the engine's live counts through construction, detach and
// attach, none without an engine; the ticker base's 10 ms polling and its stop at
// the engine's closing notice.
#include <gtest/gtest.h>

#include "components/devices/bases/IOBases.h"
#include "components/green/logic/tests/LogicTestKit.h"

namespace qm::logictest {
namespace {

// Wraps each device base in a thin subclass and watches it from two sides: the live counts the
// engine reports, and the ticks a polling component receives. New puts a component in the bench's
// root module and Run moves the bench clock. The tests then call Detach, Attach or OnAboutToClose
// directly on the component and read the counts or ticks again.
class IOComponent : public CInstIOComponentBase {
 public:
  using CInstIOComponentBase::CInstIOComponentBase;
};
class ComPort : public CInstComPortBase {
 public:
  using CInstComPortBase::CInstComPortBase;
};
class Poller : public CInstIOComponentTickerBase {
 public:
  using CInstIOComponentTickerBase::CInstIOComponentTickerBase;
  void OnTick() override { ++ticks; }
  int ticks = 0;
};

class DeviceBases : public LogicBench {
 protected:
  // Steps of 5 ms, half the polling period, with the loop pumped after each one, so a due tick is
  // delivered before the clock moves on: Run(50) makes ten steps and five ticks.
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 5) {
      m_bench->clock.Advance(5);
      m_bench->loop.Pump();
    }
  }
  template <class T>
  T* New() {
    const float at[2] = {0, 0};
    T* inst = new T(kSourceId, Root(), at);
    Root()->GetContents()->AddComponent(inst);
    return inst;
  }
};

TEST_F(DeviceBases, EachBaseCountsItsLiveComponentsOnce) {
  auto* io = New<IOComponent>();
  auto* ticker = New<Poller>();
  auto* port = New<ComPort>();
  EXPECT_TRUE(io->IsIOComponent() && ticker->IsIOComponent() && !port->IsIOComponent());
  EXPECT_TRUE(port->IsComPort() && !io->IsComPort() && !ticker->IsComPort());
  EXPECT_EQ(Engine()->GetIOComponentCount(), 2);
  EXPECT_EQ(Engine()->GetComPortCount(), 1);
  // The casts give the list one element type; three different pointer types would not form an
  // initializer list.
  for (CInst* inst : {(CInst*)io, (CInst*)ticker, (CInst*)port}) inst->Detach(nullptr);
  EXPECT_EQ(Engine()->GetIOComponentCount(), 0);
  EXPECT_EQ(Engine()->GetComPortCount(), 0);
  io->Detach(nullptr);
  EXPECT_EQ(Engine()->GetIOComponentCount(), 0) << "a repeated detach counts nothing";
  for (CInst* inst : {(CInst*)io, (CInst*)ticker, (CInst*)port}) inst->Attach(nullptr);
  EXPECT_EQ(Engine()->GetIOComponentCount(), 2);
  EXPECT_EQ(Engine()->GetComPortCount(), 1);
}

TEST_F(DeviceBases, WithoutAnEngineNoCountChanges) {
  // With a null parent these components stand outside the bench's module, so its engine's counts
  // must stay at zero through every call.
  const float at[2] = {0, 0};
  IOComponent io(kSourceId, nullptr, at);
  ComPort port(kSourceId, nullptr, at);
  Poller ticker(kSourceId, nullptr, at);
  io.Detach(nullptr);
  port.Attach(nullptr);
  ticker.Detach(nullptr);
  ticker.Attach(nullptr);
  EXPECT_EQ(Engine()->GetIOComponentCount(), 0);
  EXPECT_EQ(Engine()->GetComPortCount(), 0);
}

TEST_F(DeviceBases, TickerPollsEveryTenMillisecondsUntilDetachOrClose) {
  auto* ticker = New<Poller>();
  Run(50);
  EXPECT_EQ(ticker->ticks, 5);
  ticker->Detach(nullptr);
  Run(50);
  EXPECT_EQ(ticker->ticks, 5) << "detached: no ticks";
  ticker->Attach(nullptr);
  // The count goes on from 5: 20 ms adds two ticks, which makes 7.
  Run(20);
  EXPECT_EQ(ticker->ticks, 7);
  // The ticker is still attached here, so the silence that follows comes from the closing notice
  // and not from a detach.
  ticker->OnAboutToClose();
  EXPECT_FALSE(ticker->IsStillBusy());
  Run(50);
  EXPECT_EQ(ticker->ticks, 7) << "no tick once the engine closes";
}

TEST_F(DeviceBases, TenMillisecondTickerSendsItsOutput) {
  auto* ticker = Make<CInstTicker10>(460);
  Sink* sink = AddSink();
  Link(ticker, 0, sink, 0);
  // One output per period: 30 ms gives three.
  Run(30);
  EXPECT_EQ(sink->Count(0), 3);
}

}  // namespace
}  // namespace qm::logictest
