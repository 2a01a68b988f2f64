#include "drawing/CStyleSheet.h"

#include <atomic>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <utility>

#include "base/Files.h"
#include "base/LibraryResources.h"
#include "base/SplitByTokens.h"
#include "base/TextHelpers.h"
#include "drawing/ColourMath.h"

namespace {

// One counter for every sheet of the process: a reference resolved in an earlier run,
// of this sheet or of its parent, never counts as resolved in this one. Atomic so that
// sheets of two plug-in instances on two threads take distinct stamps.
std::atomic<int> g_resolutionStamp{0};

// A theme file is outside input, and each operation argument is parsed by recursion:
// the nesting is bounded so that a crafted line cannot exhaust the stack.
constexpr int kMaxArgumentDepth = 32;

// Names and line starts are ASCII: bytes from 0x80 are neither letters nor digits.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsLetter(c) || IsDigit(c); }
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Numbers in theme files use the decimal point whatever locale the host set.
locale_t CNumberLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}

uint8_t Channel(uint32_t colour, int shift) { return (uint8_t)(colour >> shift & 0xFF); }

// alpha x f, clamped to 0..255 and cut; a factor that is not a number gives 0.
uint32_t ScaleAlpha(uint32_t colour, float factor) {
  float alpha = (float)Channel(colour, 24) * factor;
  if (!(alpha > 0.0f)) alpha = 0.0f;
  if (alpha > 255.0f) alpha = 255.0f;
  return (colour & 0x00FFFFFFu) | (uint32_t)(int)alpha << 24;
}

uint32_t AddChannels(uint32_t a, uint32_t b, bool subtract) {
  uint32_t out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    int v = subtract ? (int)Channel(a, shift) - (int)Channel(b, shift) : (int)Channel(a, shift) + (int)Channel(b, shift);
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out |= (uint32_t)v << shift;
  }
  return out;
}

// Applies one operation to a resolved value; anything it does not fit leaves the value.
void ApplyOperation(CStyleEntry& value, const CStyleOperation& op) {
  const std::vector<CStyleEntry>& args = op.m_arguments;
  const CString& name = op.m_name;
  if (value.m_kind == CStyleEntry::kColour) {
    if (name == "alpha" && args.size() == 1)
      value.m_colour = ScaleAlpha(value.m_colour, args[0].m_number);
    else if ((name == "add" || name == "sub") && args.size() == 1)
      value.m_colour = AddChannels(value.m_colour, args[0].m_colour, name == "sub");
    else if (name == "mix" && args.size() == 2)
      value.m_colour = LerpColor(value.m_colour, args[0].m_colour, args[1].m_number);
  } else if (value.m_kind == CStyleEntry::kNumber) {
    float& n = value.m_number;
    if (name == "add" && args.size() == 1)
      n += args[0].m_number;
    else if (name == "sub" && args.size() == 1)
      n -= args[0].m_number;
    else if (name == "mul" && args.size() == 1)
      n *= args[0].m_number;
    else if (name == "div" && args.size() == 1) {
      if (args[0].m_number != 0.0f) n /= args[0].m_number;
    } else if (name == "mix" && args.size() == 2)
      n = (args[0].m_number - n) * args[1].m_number + n;
  }
}

// Reads values of the theme syntax from a text, starting at pos; never reads past the
// text's end.
class CValueReader {
 public:
  CValueReader(const std::string& text, size_t pos) : m_text(text), m_pos(pos) {}
  size_t Position() const { return m_pos; }
  // False when the value is not recognised; then the position is where it was.
  bool Read(CStyleEntry& entry, int depth) {
    const size_t start = m_pos;
    const bool ok = ReadAny(entry, depth);
    if (!ok) m_pos = start;
    return ok && !m_tooDeep;
  }

