// A test fixture with an engine whose root module holds the components under test
// and the catalogue's descriptors installed: what the text, expression, rule and
// MIDI test kits build their sources and sinks on.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "engine/tests/EngineRootStandIns.h"
#include "engine/tests/EngineTestKit.h"

namespace qm::test {

class ComponentBench : public ::testing::Test {
 protected:
  ComponentBench() {
    InstallTypeDefRows();
    SetRunMode(RUNMODE_VST3);
    m_bench = std::make_unique<RootBench>(44100.0f);
  }
  ~ComponentBench() override { m_bench.reset(); }

  CSynth* Engine() { return m_bench->engine.get(); }
  CInstCustom* Root() { return Engine()->GetRootModule(); }
  // A component of the catalogue's type id, made by its class's factory.
  template <class T>
  T* Make(int typeId) {
    const float at[2] = {0, 0};
    auto* inst = static_cast<T*>(T::Create(typeId, Root(), at));
    Root()->GetContents()->AddComponent(inst);
    return inst;
  }
  // Linked without the trigger that a new link sends, so that tests count only what
  // they cause.
  CLink* Link(CInst* from, int out, CInst* to, int in) {
    const bool trigger = TriggerOnLinkSwitch.exchange(false);
    CLink* link = Connect(Root(), from, out, to, in);
    TriggerOnLinkSwitch = trigger;
    return link;
  }
  void Unlink(CLink* link) {
    link->Detach(true);
    delete link;
  }
  void Delete(CInst* inst) {
    Root()->GetContents()->RemoveComponent(inst);
    delete inst;
  }

  std::unique_ptr<RootBench> m_bench;
};

}  // namespace qm::test
