/*
 * Gives the variables of compiled code their form in its data block, in archives and as text.
 * Values are laid out in four lanes, element i of an array's lane being at 4 * i + lane from
 * DataStart, and arrays may be filled from connected input. Memory references instead write one
 * record of addresses and sizes when lane 0 is asked for. Variables also carry the code positions
 * that refer to them, which are cloned along with the offset. For loading, CreateVarForType makes
 * an empty object of the stored type and Load then fills it.
 */
#include "asm/CVar.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/AppSettings.h"
#include "asm/CCompiledCode.h"
#include "asm/CodeUsers.h"
#include "platform/crand.h"
#include "platform/archive.h"
#include "platform/msgbox.h"

namespace {

// Arrays beyond this count cannot give their data size in 32 bits; a stored count
// above it is damage, not data.
constexpr int kMaxStoredCount = INT_MAX / 32;

[[noreturn]] void Corrupt() { throw std::runtime_error("File corrupted!"); }

// The largest float not above n, and below 2^31, where the code's conversion of a
// float index to an integer stops giving the index.
float FloatNotAbove(int64_t n) {
  constexpr int64_t kMostIndex = 2147483520;  // 2^31 - 128, the float below 2^31
  if (n > kMostIndex) n = kMostIndex;
  float f = (float)n;
  // The cast rounds to nearest and may go up: 16777219 becomes 16777220, so one step down gives
  // 16777218.
  if ((int64_t)f > n) f = std::nextafter(f, -INFINITY);
  return f;
}

void WarnOversize(int count) {
  if (count <= kArrayWarningCount) return;
  CAppSettings& s = GetAppSettings();
  if (s.m_arrayWarningShown) return;
  s.m_arrayWarningShown = true;
  // Builds lay arrays out under the engine mutex: the box waits until it is let go.
  PostMessageBox("A stream array has more than 6000000 elements; it takes a large amount of memory.", MB_OK);
}

// Conversions as the processor's truncating conversion gives them: values outside
// the int range, and NaN, become the integer indefinite value.
int32_t TruncateToInt(double v) {
  // A negated range test, so that NaN, which fails both comparisons, takes this branch too. The
  // lower bound is one below INT_MIN because -2147483648.5 still truncates to INT_MIN.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
  return (int32_t)v;
}

// Only the int case needs care: in C++ a plain cast to int of NaN or of a float out of range is
// undefined.
template <typename T>
T FromFloat(float f) {
  if constexpr (std::is_same_v<T, int32_t>) return TruncateToInt(f);
  else return (T)f;
}
template <typename T>
T FromInt(int32_t i) {
  return (T)i;
}

template <typename T>
void PutLane(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename T>
const char* LaneFormat();
template <>
const char* LaneFormat<float>() { return "%s={%f,%f,%f,%f}\r\n"; }
template <>
const char* LaneFormat<double>() { return "%s={%f,%f,%f,%f}\r\n"; }
template <>
const char* LaneFormat<int32_t>() { return "%s={%d,%d,%d,%d}\r\n"; }

// The values go through a variable argument list, so `fmt` must have %d for int lanes and %f for
// the others, which are widened to double here.
template <typename T>
CString FormatLanes(const char* fmt, const CString& name, const T (&v)[4]) {
  if constexpr (std::is_same_v<T, int32_t>)
    return FormatString(fmt, name.GetString(), v[0], v[1], v[2], v[3]);
  else
    return FormatString(fmt, name.GetString(), (double)v[0], (double)v[1], (double)v[2], (double)v[3]);
}

// Throws instead of returning null; the memory must go back through std::free, not delete.
void* AlignedZeroed(size_t bytes) {
  void* p = std::aligned_alloc(16, bytes);
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, bytes);
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CVar

CVar::CVar(CCompiledCode* owner, const CString& name, int type) : m_owner(owner), m_name(name), m_type(type) {}

CVar::~CVar() = default;

void CVar::WriteInitialValues(int stamp, BYTE* const* dataBlock) {
  for (int lane = 0; lane < 4; ++lane) WriteLane(stamp, dataBlock, lane);
}

void CVar::AddReference(int32_t position, int32_t addend, int stage) {
  m_references.push_back(CodeReference{position, (BYTE)stage, addend});
  m_referencesHoldOffset = false;
}

// The pointer leads into the vector, so adding or loading references can invalidate it.
const CodeReference* CVar::GetReference(int i) const {
  if (i < 0 || i >= (int)m_references.size()) return nullptr;
  return &m_references[(size_t)i];
}

CString CVar::ToText() const { return CString("CVar\r\n") + ReferencesToText(); }

void CVar::SaveReferences(CArchive& ar) const {
  // LoadReferences reads the count as a signed short, so 32767 is the most that can be written;
  // references past that are left out.
  const size_t n = std::min<size_t>(m_references.size(), 32767);
  ar << (WORD)n;
  for (size_t i = 0; i < n; ++i) {
    ar << (int)m_references[i].position;
    ar << m_references[i].stage;
    ar << (int)m_references[i].addend;
  }
}

// Replaces the references with those of an archive whose layout depends on its version. From 140
// on, position, stage and the full addend are stored. Before that the addend is one byte in units
// of four, so a stored 3 becomes 12, and before 39 the position has only 16 bits.
void CVar::LoadReferences(CArchive& ar, int version) {
  m_references.clear();
  m_referencesHoldOffset = false;
  short count;
  ar >> count;
  for (int i = 0; i < count; ++i) {
    CodeReference r;
    if (version >= 140) {
      ar >> r.position >> r.stage >> r.addend;
    } else {
      if (version >= 39) {
        ar >> r.position;
      } else {
        short p;  // signed: a stored value of 0x8000 or more lies before the buffer and is rejected later
        ar >> p;
        r.position = p;
      }
      BYTE b;
      ar >> r.stage >> b;
      r.addend = 4 * b;
    }
    m_references.push_back(r);
  }
}

void CVar::CopyReferencesTo(CVar* other) const {
  if (other == this) return;
  other->m_references = m_references;
  other->m_referencesHoldOffset = false;
}

CString CVar::ReferencesToText() const {
  if (m_references.empty()) return CString();
  CString s = "  ";
  for (const CodeReference& r : m_references) s.AppendFormat("%d.%d,", (int)r.stage, (int)r.position);
  s += "\r\n";
  return s;
}

// The type byte goes first, because a reader needs it to choose the class. The Load methods here
// start at the name, so their caller must have read that byte already.
void CVar::SaveHeader(CArchive& ar) const {
  ar << (BYTE)m_type;
  WriteArchiveString(ar, m_name);
}

// ---------------------------------------------------------------------------------------
// Scalars

template <typename T, int TypeCode>
void CVarScalar<T, TypeCode>::WriteLane(int, BYTE* const* dataBlock, int lane) {
  if (lane < 0 || lane > 3) return;
  // Lanes lie sizeof(T) apart: lane 2 starts at byte 8 for a float and at byte 16 for a double.
  PutLane(DataStart(dataBlock) + sizeof(T) * lane, m_values[lane]);
}

template <typename T, int TypeCode>
void CVarScalar<T, TypeCode>::WriteInitialValues(int stamp, BYTE* const* dataBlock) {
  for (int lane = 0; lane < 4; ++lane) PutLane(DataStart(dataBlock) + sizeof(T) * lane, m_values[lane]);
}

template <typename T, int TypeCode>
void CVarScalar<T, TypeCode>::Save(CArchive& ar) {
  SaveHeader(ar);
  for (T v : m_values) ar << v;
  ar << (int)m_offset;
  SaveReferences(ar);
}

// Follows Save field by field after the type byte; a field added to one needs the same place in
// the other, and a version test here.
template <typename T, int TypeCode>
void CVarScalar<T, TypeCode>::Load(CArchive& ar, int version) {
  ReadArchiveString(ar, m_name);
  ar >> m_values[0];
  if (version >= 142) {
    ar >> m_values[1] >> m_values[2] >> m_values[3];
  } else {
    // Older files store one value, which stands for all four lanes.
    m_values[1] = m_values[2] = m_values[3] = m_values[0];
  }
  ar >> m_offset;
  LoadReferences(ar, version);
}

template <typename T, int TypeCode>
CVar* CVarScalar<T, TypeCode>::Clone(CCompiledCode* newOwner) const {
  auto* c = new CVarScalar(newOwner, m_name, m_values[0], m_values[1], m_values[2], m_values[3]);
  c->m_offset = m_offset;
  CopyReferencesTo(c);
  return c;
}

template <typename T, int TypeCode>
CString CVarScalar<T, TypeCode>::ToText() const {
  return FormatLanes(LaneFormat<T>(), m_name, m_values) + ReferencesToText();
}

template class CVarScalar<float, kVarFloat>;
template class CVarScalar<int32_t, kVarInt>;
template class CVarScalar<double, kVarDouble>;

// ---------------------------------------------------------------------------------------
// Arrays

template <typename T, int TypeCode>
CVarArray<T, TypeCode>::CVarArray(CCompiledCode* owner, const CString& name, int count)
    : CVar(owner, name, TypeCode), m_count(count) {
  if constexpr (std::is_same_v<T, int32_t>) {
    m_randomMin = INT_MIN;
    m_randomMax = INT_MAX;
  } else {
    m_randomMin = 0;
    m_randomMax = 1;
  }
  WarnOversize(count);
}

// Scales one random number into the range. For floats, 0 gives the minimum and 32767 the maximum.
// For ints with bounds 1 and 6 the span is 6, so a drawn 20 gives 20 % 6 + 1 = 3.
template <typename T, int TypeCode>
T CVarArray<T, TypeCode>::Draw() const {
  const int r = qm::Rand();
  if constexpr (std::is_same_v<T, float>) {
    return (float)r / 32767.0f * (m_randomMax - m_randomMin) + m_randomMin;
  } else if constexpr (std::is_same_v<T, double>) {
    return (double)r / 32767.0 * (m_randomMax - m_randomMin) + m_randomMin;
  } else {
    // The span of the default range (the whole int range) does not fit 32 bits, and
    // a reversed range has none: work in 64 bits and fall back to the minimum.
    const int64_t span = (int64_t)m_randomMax - (int64_t)m_randomMin + 1;
    if (span <= 0) return m_randomMin;
    // The sum is taken modulo 2^64 and cut to 32 bits, which brings a negative minimum out right:
    // 2 + -5 gives -3.
    return (int32_t)(uint32_t)((uint64_t)(r % span) + (uint64_t)(int64_t)m_randomMin);
  }
}

// Fills one lane from the connected input. With no connector, no data or another kind of input,
// the lane becomes zero. With input shorter than the array, only the elements it covers are
// written and the rest keep what the block held.
template <typename T, int TypeCode>
void CVarArray<T, TypeCode>::WriteFromInput(int stamp, T* base, int lane) {
  auto zero = [&] {
    for (int i = 0; i < m_count; ++i) base[4 * i + lane] = T();
  };
  if (!m_connector) return zero();
  switch (m_connector->GetType()) {
    case CT_MEM: {
      CVarMemValue mem;
      if (!m_connector->R2L_GetMem(stamp, mem) || !mem.data) return zero();
      const int64_t samples = mem.byteSize / 4;
      const float* src = static_cast<const float*>(mem.data);
      for (int64_t i = 0; i < m_count && i < samples; ++i) base[4 * i + lane] = FromFloat<T>(src[i]);
      return;
    }
    case CT_FLOATARRAY: {
      const float* src = nullptr;
      int n = 0;
      if (!m_connector->R2L_GetFloatArray(stamp, src, n) || !src) return zero();
      for (int i = 0; i < m_count && i < n; ++i) base[4 * i + lane] = FromFloat<T>(src[i]);
      return;
    }
    case CT_INTARRAY: {
      const int* src = nullptr;
      int n = 0;
      if (!m_connector->R2L_GetIntArray(stamp, src, n) || !src) return zero();
      for (int i = 0; i < m_count && i < n; ++i) base[4 * i + lane] = FromInt<T>(src[i]);
      return;
    }
    default: return zero();
  }
}

// Rewrites one lane and leaves the other three alone, so lanes can be refreshed separately. A mode
// not listed writes nothing.
template <typename T, int TypeCode>
void CVarArray<T, TypeCode>::WriteLane(int stamp, BYTE* const* dataBlock, int lane) {
  if (lane < 0 || lane > 3) return;
  T* base = reinterpret_cast<T*>(DataStart(dataBlock));
  switch (m_mode) {
    case kInitZero:
      for (int i = 0; i < m_count; ++i) base[4 * i + lane] = T();
      break;
    case kInitValues:
      for (int i = 0; i < m_count; ++i) base[4 * i + lane] = m_values[lane];
      break;
    case kInitRandom:
      for (int i = 0; i < m_count; ++i) base[4 * i + lane] = Draw();
      break;
    case kInitInput: WriteFromInput(stamp, base, lane); break;
    default: break;
  }
}

// What follows the mode byte depends on it: four values, two bounds, an input index, or nothing.
// Load must branch the same way, or everything after this variable in the archive is misread.
template <typename T, int TypeCode>
void CVarArray<T, TypeCode>::Save(CArchive& ar) {
  SaveHeader(ar);
  ar << (int)m_count << (int)m_offset;
  SaveReferences(ar);
  ar << (BYTE)m_mode;
  switch (m_mode) {
    case kInitValues:
      for (T v : m_values) ar << v;
      break;
    case kInitRandom: ar << m_randomMin << m_randomMax; break;
    case kInitInput: ar << (int)m_inputIndex; break;
    default: break;
  }
}

template <typename T, int TypeCode>
void CVarArray<T, TypeCode>::Load(CArchive& ar, int version) {
  ReadArchiveString(ar, m_name);
  ar >> m_count >> m_offset;
  // Checked before the count is used for anything. A double array takes 4 lanes of 8 bytes, 32 per
  // element, so this limit keeps its size within an int.
  if (m_count < 0 || m_count > kMaxStoredCount) Corrupt();
  LoadReferences(ar, version);
  constexpr bool isFloat = std::is_same_v<T, float>;
  // Float arrays of the oldest files carry no initial values.
  if (isFloat && version < 38) return;
  BYTE mode;
  ar >> mode;
  m_mode = mode;
  switch (m_mode) {
    case kInitValues:
      ar >> m_values[0];
      if (version >= 142) {
        ar >> m_values[1] >> m_values[2] >> m_values[3];
      } else {
        m_values[1] = m_values[2] = m_values[3] = m_values[0];
      }
      break;
    case kInitRandom: ar >> m_randomMin >> m_randomMax; break;
    case kInitInput:
      // Float arrays before version 138 have no index here, so m_inputIndex keeps its earlier
      // value; int and double arrays have it in every version.
      if (!isFloat || version >= 138) ar >> m_inputIndex;
      break;
    default: break;
  }
}

template <typename T, int TypeCode>
CVar* CVarArray<T, TypeCode>::Clone(CCompiledCode* newOwner) const {
  // Only the shape is copied: the copy's owner gives it values and an input again.
  auto* c = new CVarArray(newOwner, m_name, m_count);
  c->m_offset = m_offset;
  CopyReferencesTo(c);
  return c;
}

template <typename T, int TypeCode>
CString CVarArray<T, TypeCode>::ToText() const {
  CString s = FormatString("%s[%d]", m_name.GetString(), m_count);
  switch (m_mode) {
    case kInitZero: s += "=Zero\r\n"; break;
    case kInitValues: s += FormatLanes(std::is_same_v<T, int32_t> ? "%s={%d,%d,%d,%d}\r\n" : "%s={%f,%f,%f,%f}\r\n",
                                       CString(), m_values); break;
    case kInitRandom:
      if constexpr (std::is_same_v<T, int32_t>)
        s.AppendFormat("=rand(%d,%d)\r\n", m_randomMin, m_randomMax);
      else
        s.AppendFormat("=rand(%f,%f)\r\n", (double)m_randomMin, (double)m_randomMax);
      break;
    default: break;
  }
  return s + ReferencesToText();
}

template class CVarArray<float, kVarFloatArray>;
template class CVarArray<int32_t, kVarIntArray>;
template class CVarArray<double, kVarDoubleArray>;

// ---------------------------------------------------------------------------------------
// Memory references

// The last index a memory reader may use: memories of more than two channels are
// bounded by their frames too, so that reading interleaved pairs never passes the
// end; -1 for an empty memory, which the readers and writers then skip. It is the
// largest float not above the last frame: above 2^24 frames the nearest float may be
// the frame count itself, and the readers and writers round a clamped index to it.
static float LastFrameIndex(int64_t byteSize, int64_t channels) {
  // A channel count of 0 or 1 takes the second branch, which also avoids dividing by zero. With 96
  // bytes and 3 channels there are 96 / 12 = 8 frames, so the last index is 7.
  const int64_t frames = channels >= 2 ? byteSize / (4 * channels) : byteSize / 4;
  return FloatNotAbove(frames - 1);
}

// Writes one 48-byte record that serves all lanes, so only lane 0 does anything: address at 0,
// byte size at 8, sample count at 16, channels at 24, and the last index four times from 32.
// Without memory the whole record is zero.
void CVarMemRef::WriteLane(int stamp, BYTE* const* dataBlock, int lane) {
  if (lane != 0) return;
  BYTE* p = DataStart(dataBlock);
  CVarMemValue mem;
  if (!m_connector || !m_connector->R2L_GetMem(stamp, mem)) {
    std::memset(p, 0, 48);
    return;
  }
  const int64_t address = (int64_t)(intptr_t)mem.data;
  const int64_t size = mem.byteSize;
  const int64_t samples = size / 4;
  const int64_t channels = mem.channels;
  const float last = LastFrameIndex(size, channels);
  PutLane(p + 0, address);
  PutLane(p + 8, size);
  PutLane(p + 16, samples);
  PutLane(p + 24, channels);
  for (int i = 0; i < 4; ++i) PutLane(p + 32 + 4 * i, last);
}

void CVarMemRef::Save(CArchive& ar) {
  SaveHeader(ar);
  ar << (int)m_offset;
  SaveReferences(ar);
  ar << (int)m_inputIndex;
}

void CVarMemRef::Load(CArchive& ar, int version) {
  ReadArchiveString(ar, m_name);
  ar >> m_offset;
  LoadReferences(ar, version);
  ar >> m_inputIndex;
}

// The connector and input index are not copied; until the clone has a connector, its WriteLane
// writes a zero record.
CVar* CVarMemRef::Clone(CCompiledCode* newOwner) const {
  auto* c = new CVarMemRef(newOwner, m_name);
  c->m_offset = m_offset;
  CopyReferencesTo(c);
  return c;
}

CString CVarMemRef::ToText() const { return FormatString("%s\r\n", m_name.GetString()) + ReferencesToText(); }

// After WriteLane the data block holds the addresses of these tables, so code that uses the block
// must be finished before the variable goes.
CVarMemArrayRef::~CVarMemArrayRef() {
  std::free(m_channelCounts);
  std::free(m_dataAddresses);
  std::free(m_byteSizes);
  std::free(m_lastIndexes);
}

// Makes the tables on first use and then keeps them, so their addresses in the data block stay the
// same across later writes.
void CVarMemArrayRef::AllocateTables() {
  if (m_dataAddresses) return;
  m_dataAddresses = static_cast<uint64_t*>(AlignedZeroed(kMaxEntries * sizeof(uint64_t)));
  m_channelCounts = static_cast<int32_t*>(AlignedZeroed(kMaxEntries * sizeof(int32_t)));
  m_byteSizes = static_cast<int32_t*>(AlignedZeroed(kMaxEntries * sizeof(int32_t)));
  m_lastIndexes = static_cast<float*>(AlignedZeroed(kMaxEntries * sizeof(float)));
}

void CVarMemArrayRef::WriteLane(int stamp, BYTE* const* dataBlock, int lane) {
  if (lane != 0) return;
  BYTE* p = DataStart(dataBlock);
  // A negative count, like a missing connector, means no input and gives a zero record. Zero is a
  // valid empty array: it still gets its table addresses, with a last index of -1.
  const int entries = m_connector ? m_connector->R2L_GetMemArrayCount(stamp) : -1;
  if (entries < 0) {
    std::memset(p, 0, 64);
    return;
  }
  AllocateTables();
  const int n = entries > kMaxEntries ? kMaxEntries : entries;
  for (int i = 0; i < n; ++i) {
    CVarMemValue mem;
    if (m_connector->GetMemArrayEntry(i, mem)) {
      m_dataAddresses[i] = (uint64_t)(int64_t)(intptr_t)mem.data;
      m_channelCounts[i] = mem.channels;
      m_byteSizes[i] = (int32_t)mem.byteSize;
      m_lastIndexes[i] = LastFrameIndex(mem.byteSize, mem.channels);
    } else {
      // An entry that cannot be had is cleared, since the tables may still hold values from an
      // earlier write.
      m_dataAddresses[i] = 0;
      m_channelCounts[i] = 0;
      m_byteSizes[i] = 0;
      m_lastIndexes[i] = 0.0f;
    }
  }
  // The 64-byte record has the count in four lanes at 0, the last entry's index as floats at 16,
  // and four 8-byte table addresses from 32. Slots from n on are not cleared, so the count is what
  // bounds their use.
  for (int i = 0; i < 4; ++i) PutLane(p + 4 * i, (int32_t)n);
  for (int i = 0; i < 4; ++i) PutLane(p + 16 + 4 * i, (float)(n - 1));
  PutLane(p + 32, (int64_t)(intptr_t)m_channelCounts);
  PutLane(p + 40, (int64_t)(intptr_t)m_dataAddresses);
  PutLane(p + 48, (int64_t)(intptr_t)m_byteSizes);
  PutLane(p + 56, (int64_t)(intptr_t)m_lastIndexes);
}

// The tables are not shared with the clone, which makes its own in its first WriteLane; sharing
// them would free the same memory twice.
CVar* CVarMemArrayRef::Clone(CCompiledCode* newOwner) const {
  auto* c = new CVarMemArrayRef(newOwner, m_name);
  c->m_offset = m_offset;
  CopyReferencesTo(c);
  return c;
}

// ---------------------------------------------------------------------------------------

CVar* CreateVarForType(int type, CCompiledCode* owner) {
  // Load replaces this name. Arrays start with a count of 0, which keeps the size warning in their
  // constructor silent; Load then sets the real count without it.
  const CString name = "load";
  switch (type) {
    case kVarFloat: return new CVarFloat(owner, name, 0, 0, 0, 0);
    case kVarFloatArray: return new CVarFloatArray(owner, name, 0);
    case kVarInt: return new CVarInt(owner, name, 0, 0, 0, 0);
    case kVarDouble: return new CVarDouble(owner, name, 0, 0, 0, 0);
    case kVarDoubleArray: return new CVarDoubleArray(owner, name, 0);
    case kVarIntArray: return new CVarIntArray(owner, name, 0);
    case kVarMemRef: return new CVarMemRef(owner, name);
    case kVarMemArrayRef: return new CVarMemArrayRef(owner, name);
    // An unknown type gives null, which the caller must test for before calling Load.
    default: return nullptr;
  }
}