 private:
  char At(size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }
  size_t SkipBlanks(size_t i) const {
    while (i < m_text.size() && IsBlank(m_text[i])) ++i;
    return i;
  }
  bool StartsWithWord(const char* word) const {
    const size_t n = std::strlen(word);
    if (m_text.size() - m_pos < n) return false;
    for (size_t i = 0; i < n; ++i) {
      char c = m_text[m_pos + i];
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  }

  bool ReadAny(CStyleEntry& entry, int depth) {
    const char c = At(m_pos);
    if (c == '"') return ReadText(entry);
    if (c == '#') return ReadColour(entry);
    // The prefix decides: "falsehood" is false.
    for (const auto& [word, value] : {std::pair{"true", true}, std::pair{"false", false}})
      if (StartsWithWord(word)) {
        entry.m_kind = CStyleEntry::kFlag;
        entry.m_flag = value;
        m_pos += std::strlen(word);
        return true;
      }
    if (IsLetter(c)) return ReadReference(entry, depth);
    return ReadNumber(entry);
  }

  bool ReadText(CStyleEntry& entry) {
    size_t end = m_pos + 1;
    while (end < m_text.size() && !(m_text[end] == '"' && m_text[end - 1] != '\\')) ++end;
    if (end >= m_text.size()) return false;
    CString content(m_text.substr(m_pos + 1, end - m_pos - 1));
    content.Replace("\\\"", "\"");
    UnescapeControlChars(content);
    entry.m_kind = CStyleEntry::kText;
    entry.m_text = content;
    m_pos = end + 1;
    return true;
  }

  bool ReadColour(CStyleEntry& entry) {
    size_t end = m_pos + 1;
    while (end < m_text.size() && HexValue(m_text[end]) >= 0) ++end;
    const size_t digits = end - m_pos - 1;
    uint32_t v = 0;
    for (size_t i = m_pos + 1; i < end && digits <= 8; ++i) v = v << 4 | (uint32_t)HexValue(m_text[i]);
    switch (digits) {
      case 2: v = 0xFF000000u | v << 16 | v << 8 | v; break;
      case 3: v = 0xF000u | v; [[fallthrough]];
      case 4: {
        uint32_t wide = 0;
        for (int shift = 12; shift >= 0; shift -= 4) wide = wide << 8 | (v >> shift & 0xF) * 17;
        v = wide;
        break;
      }
      case 6: v |= 0xFF000000u; break;
      case 8: break;
      default: return false;
    }
    entry.m_kind = CStyleEntry::kColour;
    entry.m_colour = v;
    m_pos = end;
    return true;
  }

  bool ReadNumber(CStyleEntry& entry) {
    // The text is NUL-terminated, so the C library's parser stops at its end at the latest.
    const char* start = m_text.c_str() + m_pos;
    char* end = nullptr;
    float v = strtof_l(start, &end, CNumberLocale());
    if (end == start) return false;
    m_pos += (size_t)(end - start);
    if (At(m_pos) == '%') {
      v /= 100.0f;
      ++m_pos;
    }
    entry.m_kind = CStyleEntry::kNumber;
    entry.m_number = v;
    return true;
  }

  // A name, then '.' operation '(' arguments ')' steps; an incomplete step ends the chain
  // and is not kept.
  bool ReadReference(CStyleEntry& entry, int depth) {
    size_t nameEnd = m_pos;
    while (nameEnd < m_text.size() && IsLetterOrDigit(m_text[nameEnd])) ++nameEnd;
    entry.m_reference = true;
    entry.m_referenceName = CString(m_text.substr(m_pos, nameEnd - m_pos));
    size_t chainEnd = nameEnd;
    size_t p = nameEnd;
    for (;;) {
      size_t q = SkipBlanks(p);
      if (At(q) != '.') break;
      q = SkipBlanks(q + 1);
      if (At(q) == '.') {
        p = q;
        continue;
      }
      if (!IsLetter(At(q))) break;
      const size_t opStart = q;
      while (q < m_text.size() && IsLetterOrDigit(m_text[q])) ++q;
      CStyleOperation op;
      op.m_name = CString(m_text.substr(opStart, q - opStart));
      op.m_name.MakeLower();
      size_t r = SkipBlanks(q);
      if (At(r) != '(') {
        // A name without arguments is passed over.
        p = chainEnd = q;
        continue;
      }
      bool complete = false;
      for (++r;;) {
        if (depth >= kMaxArgumentDepth) {
          m_tooDeep = true;
          return false;
        }
        CStyleEntry argument;
        m_pos = SkipBlanks(r);
        const bool read = ReadAny(argument, depth + 1);
        if (m_tooDeep) return false;
        if (!read) break;
        op.m_arguments.push_back(std::move(argument));
        r = SkipBlanks(m_pos);
        if (At(r) == ',') {
          ++r;
          continue;
        }
        if (At(r) == ')') {
          ++r;
          complete = true;
        }
        break;
      }
      if (!complete) break;
      entry.m_operations.push_back(std::move(op));
      p = chainEnd = r;
    }
    entry.m_operationText = CString(m_text.substr(nameEnd, chainEnd - nameEnd));
    entry.m_operationText.Trim();
    m_pos = chainEnd;
    return true;
  }

  const std::string& m_text;
  size_t m_pos;
  bool m_tooDeep = false;
};

}  // namespace

