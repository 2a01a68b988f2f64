/*
 * Moves audio between files, sample blocks and the schematic's archive. Loading decodes a whole
 * file into interleaved floats, converts the channels into a new block, swaps that in and retires
 * the old one after the outputs were told. The array component keeps parallel lists per slot:
 * owning blocks, raw pointers to them, rates and frame counts. The blocks and raw pointers change
 * together under the global engine mutex, while slow work such as decoding stays outside it.
 * Saving pulls a block and writes it as a wave file, reporting success or failure on separate
 * outputs.
 */
#include "components/devices/files/WaveFiles.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "components/devices/files/FilePaths.h"
#include "components/media/files/AudioFileReader.h"
#include "components/media/files/CWaveFileWriter.h"
#include "drawing/PictureRecords.h"

using namespace qm::green;

namespace {

struct ReaderClose {
  void operator()(AudioFile::CAbstractAudioFileReader* r) const { delete r; }
};
// The sample buffer comes from the audio reader and has to go back through its matching release
// function, not through delete.
struct SamplesFree {
  void operator()(float* p) const { AudioFile::FreeAudioBuffer(p); }
};

// A whole audio file: its interleaved samples, channel count and rate; no samples
// when it cannot be opened (opened false) or read.
struct CAudioData {
  bool opened = false;
  std::unique_ptr<float, SamplesFree> samples;
  unsigned count = 0;
  int channels = 0;
  int rate = 0;
};

using Reader = std::unique_ptr<AudioFile::CAbstractAudioFileReader, ReaderClose>;

// Takes over the reader and closes it once everything is decoded. The count is in floats over all
// channels, not in frames: 100 stereo frames give 200.
CAudioData ReadAll(Reader reader) {
  CAudioData data;
  if (!reader) return data;
  data.opened = true;
  data.rate = reader->GetSampleRate();
  data.channels = reader->GetChannelCount();
  float* samples = nullptr;
  data.count = reader->ReadAll(&samples, UINT_MAX);
  data.samples.reset(samples);
  reader->Close();
  // Callers test only the count before they divide by the channel count, so a file without
  // channels must also count as having no samples.
  if (data.channels <= 0) data.count = 0;
  return data;
}

CAudioData ReadAudioFile(const CString& path) { return ReadAll(Reader(OpenAudioFileReader(path))); }

// A block of count floats filled by fill(k); empty when memory runs out.
template <class F>
COwnedBlock FillBlock(int64_t count, int channels, F&& fill) {
  // MakeBlock takes the size in bytes, 4 for each float. A block without a record is how running
  // out of memory reaches the callers.
  COwnedBlock block = MakeBlock(count * 4, channels);
  if (!block.record) return block;
  float* out = block.area.get();
  for (int64_t k = 0; k < count; ++k) out[k] = fill(k);
  return block;
}

// Reads count floats from the archive into a new block (none for 0); a count the
// archive cannot hold raises end-of-file before anything is reserved.
COwnedBlock ReadStoredBlock(CArchive& ar, int count, int channels) {
  CheckStoredCount(ar, count, 4);
  if (count == 0) return {};
  COwnedBlock block = MakeBlock((int64_t)count * 4, channels);
  if (!block.record) ar.ThrowException(CArchiveException::genericException);
  ar.ReadExact(block.area.get(), (UINT)count * 4);
  return block;
}

// Whole floats in a block; a null block, missing samples or a negative byte length give 0, and a
// length of 10 bytes gives 2.
int FloatsOf(const MemBuffer* block) {
  return block && block->m_samples ? std::max(block->m_byteLength, 0) / 4 : 0;
}

}  // namespace

// ---- CInstWaveLoad ----

CInstWaveLoad::CInstWaveLoad(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInstWaveLoad::~CInstWaveLoad() { RetireBlock(std::move(m_block)); }

CInst* CInstWaveLoad::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWaveLoad(typeId, parent, position);
}

void CInstWaveLoad::Initialise() {
  CInst::Initialise();
  Send(this, OUT_SAMPLES, NextStamp());
}

