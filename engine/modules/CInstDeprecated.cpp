/*
 * Reads what an obsolete component had stored, so that the archive ends up just past it, and keeps
 * most of it in m_oldData. Load takes the common component part first, then chooses by m_oldTypeId
 * which fixed blocks, counted arrays or strings follow; an id without a case reads nothing more.
 * The Keep helpers append in reading order, so m_oldData makes sense only together with the id.
 * Types whose length cannot be known here throw instead of leaving the archive at a wrong place.
 */
#include "engine/modules/CInstDeprecated.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

CInstDeprecated::CInstDeprecated(int typeId, CInstCustom* parent, const float* position)
    : CInstCustom(1, parent, position), m_oldTypeId((int16_t)typeId) {}

CInst* CInstDeprecated::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstDeprecated(typeId, parent, position);
}

// The count is checked against what is left before the buffer grows, so a damaged count ends in an
// end-of-file exception and not in a huge allocation.
void CInstDeprecated::Keep(CArchive& ar, unsigned long long count) {
  if (count > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
  const size_t at = m_oldData.size();
  m_oldData.resize(at + (size_t)count);
  if (count) ar.ReadExact(m_oldData.data() + at, (UINT)count);
}

int CInstDeprecated::KeepInt(CArchive& ar) {
  Keep(ar, 4);
  int v;
  std::memcpy(&v, m_oldData.data() + m_oldData.size() - 4, 4);
  return v;
}

// Strings are not kept byte for byte: one length byte, then at most 254 characters.
void CInstDeprecated::KeepString(CArchive& ar) {
  CString text;
  ReadArchiveString(ar, text);
  const BYTE length = (BYTE)std::min(text.GetLength(), 254);
  m_oldData.push_back(length);
  m_oldData.insert(m_oldData.end(), text.GetString(), text.GetString() + length);
}

void CInstDeprecated::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  const CString label = m_label;
  CInst::Load(ar, version);
  if (m_label.IsEmpty()) m_label = label;

  m_oldData.clear();
  auto keepCounted = [&](unsigned long long elementSize) {
    // The count itself is kept too: 3 elements of 4 bytes add 4 + 12 = 16 bytes. A negative count
    // must stop here, as the cast would make it enormous.
    const int count = KeepInt(ar);
    if (count < 0) ar.ThrowException(CArchiveException::endOfFile);
    Keep(ar, (unsigned long long)count * elementSize);
  };
  auto bitsToFloat = [](int bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  };
  switch (m_oldTypeId) {
    case 26: case 48: case 51: Keep(ar, 8); break;
    case 50: Keep(ar, 24); break;
    case 71: Keep(ar, 12); break;
    case 108: m_storedY = bitsToFloat(KeepInt(ar)); break;
    case 110: m_storedX = bitsToFloat(KeepInt(ar)); break;
    case 111:
      m_storedX = bitsToFloat(KeepInt(ar));
      m_storedY = bitsToFloat(KeepInt(ar));
      break;
    case 120:
      keepCounted(4);
      keepCounted(4);
      break;
    case 156: keepCounted(8); break;
    case 492: case 1019:
      if (version > 110 && version <= 174) Keep(ar, 4);
      break;
    case 538: Keep(ar, 4); break;
    case 526:
      if (version > 114) Keep(ar, 1);
      break;
    case 1069:
      KeepString(ar);
      KeepString(ar);
      keepCounted(4);
      break;
    case 1070: {
      KeepString(ar);
      KeepString(ar);
      const int pins = KeepInt(ar);
      // Each pin needs at least 3 bytes, two fixed ones and a string's length, which bounds the
      // loop before it starts.
      if (pins < 0 || (unsigned long long)pins * 3 > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
      for (int i = 0; i < pins; ++i) {
        Keep(ar, 2);
        KeepString(ar);
        if (version >= 135) {
          Keep(ar, 1);
          if (m_oldData.back() != 0) keepCounted(1);
        }
      }
      break;
    }
    // What these stored belongs to an inner component of the replacement module,
    // which alone knows how long it is.
    case 87: case 182: case 146: case 479: case 480: case 503: case 504:
      throw std::runtime_error(
          FormatString("Obsolete component type %d cannot be read without its replacement module", (int)m_oldTypeId)
              .GetString());
    default: break;
  }
}
