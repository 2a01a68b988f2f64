/*
 * On a trigger these components pull float arrays from their inputs, compute a result into members
 * and then send, so a receiver that asks back is lent the new values. The paired forms share one
 * trigger path: the base copies both inputs, the subclass's Compute replaces both outputs, and its
 * answer decides whether anything is sent. Normalising and resampling each keep a single result
 * and can also rebuild it at initialisation. The stored results of the pair and of normalising are
 * a count followed by raw floats.
 */
#include "components/green/arrays/FloatArraySpectral.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/ComplexFft.h"
#include "components/green/arrays/ArrayValues.h"
#include "components/green/memory/MemBlock.h"

using namespace qm::green;

namespace {

template <class T>
CInst* MakeNew(int typeId, CInstCustom* parent, const float* position) {
  // Answers null when there is no memory for the object.
  return new (std::nothrow) T(typeId, parent, position);
}

// A missing array becomes an empty one, so Compute does not tell the two apart. The copy is owned
// here and stays valid while Compute replaces the outputs.
std::vector<float> CopyOf(const FloatArrayRef& a) { return a ? *a : std::vector<float>(); }

// int32 count and the floats; a count that the archive cannot hold is refused
// before anything is reserved.
void ReadFloats(CArchive& ar, std::vector<float>& out) {
  int count = 0;
  ar >> count;
  // Dividing the remaining bytes, rather than multiplying the count, keeps the test free of
  // overflow: with 10 bytes left, a count of 2 passes and 3 is refused.
  if (count < 0 || (ULONGLONG)count > ar.Remaining() / 4) ar.ThrowException(CArchiveException::endOfFile);
  out.resize((size_t)count);
  if (count > 0) ar.ReadExact(out.data(), (UINT)count * 4);
}

void WriteFloats(CArchive& ar, const std::vector<float>& v) {
  ar << (int)v.size();
  if (!v.empty()) ar.Write(v.data(), (UINT)(v.size() * 4));
}

}  // namespace

// ---- the two-array pair ----

CInstFloatArrayPair::CInstFloatArrayPair(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstFloatArrayPair::L2R_TriggerId(int stamp, int in) {
  if (in != 2) return;
  bool send = false;
  try {
    // The Compute methods build their results in local vectors and move them into the members
    // last, which is why running out of memory leaves the old outputs whole.
    send = Compute(CopyOf(PullFloatArray(this, 0, stamp)), CopyOf(PullFloatArray(this, 1, stamp)));
  } catch (const std::bad_alloc&) {
    return;  // out of memory: the outputs stay as they were
  }
  if (!send) return;
  Send(this, 0, stamp);
  Send(this, 1, stamp);
}

FloatArrayRef CInstFloatArrayPair::R2L_GetFloatArray(int, int out) { return LendArray(out == 1 ? m_imag : m_real); }

void CInstFloatArrayPair::LoadData(CArchive& ar, int) {
  m_real.clear();
  m_imag.clear();
  ReadFloats(ar, m_real);
  ReadFloats(ar, m_imag);
}

void CInstFloatArrayPair::SaveData(CArchive& ar) {
  WriteFloats(ar, m_real);
  WriteFloats(ar, m_imag);
}

CInst* CInstFloatArrayFFT::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstFloatArrayFFT>(typeId, parent, position);
}

CInst* CInstFloatArrayIFFT::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstFloatArrayIFFT>(typeId, parent, position);
}

bool CInstFloatArrayFFT::Compute(const std::vector<float>& reIn, const std::vector<float>& imIn) {
  // The longer input sets the length and the shorter is padded with zeros. Inputs of 6 and 5
  // elements give c = 6 and n = 4: four points are transformed, and elements 4 and 5 are copied
  // through. When n is 0 the old outputs stay and nothing is sent.
  const size_t c = std::min(std::max(reIn.size(), imIn.size()), kMaxPoints);
  const unsigned n = LargestPowerOfTwoAtMost((unsigned)c);
  if (n == 0) return false;
  std::vector<float> re = reIn, im = imIn;
  re.resize(c, 0.0f);
  im.resize(c, 0.0f);
  std::vector<double> dr(re.begin(), re.begin() + n), di(im.begin(), im.begin() + n);
  // The transform works in place on double copies. Direction is virtual, which is all the inverse
  // form needs to change.
  ComplexFft(Direction(), (int)n, dr.data(), di.data());
  // Elements past the power of two pass through: the outputs keep length c.
  for (size_t i = 0; i < n; ++i) {
    re[i] = (float)dr[i];
    im[i] = (float)di[i];
  }
  m_real = std::move(re);
  m_imag = std::move(im);
  return true;
}

