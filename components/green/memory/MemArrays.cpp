/*
 * Keeps blocks of float samples and lends them to other components as lists of pointers. The bank
 * owns copies: each slot has a record, its float area, a plain pointer and a frame count in four
 * parallel vectors, exchanged under the global engine mutex. The picker takes one pointer out of
 * such a list and listens for the block's release. The view components build records over a source
 * they listen to, either straight into its memory as slices or into storage of their own as a
 * mipmap. A trigger that replaces blocks sends the new state first and retires the old blocks
 * last.
 */
#include "components/green/memory/MemArrays.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/ComplexFft.h"
#include "components/green/arrays/ArrayValues.h"

using namespace qm::green;

namespace {

// An area of count floats filled by fill(k); an empty area for no floats; false
// when memory runs out.
template <class F>
bool FillArea(int64_t count, MemArea& area, F&& fill) {
  // No floats is a success with a null area, so a zero-length block can still be stored as a
  // record.
  if (count <= 0) return true;
  area = AllocateArea(count * 4);
  if (!area) return false;
  float* out = area.get();
  for (int64_t k = 0; k < count; ++k) out[k] = fill(k);
  return true;
}

}  // namespace

// ---- the stored bank ----

CInst* CInstMemArraySetAt::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMemArraySetAt(typeId, parent, position);
}

CInstMemArraySetAt::CInstMemArraySetAt(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

CInstMemArraySetAt::~CInstMemArraySetAt() {
  std::vector<MemRecord> records;
  std::vector<MemArea> areas;
  TakeAll(records, areas);
  RetireBlocks(std::move(records), std::move(areas));
}

// Empties the bank in one locked step, so code holding the mutex sees either the whole bank or
// none of it. The blocks go to the caller, who retires them once the lock is let go.
void CInstMemArraySetAt::TakeAll(std::vector<MemRecord>& records, std::vector<MemArea>& areas) {
  CSingleLock lock(&GetGlobalEngineMutex());
  for (auto& r : m_records) records.push_back(std::move(r));
  for (auto& a : m_areas) areas.push_back(std::move(a));
  m_records.clear();
  m_areas.clear();
  m_blocks.clear();
  m_frames.clear();
}

// No trigger comes in here, so a new stamp is taken to announce the array to its receivers.
void CInstMemArraySetAt::Initialise() { Send(this, 0, NextStamp()); }

void CInstMemArraySetAt::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_RESIZE: Resize(stamp); break;
    case IN_STORE: Store(stamp); break;
    case IN_CLEAR: ClearSlot(stamp); break;
    case IN_MONO: SetMono(stamp); break;
    default: break;
  }
}

void CInstMemArraySetAt::Resize(int stamp) {
  const int n = std::max(PullInt(this, IN_SIZE, stamp), 0);
  const int slots = (int)m_blocks.size();
  // A size from a pin must not be able to exhaust memory inside the trigger.
  if (n == slots || n > kMaxArrayElements) return;
  std::vector<MemRecord> records;
  std::vector<MemArea> areas;
  try {
    CSingleLock lock(&GetGlobalEngineMutex());
    if (n > slots) {
      // Each of the four resizes can throw and leave the vectors at different lengths; the catch
      // cuts them all back to slots, as one index must be good for every one of them.
      m_blocks.resize((size_t)n, nullptr);
      m_records.resize((size_t)n);
      m_areas.resize((size_t)n);
      m_frames.resize((size_t)n, 0);
    } else {
      // The slots to be cut off are moved out first, so their blocks outlive the sends below. From
      // 5 slots to 3, slots 3 and 4 go.
      for (size_t i = (size_t)n; i < m_records.size(); ++i) {
        records.push_back(std::move(m_records[i]));
        areas.push_back(std::move(m_areas[i]));
      }
      m_blocks.resize((size_t)n);
      m_records.resize((size_t)n);
      m_areas.resize((size_t)n);
      m_frames.resize((size_t)n);
    }
  } catch (const std::bad_alloc&) {
    // Growing ran out of memory: the bank keeps its old slots.
    m_blocks.resize((size_t)slots);
    m_records.resize((size_t)slots);
    m_areas.resize((size_t)slots);
    m_frames.resize((size_t)slots);
    return;
  }
  // Output 0 is the array and output 1 the frame counts. Receivers can renew their pointers during
  // these sends, so the old blocks are retired only after them.
  Send(this, 0, stamp);
  Send(this, 1, stamp);
  RetireBlocks(std::move(records), std::move(areas));
}

