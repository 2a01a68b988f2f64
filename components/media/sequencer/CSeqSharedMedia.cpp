/*
 * Holds the content that clips show: audio as blocks of interleaved floats, MIDI as a buffer of
 * timed messages, automation as a map from beat to value. A medium enters its list when
 * constructed, leaves it when destroyed, and records its owners so that the last one can delete
 * it. Loads and imports build new content aside and put it in place at the end, so a refused
 * record or file keeps the old samples, events or points. Exports cut a range given in beats and
 * shift MIDI and automation times to start at 0.
 */
#include "components/media/sequencer/CSeqSharedMedia.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "components/media/files/AudioFileReader.h"
#include "components/media/files/CMidiBuffer.h"
#include "components/media/files/CMidiFile.h"
#include "components/media/files/CWaveFileWriter.h"
#include "components/media/sequencer/CSeqTransport.h"

namespace {

constexpr char kAutomationMagic[4] = {'Q', 'm', 'A', 'm'};
constexpr int16_t kSchematicVersion = 175;

float* DefaultBlockAllocator(size_t floats) {
  // std::aligned_alloc takes a size that is a multiple of the alignment: 5 floats are 20 bytes and
  // round up to 32. A request for nothing still gets 16 bytes, so null means failure.
  const size_t bytes = (floats * sizeof(float) + 15) & ~size_t{15};
  void* p = std::aligned_alloc(16, bytes ? bytes : 16);
  if (p) std::memset(p, 0, bytes);
  return static_cast<float*>(p);
}

std::atomic<SeqBlockAllocator> g_blockAllocator{&DefaultBlockAllocator};
std::atomic<SeqWaveExportChooser> g_exportChooser{nullptr};

// Counts and sizes of stored records are outside input: a record that claims more
// bytes than the archive holds is refused before anything is allocated for it.
void NeedBytes(CArchive& ar, long double bytes) {
  // The size is a long double because 32-bit counts multiplied together could wrap to a small
  // integer and pass this test.
  if (bytes > (long double)ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
}

// Frees the blocks that a refused load or import had gathered.
struct BlockList {
  // After a successful load or import the medium's emptied list has been swapped in here, so the
  // destructor has nothing to free.
  std::vector<float*> blocks;
  ~BlockList() {
    for (float* b : blocks) FreeSeqBlock(b);
  }
};

}  // namespace

void SetSeqBlockAllocator(SeqBlockAllocator allocator) {
  g_blockAllocator.store(allocator ? allocator : &DefaultBlockAllocator);
}

float* AllocateSeqBlock(uint32_t channels) {
  return g_blockAllocator.load()((size_t)CSeqSharedWave::kBlockFrames * channels);
}

// Blocks from an installed allocator end here too, so that allocator must return memory that
// std::free accepts.
void FreeSeqBlock(float* block) { std::free(block); }

void SetSeqWaveExportChooser(SeqWaveExportChooser chooser) { g_exportChooser.store(chooser); }

// ---- the list ----

CSeqSharedMedia* CSeqSharedMediaList::CreateMedia(int kind) {
  // The numbers are those of GetClipKind, so a clip can ask for its own kind. The new medium is
  // listed at once but has no owner; the caller must give it to a clip through SetMedium, or
  // nothing here will delete it.
  switch (kind) {
    case 0: return new (std::nothrow) CSeqSharedWave(this);
    case 1: return new (std::nothrow) CSeqSharedMidi(this);
    case 2: return new (std::nothrow) CSeqSharedFloat(this);
    default: return nullptr;
  }
}

CSeqSharedMedia* CSeqSharedMediaList::GetAt(int index) const {
  return index >= 0 && index < (int)m_media.size() ? m_media[(size_t)index] : nullptr;
}

void CSeqSharedMediaList::Add(CSeqSharedMedia* medium) {
  CSingleLock lock(&m_transport->GetLock());
  if (std::find(m_media.begin(), m_media.end(), medium) == m_media.end()) m_media.push_back(medium);
}

void CSeqSharedMediaList::Remove(CSeqSharedMedia* medium) {
  CSingleLock lock(&m_transport->GetLock());
  auto it = std::find(m_media.begin(), m_media.end(), medium);
  // Media behind the removed one move down by one place, so an index taken earlier may now name
  // another medium.
  if (it != m_media.end()) m_media.erase(it);
}

// ---- the base ----

CSeqSharedMedia::CSeqSharedMedia(CSeqSharedMediaList* list) : m_list(list) {
  if (m_list) m_list->Add(this);
}

CSeqSharedMedia::~CSeqSharedMedia() {
  if (m_list) m_list->Remove(this);
}

void CSeqSharedMedia::Save(CArchive& ar) {
  WriteArchiveString(ar, m_name);
  ar << (BYTE)(m_flag0 ? 1 : 0);
}

void CSeqSharedMedia::Load(CArchive& ar, int) {
  CString name;
  ReadArchiveString(ar, name);
  BYTE flag;
  ar >> flag;
  m_name = name;
  m_flag0 = flag != 0;
}

void CSeqSharedMedia::AddOwner(ISeqSharedMediaOwner* owner) {
  // An owner is held once however often it is added, so a single RemoveOwner takes it out.
  if (std::find(m_owners.begin(), m_owners.end(), owner) == m_owners.end()) m_owners.push_back(owner);
}

void CSeqSharedMedia::RemoveOwner(ISeqSharedMediaOwner* owner) {
  auto it = std::find(m_owners.begin(), m_owners.end(), owner);
  if (it != m_owners.end()) m_owners.erase(it);
}

// ---- wave ----

CSeqSharedWave::CSeqSharedWave(CSeqSharedMediaList* list) : CSeqSharedMedia(list) { m_blocks.reserve(64); }

CSeqSharedWave::~CSeqSharedWave() { Clear(); }

void CSeqSharedWave::Clear() {
  for (float* b : m_blocks) FreeSeqBlock(b);
  // Clearing keeps the vector's capacity, the room AppendFrames relies on when it runs on the
  // audio thread.
  m_blocks.clear();
  m_frames = m_channels = m_sampleRate = 0;
}

void CSeqSharedWave::Save(CArchive& ar) {
  CSeqSharedMedia::Save(ar);
  ar << (DWORD)m_frames << (DWORD)m_channels << (DWORD)m_sampleRate;
  uint32_t remaining = m_frames;
  for (size_t b = 0; remaining > 0 && b < m_blocks.size(); ++b) {
    // Full blocks are written whole and the last one only up to m_frames; its unused tail is not
    // stored.
    const uint32_t n = std::min(remaining, kBlockFrames);
    ar.Write(m_blocks[b], n * m_channels * (UINT)sizeof(float));
    remaining -= n;
  }
}

void CSeqSharedWave::Load(CArchive& ar, int version) {
  CSeqSharedMedia::Load(ar, version);
  DWORD frames, channels, rate;
  ar >> frames >> channels >> rate;
  if (frames > 0 && channels == 0) ar.ThrowException(CArchiveException::badSchema);
  NeedBytes(ar, (long double)frames * channels * sizeof(float));
  // Gathered aside: a refused record leaves the medium as it was.
  BlockList loaded;
  // The swap below hands this vector's capacity to the medium. Reserving at least 64 places, as
  // the constructor does, leaves room for later recording on the audio thread, where the list may
  // not grow.
  loaded.blocks.reserve(std::max<size_t>(64, frames / kBlockFrames + 1));
  for (uint32_t remaining = frames; remaining > 0;) {
    const uint32_t n = std::min(remaining, kBlockFrames);
    float* block = AllocateSeqBlock(channels);
    if (!block) ar.ThrowException(CArchiveException::genericException);
    // The block is listed before it is filled, so that BlockList frees it if ReadExact throws.
    loaded.blocks.push_back(block);
    ar.ReadExact(block, n * channels * (UINT)sizeof(float));
    remaining -= n;
  }
  Clear();
  m_blocks.swap(loaded.blocks);
  m_frames = frames;
  m_channels = channels;
  m_sampleRate = rate;
}

bool CSeqSharedWave::AppendFrames(const float* source, uint32_t count, uint32_t stride) {
  // The stride is the source's floats per frame. A two-channel medium fed with a stride of 4 takes
  // the first two floats of each frame and skips the others.
  const uint32_t keep = std::min(m_channels, stride);
  for (uint32_t k = 0; k < count; ++k, source += stride) {
    const uint32_t n = m_frames;
    const size_t b = n / kBlockFrames;
    if (b >= m_blocks.size()) {
      // On the audio thread the block comes from the transport's reserve and the list
      // never grows past the room prepared for it.
      CSeqTransport* transport = GetTransport();
      float* block = nullptr;
      if (CSeqTransport::InAudioBlock()) {
        if (transport && m_blocks.size() < m_blocks.capacity()) block = transport->TakeBlock(m_channels);
      } else {
        block = AllocateSeqBlock(m_channels);
      }
      // Frames copied before this point stay in the medium, so false means that some may have been
      // appended.
      if (!block) return false;
      m_blocks.push_back(block);
    }
    std::memcpy(m_blocks[b] + (size_t)(n % kBlockFrames) * m_channels, source, keep * sizeof(float));
    m_frames = n + 1;
  }
  return true;
}

bool CSeqSharedWave::ImportFile(const CString& path) {
  std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader(OpenAudioFileReader(path));
  if (!reader) return false;
  const int rate = reader->GetSampleRate();
  const int channels = reader->GetChannelCount();
  if (rate <= 0 || channels <= 0) return false;
  BlockList read;
  uint64_t frames = 0;
  const unsigned want = kBlockFrames * (unsigned)channels;
  for (;;) {
    float* block = AllocateSeqBlock((uint32_t)channels);
    // A failed allocation refuses the import and keeps the old content.
    if (!block) return false;
    const unsigned got = reader->Read(block, want);
    if (got > 0) {
      read.blocks.push_back(block);
      frames += got / (unsigned)channels;
    } else {
      FreeSeqBlock(block);
    }
    // Counts from the reader are floats, not frames. A read shorter than asked for marks the end
    // of the file.
    if (got < want) break;
    if (frames + kBlockFrames > UINT32_MAX) break;  // the frame count is 32-bit
  }
  reader->Close();
  // A file without frames is turned away before Clear, so the old audio survives.
  if (frames == 0) return false;
  Clear();
  m_blocks.swap(read.blocks);
  m_frames = (uint32_t)frames;
  m_channels = (uint32_t)channels;
  m_sampleRate = (uint32_t)rate;
  return true;
}

bool CSeqSharedWave::ExportFile(const CString& path, double from, double length) {
  CSeqTransport* transport = GetTransport();
  if (!transport) return false;
  SeqWaveExportChooser choose = g_exportChooser.load();
  std::vector<int> selected;
  int format = 4;
  if (!choose || !choose(m_channels, selected, format)) return false;
  // The chooser's answer is put in order first because std::unique drops only neighbouring
  // duplicates. For a four-channel medium {3, 1, 1, 7} becomes {1, 3}.
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  std::erase_if(selected, [&](int c) { return c < 0 || (uint32_t)c >= m_channels; });
  if (selected.size() > 4) selected.resize(4);
  if (selected.empty()) return false;
  const double spb = transport->GetSamplesPerBeat();
  const uint32_t first = (uint32_t)(uint64_t)std::trunc(spb * from);
  const uint32_t count = (uint32_t)(uint64_t)std::trunc(spb * length);
  // This check comes before the subtraction, which is unsigned and would wrap. With 1000 frames,
  // first 900 and count 500, the 100 frames left are written.
  if (m_frames < first) return false;
  const uint32_t n = std::min(m_frames - first, count);
  if (n == 0) return false;
  const size_t k = selected.size();
  std::vector<float> samples;
  try {
    samples.resize((size_t)n * k);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const float* frame = Frame(first + i);
    // The chosen channels are packed side by side: with two of them, frame 3 fills samples 6 and
    // 7.
    for (size_t j = 0; j < k; ++j) samples[(size_t)i * k + j] = frame[selected[j]];
  }
  CWaveFileWriter writer;
  if (!writer.Open(path, format, (int)m_sampleRate, (int)k)) return false;
  const bool written = writer.WriteSamples(samples.data(), (unsigned)samples.size());
  writer.Close();
  return written;
}

// ---- MIDI ----

CSeqSharedMidi::CSeqSharedMidi(CSeqSharedMediaList* list) : CSeqSharedMedia(list) {}
CSeqSharedMidi::~CSeqSharedMidi() = default;

CSeqLength CSeqSharedMidi::GetLength() const {
  return CSeqLength(CSeqLength::kBeats, m_buffer ? m_buffer->GetLength() : 0.0);
}

void CSeqSharedMidi::Save(CArchive& ar) {
  CSeqSharedMedia::Save(ar);
  // The count includes entries without a message. They are written with size 0 and dropped again
  // by Load.
  ar << (m_buffer ? m_buffer->GetLength() : 0.0) << (int32_t)(m_buffer ? m_buffer->GetEntries().size() : 0);
  if (!m_buffer) return;
  for (const CMidiBuffer::CEntry* e : m_buffer->GetEntries()) {
    const uint32_t n = e->m_message ? e->m_message->GetLength() : 0;
    ar << e->m_time << (int32_t)n;
    if (n) ar.Write(e->m_message->GetBytes(), n);
  }
}

void CSeqSharedMidi::Load(CArchive& ar, int version) {
  CSeqSharedMedia::Load(ar, version);
  double length;
  int32_t count;
  ar >> length >> count;
  if (count < 0) ar.ThrowException(CArchiveException::badSchema);
  // An entry takes at least 12 bytes, 8 for its time and 4 for its size, so a count of 1000 needs
  // 12000 bytes left.
  NeedBytes(ar, (long double)count * 12);
  std::unique_ptr<CMidiBuffer> buffer;
  if (count != 0 || length > 0) {
    buffer.reset(new (std::nothrow) CMidiBuffer());
    if (!buffer) ar.ThrowException(CArchiveException::genericException);
    buffer->SetLength(length);
    for (int32_t i = 0; i < count; ++i) {
      double time;
      int32_t n;
      ar >> time >> n;
      if (n < 0) ar.ThrowException(CArchiveException::badSchema);
      NeedBytes(ar, n);
      if (n == 0) continue;  // an entry without a message is dropped
      BYTE* bytes = new (std::nothrow) BYTE[(size_t)n];
      if (!bytes) ar.ThrowException(CArchiveException::genericException);
      // Until the message is built nothing else holds the array, so a failed read has to delete it
      // here.
      try {
        ar.ReadExact(bytes, (UINT)n);
      } catch (...) {
        delete[] bytes;
        throw;
      }
      buffer->AddEntry(new CMidiBuffer::CEntry(time, new CMidiMessage(CMidiMessage::FromBytes(bytes, (uint32_t)n, false))));
    }
  }
  m_buffer = std::move(buffer);
}

bool CSeqSharedMidi::AddEvent(double time, const CMidiMessage& message) {
  if (!m_buffer) {
    m_buffer.reset(new (std::nothrow) CMidiBuffer());
    if (!m_buffer) return false;
  }
  auto* copy = new (std::nothrow) CMidiMessage(message);
  if (!copy) return false;
  auto* entry = new (std::nothrow) CMidiBuffer::CEntry(time, copy);
  if (!entry) {
    delete copy;
    return false;
  }
  m_buffer->AddEntry(entry);
  return true;
}

bool CSeqSharedMidi::ImportFile(const CString& path) {
  std::unique_ptr<CMidiFile> file = ReadMidiFile(path);
  if (!file) return false;
  std::vector<const CMidiBuffer*> tracks;
  // These pointers only borrow the tracks, so the file must stay alive until the merged buffer has
  // been built.
  for (const auto& t : file->m_tracks) tracks.push_back(t.get());
  // Metas (tempo, names, end of track) are the file's business, not the medium's.
  m_buffer = std::make_unique<CMidiBuffer>(tracks, [](const CMidiBuffer::CEntry& e) {
    return e.m_message && e.m_message->GetByte(0) != 0xFF;
  });
  return true;
}

namespace {

CMidiMessage* MetaMessage(std::initializer_list<BYTE> bytes) {
  BYTE* owned = new BYTE[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), owned);
  return new CMidiMessage(CMidiMessage::FromBytes(owned, (uint32_t)bytes.size(), false));
}

}  // namespace