CInst* CInstFloatArrayToMagPhase::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstFloatArrayToMagPhase>(typeId, parent, position);
}

bool CInstFloatArrayToMagPhase::Compute(const std::vector<float>& reIn, const std::vector<float>& imIn) {
  // Unlike the FFT there is no length cap, and two empty inputs still answer true, so empty
  // outputs replace the old ones and are sent.
  const size_t n = std::max(reIn.size(), imIn.size());
  std::vector<float> magnitude(n), phase(n);
  for (size_t i = 0; i < n; ++i) {
    const float re = i < reIn.size() ? reIn[i] : 0.0f;
    const float im = i < imIn.size() ? imIn[i] : 0.0f;
    magnitude[i] = std::sqrt(re * re + im * im);
    // The phase is in radians from -pi to pi. For re = 3 and im = 4 the magnitude is 5 and the
    // phase about 0.927.
    phase[i] = (float)std::atan2((long double)im, (long double)re);
  }
  m_real = std::move(magnitude);
  m_imag = std::move(phase);
  return true;
}

CInst* CInstFloatArrayFromMagPhase::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstFloatArrayFromMagPhase>(typeId, parent, position);
}

bool CInstFloatArrayFromMagPhase::Compute(const std::vector<float>& magIn, const std::vector<float>& phaseIn) {
  const size_t n = std::max(magIn.size(), phaseIn.size());
  std::vector<float> re(n), im(n);
  for (size_t i = 0; i < n; ++i) {
    // Past the end of the shorter input, a missing magnitude gives 0 in both outputs, while a
    // missing phase counts as angle 0 and leaves the magnitude as the real part.
    const float m = i < magIn.size() ? magIn[i] : 0.0f;
    const double phi = i < phaseIn.size() ? phaseIn[i] : 0.0f;
    re[i] = (float)std::cos(phi) * m;
    im[i] = (float)std::sin(phi) * m;
  }
  m_real = std::move(re);
  m_imag = std::move(im);
  return true;
}

// ---- normalise ----

CInst* CInstFloatArrayNorm::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstFloatArrayNorm>(typeId, parent, position);
}

CInstFloatArrayNorm::CInstFloatArrayNorm(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

void CInstFloatArrayNorm::L2R_TriggerId(int stamp, int) {
  // Triggers that share a stamp cause one computation and one send, whichever input they arrive
  // at.
  if (stamp == m_lastStamp) return;
  m_lastStamp = stamp;
  Normalise(stamp);
  Send(this, 0, stamp);
}

void CInstFloatArrayNorm::Normalise(int stamp) {
  // Cleared first, so a missing or empty input, or a lack of memory, leaves an empty result. The
  // trigger method sends in those cases too.
  m_result.clear();
  FloatArrayRef in = PullFloatArray(this, 0, stamp);
  if (!in || in->empty()) return;
  try {
    m_result.assign(in->size(), 0.0f);
  } catch (const std::bad_alloc&) {
    return;
  }
  const auto [lo, hi] = std::minmax_element(in->begin(), in->end());
  const float peak = std::max(std::fabs(*hi), std::fabs(*lo));
  // An all-zero input has no peak to divide by; the result keeps the zeros and the length it was
  // just given.
  if (peak == 0.0f) return;
  // Signs are kept: {-4, 2} has peak 4 and becomes {-1, 0.5}.
  const float scale = 1.0f / peak;
  for (size_t i = 0; i < in->size(); ++i) m_result[i] = (*in)[i] * scale;
}

FloatArrayRef CInstFloatArrayNorm::R2L_GetFloatArray(int, int) { return LendArray(m_result); }

void CInstFloatArrayNorm::Initialise() {
  if (m_recomputeOnInit) Normalise(NextStamp());
}

void CInstFloatArrayNorm::LoadData(CArchive& ar, int version) {
  // Records up to version 101 are not read for a result; Initialise computes it from the input
  // instead, without sending.
  if (version > 101)
    ReadFloats(ar, m_result);
  else
    m_recomputeOnInit = true;
}

void CInstFloatArrayNorm::SaveData(CArchive& ar) { WriteFloats(ar, m_result); }

// ---- resample ----

CInst* CInstFloatArrayResample::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstFloatArrayResample>(typeId, parent, position);
}

