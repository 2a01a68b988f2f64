// The unit conversions: gain and decibels (CInstAllFromDecibel, CInstAllToDecibel),
// frequency normalised to half the sample rate, pitch as a MIDI note number and Hz
// (CInstAllFreqToHz, CInstAllHzToFreq, CInstAllFreqToPitch, CInstAllPitchToFreq,
// CInstAllHzToPitch, CInstAllPitchToHz) and note names (CInstAllFromNoteName,
// CInstAllToNoteName). The four that use the sample rate read the engine's before
// each evaluation and fire output 0 when it changes.
#pragma once
#include "components/green/allbase/CInstAllMaths2.h"
#include "components/green/allbase/MathsClasses.h"
#include "engine/root/EngineListeners.h"

// "C-4" for 60, "C#4" for 61, "C--1" for 0; empty outside 0..127.
CString FormatNoteName(int note);
// The note a name gives; octave digits 0 to 8, a missing octave is octave -1.
int ParseNoteName(const CString& name);

// A frequency or pitch conversion that depends on the sample rate.
class CInstAllSampleRateMaths : public TMathsClass<CInstAllMaths2>, public ISampleRateListener {
 public:
  CInstAllSampleRateMaths(const CMathsClassRow& row, int typeId, CInstCustom* parent, const float* position);
  ~CInstAllSampleRateMaths() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void BeforeEvaluate() override;
  // Consumers re-read after the sample rate changed.
  void OnSampleRateChanged() override;

 protected:
  float m_sampleRate = 0.0f;  // Hz, as of the last evaluation
};

class CInstAllFreqToHz : public CInstAllSampleRateMaths {
  QM_MATHS_CLASS(CInstAllFreqToHz, CInstAllSampleRateMaths)
 public:
  float EvaluateFloat(float x) override;
};

class CInstAllHzToFreq : public CInstAllSampleRateMaths {
  QM_MATHS_CLASS(CInstAllHzToFreq, CInstAllSampleRateMaths)
 public:
  float EvaluateFloat(float x) override;
};

class CInstAllFreqToPitch : public CInstAllSampleRateMaths {
  QM_MATHS_CLASS(CInstAllFreqToPitch, CInstAllSampleRateMaths)
 public:
  float EvaluateFloat(float x) override;
};

class CInstAllPitchToFreq : public CInstAllSampleRateMaths {
  QM_MATHS_CLASS(CInstAllPitchToFreq, CInstAllSampleRateMaths)
 public:
  float EvaluateFloat(float x) override;
};

class CInstAllHzToPitch : public TMathsClass<CInstAllMaths2> {
  QM_MATHS_CLASS(CInstAllHzToPitch, TMathsClass<CInstAllMaths2>)
 public:
  float EvaluateFloat(float x) override;
};

class CInstAllPitchToHz : public TMathsClass<CInstAllMaths2> {
  QM_MATHS_CLASS(CInstAllPitchToHz, TMathsClass<CInstAllMaths2>)
 public:
  float EvaluateFloat(float x) override;
};

// A conversion between one value form and another (the getters of the input's
// form and of its array), answering the pulls of its output's type itself, with
// array results cached per stamp.
template <class In, class Out>
class TValueConversion : public TMathsClass<CInstAllBase> {
 public:
  using TMathsClass<CInstAllBase>::TMathsClass;
  void L2R_TriggerId(int stamp, int in) override;

 protected:
  virtual Out Convert(const In& x) = 0;
  Out Single(int stamp, int out, int outType);
  ArrayRef<Out> Array(int stamp, int out, int outType);
  CMathsResult m_arrayResult;
};

class CInstAllFromDecibel : public TValueConversion<float, float> {
  QM_MATHS_CLASS(CInstAllFromDecibel, TValueConversion)
 public:
  float R2L_GetFloat(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  float Convert(const float& x) override;
};

// No guard: 0 gives minus infinity and negative values NaN.
class CInstAllToDecibel : public TValueConversion<float, float> {
  QM_MATHS_CLASS(CInstAllToDecibel, TValueConversion)
 public:
  float R2L_GetFloat(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  float Convert(const float& x) override;
};

class CInstAllFromNoteName : public TValueConversion<CString, int> {
  QM_MATHS_CLASS(CInstAllFromNoteName, TValueConversion)
 public:
  int R2L_GetInt(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  int Convert(const CString& x) override;
};

class CInstAllToNoteName : public TValueConversion<int, CString> {
  QM_MATHS_CLASS(CInstAllToNoteName, TValueConversion)
 public:
  CString R2L_GetString(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  CString Convert(const int& x) override;
};