bool CSeqSharedMidi::ExportFile(const CString& path, double from, double length) {
  CSeqTransport* transport = GetTransport();
  if (!transport) return false;
  CMidiFile file;
  file.m_format = 1;
  file.m_trackCount = 2;
  // 96 ticks make a quarter note, which stands for one beat; the tick length is the same ratio in
  // beats.
  file.m_division = 96;
  file.m_tickLength = 1.0 / 96.0;
  file.m_trackNames.resize(2);
  auto tempoTrack = std::make_unique<CMidiBuffer>();
  // The tempo meta event stores microseconds per quarter note in three bytes, high byte first. At
  // half a second per beat that is 500000, written as 07 A1 20.
  const uint32_t microseconds = (uint32_t)(int64_t)std::trunc(transport->GetSecondsPerBeat() * 1000000.0);
  tempoTrack->AddEntry(new CMidiBuffer::CEntry(
      0.0, MetaMessage({0xFF, 0x51, 0x03, (BYTE)(microseconds >> 16), (BYTE)(microseconds >> 8), (BYTE)microseconds})));
  tempoTrack->AddEntry(new CMidiBuffer::CEntry(0.0, MetaMessage({0xFF, 0x2F, 0x00})));
  auto notes = std::make_unique<CMidiBuffer>();
  if (m_buffer) {
    for (const CMidiBuffer::CEntry* e : m_buffer->GetEntries()) {
      if (!e->m_message) continue;
      if (e->m_time >= from + length) break;
      // A note already sounding at the start of the range is moved to time 0 so that it is not
      // lost: with from = 4, a note from 3.5 to 5 is written from 0 to 1.
      if (e->m_time < from) {
        if (e->m_partner && e->m_partner->m_time >= from)
          notes->AddEntry(new CMidiBuffer::CEntry(0.0, new CMidiMessage(*e->m_message)));
      } else {
        notes->AddEntry(new CMidiBuffer::CEntry(e->m_time - from, new CMidiMessage(*e->m_message)));
      }
    }
  }
  // Notes that end at or after the range's end have lost their note-offs to the break above, so
  // this must come after the loop.
  notes->CloseOpenNotes(length);
  // The buffer puts metas before the notes of their time; the end of the track goes
  // just after, so that it is the track's last event, still at a delta of 0 ticks.
  notes->AddEntry(new CMidiBuffer::CEntry(std::nextafter(length, INFINITY), MetaMessage({0xFF, 0x2F, 0x00})));
  file.m_tracks.push_back(std::move(tempoTrack));
  file.m_tracks.push_back(std::move(notes));
  return WriteMidiFile(path, file);
}

