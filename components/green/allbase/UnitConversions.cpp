// The unit conversions; see the header for the list of classes.
#include "components/green/allbase/UnitConversions.h"

#include <cmath>

#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"

namespace {

// Stands in when a component has no engine, so that the conversions that divide by the rate never
// divide by zero for that reason.
constexpr float kDefaultSampleRate = 44100.0f;

// A natural note is marked with a minus sign.
constexpr const char* kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The getter is picked at compile time. Whatever is neither float nor int falls through to the
// string getter, so a new input form needs its own branch here and in ReadArray.
template <class T>
T ReadSingle(CConnectorIn* in, int stamp) {
  if constexpr (std::is_same_v<T, float>) return in->R2L_GetFloat(stamp);
  else if constexpr (std::is_same_v<T, int>) return in->R2L_GetInt(stamp);
  else return in->R2L_GetString(stamp);
}

template <class T>
ArrayRef<T> ReadArray(CConnectorIn* in, int stamp) {
  if constexpr (std::is_same_v<T, float>) return in->R2L_GetFloatArray(stamp);
  else if constexpr (std::is_same_v<T, int>) return in->R2L_GetIntArray(stamp);
  else return in->R2L_GetStringArray(stamp);
}

}  // namespace

CString FormatNoteName(int note) {
  // Checked before the table lookup, since a negative remainder would index in front of the table.
  if (note < 0 || note > 127) return CString();
  // 70 gives 70 % 12 = 10 and 70 / 12 - 1 = 4, so "A#4"; the top note 127 gives "G-9".
  return FormatString("%s%d", kNoteNames[note % 12], note / 12 - 1);
}

// Works on at most three characters after leading blanks and ignores case. "Bb3" gives 11 - 1 + (3
// + 1) * 12 = 58. The minus sign of a natural matches no branch, so "C-4" gives 60.
int ParseNoteName(const CString& name) {
  int start = 0;
  while (start < name.GetLength() && IsBlank(name[start])) ++start;
  // Reading past the end yields a blank, so short names need no length checks and an empty name
  // ends as 0.
  auto at = [&](int i) { return start + i < name.GetLength() ? LowerAscii(name[start + i]) : ' '; };
  const char c1 = at(0), c2 = at(1), c3 = at(2);
  int base = 0;
  // Semitones above C. Here 'b' is the note B; only in second place does it mean a flat.
  switch (c1) {
    case 'd': base = 2; break;
    case 'e': base = 4; break;
    case 'f': base = 5; break;
    case 'g': base = 7; break;
    case 'a': base = 9; break;
    case 'b': base = 11; break;
    default: break;  // c and anything else
  }
  // The octave is normally the third character, but a digit in second place replaces it, so "C4"
  // reads like "C-4".
  char octave = c3;
  if (c2 == '#') ++base;
  else if (c2 == 'b') --base;
  else if (c2 >= '0' && c2 <= '8') octave = c2;
  // 9 is not an octave digit: the names of octave 9 read as octave -1.
  if (octave >= '0' && octave <= '8') return base + (octave - '0' + 1) * 12;
  return base;
}

// ---- the sample-rate conversions ----

CInstAllSampleRateMaths::CInstAllSampleRateMaths(const CMathsClassRow& row, int typeId, CInstCustom* parent,
                                                 const float* position)
    : TMathsClass<CInstAllMaths2>(row, typeId, parent, position), ISampleRateListener(GetEngine()) {
  // Attach registers again and the destructor unregisters after Detach may have done so, so
  // Register and Unregister must both tolerate repeated calls.
  if (m_engine) Register();
  RegisterWithParent();
}

CInstAllSampleRateMaths::~CInstAllSampleRateMaths() {
  if (m_engine) Unregister();
}

void CInstAllSampleRateMaths::Attach(CInst* context) {
  TMathsClass<CInstAllMaths2>::Attach(context);
  if (m_engine) Register();
  // A new stamp makes consumers pull again, now with the rate read from the current engine.
  FireOutput(NextStamp());
}

void CInstAllSampleRateMaths::Detach(CInst* context) {
  TMathsClass<CInstAllMaths2>::Detach(context);
  if (m_engine) Unregister();
}

void CInstAllSampleRateMaths::BeforeEvaluate() {
  m_sampleRate = m_engine ? m_engine->GetSampleRate() : kDefaultSampleRate;
}

// The new rate isn't stored here; BeforeEvaluate picks it up when the fired output is pulled.
void CInstAllSampleRateMaths::OnSampleRateChanged() { FireOutput(NextStamp()); }

QM_MATHS_CLASS_CODE(CInstAllFreqToHz)
QM_MATHS_CLASS_CODE(CInstAllHzToFreq)
QM_MATHS_CLASS_CODE(CInstAllFreqToPitch)
QM_MATHS_CLASS_CODE(CInstAllPitchToFreq)
QM_MATHS_CLASS_CODE(CInstAllHzToPitch)
QM_MATHS_CLASS_CODE(CInstAllPitchToHz)

