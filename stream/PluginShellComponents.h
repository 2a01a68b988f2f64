// The small components through which a schematic tells the plug-in shells about
// itself: CInstVst3AuxChannels (type 1094), the aux channel counts and the aux
// buses the host has activated, and CInstVSTDelayCompensation (type 453), the
// plug-in's latency in samples.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "engine/CInst.h"

class CInstVst3AuxChannels : public CInst {
 public:
  static constexpr const char* kClassName = "CInstVst3AuxChannels";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CInstVst3AuxChannels(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  // Output 0: the input channels' flags; any other output: the output channels'.
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;

  // Inputs 0 and 1 pulled now, negative counts as 0.
  int GetAuxInputCount();
  int GetAuxOutputCount();
  // Nothing for a channel beyond the flags.
  void SetChannelActive(bool isOutput, int channel, bool active);

 private:
  using Flags = std::shared_ptr<const std::vector<int>>;
  void ResizeFlags(bool isOutput);
  Flags& FlagsOf(bool isOutput) { return isOutput ? m_outputFlags : m_inputFlags; }

  // Replaced whole: a reader keeps the array it was given while the host changes it.
  std::mutex m_flagsMutex;
  Flags m_inputFlags;
  Flags m_outputFlags;
};

class CInstVSTDelayCompensation : public CInst {
 public:
  static constexpr const char* kClassName = "CInstVSTDelayCompensation";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CInstVSTDelayCompensation(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  // Pulls input 0 until a trigger has fixed the latency.
  int GetDelaySamples();
  bool IsFixed() const { return m_fixed; }

 private:
  int m_latency = 0;
  bool m_fixed = false;
};