// ---- float ----

CSeqLength CSeqSharedFloat::GetLength() const {
  return CSeqLength(CSeqLength::kBeats, m_points.empty() ? 0.0 : m_points.rbegin()->first);
}

// A time that is not a number compares equal to every key and would take the place
// of every later point; such points, and infinite ones, are skipped.
void CSeqSharedFloat::AddPoint(double time, float value) {
  // emplace does not overwrite, so the first value stored for a time stays.
  if (std::isfinite(time)) m_points.emplace(time, value);
}

bool CSeqSharedFloat::ValueAt(double t, float& value) const {
  // Values hold until the next point. With 0.2 at beat 1 and 0.8 at beat 3, beat 2.5 gives 0.2 and
  // beat 3 gives 0.8; before beat 1 there is no value and the result is false.
  auto it = m_points.upper_bound(t);
  if (it == m_points.begin()) return false;
  value = std::prev(it)->second;
  return true;
}

void CSeqSharedFloat::WritePointRange(CArchive& ar, double from, double length) const {
  auto first = from <= 0 ? m_points.begin() : m_points.lower_bound(from);
  if (from <= 0) from = 0;
  // A length of 0 or less means up to the last point, which is how Save writes everything.
  // Otherwise both ends are included: points at 2, 4 and 6 with from 3 and length 3 give two
  // points, at 1 and 3.
  auto last = length > 0 ? m_points.upper_bound(from + length) : m_points.end();
  ar << (int32_t)std::distance(first, last);
  for (auto it = first; it != last; ++it) ar << it->first - from << it->second;
}

