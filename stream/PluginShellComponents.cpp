/*
 * Answers the plug-in shells' questions about aux channels and latency by pulling the components'
 * input pins, and passes changes on to the schematic or the engine. Aux flags live in shared
 * arrays that are copied, changed and swapped under a mutex, while pulls and triggers happen
 * outside it. The latency follows its input until a trigger freezes it.
 */
#include "stream/PluginShellComponents.h"

#include <algorithm>
#include <new>

#include "base/RunMode.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

// A missing pin reads as 0.
int PullInt(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetInt(stamp) : 0;
}

void Send(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

}  // namespace

// ---- aux channels ----

CInst* CInstVst3AuxChannels::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstVst3AuxChannels(typeId, parent, position);
}

CInstVst3AuxChannels::CInstVst3AuxChannels(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position),
      m_inputFlags(std::make_shared<const std::vector<int>>()),
      m_outputFlags(std::make_shared<const std::vector<int>>()) {
  // Defers the first pull of the counts to Initialise; until then readers get the empty arrays
  // made above, not null.
  AddToInitAfterLoad();
}

int CInstVst3AuxChannels::GetAuxInputCount() { return std::max(0, PullInt(this, 0, NextStamp())); }

int CInstVst3AuxChannels::GetAuxOutputCount() { return std::max(0, PullInt(this, 1, NextStamp())); }

void CInstVst3AuxChannels::ResizeFlags(bool isOutput) {
  // Pulled before locking: a pull can run other components, and the mutex is not recursive.
  const int count = isOutput ? GetAuxOutputCount() : GetAuxInputCount();
  std::lock_guard<std::mutex> lock(m_flagsMutex);
  auto next = std::make_shared<std::vector<int>>(*FlagsOf(isOutput));
  // Surviving channels keep their flag and new ones start inactive: {1,0} resized to 3 becomes
  // {1,0,0}.
  next->resize((size_t)count, 0);
  FlagsOf(isOutput) = std::move(next);
}

void CInstVst3AuxChannels::Initialise() {
  ResizeFlags(false);
  ResizeFlags(true);
  Send(this, 0, NextStamp());
  Send(this, 1, NextStamp());
}

void CInstVst3AuxChannels::L2R_TriggerId(int stamp, int in) {
  const bool isOutput = in == 1;
  ResizeFlags(isOutput);
  Send(this, isOutput ? 1 : 0, stamp);
}

IntArrayRef CInstVst3AuxChannels::R2L_GetIntArray(int, int out) {
  std::lock_guard<std::mutex> lock(m_flagsMutex);
  return FlagsOf(out != 0);
}

void CInstVst3AuxChannels::SetChannelActive(bool isOutput, int channel, bool active) {
  {
    std::lock_guard<std::mutex> lock(m_flagsMutex);
    const Flags& flags = FlagsOf(isOutput);
    if (channel < 0 || channel >= (int)flags->size()) return;
    auto next = std::make_shared<std::vector<int>>(*flags);
    (*next)[(size_t)channel] = active ? 1 : 0;
    FlagsOf(isOutput) = std::move(next);
  }
  // Sent after the lock is released, because a receiver that reads the array back enters
  // R2L_GetIntArray, which takes the same mutex.
  Send(this, isOutput ? 1 : 0, NextStamp());
}

// ---- delay compensation ----

CInst* CInstVSTDelayCompensation::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstVSTDelayCompensation(typeId, parent, position);
}

CInstVSTDelayCompensation::CInstVSTDelayCompensation(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

int CInstVSTDelayCompensation::GetDelaySamples() {
  // Before the first trigger each call pulls afresh; afterwards the stored value is returned.
  if (!m_fixed) m_latency = PullInt(this, 0, NextStamp());
  return m_latency;
}

void CInstVSTDelayCompensation::L2R_TriggerId(int stamp, int in) {
  m_latency = PullInt(this, 0, stamp);
  m_fixed = true;
  const int mode = GetRunMode();
  // The latency is stored in any run mode, but the engine hears of it just within this range,
  // which relies on the numeric order of the mode constants.
  if (m_engine && mode >= RUNMODE_PROGRAM && mode <= RUNMODE_VST3) m_engine->SetLatency(m_latency);
}