float CInstAllFreqToHz::EvaluateFloat(float x) { return x * m_sampleRate * 0.5f; }
// Inverse of CInstAllFreqToHz: at 44100, 11025 Hz gives 0.5, and 0.5 * 44100 * 0.5 gives 11025
// again.
float CInstAllHzToFreq::EvaluateFloat(float x) { return 2.0f * x / m_sampleRate; }
float CInstAllFreqToPitch::EvaluateFloat(float x) {
  // x * m_sampleRate is twice the frequency in Hz, one octave too high, hence 57 and not 69. For
  // 440 Hz the product is 880, and 12 * 1 + 57 = 69. Zero and negative input have no logarithm and
  // give 0.
  return x > 0.0f ? 12.0f * std::log2(x * m_sampleRate / 440.0f) + 57.0f : 0.0f;
}
float CInstAllPitchToFreq::EvaluateFloat(float x) {
  // Uses the same 57: pitch 69 gives 2 * 440 / rate, which is 440 Hz normalised to half the rate.
  return (float)(std::pow(2.0, (double)((x - 57.0f) / 12.0f)) * 440.0 / (double)m_sampleRate);
}
// 880 Hz is one octave above 440 and gives 12 + 69 = 81; CInstAllPitchToHz turns 81 back into 880.
float CInstAllHzToPitch::EvaluateFloat(float x) { return x > 0.0f ? 12.0f * std::log2(x / 440.0f) + 69.0f : 0.0f; }
float CInstAllPitchToHz::EvaluateFloat(float x) {
  return (float)(std::pow(2.0, (double)((x - 69.0f) / 12.0f)) * 440.0);
}

// ---- conversions between value forms ----

template <class In, class Out>
void TValueConversion<In, Out>::L2R_TriggerId(int stamp, int) {
  // Nothing is converted on a trigger; it passes on with its stamp, and the value is computed when
  // the output is pulled.
  FireOutput(stamp);
}

template <class In, class Out>
Out TValueConversion<In, Out>::Single(int stamp, int out, int outType) {
  CConnectorIn* in = GetInput(0);
  // Without an input, or when the output doesn't answer in this form, the result is 0 or an empty
  // string; Array gives a null reference instead.
  if (!in || !AnswersAs(out, outType)) return Out{};
  return Convert(ReadSingle<In>(in, stamp));
}

template <class In, class Out>
ArrayRef<Out> TValueConversion<In, Out>::Array(int stamp, int out, int outType) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, outType)) return nullptr;
  return m_arrayResult.MapArray<Out>(
      stamp, [in](int s) { return ReadArray<In>(in, s); }, [this](const In& x) { return Convert(x); });
}

// The template's members are defined in this file, so each pair of forms used elsewhere has to be
// instantiated here.
template class TValueConversion<float, float>;
template class TValueConversion<CString, int>;
template class TValueConversion<int, CString>;

QM_MATHS_CLASS_CODE(CInstAllFromDecibel)
QM_MATHS_CLASS_CODE(CInstAllToDecibel)
QM_MATHS_CLASS_CODE(CInstAllFromNoteName)
QM_MATHS_CLASS_CODE(CInstAllToNoteName)

float CInstAllFromDecibel::Convert(const float& x) { return (float)std::pow(10.0, (double)x / 20.0); }
float CInstAllFromDecibel::R2L_GetFloat(int stamp, int out) { return Single(stamp, out, CT_FLOAT); }
FloatArrayRef CInstAllFromDecibel::R2L_GetFloatArray(int stamp, int out) { return Array(stamp, out, CT_FLOATARRAY); }

// A gain of 10 gives 20 and 0.5 gives about -6.02, the reverse of CInstAllFromDecibel.
float CInstAllToDecibel::Convert(const float& x) { return 20.0f * (float)std::log10((double)x); }
float CInstAllToDecibel::R2L_GetFloat(int stamp, int out) { return Single(stamp, out, CT_FLOAT); }
FloatArrayRef CInstAllToDecibel::R2L_GetFloatArray(int stamp, int out) { return Array(stamp, out, CT_FLOATARRAY); }

int CInstAllFromNoteName::Convert(const CString& x) { return ParseNoteName(x); }
int CInstAllFromNoteName::R2L_GetInt(int stamp, int out) { return Single(stamp, out, CT_INT); }
IntArrayRef CInstAllFromNoteName::R2L_GetIntArray(int stamp, int out) { return Array(stamp, out, CT_INTARRAY); }

// A note outside 0 to 127 becomes an empty string, also as an array element.
CString CInstAllToNoteName::Convert(const int& x) { return FormatNoteName(x); }
CString CInstAllToNoteName::R2L_GetString(int stamp, int out) { return Single(stamp, out, CT_STRING); }
StringArrayRef CInstAllToNoteName::R2L_GetStringArray(int stamp, int out) { return Array(stamp, out, CT_STRINGARRAY); }
