/*
 * Creates, cuts, copies, inspects and edits raw memory blocks, with offsets and lengths counted in
 * bytes. A trigger pulls its inputs through the pin helpers; a new block is announced on output 0,
 * and consumers then fetch the pointer through R2L_GetMem. The creator and the section own their
 * block and swap it through ReplaceBlock, while copy and the byte writer change a pulled block in
 * place under the engine mutex. Info answers from values stored at its last trigger, whereas the
 * byte reader pulls afresh on each read.
 */
#include "components/green/memory/MemBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

using namespace qm::green;

namespace {

template <class T>
CInst* MakeNew(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) T((uint16_t)typeId, parent, position);
}

BYTE* Bytes(const MemBuffer* block) { return reinterpret_cast<BYTE*>(block->m_samples); }

}  // namespace

// ---- create ----

CInst* CInstMemCreate::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMemCreate(typeId, parent, position);
}

CInstMemCreate::CInstMemCreate(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

// Plain member destruction would free the area without taking the engine mutex.
CInstMemCreate::~CInstMemCreate() { RetireBlock(std::move(m_block)); }

// LoadData sends nothing, so a restored block is announced here.
void CInstMemCreate::Initialise() { Send(this, 0, NextStamp()); }

MemBuffer* CInstMemCreate::R2L_GetMem(int, int) { return m_block.Get(); }

void CInstMemCreate::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_CREATE: {
      const int length = PullInt(this, IN_LENGTH, NextStamp());
      COwnedBlock next;
      if (length >= 1) {
        next.area = AllocateArea(length);
        if (next.area) {
          const int channels = PullBool(this, IN_STEREO, stamp) ? 2 : 1;
          next.record.reset(new (std::nothrow) MemBuffer(next.area.get(), length, channels));
          if (!next.record) next.area.reset();
        }
      }
      // Runs with an empty block too: a length below 1 or a failed allocation drops the old block
      // and leaves the output null.
      ReplaceBlock(m_block, std::move(next), GetOutput(0), stamp);
      break;
    }
    case IN_CLEAR:
      ReplaceBlock(m_block, COwnedBlock(), GetOutput(0), stamp);
      break;
    case IN_STEREO: {
      if (!m_block.record) return;
      const int channels = PullBool(this, IN_STEREO, stamp) ? 2 : 1;
      MemRecord next(new (std::nothrow) MemBuffer(m_block.area.get(), m_block.record->m_byteLength, channels));
      // Leaves the old record current, with its old channel count, and sends nothing.
      if (!next) return;
      // The data stays; only holders of the old record hear that it went.
      MemRecord old = std::exchange(m_block.record, std::move(next));
      Send(this, 0, stamp);
      std::vector<MemRecord> records;
      records.push_back(std::move(old));
      // No areas are passed, because the new record still points into the same one.
      RetireBlocks(std::move(records));
      break;
    }
    default:
      break;
  }
}

void CInstMemCreate::LoadData(CArchive& ar, int version) {
  int length = 0;
  ar >> length;
  COwnedBlock next;
  if (length > 0) {
    int channels = 1;
    // Before version 106 there is no channel field and the block loads as mono; reading one there
    // would swallow the first sample bytes.
    if (version >= 106) ar >> channels;
    // A damaged length must not reserve memory that the file cannot fill.
    if ((ULONGLONG)length > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
    next = MakeBlock(length, channels);
    if (!next.record) ar.ThrowException(CArchiveException::genericException);
    ar.ReadExact(next.area.get(), (UINT)length);
  }
  // The swap comes after the read, so an exception above leaves the previous block in place.
  COwnedBlock old = std::exchange(m_block, std::move(next));
  RetireBlock(std::move(old));
}

void CInstMemCreate::SaveData(CArchive& ar) {
  const MemBuffer* block = m_block.Get();
  // Length, channels, bytes is the order LoadData expects. Without a block a lone 0 is written,
  // and loading stops after it.
  const int length = block && block->m_byteLength > 0 ? block->m_byteLength : 0;
  ar << length;
  if (length == 0) return;
  ar << (int)block->m_channels;
  ar.Write(block->m_samples, (UINT)length);
}

// ---- section ----

CInst* CInstMemSection::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMemSection(typeId, parent, position);
}

