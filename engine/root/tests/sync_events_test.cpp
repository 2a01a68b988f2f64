// Sync events from worker threads to their component on the user-interface thread:
// delivery order, components deleted while events are pending, posts from inside a
// handler, and workers that post while a handler runs. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/root/SyncEvents.h"
#include "engine/tests/EngineRootStandIns.h"

using namespace qm::test;

namespace {

using TextEvent = SyncEvent<CString>;

class CSyncProbe : public CInstSync {
 public:
  using CInstSync::CInstSync;
  std::vector<std::string>* delivered = nullptr;  // "<name>:<kind>:<text>"
  std::string name;
  std::function<void(SyncEventBase*)> onEvent;
  void OnSyncEvent(SyncEventBase* event) override {
    auto* text = dynamic_cast<TextEvent*>(event);
    delivered->push_back(name + ":" + std::to_string(event->m_kind) + ":" +
                         (text ? std::string((const char*)text->m_payload) : std::string()));
    if (onEvent) onEvent(event);
  }
};

struct SyncBench : RootBench {
  CSyncProbe* Add(const std::string& name) {
    CSyncProbe* p = RootBench::Add<CSyncProbe>(kProbeId);
    p->name = name;
    p->delivered = &delivered;
    return p;
  }
  void Remove(CInst* inst) {
    std::erase(engine->GetRootModule()->GetContents()->m_children, inst);
    delete inst;
  }
  std::vector<std::string> delivered;
};

}  // namespace

TEST(SyncEvents, EventsOfAComponentDeletedBeforeThePumpAreDroppedAndFreeTheHandle) {
  SyncBench b;
  const int handles = CSyncHandle::LiveCount();
  CSyncProbe* device = b.Add("device");
  EXPECT_EQ(CSyncHandle::LiveCount(), handles + 1);
  std::thread worker([device] {
    for (int k = 1; k <= 3; ++k) device->PostSyncEvent(new TextEvent(CString("result"), k));
  });
  worker.join();
  b.Remove(device);
  EXPECT_EQ(CSyncHandle::LiveCount(), handles + 1);  // the pending events keep it
  CSyncEventQueue::Instance().Pump();
  EXPECT_TRUE(b.delivered.empty());
  EXPECT_EQ(CSyncEventQueue::Instance().GetCount(), 0u);
  EXPECT_EQ(CSyncHandle::LiveCount(), handles);
}

TEST(SyncEvents, TwoComponentsInterleaveInPostingOrderThroughTheTimer) {
  SyncBench b;
  InstallSyncEventPump();
  CSyncProbe* a = b.Add("a");
  CSyncProbe* c = b.Add("c");
  std::thread worker([&] {
    a->PostSyncEvent(new TextEvent(CString("1"), 1));
    c->PostSyncEvent(new TextEvent(CString("2"), 1));
    a->PostSyncEvent(new TextEvent(CString("3"), 2));
  });
  worker.join();
  EXPECT_TRUE(b.delivered.empty());
  b.clock.Advance(10);
  b.loop.Pump();
  EXPECT_EQ(b.delivered, (std::vector<std::string>{"a:1:1", "c:1:2", "a:2:3"}));
  RemoveSyncEventPump();
}

TEST(SyncEvents, SelfPostIsDeliveredInTheSameRunAndAWorkerPostInTheNext) {
  SyncBench b;
  CSyncProbe* a = b.Add("a");
  CSyncProbe* other = b.Add("other");
  a->onEvent = [&](SyncEventBase* event) {
    if (event->m_kind != 1) return;
    // Posted on the pump's thread: joins this run.
    a->PostSyncEvent(new TextEvent(CString("again"), 2));
    // A worker that posts meanwhile is not held up by the running handler.
    std::thread worker([&] { other->PostSyncEvent(new TextEvent(CString("from worker"), 3)); });
    worker.join();
  };
  a->PostSyncEvent(new TextEvent(CString("first"), 1));
  CSyncEventQueue::Instance().Pump();
  EXPECT_EQ(b.delivered, (std::vector<std::string>{"a:1:first", "a:2:again"}));
  CSyncEventQueue::Instance().Pump();
  EXPECT_EQ(b.delivered.back(), "other:3:from worker");
}

TEST(SyncEvents, ManyWorkersPostWhileThePumpRuns) {
  SyncBench b;
  CSyncProbe* target = b.Add("t");
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([target] {
      for (int k = 0; k < 200; ++k) target->PostSyncEvent(new TextEvent(CString("x"), k));
    });
  // The pump runs alongside the workers until everything has arrived.
  while (b.delivered.size() < 800) CSyncEventQueue::Instance().Pump();
  for (std::thread& w : workers) w.join();
  CSyncEventQueue::Instance().Pump();
  EXPECT_EQ(b.delivered.size(), 800u);
}