int CInstWaveLoad::R2L_GetInt(int, int out) {
  switch (out) {
    case OUT_RATE: return m_rate;
    case OUT_CHANNELS: return m_channels;
    // m_values counts floats over all channels, so 200 values in 2 channels are 100 frames; the
    // test keeps an empty component from dividing by zero.
    case OUT_FRAMES: return m_channels > 0 ? m_values / m_channels : 0;
    case OUT_STATUS: return m_status;
    default: return 0;
  }
}

void CInstWaveLoad::SetStatus(int status) {
  m_status = status;
  Send(this, OUT_STATUS, NextStamp());
}

void CInstWaveLoad::L2R_TriggerId(int stamp, int in) {
  if (in == IN_LOAD) Load(stamp);
  if (in == IN_CLEAR) Clear(stamp);
}

// Reports its progress through the status output: not opened, or loading followed by unreadable or
// loaded. The members are replaced only after the new block is complete, so a failed load changes
// the status but keeps the earlier samples and figures.
void CInstWaveLoad::Load(int stamp) {
  CConnectorIn* pathPin = GetInput(IN_PATH);
  const CString path = qm::files::ResolveComponentPath(this, pathPin ? pathPin->R2L_GetString(stamp) : CString());
  Reader reader(OpenAudioFileReader(path));
  if (!reader) return SetStatus(kNotOpened);
  SetStatus(kLoading);
  const CAudioData data = ReadAll(std::move(reader));
  if (data.count == 0) return SetStatus(kUnreadable);
  const int c = data.channels;
  const int k = PullInt(this, IN_CHANNEL, stamp);
  const float* in = data.samples.get();
  const int64_t frames = data.count / (unsigned)c;
  COwnedBlock next;
  int channels = c;
  int64_t values = data.count;
  // The channel input selects what is kept: 0 or a number above the channel count keeps all, 1 to
  // c picks that channel, and a negative number averages all of them. For stereo and k = 2, frame
  // 3 is read from in[3 * 2 + 1], which is in[7].
  if (c > 1 && k != 0 && k <= c) {
    channels = 1;
    values = frames;
    next = k > 0 ? FillBlock(frames, 1, [&](int64_t f) { return in[f * c + (k - 1)]; })
                 : FillBlock(frames, 1, [&](int64_t f) {
                     float sum = 0;
                     for (int i = 0; i < c; ++i) sum += in[f * c + i];
                     return sum / (float)c;
                   });
  } else {
    next = FillBlock(values, c, [&](int64_t i) { return in[i]; });
  }
  // Block sizes are kept in bytes as an int, so at most 536870911 floats are accepted.
  if (!next.record || values > INT_MAX / 4) return SetStatus(kUnreadable);
  // The figures are stored before anything is sent, so that a receiver reacting to the new samples
  // pulls values that belong to them.
  m_rate = data.rate;
  m_channels = channels;
  m_values = (int)values;
  ReplaceBlock(m_block, std::move(next), GetOutput(OUT_SAMPLES), NextStamp());
  // Starts after the samples output, which was already handed to ReplaceBlock.
  for (int out = OUT_RATE; out <= OUT_FRAMES; ++out) Send(this, out, NextStamp());
  SetStatus(kLoaded);
}

void CInstWaveLoad::Clear(int) {
  m_rate = m_channels = m_values = 0;
  // The old block is held in a local until the outputs have been sent: receivers find the
  // component empty before the memory they may still point to is retired.
  COwnedBlock old = std::exchange(m_block, COwnedBlock());
  for (int out = OUT_SAMPLES; out <= OUT_FRAMES; ++out) Send(this, out, NextStamp());
  SetStatus(kEmpty);
  RetireBlock(std::move(old));
}

void CInstWaveLoad::LoadData(CArchive& ar, int) {
  // Read into locals first: if the archive raises an exception halfway, the component still has
  // its old block and figures.
  int rate = 0, channels = 0, values = 0;
  ar >> rate >> channels >> values;
  COwnedBlock next = ReadStoredBlock(ar, values, channels);
  m_rate = rate;
  m_channels = channels;
  m_values = values;
  m_status = next.record ? kLoaded : kEmpty;
  RetireBlock(std::exchange(m_block, std::move(next)));
}

