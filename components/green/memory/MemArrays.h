// Memory arrays: the stored, editable bank of blocks (resize, store with mono and
// stereo conversion, clear a slot, convert the whole bank), the picker that offers
// one entry as a block, the slicer that cuts a block into equal views and the
// mipmap that builds filtered copies of a block's waves level by level. The picker
// and the two slicers hold blocks of other components and listen for their release.
#pragma once
#include "components/green/memory/MemBlock.h"

class CInstMemArraySetAt : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemArraySetAt";
  enum : int { IN_SIZE = 0, IN_RESIZE = 1, IN_CLEAR = 2, IN_INDEX = 3, IN_BLOCK = 4, IN_STORE = 5, IN_MONO = 6 };
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMemArraySetAt(int typeId, CInstCustom* parent, const float* position);
  ~CInstMemArraySetAt() override;

  void L2R_TriggerId(int stamp, int in) override;
  void Initialise() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  int R2L_GetInt(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  CMemArray* R2L_GetMemArray(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;

 private:
  void Resize(int stamp);
  void Store(int stamp);
  void ClearSlot(int stamp);
  void SetMono(int stamp);
  // Takes every slot out (under the engine mutex) for retiring.
  void TakeAll(std::vector<qm::green::MemRecord>& records, std::vector<qm::green::MemArea>& areas);

  CMemArray m_blocks;  // the value of output 0; mirrors m_records
  std::vector<qm::green::MemRecord> m_records;
  std::vector<qm::green::MemArea> m_areas;
  std::vector<int> m_frames;
  int m_channels = 2;
};

class CInstMemArrayGetAt : public CInst, public IMemDependent {
 public:
  static constexpr const char* kClassName = "CInstMemArrayGetAt";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMemArrayGetAt(int typeId, CInstCustom* parent, const float* position);
  ~CInstMemArrayGetAt() override;

  void L2R_TriggerId(int stamp, int in) override;
  MemBuffer* R2L_GetMem(int stamp, int out) override;
  void OnMemReleased(MemBuffer* block) override;

 private:
  MemBuffer* m_block = nullptr;
};

// What the slicer and the mipmap share: views over a held source, published as a
// memory array, and the views (and storage) that the last rebuild replaced.
class CInstMemViewsBase : public CInst, public IMemDependent {
 public:
  ~CInstMemViewsBase() override;
  void L2R_TriggerId(int stamp, int in) override;
  void Initialise() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  CMemArray* R2L_GetMemArray(int stamp, int out) override;
  void OnMemReleased(MemBuffer* block) override;

 protected:
  CInstMemViewsBase(int typeId, CInstCustom* parent, const float* position);
  virtual void Rebuild(int stamp) = 0;
  // Rebuild, send on output 0, then drop what the rebuild replaced.
  void Renew(int stamp);
  // Current views (and storage) become retired; the source is let go.
  void RetireCurrent(bool storageToo);
  void DropRetired();
  void Hold(MemBuffer* source);
  void AddView(float* data, int32_t bytes, int channels);

  MemBuffer* m_source = nullptr;
  CMemArray m_views;  // the value of output 0; mirrors m_viewRecords
  std::vector<qm::green::MemRecord> m_viewRecords;
  std::vector<qm::green::MemRecord> m_retired;
  std::vector<float> m_storage;
  std::vector<std::vector<float>> m_retiredStorage;
};

class CInstMemToMemArray : public CInstMemViewsBase {
 public:
  static constexpr const char* kClassName = "CInstMemToMemArray";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMemToMemArray(int typeId, CInstCustom* parent, const float* position);

 protected:
  void Rebuild(int stamp) override;
};

class CInstMemToMipmap : public CInstMemViewsBase {
 public:
  static constexpr const char* kClassName = "CInstMemToMipmap";
  enum : int { IN_SOURCE = 0, IN_WAVE = 1, IN_CUTOFF = 2, IN_PER_OCTAVE = 3, IN_STAGES = 4, IN_SPECTRAL = 5 };
  // The most floats a mipmap may hold (1 GiB): a level count from a Float pin must
  // not be able to reserve unbounded memory.
  static constexpr int64_t kMaxFloats = int64_t(1) << 28;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMemToMipmap(int typeId, CInstCustom* parent, const float* position);

  void InputLinkChanged(int in) override;
  CString R2L_GetString(int stamp, int out) override;
  // Levels for a wave length and levels per octave: 0 when g is below 1 or p is
  // not a finite number.
  static int64_t LevelCount(int g, float p);

 protected:
  void Rebuild(int stamp) override;
};
