/*
 * On a trigger, reads an SFZ text in one pass and turns its regions into parallel arrays for the
 * bus. LoadSfz splits the text into tokens and lets ParseSection consume one header's worth at a
 * time, which passes each opcode through ParseOpcode to SetOpcode on a group or region record.
 * BuildArrays then spreads the finished records over the field arrays that the bus getters look up
 * by name. The kFields table ties opcode, bus name, default and array slot together for both
 * directions. Arrays are filled only after the whole text has parsed, so a failed load leaves them
 * empty.
 */
#include "components/media/sfz/CInstSFZ.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/CParsePath.h"
#include "base/Paths.h"
#include "base/SplitByTokens.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {

// The index is a slot in m_floats or in m_ints, depending on isFloat, so it means nothing without
// that flag. Defaults are held as float for both kinds and cast for the integer fields.
struct CFieldRow {
  const char* opcode;
  const char* bus;
  int index;
  bool isFloat;
  bool isNote;
  float value;
};

// Every field by opcode, with its bus array name and default.
constexpr CFieldRow kFields[] = {
#define SFZ_FLOAT(member, value, bus) {#member, bus, SfzRegion::k_##member, true, false, value},
#define SFZ_INT(member, value, bus) {#member, bus, SfzRegion::k_##member, false, false, value},
#define SFZ_NOTE(member, value, bus) {#member, bus, SfzRegion::k_##member, false, true, value},
#include "components/media/sfz/data/sfz_fields.def"
#undef SFZ_FLOAT
#undef SFZ_INT
#undef SFZ_NOTE
};

const CFieldRow* FieldByOpcode(const CString& key) {
  for (const CFieldRow& row : kFields)
    if (key == row.opcode) return &row;
  return nullptr;
}

// Both kinds of field count their slots from 0, so the type must match as well as the name;
// otherwise a float slot could be used to index the integer arrays.
const CFieldRow* FieldByBusName(const CString& name, bool isFloat) {
  for (const CFieldRow& row : kFields)
    if (row.isFloat == isFloat && name == row.bus) return &row;
  return nullptr;
}

// The closing zero is not a blank, so the scan cannot run past the end of the string.
const char* SkipBlanks(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  return s;
}

