// The synth-listener part of a component: subscribed to a fixed set of synth
// event groups while its owner is attached, and passing each event to the owner's
// OnSynthEvent. Unsubscribes when destroyed.
#pragma once
#include <initializer_list>

#include "engine/root/CSynth.h"
#include "engine/root/EngineListeners.h"

namespace qm::midi {

template <class Owner>
class CSynthSubscription : public ISynthListener {
 public:
  CSynthSubscription(CSynth* engine, Owner* owner, std::initializer_list<int> groups)
      : ISynthListener(engine), m_owner(owner) {
    for (int g : groups) m_groups |= 1u << g;
  }
  ~CSynthSubscription() override { Unsubscribe(); }
  void Subscribe() {
    for (int g = 0; g < CEngineRegistries::kSynthListenerGroups; ++g)
      if (m_groups & (1u << g)) Register(g);
    m_subscribed = true;
  }
  void Unsubscribe() {
    if (!m_subscribed) return;
    for (int g = 0; g < CEngineRegistries::kSynthListenerGroups; ++g)
      if (m_groups & (1u << g)) Unregister(g);
    m_subscribed = false;
  }
  bool IsSubscribed() const { return m_subscribed; }
  void OnSynthEvent(int group, void* payload) override { m_owner->OnSynthEvent(group, payload); }

 private:
  Owner* m_owner;
  unsigned m_groups = 0;
  bool m_subscribed = false;
};

}  // namespace qm::midi