void CInstMemArraySetAt::Store(int stamp) {
  // A new stamp, so that a source which answers once per stamp works out its block afresh; the
  // index is pulled with the trigger's own.
  const MemBuffer* block = PullMem(this, IN_BLOCK, NextStamp());
  const int index = PullInt(this, IN_INDEX, stamp);
  if (!block || index < 0 || index >= (int)m_blocks.size()) return;
  const float* in = block->m_samples;
  int64_t f = block->m_byteLength > 0 && in ? block->m_byteLength / 4 : 0;
  MemArea area;
  bool made;
  if (block->m_channels == 2 && m_channels == 1) {
    // Two channels into one: 12 floats give 6, each the mean of a pair, so 0.25 and 0.75 become
    // 0.5.
    f /= 2;
    made = FillArea(f, area, [&](int64_t k) { return (in[2 * k] + in[2 * k + 1]) * 0.5f; });
  } else if (block->m_channels == 1 && m_channels == 2) {
    // One channel into two: 12 floats give 24, and k / 2 takes each input float twice.
    f *= 2;
    made = FillArea(f, area, [&](int64_t k) { return in[k / 2]; });
  } else {
    made = FillArea(f, area, [&](int64_t k) { return in[k]; });
  }
  if (!made) return;
  MemRecord record(new (std::nothrow) MemBuffer(area.get(), (int32_t)(f * 4), m_channels));
  if (!record) return;
  MemRecord oldRecord;
  MemArea oldArea;
  {
    // Copying and converting are done by now; the lock covers only the exchange of the slot's four
    // entries, which keeps it short.
    CSingleLock lock(&GetGlobalEngineMutex());
    m_frames[(size_t)index] = (int)(f / m_channels);
    m_blocks[(size_t)index] = record.get();
    oldRecord = std::exchange(m_records[(size_t)index], std::move(record));
    oldArea = std::exchange(m_areas[(size_t)index], std::move(area));
  }
  Send(this, 0, stamp);
  Send(this, 1, stamp);
  RetireBlock({std::move(oldRecord), std::move(oldArea)});
}

void CInstMemArraySetAt::ClearSlot(int stamp) {
  const int index = PullInt(this, IN_INDEX, stamp);
  if (index < 0 || index >= (int)m_blocks.size()) return;
  COwnedBlock old;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    // The slot stays and becomes empty, so the other blocks keep their indexes.
    m_blocks[(size_t)index] = nullptr;
    old.record = std::move(m_records[(size_t)index]);
    old.area = std::move(m_areas[(size_t)index]);
  }
  Send(this, 0, NextStamp());
  m_frames[(size_t)index] = 0;
  Send(this, 1, stamp);
  RetireBlock(std::move(old));
}

void CInstMemArraySetAt::SetMono(int stamp) {
  const bool mono = PullBool(this, IN_MONO, stamp);
  // Returns when the bank already has the wanted form: mono asked with 1 channel, or stereo with
  // 2. Mono asked of 2 channels compares true with true, and the work goes on.
  if (mono != (m_channels == 2)) return;
  const int channels = mono ? 1 : 2;
  // The converted blocks are gathered beside the bank, which is changed only once every slot has
  // worked.
  std::vector<MemRecord> records(m_records.size());
  std::vector<MemArea> areas(m_records.size());
  for (size_t i = 0; i < m_records.size(); ++i) {
    const MemBuffer* block = m_records[i].get();
    if (!block) continue;
    const float* in = block->m_samples;
    const int64_t length = in ? std::max(block->m_byteLength, 0) : 0;
    // The number of floats to make: to mono, 8 bytes give one; to stereo, 4 bytes give two. 48
    // bytes make 6 or 24.
    const int64_t count = mono ? length / 8 : length / 2;
    const bool made = mono ? FillArea(count, areas[i], [&](int64_t k) { return (in[2 * k] + in[2 * k + 1]) * 0.5f; })
                           : FillArea(count, areas[i], [&](int64_t k) { return in[k / 2]; });
    if (made) records[i].reset(new (std::nothrow) MemBuffer(areas[i].get(), (int32_t)(count * 4), channels));
    if (!made || !records[i]) return;  // out of memory: the bank stays as it was
  }
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    // After the swap the locals hold the old blocks for the retire at the end. The frame counts
    // are left alone, since converting does not change the number of frames, so output 2 is sent
    // and not output 1.
    std::swap(records, m_records);
    std::swap(areas, m_areas);
    for (size_t i = 0; i < m_records.size(); ++i) m_blocks[i] = m_records[i].get();
    m_channels = channels;
  }
  Send(this, 0, stamp);
  Send(this, 2, stamp);
  RetireBlocks(std::move(records), std::move(areas));
}