// Leading white space skipped, reading stops at the first character that does not
// fit, no digits give 0; numbers are read in the C locale and held to the int range.
int ReadInt(const CString& value) {
  // strtol saturates at the range of long, which may be wider than int; the clamp below covers
  // that difference.
  const long v = std::strtol(SkipBlanks(value.GetString()), nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

float ReadFloat(const CString& value) {
  const char* s = SkipBlanks(value.GetString());
  // from_chars takes a minus sign but no plus sign, so the plus is stepped over here.
  if (*s == '+') ++s;
  double v = 0;
  const auto result = std::from_chars(s, s + std::strlen(s), v);
  // A number outside the range of double also gives 0, unlike ReadInt, which holds to the nearest
  // limit.
  return result.ec == std::errc() ? (float)v : 0.0f;
}

// The bytes are widened before the shift, so a top byte of 0x80 or more does not overflow a signed
// int.
uint32_t Little32(const uint8_t* p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

bool IsNewline(const CString& token) { return token == "\r\n" || token == "\n"; }
bool StartsComment(const CString& token) { return token.GetLength() >= 2 && token[0] == '/' && token[1] == '/'; }

}  // namespace

SfzRegion::SfzRegion() : m_floats(), m_ints() {
  for (const CFieldRow& row : kFields) {
    if (row.isFloat) m_floats[row.index] = row.value;
    else m_ints[row.index] = (int)row.value;
  }
}

// Plain numbers win; a result of 0 may mean "0" or a name, so both go on to the name reading,
// where the length check returns 0 for "0". The letter c needs no case because it keeps the
// initial 0. Example: "db4" gives 2, minus 1 for the flat, plus 12 * 5, which is 61.
int NoteNameToNumber(const CString& value) {
  const int number = ReadInt(value);
  if (number != 0) return number;
  CString name = value;
  name.Trim();
  if (name.GetLength() < 2) return 0;
  const char c0 = name[0], c1 = name[1], c2 = name.GetLength() > 2 ? name[2] : ' ';
  int note = 0;
  switch (std::tolower((unsigned char)c0)) {
    case 'a': note = 9; break;
    case 'b': note = 11; break;
    case 'd': note = 2; break;
    case 'e': note = 4; break;
    case 'f': note = 5; break;
    case 'g': note = 7; break;
    default: break;
  }
  if (c1 == '#') ++note;
  // Only a small b is a flat: "Bb2" is 46, while "BB2" stays at 47.
  if (c1 == 'b') --note;
  // The octave digit is the second character, or the third after an accidental. Octave 9 is not
  // read, so "c9" gives 0.
  if (c1 >= '0' && c1 <= '8') note += 12 * (c1 - '0' + 1);
  if (c2 >= '0' && c2 <= '8') note += 12 * (c2 - '0' + 1);
  return note;
}

// Walks the chunks of the file and writes to the loop only when a record is found, so on false the
// caller's values are untouched.
bool ReadWaveLoop(const CString& path, SfzLoop& loop) {
  FILE* f = std::fopen(OsPathOf(path).c_str(), "rb");
  if (!f) return false;
  bool found = false;
  uint8_t head[12];
  if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    // The size field leaves out the first 8 bytes. The sum is made in 64 bits so that a huge size
    // cannot wrap.
    const uint64_t end = (uint64_t)Little32(head + 4) + 8;
    uint64_t at = 12;
    uint8_t chunk[8];
    while (at < end && std::fseek(f, (long)at, SEEK_SET) == 0 && std::fread(chunk, 1, 8, f) == 8) {
      const uint32_t size = Little32(chunk + 4);
      // Seven fields, the loop count and the sampler data size, then 24-byte loops;
      // the count is bounded by what the chunk holds, and only the first loop is read.
      uint8_t fields[36 + 24];
      // The size check also keeps the subtraction of 36 below from wrapping and guarantees room
      // for one record.
      if (std::memcmp(chunk, "smpl", 4) == 0 && size >= sizeof fields &&
          std::fread(fields, 1, sizeof fields, f) == sizeof fields) {
        const uint64_t loops = std::min<uint64_t>(Little32(fields + 28), (size - 36) / 24);
        if (loops > 0) {
          loop.type = (int)Little32(fields + 36 + 4);
          loop.start = (int)Little32(fields + 36 + 8);
          // The stored end is the loop's last sample, so 1999 becomes 2000. The addition is
          // unsigned and cannot overflow an int.
          loop.end = (int)(Little32(fields + 36 + 12) + 1);
          found = true;
        }
      }
      // Chunks start at even offsets: a size of 5 moves on by 8 + 5 + 1 = 14.
      at += 8 + (uint64_t)size + (size & 1);
    }
  }
  std::fclose(f);
  return found;
}

// The tokens of the file in order, handed out one at a time.
class CInstSFZ::CTokenWalk {
 public:
  explicit CTokenWalk(std::vector<CString> tokens) : m_tokens(std::move(tokens)) {}
  bool AtEnd() const { return m_at >= m_tokens.size(); }
  const CString& Peek() const { return m_tokens[m_at]; }
  // Must not be called at the end. The reference stays valid as long as the walk, because the
  // token list does not change after construction.
  const CString& Take() { return m_tokens[m_at++]; }

 private:
  std::vector<CString> m_tokens;
  size_t m_at = 0;
};

CInstSFZ::CInstSFZ(int typeId, CInstCustom* parent, const float* position) : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstSFZ::Create(int typeId, CInstCustom* parent, const float* position) {
  // If the object cannot be allocated the result is null, not an exception.
  return new (std::nothrow) CInstSFZ(typeId, parent, position);
}

void CInstSFZ::LoadData(CArchive& ar, int version) {
  // The value is read only to move the archive past it; older versions have nothing to skip.
  if (version >= 111) {
    int32_t ignored;
    ar >> ignored;
  }
}

void CInstSFZ::SaveData(CArchive& ar) { ar << (int32_t)1897; }

// Input 1 is the trigger and input 0 supplies the path. The outputs fire after the load has
// finished, and also when it failed, so receivers can read the new status and arrays.
void CInstSFZ::L2R_TriggerId(int stamp, int in) {
  if (in != 1) return;
  CConnectorIn* pathPin = GetInput(0);
  LoadSfz(pathPin ? pathPin->R2L_GetString(stamp) : CString());
  const int next = NextStamp();
  for (int out = 0; out < GetOutputCount(); ++out)
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(next);
}

int CInstSFZ::R2L_GetInt(int, int out) { return out == 0 ? m_status : 0; }

FloatArrayRef CInstSFZ::R2L_BusGetFloatArray(const CString& name, int, int) {
  const CFieldRow* row = FieldByBusName(name, true);
  return row ? LendArray(m_floatArrays[row->index]) : nullptr;
}

IntArrayRef CInstSFZ::R2L_BusGetIntArray(const CString& name, int, int) {
  const CFieldRow* row = FieldByBusName(name, false);
  return row ? LendArray(m_intArrays[row->index]) : nullptr;
}

StringArrayRef CInstSFZ::R2L_BusGetStringArray(const CString& name, int, int) {
  return name == "sample" ? LendArray(m_samples) : nullptr;
}

// The group record goes back to the table defaults too, so nothing carries over from the file
// loaded before.
void CInstSFZ::ResetSfz() {
  m_status = kLoaded;
  m_regions.clear();
  m_group = SfzRegion();
  for (auto& a : m_floatArrays) a.clear();
  for (auto& a : m_intArrays) a.clear();
  m_samples.clear();
}

void CInstSFZ::LoadSfz(const CString& path) {
  m_sfzPath = path;
  // Needed before parsing, since ResolveSample builds sample paths from this folder.
  m_sfzFolder = CParsePath(m_sfzPath, false, false).GetFolder();
  ResetSfz();
  FILE* f = std::fopen(OsPathOf(m_sfzPath).c_str(), "rb");
  if (!f) {
    m_status = kNotOpened;
    return;
  }
  // The text ends at a zero byte, if the file holds one.
  std::string text;
  char block[4096];
  for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) {
    const void* zero = std::memchr(block, 0, got);
    text.append(block, zero ? (size_t)((const char*)zero - block) : got);
    if (zero) break;
  }
  std::fclose(f);
  std::vector<CString> tokens;
  // The separators come back as tokens as well: newlines end comments and blanks rebuild sample
  // names. A tab is not a separator.
  SplitByTokens(CString(text.c_str()), tokens, {" ", "\r\n", "\n"}, false, true);
  CTokenWalk walk(std::move(tokens));
  bool comment = false;
  while (!walk.AtEnd()) {
    const CString& token = walk.Take();
    if (comment) {
      comment = !IsNewline(token);
    } else if (token == "<region>") {
      // The region starts as a copy of the group as it stands now; later group opcodes do not
      // reach it.
      SfzRegion region = m_group;
      if (!ParseSection(walk, region)) {
        m_regions.clear();
        m_status = kNoWaveSample;
        return;
      }
      // The copied m_empty is already 0 if the group had a known opcode, so a bare region under
      // such a group is kept.
      if (!region.m_empty) m_regions.push_back(std::move(region));
    } else if (token == "<group>") {
      // Groups are not reset: each changes only what it names.
      if (!ParseSection(walk, m_group)) {
        m_regions.clear();
        m_status = kNoWaveSample;
        return;
      }
    } else if (StartsComment(token)) {
      comment = true;
    }
  }
  BuildArrays();
}

