// The processor load of the stand-alone audio callbacks: processing time over audio
// time, divided by the number of processors, measured over half-second spans.
#pragma once

class CCpuLoadMeter {
 public:
  CCpuLoadMeter();
  void AddBlock(float processingSeconds, float audioSeconds);
  // -1 until the first measurement.
  float GetLoad() const { return m_load; }

 private:
  float m_processingSeconds = 0;
  float m_audioSeconds = 0;
  float m_load = -1;
  float m_perProcessor;  // 1 / number of processors
};
