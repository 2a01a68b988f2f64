/*
 * Computes biquad response curves on demand and band-limited wave tables on command. A curve is
 * worked out when a reader pulls it with a new stamp: the base class walks the frequency grid, and
 * the derived class chooses the grid and turns each point into a value. Tables are built on a
 * trigger at input 3 or in Initialise, by transforming one cycle, keeping the lower harmonics and
 * transforming back. The finished block either overwrites the current one under a lock or takes
 * its place, and both outputs then fire.
 */
#include "components/green/arrays/BiquadWaveTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/ComplexFft.h"
#include "components/green/arrays/ArrayValues.h"

using namespace qm::green;

namespace {

template <class T>
CInst* MakeNew(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) T(typeId, parent, position);
}

}  // namespace

// ---- response curves ----

CInstBiquadCurve::CInstBiquadCurve(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

// Only passes the trigger on; the curve is computed when a reader pulls it with a new stamp.
void CInstBiquadCurve::L2R_TriggerId(int stamp, int) { Send(this, 0, stamp); }

// Linking alone recomputes nothing: the next pull does.
bool CInstBiquadCurve::IsInputLinked(int) { return false; }

FloatArrayRef CInstBiquadCurve::R2L_GetFloatArray(int stamp, int) {
  if (stamp != m_curveStamp) {
    // Noted before computing, so that a pull arriving back here with the same stamp through a
    // linked input gets the present curve instead of recursing.
    m_curveStamp = stamp;
    ComputeResponse(stamp);
  }
  return LendArray(m_curve);
}

void CInstBiquadCurve::ComputeResponse(int stamp) {
  double b[3], a[3];
  // Inputs 0 to 2 are the numerator coefficients, inputs 3 to 5 the denominator.
  for (int i = 0; i < 3; ++i) {
    b[i] = PullFloat(this, i, stamp);
    a[i] = PullFloat(this, 3 + i, stamp);
  }
  const double f1 = PullFloat(this, 6, stamp);
  const double f2 = PullFloat(this, 7, stamp);
  const int points = PullInt(this, 8, stamp);
  const double rate = PullFloat(this, 9, stamp);
  // Needed before the loop even for its side effect: CInstBiquadFreq also reads its decibel switch
  // here, which Value then uses for every point.
  const bool logGrid = LogGrid(stamp);
  const double l1 = std::log10(f1), l2 = std::log10(f2);
  CSingleLock lock(&GetGlobalEngineMutex());
  m_curve.clear();
  // A point count past the array limit gives no curve rather than a reservation
  // that a number box could make arbitrarily large.
  if (points < 1 || points > kMaxArrayElements) return;
  // With the room reserved, the push_back calls below never allocate, so running out of memory can
  // only show here, where it leaves an empty curve.
  try {
    m_curve.reserve((size_t)points);
  } catch (const std::bad_alloc&) {
    return;
  }
  // From 20 to 20000 with 3 points, the logarithmic grid gives 20, 200 and 2000, the linear one
  // 20, 6680 and 13340.
  for (int i = 0; i < points; ++i) {
    // Kept: the grid divides the range into as many steps as points, so the end
    // frequency itself is never reached.
    const double f = logGrid ? std::pow(10.0, l1 + i * (l2 - l1) / points) : f1 + i * (f2 - f1) / points;
    // The angle per sample in radians: a quarter of the rate gives pi / 2.
    const double omega = f * 6.283185307179586 / rate;
    const double c1 = std::cos(omega), c2 = std::cos(2 * omega);
    // The squared magnitude of a0 + a1 z^-1 + a2 z^-2 on the unit circle, multiplied out into
    // cosines so that no complex arithmetic is needed. At omega 0 it comes to (a0 + a1 + a2)
    // squared.
    const double a2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + 2 * a[1] * (a[0] + a[2]) * c1 + 2 * a[0] * a[2] * c2;
    m_curve.push_back(Value(b, a, omega, a2));
  }
}

CInst* CInstBiquadFreq::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstBiquadFreq>(typeId, parent, position);
}

bool CInstBiquadFreq::LogGrid(int stamp) {
  // Input 10 is the decibel switch here and the grid choice moves to input 11; the phase curve has
  // its grid choice at input 10.
  m_decibels = PullBool(this, 10, stamp);
  return PullBool(this, 11, stamp);
}

float CInstBiquadFreq::Value(const double* b, const double*, double omega, double a2) {
  const double c1 = std::cos(omega), c2 = std::cos(2 * omega);
  const double b2 = b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + 2 * b[1] * (b[0] + b[2]) * c1 + 2 * b[0] * b[2] * c2;
  // Kept: the power ratio, not its square root; plots made with it rely on that.
  double v = b2 / a2;
  // The factor is 10, not 20, because v is a power ratio: half the amplitude is 0.25, which gives
  // about -6.02 dB.
  if (m_decibels) v = 10 * std::log10(v);
  return (float)v;
}

CInst* CInstBiquadPhase::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstBiquadPhase>(typeId, parent, position);
}

bool CInstBiquadPhase::LogGrid(int stamp) { return PullBool(this, 10, stamp); }