void ParseStyleValue(CStyleEntry& entry, const CString& name, CString& text) {
  entry = CStyleEntry();
  entry.m_name = name;
  CValueReader reader(text.str(), 0);
  if (!reader.Read(entry, 0)) {
    entry = CStyleEntry();
    entry.m_name = name;
    return;
  }
  text.str().erase(0, reader.Position());
}

bool CStyleSheet::LoadFromResource(int id, const char* typeName) {
  const CLibraryResource* resource = FindLibraryResource(id, typeName);
  if (!resource) return false;
  const char* bytes = reinterpret_cast<const char*>(resource->data);
  const void* nul = std::memchr(bytes, 0, resource->size);
  const size_t length = nul ? (size_t)(static_cast<const char*>(nul) - bytes) : resource->size;
  return Parse(CString(std::string(bytes, length)));
}

bool CStyleSheet::LoadFromFile(const CString& path) {
  CString text;
  if (!ReadTextFile(path, text)) text.Empty();
  return Parse(text);
}

bool CStyleSheet::Parse(const CString& text) {
  Clear();
  CString body = text;
  // A line comment runs to the next LF, which stays; a CR before it goes with the
  // comment, and the lines split the same. A rule for CR LF first would run to the
  // text's end in a file of bare LF line ends and take every later line with it.
  RemoveAllDelimited(body, {{"/*", "*/", false}, {"//", "\n", true}}, -1);
  std::vector<CString> lines;
  SplitByTokens(body, lines, {CString("\r\n"), CString("\n")}, true, false);
  bool error = false;
  for (const CString& line : lines) {
    if (line.IsEmpty() || !IsLetter(line[0])) continue;
    CString name, value;
    SplitAtFirst(line, "=", name, value);
    name.Trim();
    value.Trim();
    if (name.IsEmpty() || value.IsEmpty()) continue;
    CStyleEntry entry;
    ParseStyleValue(entry, name, value);
    if (!entry.IsSet()) {
      error = true;
      continue;
    }
    int number = FindIndex(name);
    if (number == -1) number = GetEntryCount();
    SetEntry(number, entry, false);
  }
  const bool resolved = ResolveAll();
  return resolved && !error;
}

const CStyleEntry& CStyleSheet::ResolveEntry(int number) const {
  const CStyleEntry* taken = nullptr;
  for (const CStyleSheet* sheet = this; sheet; sheet = sheet->m_parent) {
    taken = number >= 0 && (size_t)number < sheet->m_entries.size() ? &sheet->m_entries[(size_t)number]
                                                                    : &sheet->m_default;
    if (taken->IsSet()) return *taken;
  }
  return *taken;
}

void CStyleSheet::SetEntry(int number, const CStyleEntry& entry, bool resolve) {
  if (number < 0) return;
  if ((size_t)number >= m_entries.size()) m_entries.resize((size_t)number + 1);
  CStyleEntry& slot = m_entries[(size_t)number];
  slot = entry;
  if (slot.m_name.IsEmpty()) slot.m_name = GetKeyName(number);
  if (resolve) ResolveAll();
}

