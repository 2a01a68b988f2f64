// A Ruby component in an engine that renders plug-in blocks: a silent plug-in
// output lets the test run the host's blocks on a thread of its own, and MIDI
// events due in a block reach the component's input 0 there.
#pragma once
#include <vector>

#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "engine/tests/SilentPluginOutput.h"
#include "ruby/tests/RubyFlowKit.h"

namespace qm::test {

// The type of the plug-in output the tests add (CSilentPluginOutput).
inline constexpr int kSilentOutputTypeId = 796;

// Blocks of the host's audio thread; each posts its notes due at its start.
class AudioBlocks {
 public:
  static constexpr int kBlockSize = 64;
  explicit AudioBlocks(CSynth* engine) : m_engine(engine) {
    MakeTypeDef(kSilentOutputTypeId, {}, {});
  }
  // A note on for the target's input `in`, due at the next block's start.
  void Note(CInst* target, int in, int pitch) {
    auto* midi = new CTimedEventMIDI(target);
    midi->m_message = CMidiMessage::FromShortMessage(0x90, pitch, 100);
    midi->m_tag = (uint16_t)in;
    midi->m_dueTime = m_engine->GetSchedulerTime();
    m_engine->ScheduleEvent(midi);
  }
  void Block() {
    float* outputs[2] = {m_left.data(), m_right.data()};
    m_engine->ProcessBlock(nullptr, outputs, 0, kBlockSize, 1);
  }

 private:
  CSynth* m_engine;
  std::vector<float> m_left = std::vector<float>(kBlockSize), m_right = std::vector<float>(kBlockSize);
};

}  // namespace qm::test