void CSeqSharedFloat::ReadPointRange(CArchive& ar) {
  int32_t count;
  ar >> count;
  if (count < 0) ar.ThrowException(CArchiveException::badSchema);
  NeedBytes(ar, (long double)count * 12);
  std::map<double, float> points;
  for (int32_t i = 0; i < count; ++i) {
    double time;
    float value;
    ar >> time >> value;
    if (std::isfinite(time)) points.emplace(time, value);  // as AddPoint: see there
  }
  m_points.swap(points);
}

void CSeqSharedFloat::Save(CArchive& ar) {
  CSeqSharedMedia::Save(ar);
  WritePointRange(ar, 0.0, 0.0);
}

void CSeqSharedFloat::Load(CArchive& ar, int version) {
  CSeqSharedMedia::Load(ar, version);
  ReadPointRange(ar);
}

bool CSeqSharedFloat::ExportFile(const CString& path, double from, double length) {
  CreateFolderPath(GetFolderPart(path));
  CFile file;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
  try {
    // The archive is destroyed at the end of the try block, before the file it writes to is
    // closed.
    CArchive ar(&file, CArchive::store);
    ar.Write(kAutomationMagic, 4);
    ar << (short)kSchematicVersion;
    WritePointRange(ar, from, length);
  } catch (const std::exception&) {
    return false;
  }
  file.Close();
  return true;
}

bool CSeqSharedFloat::ImportFile(const CString& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return false;
  try {
    CArchive ar(&file, CArchive::load);
    char magic[4];
    ar.ReadExact(magic, 4);
    // The tag is compared before anything else is read, so a foreign file is refused with the
    // points untouched.
    if (std::memcmp(magic, kAutomationMagic, 4) != 0) return false;
    short version;
    ar >> version;  // any version is read alike
    ReadPointRange(ar);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}