int CStyleSheet::FindIndex(const CString& name) const {
  if (name.IsEmpty()) return -1;
  if (m_keyNames)
    for (size_t i = 0; i < m_keyNames->size(); ++i)
      if ((*m_keyNames)[i] == name) return (int)i;
  if (m_parent) {
    const int inParent = m_parent->FindIndex(name);
    if (inParent != -1) return inParent;
  }
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].m_name == name) return (int)i;
  return -1;
}

CString CStyleSheet::GetKeyName(int number) const {
  if (number >= 0 && (size_t)number < m_entries.size() && !m_entries[(size_t)number].m_name.IsEmpty())
    return m_entries[(size_t)number].m_name;
  if (m_parent) return m_parent->GetKeyName(number);
  if (m_keyNames && number >= 0 && (size_t)number < m_keyNames->size()) return (*m_keyNames)[(size_t)number];
  return CString();
}

int CStyleSheet::GetEntryCount() const {
  int count = m_parent ? m_parent->GetEntryCount() : 0;
  if (m_keyNames && (int)m_keyNames->size() > count) count = (int)m_keyNames->size();
  if ((int)m_entries.size() > count) count = (int)m_entries.size();
  return count;
}

bool CStyleSheet::ResolveAll() {
  for (int number = GetEntryCount() - 1; number >= 0; --number)
    if ((size_t)number >= m_entries.size() || !m_entries[(size_t)number].IsSet()) {
      // A copy: SetEntry may grow the table that the resolved entry lives in.
      const CStyleEntry inherited = ResolveEntry(number);
      SetEntry(number, inherited, false);
    }
  const int stamp = g_resolutionStamp.fetch_add(1, std::memory_order_relaxed) + 1;
  return ResolveList(m_entries, stamp);
}

bool CStyleSheet::ResolveList(std::vector<CStyleEntry>& list, int stamp) const {
  std::vector<size_t> pending;
  for (size_t i = 0; i < list.size(); ++i)
    if (!ResolveReference(list[i], stamp)) pending.push_back(i);
  // Sweep while a sweep resolves something: a cycle or an unknown name stays pending.
  for (bool progress = true; progress && !pending.empty();) {
    progress = false;
    std::vector<size_t> still;
    for (size_t i : pending)
      if (ResolveReference(list[i], stamp))
        progress = true;
      else
        still.push_back(i);
    pending.swap(still);
  }
  return pending.empty();
}

bool CStyleSheet::ResolveReference(CStyleEntry& entry, int stamp) const {
  if (!entry.m_reference) return true;
  int index = entry.m_referenceIndex;
  const CStyleEntry* target = &ResolveEntry(index);
  if (!(target->m_name == entry.m_referenceName)) {
    index = FindIndex(entry.m_referenceName);
    target = &ResolveEntry(index);
  }
  if (target->m_kind == CStyleEntry::kNone) return false;
  if (target->m_reference && target->m_stamp != stamp) return false;
  CStyleEntry working;
  working.m_name = entry.m_name;
  working.m_reference = true;
  working.m_referenceIndex = index;
  working.m_stamp = entry.m_stamp;
  working.m_referenceName = entry.m_referenceName;
  working.m_operations = entry.m_operations;
  working.m_operationText = entry.m_operationText;
  working.m_kind = target->m_kind;
  working.m_flag = target->m_flag;
  working.m_number = target->m_number;
  working.m_text = target->m_text;
  working.m_colour = target->m_colour;
  if (!ApplyOperations(working, stamp)) {
    // The index found is kept: the next try looks there first.
    entry.m_referenceIndex = index;
    return false;
  }
  working.m_stamp = stamp;
  entry = std::move(working);
  return true;
}

bool CStyleSheet::ApplyOperations(CStyleEntry& entry, int stamp) const {
  for (CStyleOperation& op : entry.m_operations)
    if (!ResolveList(op.m_arguments, stamp)) return false;
  for (const CStyleOperation& op : entry.m_operations) ApplyOperation(entry, op);
  return true;
}