CInstFloatArrayResample::CInstFloatArrayResample(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

void CInstFloatArrayResample::L2R_TriggerId(int stamp, int in) {
  // A trigger at the source always resamples, while a parameter trigger does so only on a changed
  // value. The values are limited here just as in Resample; otherwise a mode input of 7, kept as
  // 2, would look changed each time.
  switch (in) {
    case 0: break;
    case 1:
      if (std::max(PullInt(this, 1, stamp), 0) == m_targetLength) return;
      break;
    case 2:
      if (std::clamp(PullInt(this, 2, stamp), 0, 2) == m_mode) return;
      break;
    case 3:
      if (PullBool(this, 3, stamp) == m_wrap) return;
      break;
    default: return;
  }
  Resample(stamp);
}

// The class stores no result of its own, so it is rebuilt here, and sent if Resample gets to its
// end.
void CInstFloatArrayResample::Initialise() { Resample(NextStamp()); }

FloatArrayRef CInstFloatArrayResample::R2L_GetFloatArray(int, int) { return LendArray(m_result); }

void CInstFloatArrayResample::Resample(int stamp) {
  FloatArrayRef source = PullFloatArray(this, 0, stamp);
  // The parameters are kept before any early return, since the trigger method compares against
  // them even when no result was built.
  m_targetLength = std::max(PullInt(this, 1, stamp), 0);
  m_mode = std::clamp(PullInt(this, 2, stamp), 0, 2);
  m_wrap = PullBool(this, 3, stamp);
  // The early returns below leave the result empty and send nothing.
  m_result.clear();
  // A length past the array limit is treated as memory that cannot be had: the
  // result stays empty, as for length 0.
  if (!source || m_targetLength == 0 || m_targetLength > kMaxArrayElements) return;
  try {
    m_result.assign((size_t)m_targetLength, 0.0f);
  } catch (const std::bad_alloc&) {
    return;
  }
  const std::vector<float>& src = *source;
  const int64_t g = (int64_t)src.size();
  const int64_t length = m_targetLength;
  // An empty source leaves the requested number of zeros, which is still sent.
  if (g >= 1) {
    m_result[0] = src[0];
    // Length 1 is complete with the first sample; without wrapping, the step below would divide by
    // zero for it.
    if (length > 1) {
      const int64_t w = m_wrap ? 1 : 0;
      // Without wrapping, the first and last results fall on the first and last samples: 3 samples
      // to 5 give a step of 2 / 4 = 0.5. With wrapping, the way back to the first sample counts as
      // one more interval: 3 / 5 = 0.6, ending at 2.4.
      const float step = (float)(g + w - 1) / (float)(length + w - 1);
      float p = 0.0f;
      for (int64_t i = 0; i < length; ++i, p += step) {
        const int64_t m = (int64_t)p;
        const float t = p - (float)m;
        float out;
        if (m_mode == 0) {
          // Rounds to the nearest index. When wrapping over 3 samples, position 2.6 rounds to 3
          // and reads sample 0.
          out = src[(size_t)((int64_t)(p + 0.5f) % g)];
        } else if (m_mode == 1) {
          // The second index folds back to the first sample even without wrapping; on exactly the
          // last index t is 0, so that sample has no weight.
          const float a = src[(size_t)(m % g)], b = src[(size_t)((m + 1) % g)];
          out = (b - a) * t + a;
        } else {
          float p0, p1, p2, p3;
          // Float steps can carry the position a hair past the last index; it is
          // read as the last (or wrapped) sample rather than past the array.
          if (m_wrap) {
            // Neighbours are taken around the ring: for 4 samples and k = 0 they are 3, 0, 1 and
            // 2.
            const int64_t k = m % g;
            p0 = src[(size_t)(k == 0 ? g - 1 : k - 1)];
            p1 = src[(size_t)k];
            p2 = src[(size_t)((k + 1) % g)];
            p3 = src[(size_t)((k + 2) % g)];
          } else {
            // Neighbours past an end repeat the end sample: for 4 samples and k = 3 they are 2, 3,
            // 3 and 3.
            const int64_t k = std::min(m, g - 1);
            p0 = src[(size_t)std::max<int64_t>(k - 1, 0)];
            p1 = src[(size_t)k];
            p2 = src[(size_t)std::min(k + 1, g - 1)];
            p3 = src[(size_t)std::min(k + 2, g - 1)];
          }
          // A Catmull-Rom cubic in nested form. It gives p1 at t = 0 and p2 at t = 1, so the curve
          // passes through the samples.
          out = ((((p1 - p2) * 3.0f - p0 + p3) * 0.5f * t + (2.0f * p2 + p0 - (5.0f * p1 + p3) * 0.5f)) * t +
                 (p2 - p0) * 0.5f) *
                    t +
                p1;
        }
        m_result[(size_t)i] = out;
      }
    }
  }
  Send(this, 0, stamp);
}