float CInstBiquadPhase::Value(const double* b, const double* a, double omega, double a2) {
  const double c1 = std::cos(omega), c2 = std::cos(2 * omega), s1 = std::sin(omega);
  // The real part of B times the conjugate of A, divided by |A|^2, which is the real part of B /
  // A.
  const double r = (b[0] * a[0] + b[1] * a[1] + b[2] * a[2] + (a[0] * b[1] + a[2] * b[1] + a[1] * b[0] + a[1] * b[2]) * c1 +
                    (b[2] * a[0] + b[0] * a[2]) * c2) /
                   a2;
  // The imaginary part of B / A with its sign turned; sin(2 omega) is written as 2 sin cos so that
  // s1 can be factored out. With b equal to a, r is 1 and s is 0, so the result is pi / 2 where
  // the true phase is 0.
  const double s = s1 * (2 * (b[2] * a[0] - b[0] * a[2]) * c1 + (b[1] * a[0] - b[0] * a[1] + b[2] * a[1] - b[1] * a[2])) / a2;
  // Kept: atan2(R, S), the phase advanced by a quarter turn, as plots expect it.
  return (float)std::atan2(r, s);
}

// ---- wave tables ----

CInst* CInstCreateWaveTable::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstCreateWaveTable>(typeId, parent, position);
}

CInstCreateWaveTable::CInstCreateWaveTable(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

// Handed to RetireBlock like a block that BuildTables replaces, as stream code may have been using
// it.
CInstCreateWaveTable::~CInstCreateWaveTable() { RetireBlock(std::move(m_block)); }

void CInstCreateWaveTable::L2R_TriggerId(int stamp, int in) {
  // New values at the other inputs take effect only with the next trigger here.
  if (in == 3) BuildTables(stamp);
}

MemBuffer* CInstCreateWaveTable::R2L_GetMem(int, int) { return m_block.Get(); }

void CInstCreateWaveTable::Initialise() { BuildTables(NextStamp()); }

void CInstCreateWaveTable::BuildTables(int stamp) {
  FloatArrayRef source = PullFloatArray(this, 0, stamp);
  IntArrayRef limits = PullIntArray(this, 2, stamp);
  const bool limited = limits && !limits->empty();
  const int64_t a = source ? (int64_t)source->size() : 0;
  COwnedBlock next;
  bool reuse = false;
  if (a >= 2) {
    // The transform needs a power of two, so 600 samples use the first 512 and the rest are
    // ignored. The cap is applied in 64 bits, before the value is narrowed.
    const int n = (int)LargestPowerOfTwoAtMost((unsigned)std::min<int64_t>(a, kMaxTableLength));
    // With a limit list there is one table per entry. Without one, table t keeps harmonics up to
    // t, so 512 samples give 256 tables, the last with 255 harmonics.
    const int64_t tables = limited ? (int64_t)limits->size() : n / 2;
    const int64_t bytes = (int64_t)n * tables * 4;
    // Reused only when the block has exactly the size asked for.
    const MemBuffer* current = m_block.Get();
    reuse = current && current->m_byteLength == bytes;
    try {
      std::vector<float> scratch;
      float* out = nullptr;
      if (reuse) {
        // The audio thread may be reading the current tables: they are built
        // aside and copied in whole under the engine mutex.
        scratch.resize((size_t)(n * tables));
        out = scratch.data();
      } else {
        // No reader knows this block before the exchange below, so the tables are written straight
        // into it.
        next = MakeBlock(bytes, 1);
        out = next.record ? next.area.get() : nullptr;
      }
      if (out) {
        const bool keepDc = PullBool(this, 1, stamp);
        std::vector<double> sr(source->begin(), source->begin() + n), si((size_t)n, 0.0);
        // Transformed once; every table below picks its bins from this one spectrum.
        ComplexFft(1, n, sr.data(), si.data());
        std::vector<double> re((size_t)n), im((size_t)n);
        for (int64_t t = 0; t < tables; ++t) {
          int h = limited ? std::max((*limits)[(size_t)t], 0) : (int)t;
          if (limited && h < 1) h = 0;
          // Harmonics above n / 2 do not exist in n samples. With n = 8, a limit of 3 keeps bins
          // up to 3 and their mirrors 5 to 7; a limit of 4 or more keeps everything, subject to
          // the DC switch.
          h = std::min(h, n / 2);
          std::fill(re.begin(), re.end(), 0.0);
          std::fill(im.begin(), im.end(), 0.0);
          for (int k = keepDc ? 0 : 1; k <= h; ++k) re[(size_t)k] = sr[(size_t)k], im[(size_t)k] = si[(size_t)k];
          // The mirrored bins of a real signal. Without them the inverse transform would not come
          // out real, and taking its real part would halve the harmonics.
          for (int k = n - h; k < n; ++k)
            if (k > 0) re[(size_t)k] = sr[(size_t)k], im[(size_t)k] = si[(size_t)k];
          ComplexFft(-1, n, re.data(), im.data());
          float* table = out + t * n;
          for (int i = 0; i < n; ++i) table[i] = (float)re[(size_t)i];
        }
        if (reuse) WriteLocked([&] { std::memcpy(m_block.area.get(), scratch.data(), (size_t)bytes); });
      } else {
        reuse = false;
      }
    } catch (const std::bad_alloc&) {
      // Running out of memory withdraws the tables: with reuse off, the empty next replaces
      // m_block below.
      next = COwnedBlock();
      reuse = false;
    }
  }
  // The block was rewritten in place and stays the same object, so the outputs only announce new
  // contents.
  if (reuse) {
    Send(this, 0, stamp);
    Send(this, 1, stamp);
    return;
  }
  // Also reached with an empty next when the source has fewer than two samples. The order matters:
  // the new block is in place before the outputs fire, so readers they reach pull that one, and
  // the old block is retired only afterwards.
  COwnedBlock old = std::exchange(m_block, std::move(next));
  Send(this, 0, stamp);
  Send(this, 1, stamp);
  RetireBlock(std::move(old));
}