// The tokens up to the next header (left for the walk) or the end.
bool CInstSFZ::ParseSection(CTokenWalk& walk, SfzRegion& record) {
  bool comment = false;
  while (!walk.AtEnd()) {
    const CString& token = walk.Peek();
    if (comment) {
      comment = !IsNewline(token);
      walk.Take();
      continue;
    }
    // Checked after the comment state, so a header inside a comment does not end the section.
    if (token == "<region>" || token == "<group>") break;
    const CString taken = walk.Take();
    if (StartsComment(taken)) comment = true;
    else if (taken.Find('=') >= 0 && !ParseOpcode(taken, walk, record)) return false;
  }
  return true;
}

// The token must contain an equals sign. It is cut at the first one, so a value may hold more of
// them.
bool CInstSFZ::ParseOpcode(const CString& token, CTokenWalk& walk, SfzRegion& record) {
  const int equals = token.Find('=');
  const CString key = token.Left(equals);
  CString value = token.Mid(equals + 1);
  if (key == "sample") {
    // A name with blanks spans several tokens, separators included; it ends with the
    // token that brings in ".wav" (any case). Only the newly added text is searched.
    int searchFrom = 0;
    for (;;) {
      CString upper = value.Mid(searchFrom);
      upper.MakeUpper();
      if (upper.Find(".WAV") >= 0) break;
      // No later token completes the name, which makes the whole load fail.
      if (walk.AtEnd()) return false;
      // Three characters are searched again, because ".wav" may straddle the join between old and
      // new text.
      searchFrom = std::max(0, value.GetLength() - 3);
      value += walk.Take();
    }
  }
  SetOpcode(key, value, record);
  return true;
}

