// The content that sequencer clips show: audio frames in fixed blocks, a MIDI buffer,
// or automation points. Media live in their transport's media list and are shared by
// the clips that use them; the last clip to let go deletes its medium. Each kind
// stores itself in an archive and exchanges its content with files.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "components/media/sequencer/SeqTypes.h"
#include "platform/CString.h"
#include "platform/archive.h"

class CMidiBuffer;
class CMidiMessage;
class CSeqTransport;
class CSeqSharedMedia;

// What a medium knows of the clips that use it.
class ISeqSharedMediaOwner {
 public:
  virtual ~ISeqSharedMediaOwner() = default;
};

// The media of one transport, in the order that clip records name them by.
class CSeqSharedMediaList {
 public:
  explicit CSeqSharedMediaList(CSeqTransport* transport) : m_transport(transport) {}
  CSeqSharedMediaList(const CSeqSharedMediaList&) = delete;
  CSeqSharedMediaList& operator=(const CSeqSharedMediaList&) = delete;

  // 0 wave, 1 MIDI, 2 float; null for any other kind or without memory.
  CSeqSharedMedia* CreateMedia(int kind);
  CSeqSharedMedia* GetAt(int index) const;
  int GetCount() const { return (int)m_media.size(); }
  CSeqTransport* GetTransport() const { return m_transport; }

  void Add(CSeqSharedMedia* medium);
  void Remove(CSeqSharedMedia* medium);

 private:
  CSeqTransport* m_transport;
  std::vector<CSeqSharedMedia*> m_media;  // not owned
};

class CSeqSharedMedia {
 public:
  explicit CSeqSharedMedia(CSeqSharedMediaList* list);
  CSeqSharedMedia(const CSeqSharedMedia&) = delete;
  CSeqSharedMedia& operator=(const CSeqSharedMedia&) = delete;

  /* 0 */ virtual ~CSeqSharedMedia();
  /* 1 */ virtual int GetMediaKind() const = 0;
  /* 2 */ virtual void Save(CArchive& ar);
  /* 3 */ virtual void Load(CArchive& ar, int version);
  /* 4 */ virtual bool ImportFile(const CString& path) = 0;
  // from and length in beats.
  /* 5 */ virtual bool ExportFile(const CString& path, double from, double length) = 0;
  /* 6 */ virtual CSeqLength GetLength() const = 0;

  void AddOwner(ISeqSharedMediaOwner* owner);
  void RemoveOwner(ISeqSharedMediaOwner* owner);
  bool HasOwners() const { return !m_owners.empty(); }
  size_t GetOwnerCount() const { return m_owners.size(); }

  CSeqSharedMediaList* GetList() const { return m_list; }
  CSeqTransport* GetTransport() const { return m_list ? m_list->GetTransport() : nullptr; }
  int32_t m_index = -1;
  CString m_name;
  bool m_flag0 = true;

 private:
  CSeqSharedMediaList* m_list;
  std::vector<ISeqSharedMediaOwner*> m_owners;  // not owned
};

// Audio: frame n lies in block n / 65536 at frame n % 65536.
class CSeqSharedWave : public CSeqSharedMedia {
 public:
  static constexpr uint32_t kBlockFrames = 65536;
  explicit CSeqSharedWave(CSeqSharedMediaList* list);
  ~CSeqSharedWave() override;

  int GetMediaKind() const override { return 0; }
  void Save(CArchive& ar) override;
  void Load(CArchive& ar, int version) override;
  bool ImportFile(const CString& path) override;
  bool ExportFile(const CString& path, double from, double length) override;
  CSeqLength GetLength() const override { return CSeqLength(CSeqLength::kSamples, m_frames); }

  void Clear();
  // Appends count frames of stride floats (min(channels, stride) of each kept). false,
  // with nothing appended past the frames that fit, when a block cannot be had.
  [[nodiscard]] bool AppendFrames(const float* source, uint32_t count, uint32_t stride);
  // Room for this many block pointers, so that recording never grows the list.
  void ReserveBlocks(size_t count) { m_blocks.reserve(count); }

  const float* Frame(uint32_t n) const { return m_blocks[n / kBlockFrames] + (size_t)(n % kBlockFrames) * m_channels; }
  const std::vector<float*>& GetBlocks() const { return m_blocks; }
  uint32_t m_frames = 0;
  uint32_t m_channels = 0;
  uint32_t m_sampleRate = 0;

 private:
  std::vector<float*> m_blocks;  // owned, kBlockFrames * m_channels floats each
};

class CSeqSharedMidi : public CSeqSharedMedia {
 public:
  explicit CSeqSharedMidi(CSeqSharedMediaList* list);
  ~CSeqSharedMidi() override;

  int GetMediaKind() const override { return 1; }
  void Save(CArchive& ar) override;
  void Load(CArchive& ar, int version) override;
  bool ImportFile(const CString& path) override;
  bool ExportFile(const CString& path, double from, double length) override;
  CSeqLength GetLength() const override;

  // A copy of the message at time (beats); false when memory ran out.
  bool AddEvent(double time, const CMidiMessage& message);
  CMidiBuffer* GetBuffer() const { return m_buffer.get(); }

 private:
  std::unique_ptr<CMidiBuffer> m_buffer;
};

class CSeqSharedFloat : public CSeqSharedMedia {
 public:
  explicit CSeqSharedFloat(CSeqSharedMediaList* list) : CSeqSharedMedia(list) {}

  int GetMediaKind() const override { return 2; }
  void Save(CArchive& ar) override;
  void Load(CArchive& ar, int version) override;
  bool ImportFile(const CString& path) override;
  bool ExportFile(const CString& path, double from, double length) override;
  CSeqLength GetLength() const override;

  // A point at a time already held is dropped.
  void AddPoint(double time, float value);
  // The value of the last point at or before t; false when there is none.
  bool ValueAt(double t, float& value) const;
  const std::map<double, float>& GetPoints() const { return m_points; }

  // The points from `from` on (all of them for from <= 0), up to from + length when
  // length > 0: count, then each time - from and value.
  void WritePointRange(CArchive& ar, double from, double length) const;
  // Replaces the set by a point range record; the count is checked against the bytes left.
  void ReadPointRange(CArchive& ar);

 private:
  std::map<double, float> m_points;
};

// Blocks of kBlockFrames frames, 16-byte aligned and zeroed; tests put in an allocator
// that fails. Null when memory ran out.
using SeqBlockAllocator = float* (*)(size_t floats);
void SetSeqBlockAllocator(SeqBlockAllocator allocator);
float* AllocateSeqBlock(uint32_t channels);
void FreeSeqBlock(float* block);

// The wave export's choice of channels (ascending, at most four) and sample format (0 to
// 4); false when the user cancels. The sequencer's dialog installs it; without one a
// wave export is refused.
using SeqWaveExportChooser = bool (*)(uint32_t channels, std::vector<int>& selected, int& format);
void SetSeqWaveExportChooser(SeqWaveExportChooser chooser);
