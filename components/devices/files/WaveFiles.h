// Wave file components: CInstWaveLoad (340) reads one audio file into a memory block,
// CInstWaveFileArray (364) keeps such blocks in slots (mono or stereo, optionally kept
// in the schematic), CInstWaveSave (539) writes a block as a WAV file. The readers and
// the WAV writer are the media family's; blocks are the memory components' records.
#pragma once
#include <vector>

#include "components/green/memory/MemBlock.h"

class CInstWaveLoad : public CInst {
 public:
  enum { IN_PATH, IN_LOAD, IN_CLEAR, IN_CHANNEL };
  enum { OUT_SAMPLES, OUT_RATE, OUT_CHANNELS, OUT_FRAMES, OUT_STATUS };
  enum Status { kEmpty = 0, kLoading = 1, kLoaded = 2, kUnreadable = 3, kNotOpened = 4 };
  CInstWaveLoad(int typeId, CInstCustom* parent, const float* position);
  ~CInstWaveLoad() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  MemBuffer* R2L_GetMem(int stamp, int out) override { return m_block.Get(); }
  int R2L_GetInt(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  void Load(int stamp);
  void Clear(int stamp);
  void SetStatus(int status);

  int m_rate = 0;
  int m_channels = 0;
  int m_values = 0;
  qm::green::COwnedBlock m_block;
  int m_status = kEmpty;
};

class CInstWaveFileArray : public CInst {
 public:
  enum { IN_COUNT, IN_SET_COUNT, IN_CLEAR_SLOT, IN_INDEX, IN_PATH, IN_LOAD_SLOT, IN_MONO, IN_CLEAR_ALL, IN_KEEP_OUT };
  enum { OUT_BLOCKS, OUT_RATES, OUT_FRAMES, OUT_CHANNELS };
  // More slots than this from a pin are refused: a count must not exhaust memory.
  static constexpr int kMaxSlots = 1 << 20;
  CInstWaveFileArray(int typeId, CInstCustom* parent, const float* position);
  ~CInstWaveFileArray() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }
  CMemArray* R2L_GetMemArray(int stamp, int out) override { return &m_blocks; }
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override { return out == OUT_CHANNELS ? m_channels : 0; }
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  void SetCount(int stamp);
  void ClearSlot(int stamp);
  void LoadSlot(int stamp);
  void SetMono(int stamp);
  void ClearAll(int stamp);
  void SendSlots(int stamp);
  // Takes the slots' blocks out, leaving the slots empty.
  std::vector<qm::green::COwnedBlock> TakeBlocks();

  std::vector<qm::green::COwnedBlock> m_slots;
  CMemArray m_blocks;  // the value of output 0; mirrors m_slots
  std::vector<int> m_rates;
  std::vector<int> m_frames;
  int m_channels = 2;
};

class CInstWaveSave : public CInst {
 public:
  enum { IN_SAMPLES, IN_SAVE, IN_PATH, IN_RATE, IN_FORMAT };
  enum { OUT_SAVED, OUT_FAILED };
  CInstWaveSave(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;

  // The writer format of a sample format text (compared case-sensitively).
  static int FormatOf(const CString& text);
};