// Reads what SaveData writes. The old bank goes first and the new one is gathered in locals, so an
// archive that throws leaves an empty bank, not half of a new one. Below version 85 the channel
// count is taken as 2.
void CInstMemArraySetAt::LoadData(CArchive& ar, int version) {
  std::vector<MemRecord> oldRecords;
  std::vector<MemArea> oldAreas;
  TakeAll(oldRecords, oldAreas);
  RetireBlocks(std::move(oldRecords), std::move(oldAreas));
  int channels = 2;
  if (version >= 85) ar >> channels;
  m_channels = channels;
  int count = 0;
  ar >> count;
  if (count <= 0) return;
  // Every slot takes at least its float count: a damaged count is refused before
  // anything is reserved.
  if ((ULONGLONG)count > ar.Remaining() / 4) ar.ThrowException(CArchiveException::endOfFile);
  std::vector<MemRecord> records((size_t)count);
  std::vector<MemArea> areas((size_t)count);
  std::vector<int> frames((size_t)count, 0);
  for (size_t i = 0; i < (size_t)count; ++i) {
    int floats = 0;
    ar >> floats;
    if (floats > 0) {
      if ((ULONGLONG)floats > ar.Remaining() / 4) ar.ThrowException(CArchiveException::endOfFile);
      areas[i] = AllocateArea((int64_t)floats * 4);
      if (areas[i]) records[i].reset(new (std::nothrow) MemBuffer(areas[i].get(), floats * 4, channels));
      if (!records[i]) ar.ThrowException(CArchiveException::genericException);
      ar.ReadExact(areas[i].get(), (UINT)floats * 4);
    }
    // From version 88 the frame count is stored. Before that it is worked out: 12 floats in 2
    // channels are 6 frames, and a channel count of 0 or less gives 0 instead of a division by it.
    if (version >= 88)
      ar >> frames[i];
    else
      frames[i] = channels > 0 ? std::max(floats, 0) / channels : 0;
  }
  CSingleLock lock(&GetGlobalEngineMutex());
  m_records = std::move(records);
  m_areas = std::move(areas);
  m_frames = std::move(frames);
  m_blocks.clear();
  for (const MemRecord& r : m_records) m_blocks.push_back(r.get());
}

void CInstMemArraySetAt::SaveData(CArchive& ar) {
  ar << m_channels << (int)m_blocks.size();
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    const MemBuffer* block = m_blocks[i];
    // An empty slot and a record without samples are both written as 0 floats, and both load as an
    // empty slot.
    const int floats = block && block->m_samples ? std::max(block->m_byteLength, 0) / 4 : 0;
    ar << floats;
    if (floats > 0) ar.Write(block->m_samples, (UINT)floats * 4);
    ar << m_frames[i];
  }
}

int CInstMemArraySetAt::R2L_GetInt(int, int out) { return out == 2 ? m_channels : 0; }

IntArrayRef CInstMemArraySetAt::R2L_GetIntArray(int, int out) { return out == 1 ? LendArray(m_frames) : nullptr; }

CMemArray* CInstMemArraySetAt::R2L_GetMemArray(int, int) { return &m_blocks; }

