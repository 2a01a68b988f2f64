// The signal analyser: on a trigger it builds the stream graph upstream of its
// input into code buffers of its own, runs it on one voice data block for N samples
// and reports each sample's value and the processor cycles each sample took. A tool
// for the authoring user; nothing in the audio path depends on it.
#pragma once
#include <cstdint>
#include <vector>

#include "asm/CExecutableBuffer.h"
#include "engine/CInst.h"

class CInstSignalAnalyser : public CInst {
 public:
  static constexpr int kBufferSize = 120000;
  static constexpr int kWarnSize = 90000;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstSignalAnalyser(int typeId, CInstCustom* parent, const float* position);

  void Detach(CInst* context) override;
  void Initialise() override;
  bool IsInputLinked(int in) override;
  CString R2L_GetString(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;

  void Analyse();
  bool IsCompiled() const { return m_compiled; }
  int GetSampleCount() const { return m_sampleCount; }
  int GetMainSize() const { return m_mainSize; }
  int GetInitSize() const { return m_initSize; }

 private:
  void RetypeInput(int stamp);
  // Builds one buffer from the given stages; false when the code does not fit.
  bool BuildBuffer(CExecutableBuffer& target, int& size, const int* stages, int count, int stamp);
  void Run(BYTE* block, int stamp);

  CExecutableBuffer m_mainBuffer;
  CExecutableBuffer m_initBuffer;
  int m_mainSize = 0;
  int m_initSize = 0;
  int m_sampleCount = 256;
  bool m_compiled = false;
  int m_typeStamp = -1;
  std::vector<float> m_values;
  std::vector<float> m_cycles;
};