void CInstWaveLoad::SaveData(CArchive& ar) {
  // Counted from the block itself rather than taken from m_values, so the number written always
  // matches the bytes that follow it.
  const int values = FloatsOf(m_block.Get());
  ar << m_rate << m_channels << values;
  if (values > 0) ar.Write(m_block.Get()->m_samples, (UINT)values * 4);
}

// ---- CInstWaveFileArray ----

CInstWaveFileArray::CInstWaveFileArray(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInstWaveFileArray::~CInstWaveFileArray() {
  for (COwnedBlock& slot : m_slots) RetireBlock(std::move(slot));
}

CInst* CInstWaveFileArray::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWaveFileArray(typeId, parent, position);
}

void CInstWaveFileArray::Initialise() {
  CInst::Initialise();
  Send(this, OUT_BLOCKS, NextStamp());
}

IntArrayRef CInstWaveFileArray::R2L_GetIntArray(int, int out) {
  if (out == OUT_RATES) return LendArray(m_rates);
  if (out == OUT_FRAMES) return LendArray(m_frames);
  return nullptr;
}

void CInstWaveFileArray::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_SET_COUNT: SetCount(stamp); break;
    case IN_CLEAR_SLOT: ClearSlot(stamp); break;
    case IN_LOAD_SLOT: LoadSlot(stamp); break;
    case IN_MONO: SetMono(stamp); break;
    case IN_CLEAR_ALL: ClearAll(stamp); break;
    default: break;
  }
}

void CInstWaveFileArray::SendSlots(int stamp) {
  for (int out = OUT_BLOCKS; out <= OUT_FRAMES; ++out) Send(this, out, stamp);
}

// Empties the slots without changing how many there are. The blocks are handed to the caller, who
// retires them once the lock is released and the outputs have been sent.
std::vector<COwnedBlock> CInstWaveFileArray::TakeBlocks() {
  std::vector<COwnedBlock> old;
  CSingleLock lock(&GetGlobalEngineMutex());
  for (size_t i = 0; i < m_slots.size(); ++i) {
    old.push_back(std::move(m_slots[i]));
    m_slots[i] = COwnedBlock();
    m_blocks[i] = nullptr;
  }
  return old;
}

// The request is limited to 0 to kMaxSlots, and an unchanged count sends nothing. Shrinking from 5
// to 3 moves the blocks of slots 3 and 4 out for retiring; growing appends empty slots with rate
// and frame count 0.
void CInstWaveFileArray::SetCount(int stamp) {
  const int n = std::clamp(PullInt(this, IN_COUNT, stamp), 0, kMaxSlots);
  const size_t slots = m_slots.size();
  if ((size_t)n == slots) return;
  std::vector<COwnedBlock> old;
  {
    // The raw pointers in m_blocks must match the owning slots at every moment the lock is free,
    // so both lists are resized within one locked section.
    CSingleLock lock(&GetGlobalEngineMutex());
    for (size_t i = (size_t)n; i < slots; ++i) old.push_back(std::move(m_slots[i]));
    m_slots.resize((size_t)n);
    m_blocks.resize((size_t)n, nullptr);
    m_rates.resize((size_t)n, 0);
    m_frames.resize((size_t)n, 0);
  }
  SendSlots(stamp);
  for (COwnedBlock& block : old) RetireBlock(std::move(block));
}

void CInstWaveFileArray::ClearSlot(int stamp) {
  const int index = PullInt(this, IN_INDEX, stamp);
  // Indexes count from 0, and one outside the array is ignored without a trigger.
  if (index < 0 || index >= (int)m_slots.size()) return;
  COwnedBlock old;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    old = std::exchange(m_slots[(size_t)index], COwnedBlock());
    m_blocks[(size_t)index] = nullptr;
  }
  m_rates[(size_t)index] = m_frames[(size_t)index] = 0;
  SendSlots(stamp);
  RetireBlock(std::move(old));
}