void CInstSFZ::SetOpcode(const CString& key, const CString& value, SfzRegion& record) {
  if (key == "sample") {
    record.m_sample = ResolveSample(value);
    SfzLoop loop;
    if (ReadWaveLoop(record.m_sample, loop)) {
      // Loop points given before the sample are kept if not 0; opcodes after it overwrite whatever
      // the sample set.
      if (record.m_ints[SfzRegion::k_loop_start] == 0) record.m_ints[SfzRegion::k_loop_start] = loop.start;
      if (record.m_ints[SfzRegion::k_loop_end] == 0) record.m_ints[SfzRegion::k_loop_end] = loop.end;
      record.m_ints[SfzRegion::k_loop_mode] = 2;
    }
  } else if (key == "key") {
    const int note = NoteNameToNumber(value);
    record.m_ints[SfzRegion::k_pitch_keycenter] = record.m_ints[SfzRegion::k_lokey] =
        record.m_ints[SfzRegion::k_hikey] = note;
  } else if (key == "loop_mode") {
    int& mode = record.m_ints[SfzRegion::k_loop_mode];
    if (value == "one_shot") mode = 1;
    else if (value == "loop_continuous") mode = 2;
    else if (value == "loop_sustain") mode = 3;
  } else if (key == "count") {
    // A count implies mode 1, replacing the mode set so far.
    record.m_ints[SfzRegion::k_loop_mode] = 1;
    record.m_ints[SfzRegion::k_count] = ReadInt(value);
  } else if (const CFieldRow* row = FieldByOpcode(key)) {
    if (row->isFloat) record.m_floats[row->index] = ReadFloat(value);
    else record.m_ints[row->index] = row->isNote ? NoteNameToNumber(value) : ReadInt(value);
  } else {
    return;  // unknown opcodes leave the record as it is
  }
  record.m_empty = 0;
}

CString CInstSFZ::ResolveSample(const CString& value) const {
  const CParsePath parsed(value, false, false);
  if (parsed.IsRelative()) {
    const CString resolved = parsed.ResolveRelative(m_sfzFolder);
    if (!resolved.IsEmpty()) return resolved;
  }
  return m_sfzFolder + value;
}

// Each region adds one element to every array, so one index addresses the same region in all of
// them. The arrays must be empty on entry, which ResetSfz sees to.
void CInstSFZ::BuildArrays() {
  for (const SfzRegion& region : m_regions) {
    for (int i = 0; i < SfzRegion::kFloatFields; ++i) m_floatArrays[i].push_back(region.m_floats[i]);
    for (int i = 0; i < SfzRegion::kIntFields; ++i) m_intArrays[i].push_back(region.m_ints[i]);
    m_samples.push_back(region.m_sample);
  }
  m_regions.clear();
}