CInstMemSection::CInstMemSection(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInstMemSection::~CInstMemSection() { RetireBlock(std::move(m_block)); }

MemBuffer* CInstMemSection::R2L_GetMem(int, int) { return m_block.Get(); }

void CInstMemSection::L2R_TriggerId(int stamp, int in) {
  if (in != IN_CUT) return;
  MemBuffer* source = PullMem(this, IN_SOURCE, stamp);
  const int first = std::max(PullInt(this, IN_FIRST, stamp), 0);
  int length = PullInt(this, IN_LENGTH, stamp);
  COwnedBlock next;
  if (source && source->m_samples && first < source->m_byteLength) {
    // Zero or less means up to the end of the source. With 100 source bytes, first 60 and length
    // 0, the length becomes 100 and is then cut to 40.
    if (length <= 0) length = source->m_byteLength;
    length = std::min(length, source->m_byteLength - first);
    if (length > 0) {
      next = MakeBlock(length, source->m_channels);
      // The new area is still private; the lock keeps WriteLocked writers from changing the source
      // during the copy.
      if (next.record) WriteLocked([&] { std::memcpy(next.area.get(), Bytes(source) + first, (size_t)length); });
    }
  }
  // Without a usable source, or with a start at or past its end, null is published instead of the
  // previous cut.
  ReplaceBlock(m_block, std::move(next), GetOutput(0), stamp);
}

// ---- copy ----

CInst* CInstMemCopy::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstMemCopy>(typeId, parent, position);
}

void CInstMemCopy::L2R_TriggerId(int stamp, int in) {
  if (in != IN_COPY) return;
  MemBuffer* target = PullMem(this, IN_TARGET, stamp);
  const int offset = std::max(PullInt(this, IN_OFFSET, stamp), 0);
  MemBuffer* source = PullMem(this, IN_SOURCE, stamp);
  if (!target || !source || !target->m_samples || !source->m_samples || source->m_byteLength <= 0) return;
  if (offset >= target->m_byteLength) return;
  // Clamped to the room behind the offset: a 100-byte target at offset 90 takes 10 bytes of a
  // 64-byte source. Both pins may deliver the same block, so the ranges can overlap and memmove is
  // needed.
  const size_t count = (size_t)std::min(target->m_byteLength - offset, source->m_byteLength);
  // The audio thread may be reading the target: it sees the copy whole or not at all.
  WriteLocked([&] { std::memmove(Bytes(target) + offset, Bytes(source), count); });
}

// ---- info ----

CInst* CInstMemInfo::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstMemInfo>(typeId, parent, position);
}

void CInstMemInfo::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  const MemBuffer* block = PullMem(this, 0, NextStamp());
  // Kept as a number for display on the outputs and not read through later.
  m_address = block ? (int64_t)(intptr_t)block->m_samples : 0;
  m_length = block ? block->m_byteLength : 0;
  m_channels = block ? block->m_channels : 0;
  for (int out = 0; out < 4; ++out) Send(this, out, stamp);
}

// Relinking input 0 refreshes the stored values and sends all outputs.
void CInstMemInfo::L2R_LinkChanged(int stamp, int in) { L2R_TriggerId(stamp, in); }

int CInstMemInfo::R2L_GetInt(int, int out) {
  switch (out) {
    // The address leaves as two 32-bit halves: 0x1F0000010 gives 1 here and 0xF0000010 on output
    // 1, which reads as -268435440 in a signed int.
    case 0: return (int)(uint32_t)((uint64_t)m_address >> 32);
    case 1: return (int)(uint32_t)(uint64_t)m_address;
    case 2: return m_length;
    case 3: return m_channels;
    default: return 0;
  }
}

// ---- byte reader and writer ----

CInst* CInstMemReadByte::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstMemReadByte>(typeId, parent, position);
}

// Sends only; the byte is looked up when a consumer pulls.
void CInstMemReadByte::L2R_TriggerId(int stamp, int) { Send(this, 0, stamp); }

int CInstMemReadByte::R2L_GetInt(int, int out) {
  if (out != 0) return -9999;
  const int position = PullInt(this, 1, NextStamp());
  const MemBuffer* block = PullMem(this, 0, NextStamp());
  // Both error values lie outside 0 to 255, so they cannot be mistaken for a byte: -9999 for no
  // data, 9999 for a position out of range.
  if (!block || !block->m_samples) return -9999;
  if (position < 0 || position >= block->m_byteLength) return 9999;
  return Bytes(block)[position];
}

CInst* CInstMemWriteByte::Create(int typeId, CInstCustom* parent, const float* position) {
  return MakeNew<CInstMemWriteByte>(typeId, parent, position);
}

void CInstMemWriteByte::L2R_TriggerId(int, int in) {
  if (in != IN_WRITE) return;
  MemBuffer* block = PullMem(this, IN_BLOCK, NextStamp());
  const int position = PullInt(this, IN_POSITION, NextStamp());
  const int value = PullInt(this, IN_VALUE, NextStamp());
  if (!block || !block->m_samples || position < 0 || position >= block->m_byteLength) return;
  // Keeps the low eight bits, so 300 is stored as 44 and -1 as 255.
  WriteLocked([&] { Bytes(block)[position] = (BYTE)(value & 0xFF); });
}