CString CInstMemArraySetAt::R2L_GetString(int, int) {
  if (m_blocks.empty()) return CString("Empty wave array");
  CString text;
  text.Format("%d Waves\r\n", (int)m_blocks.size());
  text += "index\tbytes\tsamples\tchannels\r\n";
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    text.AppendFormat("%d\t\t", (int)i);
    if (const MemBuffer* b = m_blocks[i]) {
      // 48 bytes in 2 channels are 48 / 8 = 6 samples; with 0 channels the division is left out
      // and 0 is shown.
      const int per = b->m_channels * 4;
      text.AppendFormat("%d\t%d\t%d", b->m_byteLength, per ? b->m_byteLength / per : 0, b->m_channels);
    } else {
      text += "<empty>";
    }
    text += "\r\n";
  }
  return text;
}

// ---- the picker ----

CInst* CInstMemArrayGetAt::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMemArrayGetAt(typeId, parent, position);
}

CInstMemArrayGetAt::CInstMemArrayGetAt(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInstMemArrayGetAt::~CInstMemArrayGetAt() {
  if (m_block) m_block->RemoveListener(this);
}

void CInstMemArrayGetAt::L2R_TriggerId(int stamp, int in) {
  if (in != 2) return;
  // Cleared before the pulls: without an array, or with an index outside it, the pick stays null,
  // and that is sent too.
  MemBuffer* remembered = std::exchange(m_block, nullptr);
  CMemArray* array = PullMemArray(this, 0, stamp);
  const int index = PullInt(this, 1, stamp);
  if (array && index >= 0 && index < (int)array->size()) m_block = (*array)[(size_t)index];
  // Picking the same block again must leave its one registration as it is.
  if (m_block != remembered) {
    if (m_block) m_block->AddListener(this);
    if (remembered) remembered->RemoveListener(this);
  }
  const int next = NextStamp();
  Send(this, 0, next);
  Send(this, 1, next);
}

MemBuffer* CInstMemArrayGetAt::R2L_GetMem(int, int) { return m_block; }

void CInstMemArrayGetAt::OnMemReleased(MemBuffer* block) {
  if (block == m_block) m_block = nullptr;
}

// ---- views over a held source ----

CInstMemViewsBase::CInstMemViewsBase(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  RegisterWithParent();
  AddToInitAfterLoad();
}

CInstMemViewsBase::~CInstMemViewsBase() {
  RetireCurrent(true);
  DropRetired();
}

void CInstMemViewsBase::L2R_TriggerId(int stamp, int) { Renew(stamp); }

// The views that a load-time or attach-time rebuild replaces are dropped at once,
// after the send, like those of a trigger.
void CInstMemViewsBase::Initialise() { Renew(NextStamp()); }

void CInstMemViewsBase::Attach(CInst* context) {
  CInst::Attach(context);
  Renew(NextStamp());
}

void CInstMemViewsBase::Detach(CInst* context) {
  RetireCurrent(true);
  DropRetired();
  CInst::Detach(context);
}

CMemArray* CInstMemViewsBase::R2L_GetMemArray(int, int) { return m_views.empty() ? nullptr : &m_views; }

void CInstMemViewsBase::OnMemReleased(MemBuffer* block) {
  if (block != m_source) return;
  // The storage stays until the next rebuild: stream references may still point
  // into it until their next trigger.
  RetireCurrent(false);
  DropRetired();
}

void CInstMemViewsBase::Renew(int stamp) {
  // The order matters: Rebuild moves the old view records aside, the send lets receivers fetch the
  // new ones, and only then are the old ones dropped.
  Rebuild(stamp);
  Send(this, 0, stamp);
  DropRetired();
}

void CInstMemViewsBase::RetireCurrent(bool storageToo) {
  if (m_source) m_source->RemoveListener(this);
  m_source = nullptr;
  CSingleLock lock(&GetGlobalEngineMutex());
  // The records are moved aside, not freed: pointers to them handed out earlier hold until
  // DropRetired.
  for (MemRecord& r : m_viewRecords) m_retired.push_back(std::move(r));
  m_viewRecords.clear();
  m_views.clear();
  if (storageToo && !m_storage.empty()) m_retiredStorage.push_back(std::move(m_storage));
  m_storage = std::vector<float>();
}

void CInstMemViewsBase::DropRetired() {
  std::vector<MemRecord> records = std::move(m_retired);
  m_retired.clear();
  std::vector<std::vector<float>> storage = std::move(m_retiredStorage);
  m_retiredStorage.clear();
  CSingleLock lock(&GetGlobalEngineMutex());
  // Records go before storage, since a mipmap's records point into it.
  RetireBlocks(std::move(records));
  storage.clear();
}

// Called last in a rebuild, after RetireCurrent has left the earlier source, so the views listen
// to one source at a time.
void CInstMemViewsBase::Hold(MemBuffer* source) {
  m_source = source;
  source->AddListener(this);
}

void CInstMemViewsBase::AddView(float* data, int32_t bytes, int channels) {
  m_viewRecords.emplace_back(new MemBuffer(data, bytes, channels));
  m_views.push_back(m_viewRecords.back().get());
}

// ---- slicer ----

CInst* CInstMemToMemArray::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMemToMemArray(typeId, parent, position);
}