// Decodes and converts the file before it takes the lock, which is then held only for the swap. A
// bad index, an unreadable file, too many samples or lack of memory leaves the slot as it was, and
// nothing is sent.
void CInstWaveFileArray::LoadSlot(int stamp) {
  const int index = PullInt(this, IN_INDEX, stamp);
  if (index < 0 || index >= (int)m_slots.size()) return;
  CConnectorIn* pathPin = GetInput(IN_PATH);
  const CAudioData data =
      ReadAudioFile(qm::files::ResolveComponentPath(this, pathPin ? pathPin->R2L_GetString(stamp) : CString()));
  if (data.count == 0) return;
  const int c = data.channels;
  const float* in = data.samples.get();
  const int64_t frames = data.count / (unsigned)c;
  // The limit applies to the converted block: 536870911 frames in mono, 268435455 in stereo.
  if (frames * m_channels > INT_MAX / 4) return;
  COwnedBlock next;
  // A mono array averages all channels of the file. A stereo array takes the first two and doubles
  // a mono file: with 6 channels, output float 3 is frame 1, second channel, read from in[1 * 6 +
  // 1].
  if (m_channels == 1)
    next = FillBlock(frames, 1, [&](int64_t f) {
      float sum = 0;
      for (int i = 0; i < c; ++i) sum += in[f * c + i];
      return sum / (float)c;
    });
  else
    next = FillBlock(frames * 2, 2, [&](int64_t k) { return in[(k / 2) * c + (c == 1 ? 0 : k % 2)]; });
  if (!next.record) return;
  COwnedBlock old;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    // The pointer is taken before the move on the next line, which leaves next without its block.
    m_blocks[(size_t)index] = next.Get();
    old = std::exchange(m_slots[(size_t)index], std::move(next));
  }
  m_rates[(size_t)index] = data.rate;
  m_frames[(size_t)index] = (int)frames;
  SendSlots(stamp);
  RetireBlock(std::move(old));
}

void CInstWaveFileArray::SetMono(int stamp) {
  const bool mono = PullBool(this, IN_MONO, stamp);
  // Returns when the array already has the wanted layout; only mono asked of a stereo array, or
  // stereo of a mono one, goes on.
  if (mono != (m_channels == 2)) return;
  const int channels = mono ? 1 : 2;
  // All slots are converted into a second list first, so that one failed allocation cannot leave
  // the array half mono and half stereo.
  std::vector<COwnedBlock> next(m_slots.size());
  for (size_t i = 0; i < m_slots.size(); ++i) {
    const float* in = m_slots[i].Get() ? m_slots[i].Get()->m_samples : nullptr;
    const int floats = FloatsOf(m_slots[i].Get());
    if (!in || floats == 0) continue;
    // To mono, each pair becomes its mean, so 0.2 and 0.6 give 0.4. To stereo, each sample is
    // written twice. Going to mono and back therefore does not restore the two channels.
    next[i] = mono ? FillBlock(floats / 2, 1, [&](int64_t k) { return (in[2 * k] + in[2 * k + 1]) * 0.5f; })
                   : FillBlock((int64_t)floats * 2, 2, [&](int64_t k) { return in[k / 2]; });
    if (!next[i].record) return;  // out of memory: the array stays as it was
  }
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    // After the swap next holds the old blocks, which are retired at the end. The channel count
    // changes under the same lock, so it always fits the blocks.
    std::swap(next, m_slots);
    for (size_t i = 0; i < m_slots.size(); ++i) m_blocks[i] = m_slots[i].Get();
    m_channels = channels;
  }
  // Rates and frame counts are the same in both layouts, so their outputs stay quiet.
  Send(this, OUT_BLOCKS, stamp);
  Send(this, OUT_CHANNELS, stamp);
  for (COwnedBlock& block : next) RetireBlock(std::move(block));
}

// The slot count stays; only the contents, rates and frame counts go.
void CInstWaveFileArray::ClearAll(int stamp) {
  std::vector<COwnedBlock> old = TakeBlocks();
  std::fill(m_rates.begin(), m_rates.end(), 0);
  std::fill(m_frames.begin(), m_frames.end(), 0);
  SendSlots(stamp);
  for (COwnedBlock& block : old) RetireBlock(std::move(block));
}

