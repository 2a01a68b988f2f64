// Memory blocks made, cut, copied into and inspected by schematics: create (a
// stored, zero-filled block of a pin's length), section (a copy of part of a
// block), copy (one block into another), info (address, length, channels), and
// the byte reader and writer. Blocks that replace others follow the replacement
// order of MemBlock.h.
#pragma once
#include "components/green/memory/MemBlock.h"

// Owns the one block it creates. By its tests, IN_CREATE makes a new block, IN_CLEAR drops it, and
// IN_STEREO swaps in a new record over the same data without clearing the bytes.
class CInstMemCreate : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemCreate";
  // Input pin numbers, as passed to L2R_TriggerId. IN_LENGTH counts bytes, not samples.
  enum : int { IN_LENGTH = 0, IN_CREATE = 1, IN_CLEAR = 2, IN_STEREO = 3 };
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMemCreate(int typeId, CInstCustom* parent, const float* position);
  ~CInstMemCreate() override;

  void L2R_TriggerId(int stamp, int in) override;
  MemBuffer* R2L_GetMem(int stamp, int out) override;
  void Initialise() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  // R2L_GetMem hands out a plain pointer to this block, so consumers must have pulled the
  // replacement before the old one is released.
  qm::green::COwnedBlock m_block;
};

class CInstMemSection : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemSection";
  // IN_FIRST and IN_LENGTH count bytes. A negative first counts as 0, a length of 0 takes the
  // rest, and a first at or past the end gives no block.
  enum : int { IN_SOURCE = 0, IN_FIRST = 1, IN_LENGTH = 2, IN_CUT = 3 };
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMemSection(int typeId, CInstCustom* parent, const float* position);
  ~CInstMemSection() override;

  void L2R_TriggerId(int stamp, int in) override;
  MemBuffer* R2L_GetMem(int stamp, int out) override;

 private:
  qm::green::COwnedBlock m_block;
};

class CInstMemCopy : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemCopy";
  // IN_OFFSET is a byte position in the target. Source and target may be the same block, so the
  // copy has to cope with overlap.
  enum : int { IN_TARGET = 0, IN_OFFSET = 1, IN_SOURCE = 2, IN_COPY = 3 };
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstMemInfo : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemInfo";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;

 private:
  // Kept in 64 bits, but an int output holds 32: output 0 gives the upper half and output 1 the
  // lower.
  int64_t m_address = 0;
  int32_t m_length = 0;
  int32_t m_channels = 0;
};

class CInstMemReadByte : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemReadByte";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int in) override;
  // Answers 9999 for a position outside the block and -9999 when there is no block, so neither can
  // be mistaken for a byte of 0 to 255.
  int R2L_GetInt(int stamp, int out) override;
};

class CInstMemWriteByte : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMemWriteByte";
  enum : int { IN_BLOCK = 0, IN_POSITION = 1, IN_VALUE = 2, IN_WRITE = 3 };
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int in) override;
};
