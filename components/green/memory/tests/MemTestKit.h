// Shared by the memory tests: sources of ints, flags, arrays and blocks linked to
// the component under test, a holder that records what it hears, and a stand-in
// stream reader: a listener whose references the output trigger rewrites, read on
// a thread of its own inside the global engine mutex as a rendered block reads them.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "components/green/arrays/tests/ArrayTestKit.h"
#include "components/green/memory/MemBlock.h"

namespace qm::test {

class MemSource : public ValueSource {
 public:
  using ValueSource::ValueSource;
  MemBuffer* mem = nullptr;
  CMemArray* memArray = nullptr;
  MemBuffer* R2L_GetMem(int, int) override { return mem; }
  CMemArray* R2L_GetMemArray(int, int) override { return memArray; }
};

// A block a test owns; like every owner it releases the record before it goes.
struct TestBlock : qm::green::COwnedBlock {
  TestBlock(qm::green::COwnedBlock&& b) : COwnedBlock(std::move(b)) {}  // NOLINT: converts on purpose
  TestBlock(TestBlock&&) = default;
  ~TestBlock() {
    if (record) record->Release();
  }
};

// Remembers every block it was told about.
struct Holder : IMemDependent {
  std::vector<MemBuffer*> released;
  void OnMemReleased(MemBuffer* block) override { released.push_back(block); }
};

// A consumer of a Mem or MemArray output: on each trigger it pulls, holds what it
// got (as a listener) and rewrites its references under the engine mutex; the read
// thread sums the referenced bytes inside the mutex.
class StandInReader : public ProbeInst, public IMemDependent {
 public:
  using ProbeInst::ProbeInst;
  ~StandInReader() override {
    StopReading();
    Let();
  }
  std::vector<std::string> log;
  bool isArray = false;

  void L2R_TriggerId(int stamp, int in) override {
    std::vector<MemBuffer*> next;
    if (isArray) {
      if (CMemArray* a = GetInput(in)->R2L_GetMemArray(stamp)) next = *a;
    } else {
      next.push_back(GetInput(in)->R2L_GetMem(stamp));
    }
    log.push_back("pull");
    // Older blocks stay held until their owner releases them, as a stream
    // reference does, so the test sees the order of pull and release.
    CSingleLock lock(&GetGlobalEngineMutex());
    m_refs.clear();
    for (MemBuffer* b : next) {
      if (!b) continue;
      if (std::find(m_held.begin(), m_held.end(), b) == m_held.end()) {
        b->AddListener(this);
        m_held.push_back(b);
      }
      m_refs.push_back({reinterpret_cast<const BYTE*>(b->m_samples), b->m_byteLength});
    }
  }
  void OnMemReleased(MemBuffer* block) override {
    log.push_back("released");
    std::erase(m_held, block);
  }
  const std::vector<MemBuffer*>& Held() const { return m_held; }

  void StartReading() {
    m_stop = false;
    m_thread = std::thread([this] {
      while (!m_stop) {
        CSingleLock lock(&GetGlobalEngineMutex());
        for (const Ref& r : m_refs)
          for (int i = 0; i < r.length; ++i) m_sum += r.data[i];
      }
    });
  }
  void StopReading() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Let() {
    for (MemBuffer* b : m_held) b->RemoveListener(this);
    m_held.clear();
  }
  struct Ref {
    const BYTE* data;
    int length;
  };
  std::vector<Ref> m_refs;
  std::vector<MemBuffer*> m_held;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  unsigned m_sum = 0;
};

class MemTest : public ArrayTest {
 protected:
  ProbeInst* IntTo(CInst* c, int in, int v) {
    ValueSource* s = Source(CT_INT);
    s->intValue = v;
    bench->Link(s, 0, c, in, false);
    return s;
  }
  ProbeInst* FloatTo(CInst* c, int in, float v) {
    ValueSource* s = Source(CT_FLOAT);
    s->floatValue = v;
    bench->Link(s, 0, c, in, false);
    return s;
  }
  ProbeInst* BoolTo(CInst* c, int in, bool v) {
    ValueSource* s = Source(CT_BOOLEAN);
    s->boolValue = v;
    bench->Link(s, 0, c, in, false);
    return s;
  }
  MemSource* MemTo(CInst* c, int in, MemBuffer* mem) {
    MakeTypeDef(760 + CT_MEM, {}, {{CT_MEM}});
    MemSource* s = bench->Add<MemSource>(760 + CT_MEM);
    s->mem = mem;
    bench->Link(s, 0, c, in, false);
    return s;
  }
  MemSource* MemArrayTo(CInst* c, int in, CMemArray* a) {
    MakeTypeDef(760 + CT_MEMARRAY, {}, {{CT_MEMARRAY}});
    MemSource* s = bench->Add<MemSource>(760 + CT_MEMARRAY);
    s->memArray = a;
    bench->Link(s, 0, c, in, false);
    return s;
  }
  ValueSource* FloatsTo(CInst* c, int in, std::vector<float> v) {
    ValueSource* s = Source(CT_FLOATARRAY);
    s->floats = std::move(v);
    bench->Link(s, 0, c, in, false);
    return s;
  }
  ValueSource* IntsTo(CInst* c, int in, std::vector<int> v) {
    ValueSource* s = Source(CT_INTARRAY);
    s->ints = std::move(v);
    bench->Link(s, 0, c, in, false);
    return s;
  }
  // A reader on output out of the component (a Mem or MemArray output).
  StandInReader* Reader(CInst* c, int out, bool isArray = false) {
    MakeTypeDef(758, {isArray ? CT_MEMARRAY : CT_MEM}, {});
    StandInReader* r = bench->Add<StandInReader>(758);
    r->isArray = isArray;
    bench->Link(c, out, r, 0, false);
    return r;
  }
  void Trigger(CInst* c, int in) { c->L2R_TriggerId(Stamp(), in); }
  static std::vector<BYTE> BytesOf(const MemBuffer* b) {
    if (!b) return {};
    const BYTE* p = reinterpret_cast<const BYTE*>(b->m_samples);
    return std::vector<BYTE>(p, p + b->m_byteLength);
  }
  static std::vector<float> FloatsOf(const MemBuffer* b) {
    if (!b) return {};
    return std::vector<float>(b->m_samples, b->m_samples + b->m_byteLength / 4);
  }
};

}  // namespace qm::test