void CInstWaveFileArray::LoadData(CArchive& ar, int version) {
  int channels = 2;
  // Archives below version 85 have no channel field, and their blocks are read as stereo.
  if (version >= 85) ar >> channels;
  // Only mono and stereo exist; anything else in a damaged file reads as stereo.
  channels = channels == 1 ? 1 : 2;
  int count = 0;
  ar >> count;
  // A negative count reads as no slots; each slot holds at least its float count.
  count = std::max(count, 0);
  CheckStoredCount(ar, count, 4);
  // Everything is read into locals before the members are touched, so an exception from a
  // truncated archive leaves the present array in place.
  std::vector<COwnedBlock> slots((size_t)count);
  std::vector<int> rates((size_t)count, 0), frames((size_t)count, 0);
  for (size_t i = 0; i < (size_t)count; ++i) {
    int floats = 0;
    ar >> floats;
    slots[i] = ReadStoredBlock(ar, floats, channels);
    // Older archives have neither rate nor frame count: the rate stays 0 and the frames follow
    // from the block, 1000 floats in stereo being 500 frames.
    if (version >= 88)
      ar >> rates[i] >> frames[i];
    else
      frames[i] = floats / channels;
  }
  std::vector<COwnedBlock> old;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    old = std::exchange(m_slots, std::move(slots));
    m_blocks.clear();
    for (const COwnedBlock& slot : m_slots) m_blocks.push_back(slot.Get());
    m_channels = channels;
  }
  m_rates = std::move(rates);
  m_frames = std::move(frames);
  for (COwnedBlock& block : old) RetireBlock(std::move(block));
}

// The order of fields has to match what LoadData reads for version 88 and later: channels, slot
// count, then for each slot its float count, samples, rate and frames.
void CInstWaveFileArray::SaveData(CArchive& ar) {
  const bool keepOut = PullBool(this, IN_KEEP_OUT, NextStamp());
  ar << m_channels << (int)m_slots.size();
  for (size_t i = 0; i < m_slots.size(); ++i) {
    // With this input set, the slots are saved as empty ones, so the slot count survives a reload
    // but the audio and its figures do not.
    if (keepOut) {
      ar << 0 << 0 << 0;
      continue;
    }
    const int floats = FloatsOf(m_slots[i].Get());
    ar << floats;
    if (floats > 0) ar.Write(m_slots[i].Get()->m_samples, (UINT)floats * 4);
    ar << m_rates[i] << m_frames[i];
  }
}

// ---- CInstWaveSave ----

CInstWaveSave::CInstWaveSave(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstWaveSave::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWaveSave(typeId, parent, position);
}

// The text has to match exactly, including case; any other text, also an empty one, falls back to
// 1.
int CInstWaveSave::FormatOf(const CString& text) {
  if (text == "float32") return 4;
  if (text == "int32") return 3;
  if (text == "int24") return 2;
  if (text == "int8") return 0;
  return 1;
}

// Unlike the loaders, this uses the path as given, without the data folder rule, so a bare file
// name ends at the failed output.
void CInstWaveSave::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SAVE) return;
  const MemBuffer* block = PullMem(this, IN_SAMPLES, stamp);
  CConnectorIn* pathPin = GetInput(IN_PATH);
  CConnectorIn* formatPin = GetInput(IN_FORMAT);
  const CString path = pathPin ? pathPin->R2L_GetString(stamp) : CString();
  const CString folder = GetFolderPart(path);
  CString name = GetFileNamePart(path);
  // Only the last extension is dropped and ".wav" is added later: "take.v2.aif" is saved as
  // "take.v2.wav", and a name such as ".wav" is left empty and fails.
  if (const int dot = name.ReverseFind('.'); dot >= 0) name = name.Left(dot);
  if (!block || folder.IsEmpty() || name.IsEmpty()) return Send(this, OUT_FAILED, NextStamp());
  CreateFolderPath(folder);
  CWaveFileWriter writer;
  // A block without a channel count is a plain row of samples: one channel.
  const int channels = block->m_channels > 0 ? block->m_channels : 1;
  bool ok = writer.Open(folder + "\\" + name + ".wav", FormatOf(formatPin ? formatPin->R2L_GetString(stamp) : CString()),
                        PullInt(this, IN_RATE, stamp), channels);
  ok = ok && writer.WriteSamples(block->m_samples, (unsigned)FloatsOf(block));
  // Runs after a failure too, and before the trigger, so that whatever the output starts finds the
  // writer finished with the file.
  writer.Close();
  Send(this, ok ? OUT_SAVED : OUT_FAILED, NextStamp());
}