CInstMemToMemArray::CInstMemToMemArray(int typeId, CInstCustom* parent, const float* position)
    : CInstMemViewsBase(typeId, parent, position) {}

void CInstMemToMemArray::Rebuild(int stamp) {
  RetireCurrent(true);
  MemBuffer* source = PullMem(this, 0, stamp);
  if (!source || !source->m_samples) return;
  const int64_t slice = (int64_t)PullInt(this, 1, stamp) * 4;
  if (slice <= 0) return;
  // Whole slices only: 100 floats in slices of 30 give 3 views, and the last 10 floats belong to
  // none.
  const int64_t count = std::max(source->m_byteLength, 0) / slice;
  try {
    m_viewRecords.reserve((size_t)count);
    m_views.reserve((size_t)count);
    BYTE* base = reinterpret_cast<BYTE*>(source->m_samples);
    // Nothing is copied: each view points into the source's memory, which is why the source is
    // held below and its release drops the views.
    for (int64_t k = 0; k < count; ++k) AddView(reinterpret_cast<float*>(base + k * slice), (int32_t)slice, 1);
  } catch (const std::bad_alloc&) {
    RetireCurrent(true);
    return;
  }
  Hold(source);
}

// ---- mipmap ----

CInst* CInstMemToMipmap::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMemToMipmap(typeId, parent, position);
}

CInstMemToMipmap::CInstMemToMipmap(int typeId, CInstCustom* parent, const float* position)
    : CInstMemViewsBase(typeId, parent, position) {}

void CInstMemToMipmap::InputLinkChanged(int in) {
  CConnectorIn* pin = GetInput(0);
  // With the last link gone the pull finds no source, so the renewal empties the views and tells
  // the receivers.
  if (in == 0 && pin && pin->m_links.empty()) Renew(NextStamp());
}

int64_t CInstMemToMipmap::LevelCount(int g, float p) {
  if (g < 1 || !std::isfinite(p)) return 0;
  // Kept in single precision step by step: stored mipmaps count their levels so
  // (2048 samples at one level per octave give 9, the quotient falls just below 10).
  const float h = 22050.0f / (44100.0f / (float)g);
  const float l2 = (float)std::log10((double)h) / (float)std::log10(2.0);
  const float levels = l2 * p;
  // Written as a negation so that NaN counts as no level as well. The cap below comes before the
  // cast, since converting a float too large for int64_t has no defined result.
  if (!(levels >= 1.0f)) return 0;
  if (levels >= 1e12f) return int64_t(1e12);
  return (int64_t)levels;
}

