/*
 * Turns int and float arrays into memory blocks, and blocks back into float arrays or per-bin
 * extremes. The array-to-block components share one trigger path: the subclass pulls its array and
 * builds a block, which then replaces the held one. The two components that read blocks pull their
 * inputs during a trigger, fill vectors of their own and send only afterwards, so a consumer that
 * pulls in answer gets the finished result. Missing or unusable input leads to an empty result,
 * which is still sent.
 */
#include "components/green/memory/MemConversions.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

using namespace qm::green;

namespace {

template <class T>
CInst* MakeNew(int typeId, CInstCustom* parent, const float* position) {
  // With nothrow, a failed allocation returns null to the caller instead of throwing.
  return new (std::nothrow) T((uint16_t)typeId, parent, position);
}

// A mono block of the array's elements, each written by put.
template <class T, class Put>
COwnedBlock BlockOf(const ArrayRef<T>& array, Put&& put) {
  if (!array || array->empty()) return {};
  // The length is in bytes and computed in 64 bits: 0x20000000 elements make 0x80000000 bytes,
  // more than an int holds.
  COwnedBlock block = MakeBlock((int64_t)array->size() * 4, 1);
  if (!block.record) return {};
  for (size_t i = 0; i < array->size(); ++i) put(block.area.get() + i, (*array)[i]);
  return block;
}

}  // namespace

// ---- arrays to blocks ----

CInstArrayToMemBase::CInstArrayToMemBase(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

// An owner releases the record before it goes, so the block is moved out here and not left to the
// member's destructor.
CInstArrayToMemBase::~CInstArrayToMemBase() { RetireBlock(std::move(m_block)); }

void CInstArrayToMemBase::L2R_TriggerId(int stamp, int) {
  // The new block is built before ReplaceBlock runs, so the old one is still in place while the
  // input is pulled.
  ReplaceBlock(m_block, MakeFromInput(stamp), GetOutput(0), stamp);
}

// The block is not saved by this class, so it is rebuilt from the input array under a fresh stamp.
void CInstArrayToMemBase::Initialise() { L2R_TriggerId(NextStamp(), 0); }

MemBuffer* CInstArrayToMemBase::R2L_GetMem(int, int) { return m_block.Get(); }

CInst* CInstFloatArrayToFloatMem::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstFloatArrayToFloatMem>(typeId, parent, position);
}

COwnedBlock CInstFloatArrayToFloatMem::MakeFromInput(int stamp) {
  return BlockOf(PullFloatArray(this, 0, stamp), [](float* at, float v) { *at = v; });
}

CInst* CInstIntArrayToFloatMem::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstIntArrayToFloatMem>(typeId, parent, position);
}

COwnedBlock CInstIntArrayToFloatMem::MakeFromInput(int stamp) {
  // Values beyond 2^24 in magnitude may round: 16777217 becomes 16777216.
  return BlockOf(PullIntArray(this, 0, stamp), [](float* at, int v) { *at = (float)v; });
}

CInst* CInstIntArrayToIntMem::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstIntArrayToIntMem>(typeId, parent, position);
}

COwnedBlock CInstIntArrayToIntMem::MakeFromInput(int stamp) {
  // Copies the bits without converting, so stream code can read the same integer back from the
  // float slot.
  return BlockOf(PullIntArray(this, 0, stamp), [](float* at, int v) { std::memcpy(at, &v, 4); });
}

// ---- block to floats ----

CInst* CInstMemToFloatArray::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstMemToFloatArray>(typeId, parent, position);
}

void CInstMemToFloatArray::L2R_TriggerId(int stamp, int in) {
  // Only input 3 starts a conversion; changes of block, first or count wait for it.
  if (in != 3) return;
  m_values.clear();
  const MemBuffer* block = PullMem(this, 0, stamp);
  const int first = std::max(PullInt(this, 1, stamp), 0);
  int count = PullInt(this, 2, stamp);
  if (block && block->m_samples) {
    // Counts whole floats, so one to three trailing bytes are ignored.
    const int total = std::max(block->m_byteLength, 0) / 4;
    if (first < total) {
      if (count <= 0) count = total;
      // With 10 floats, first 8 and count 0, count becomes 10 and then 2. Comparing with total -
      // first avoids the overflow that first + count could cause.
      count = std::min(count, total - first);
      try {
        m_values.assign(block->m_samples + first, block->m_samples + first + count);
      } catch (const std::bad_alloc&) {
        m_values.clear();
      }
    }
  }
  Send(this, 0, NextStamp());
}

FloatArrayRef CInstMemToFloatArray::R2L_GetFloatArray(int, int) { return LendArray(m_values); }

// ---- min and max per bin ----

CInst* CInstMemMinMax::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstMemMinMax>(typeId, parent, position);
}

void CInstMemMinMax::InputLinkChanged(int in) { L2R_TriggerId(NextStamp(), in); }

void CInstMemMinMax::L2R_TriggerId(int stamp, int in) {
  if (in != 0 && in != 1) return;
  for (auto* v : {&m_minLeft, &m_maxLeft, &m_minRight, &m_maxRight}) v->clear();
  const MemBuffer* block = PullMem(this, 0, stamp);
  int c = block ? PullInt(this, 1, stamp) : 0;
  if (block && block->m_samples && c > 0) {
    const bool mono = block->m_channels == 1;
    // Any channel count other than 1 is read as interleaved pairs of 8 bytes.
    const int frames = std::max(block->m_byteLength, 0) / (mono ? 4 : 8);
    // Without a whole frame c becomes 0, but then the loop below never runs and i % c is not
    // evaluated.
    c = std::min(c, frames);
    const float* data = block->m_samples;
    try {
      float lo[2] = {}, hi[2] = {};
      for (int i = 0; i < frames; ++i) {
        // A mono sample feeds both channels, so the right-hand outputs equal the left-hand ones.
        const float v[2] = {mono ? data[i] : data[2 * i], mono ? data[i] : data[2 * i + 1]};
        for (int ch = 0; ch < 2; ++ch) {
          // The first frame of a bin seeds both extremes, so a bin of 3 and 5 has a minimum of 3,
          // not 0.
          if (i % c == 0) {
            lo[ch] = hi[ch] = v[ch];
          } else {
            if (v[ch] < lo[ch]) lo[ch] = v[ch];
            if (v[ch] > hi[ch]) hi[ch] = v[ch];
          }
        }
        // The last bin may be short: 10 frames with c = 4 close bins at frames 3, 7 and 9.
        if (i % c == c - 1 || i == frames - 1) {
          m_minLeft.push_back(lo[0]);
          m_maxLeft.push_back(hi[0]);
          m_minRight.push_back(lo[1]);
          m_maxRight.push_back(hi[1]);
        }
      }
    } catch (const std::bad_alloc&) {
      // A failed push_back can leave the four vectors at different lengths, so all are emptied
      // together.
      for (auto* v : {&m_minLeft, &m_maxLeft, &m_minRight, &m_maxRight}) v->clear();
    }
  }
  m_binCount = (int)m_minLeft.size();
  for (int out = 0; out < 5; ++out) Send(this, out, stamp);
}

FloatArrayRef CInstMemMinMax::R2L_GetFloatArray(int, int out) {
  switch (out) {
    case 0: return LendArray(m_minLeft);
    case 1: return LendArray(m_maxLeft);
    case 2: return LendArray(m_minRight);
    case 3: return LendArray(m_maxRight);
    default: return nullptr;
  }
}

int CInstMemMinMax::R2L_GetInt(int, int out) { return out == 4 ? m_binCount : 0; }