void CInstMemToMipmap::Rebuild(int stamp) {
  RetireCurrent(true);
  MemBuffer* source = PullMem(this, IN_SOURCE, stamp);
  if (!source || !source->m_samples) return;
  const int g = PullInt(this, IN_WAVE, stamp);
  const float cutoff = PullFloat(this, IN_CUTOFF, stamp);
  // At most 5, the length of the filter states s1 and s2.
  const int stages = std::clamp(PullInt(this, IN_STAGES, stamp), 0, 5);
  const bool spectral = PullBool(this, IN_SPECTRAL, stamp);
  const float p = PullFloat(this, IN_PER_OCTAVE, stamp);
  if (g < 1) return;
  const int64_t waves = std::max(source->m_byteLength, 0) / ((int64_t)g * 4);
  const int64_t levels = LevelCount(g, p);
  const int64_t perLevel = waves * g;
  // Bounded before anything is reserved: the level count comes from a Float pin.
  if (levels > 0 && perLevel > 0 && levels <= kMaxFloats / perLevel) {
    try {
      std::vector<float> storage((size_t)(levels * perLevel));
      // The transform length is a power of two no shorter than the wave, so a wave of 600 floats
      // is padded with zeros to 1024.
      int64_t d = 1;
      while (d < g) d <<= 1;
      std::vector<double> re(spectral ? (size_t)d : 0), im(spectral ? (size_t)d : 0);
      std::vector<MemRecord> views;
      views.reserve((size_t)(levels * waves));
      for (int64_t level = 0; level < levels; ++level) {
        // Levels follow each other, each with all its waves: with 3 waves, wave 1 of level 2 is
        // view 2 * 3 + 1 = 7.
        float* out = storage.data() + level * perLevel;
        std::memcpy(out, source->m_samples, (size_t)perLevel * 4);
        // Octaves below the first level: with p = 2, level 3 is 1.5 down. p cannot be 0 here, as
        // that gives no levels.
        const float exponent = (float)level * (1.0f / p);
        if (!spectral) {
          // The cutoff halves per octave: 8000 becomes 4000 at exponent 1. c and a below are the
          // factors of a one-pole low-pass at a fixed rate of 44100.
          const float f = cutoff / (float)std::pow(2.0, (double)exponent);
          const double c = std::exp((double)f * -6.28318 / 44100.0);
          const double a = 1.0 - c;
          // The states start at 0 for each level and run on from wave to wave; each stage is two
          // one-pole filters in a row.
          double s1[5] = {}, s2[5] = {};
          if (stages > 0)
            for (int64_t i = 0; i < perLevel; ++i) {
              double x = out[i];
              for (int j = 0; j < stages; ++j) {
                s1[j] += (x - s1[j]) * a;
                s2[j] += (s1[j] - s2[j]) * a;
                x = s2[j];
              }
              out[i] = (float)x;
            }
        }
        // With g = 2048 and p = 1, level 0 has keep 1024, n 1023 and x 513, so bins 513 to 1022
        // are cleared; level 1 has 1536, 1535 and 257, and clears 257 to 1534.
        const float keep = (1.0f - 1.0f / (float)std::pow(2.0, (double)(exponent + 1.0f))) * (float)g;
        const int n = (int)keep - 1;
        const int x = (g - n + 1) / 2;
        for (int64_t w = 0; w < waves; ++w) {
          float* wave = out + w * g;
          views.emplace_back(new MemBuffer(wave, g * 4, 0));
          if (!spectral) continue;
          std::fill(re.begin(), re.end(), 0.0);
          std::fill(im.begin(), im.end(), 0.0);
          for (int i = 0; i < g; ++i) re[(size_t)i] = wave[i];
          ComplexFft(1, (int)d, re.data(), im.data());
          // Kept: only bins X to N - 1 are cleared, not their mirror images.
          for (int k = std::max(x, 0); k < n && k < d; ++k) re[(size_t)k] = im[(size_t)k] = 0.0;
          ComplexFft(-1, (int)d, re.data(), im.data());
          for (int i = 0; i < g; ++i) wave[i] = (float)re[(size_t)i];
        }
      }
      CSingleLock lock(&GetGlobalEngineMutex());
      // Moving the vector keeps its floats in place, so the views made above still point at them.
      m_storage = std::move(storage);
      m_viewRecords = std::move(views);
      for (const MemRecord& r : m_viewRecords) m_views.push_back(r.get());
    } catch (const std::bad_alloc&) {
      RetireCurrent(true);
    }
  }
  Hold(source);
}

CString CInstMemToMipmap::R2L_GetString(int, int) {
  CString text;
  text.Format("n waves=%d\r\n", (int)m_views.size());
  text += "index\tsize in bytes\r\n";
  for (size_t i = 0; i < m_views.size(); ++i) text.AppendFormat("%d\t\t%d\t\r\n", (int)i, m_views[i]->m_byteLength);
  return text;
}
