/*
 * Finds, replaces, cuts, joins, splits and re-encodes texts on demand. A trigger runs left to
 * right and computes nothing: it is handed on to the outputs. The work happens when a receiver
 * pulls a result: the component pulls its own inputs with the same stamp through the In...
 * helpers, computes, and returns the value. Array results are built in member vectors and handed
 * out through LendArray, so the next pull of the same output overwrites them. Positions count from
 * 0, and a search without a hit gives -1.
 */
#include "components/green/text/TextComponents.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/SplitByTokens.h"
#include "base/TextHelpers.h"
#include "components/green/text/detail/LocaleNumbers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

// ---- the family ----

void CInstTextRelay::L2R_TriggerId(int stamp, int) {
  for (CConnectorOut* out : m_outputs) out->L2R_TriggerId(stamp);
}

// The four helpers turn an absent pin into a neutral value (empty text, 0, false, null array), so
// the components below need no pin checks of their own.
CString CInstTextRelay::InString(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetString(stamp) : CString();
}
int CInstTextRelay::InInt(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetInt(stamp) : 0;
}
bool CInstTextRelay::InBool(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin && pin->R2L_GetBoolean(stamp);
}
// Callers must test for null before using the array.
StringArrayRef CInstTextRelay::InStringArray(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetStringArray(stamp) : nullptr;
}

// The first number is the name text, the second the help text. Which of the two is larger varies
// from line to line, so the order cannot be told from the values.
QM_TEXT_CLASS(CInstStringFind, 25547, 25546)
QM_TEXT_CLASS(CInstStringArrayFind, 25539, 25538)
QM_TEXT_CLASS(CInstStringReplace, 25481, 25482)
QM_TEXT_CLASS(CInstStringOverride, 25033, 25034)
QM_TEXT_CLASS(CInstStringSubStr, 25572, 25571)
QM_TEXT_CLASS(CInstStringSplit, 25570, 25569)
QM_TEXT_CLASS(CInstStringArraySplit, 25541, 25540)
QM_TEXT_CLASS(CInstStringArrayToString, 25543, 25542)
QM_TEXT_CLASS(CInstStringArrayToString2, 25545, 25544)
QM_TEXT_CLASS(CInstStringToStringArray, 25578, 25577)
QM_TEXT_CLASS(CInstStringToStringArray2, 25580, 25579)
QM_TEXT_CLASS(CInstStringSpecialCharacters, 23804, 23805)
QM_TEXT_CLASS(CInstStringCharset, 25312, 25313)


// ---- searching ----

int CInstStringFind::R2L_GetInt(int stamp, int) {
  // The searched text is not pulled at all when there is nothing to look for.
  CString what = InString(1, stamp);
  if (what.IsEmpty()) return -1;
  CString text = InString(0, stamp);
  if (!InBool(2, stamp)) {
    text.MakeUpper();
    what.MakeUpper();
  }
  // FindLast takes the sought text first, the reverse of how Find reads.
  return InBool(3, stamp) ? FindLast(what, text) : text.Find(what);
}

int CInstStringArrayFind::R2L_GetInt(int stamp, int) {
  StringArrayRef items = InStringArray(0, stamp);
  if (!items) return -1;
  CString what = InString(1, stamp);
  const bool caseSensitive = InBool(2, stamp);
  const bool last = InBool(3, stamp);
  // Uppercased once here; each item is uppercased as a copy in the loop, so the source array stays
  // as it was.
  if (!caseSensitive) what.MakeUpper();
  int found = -1;
  for (int i = 0; i < (int)items->size(); ++i) {
    CString item = (*items)[(size_t)i];
    if (!caseSensitive) item.MakeUpper();
    // Whole items are compared, so an empty search text can match an empty item. With {"a", "B",
    // "A"} and "a", ignoring case, the first match is 0 and the last is 2.
    if (item == what) {
      found = i;
      if (!last) break;
    }
  }
  return found;
}

// ---- changing ----

CString CInstStringReplace::R2L_GetString(int stamp, int) {
  CString text = InString(0, stamp);
  const CString find = InString(1, stamp);
  const CString replacement = InString(2, stamp);
  const bool firstOnly = InBool(3, stamp);
  if (text.IsEmpty() || find.IsEmpty() || find == replacement) return text;
  if (firstOnly) {
    const int at = text.Find(find);
    if (at >= 0) {
      // Deleting first leaves the gap at the same index, so the replacement goes in at the
      // position already found.
      text.Delete(at, find.GetLength());
      text.Insert(at, replacement);
    }
    return text;
  }
  text.Replace(find, replacement);
  return text;
}

// Overwrites in place without changing the length: "XY" at 1 in "abcdef" gives "aXYdef", and "XYZ"
// at 4 gives "abcdXY". A position outside the text leaves it unchanged, so nothing can be appended
// this way.
CString CInstStringOverride::R2L_GetString(int stamp, int) {
  const CString text = InString(0, stamp);
  const int at = InInt(1, stamp);
  const CString with = InString(2, stamp);
  const int n = text.GetLength();
  if (at < 0 || at >= n) return text;
  // A replacement that runs past the end is cut there: the length stays.
  const CString joined = text.Left(at) + with + text.Mid(at + with.GetLength());
  return joined.Left(n);
}

// ---- cutting ----

CString CInstStringSubStr::R2L_GetString(int stamp, int) {
  const CString text = InString(0, stamp);
  const int start = InInt(1, stamp);
  const int count = InInt(2, stamp);
  if (start < 0 || start >= text.GetLength() || count <= 0) return CString();
  return text.Mid(start, count);
}

// The two outputs always add up to the whole text: "abcde" cut at 2 gives "ab" and "cde". A
// position of 0 or less puts everything in the second part, one past the end everything in the
// first.
CString CInstStringSplit::R2L_GetString(int stamp, int out) {
  const CString text = InString(0, stamp);
  const int at = InInt(1, stamp);
  if (out == 0) return at > 0 ? text.Left(std::min(at, text.GetLength())) : CString();
  const int from = std::max(at, 0);
  return from >= text.GetLength() ? CString() : text.Mid(from);
}

// Head and tail have a vector each because the outputs are pulled separately; with a shared one,
// pulling the second would overwrite the first. A count of 2 on five items gives items 0 to 1 and
// 2 to 4.
StringArrayRef CInstStringArraySplit::R2L_GetStringArray(int stamp, int out) {
  StringArrayRef items = InStringArray(0, stamp);
  if (!items) return nullptr;
  const int count = InInt(1, stamp);
  const int size = (int)items->size();
  if (out == 0) {
    const int n = count > 0 ? std::min(count, size) : 0;
    m_head.assign(items->begin(), items->begin() + n);
    return LendArray(m_head);
  }
  const int k = std::max(count, 0);
  // The test keeps begin() + k inside the array when the count exceeds its size.
  if (k < size) m_tail.assign(items->begin() + k, items->end());
  else m_tail.clear();
  return LendArray(m_tail);
}

// ---- joining and splitting ----

CString CInstStringArrayToString::R2L_GetString(int stamp, int) {
  CString joined;
  if (StringArrayRef items = InStringArray(0, stamp))
    for (const CString& item : *items) joined += item;
  return joined;
}

CString CInstStringArrayToString2::R2L_GetString(int stamp, int) {
  CString joined;
  StringArrayRef items = InStringArray(0, stamp);
  const CString separator = InString(1, stamp);
  if (items) JoinStrings(*items, joined, separator, true);
  return joined;
}

StringArrayRef CInstStringToStringArray::R2L_GetStringArray(int stamp, int) {
  const CString text = InString(0, stamp);
  m_items.clear();
  m_items.reserve((size_t)text.GetLength());
  // One entry per char, so a character stored in several bytes is spread over several entries.
  for (int i = 0; i < text.GetLength(); ++i) m_items.emplace_back(text[i]);
  return LendArray(m_items);
}

StringArrayRef CInstStringToStringArray2::R2L_GetStringArray(int stamp, int) {
  const CString text = InString(0, stamp);
  const CString separator = InString(1, stamp);
  const int chunk = InInt(2, stamp);
  m_items.clear();
  std::vector<CString> pieces;
  // Without a separator the text is one piece, which the chunk length may still cut.
  if (separator.IsEmpty()) pieces.push_back(text);
  else SplitByTokens(text, pieces, {separator}, true, false);
  for (CString& piece : pieces) {
    // A chunk length below 1 means no cutting, and must not reach the loop below, where it would
    // never advance. An empty piece also leaves here, whereas the loop would drop it.
    if (chunk < 1 || chunk >= piece.GetLength()) {
      m_items.push_back(std::move(piece));
      continue;
    }
    // The last chunk holds the remainder: "abcdefg" with 3 gives "abc", "def", "g".
    for (int at = 0; at < piece.GetLength(); at += chunk) m_items.push_back(piece.Mid(at, chunk));
  }
  return LendArray(m_items);
}

CString CInstStringSpecialCharacters::R2L_GetString(int stamp, int) {
  // Any other number, 0 included, selects the carriage return and line feed pair.
  switch (InInt(0, stamp)) {
    case 1: return "\n";
    case 2: return "\r";
    case 3: return "\t";
    default: return "\r\n";
  }
}

// ---- code pages ----

int CodePageOfCharsetName(CString name) {
  name.Trim();
  if (name.IsEmpty()) return 0;
  const int named = CodePageFromName(name);
  // A negative result means the name is not in the table; 0 is a valid code page here, so it must
  // pass this test.
  if (named >= 0) return named;
  return qm::green::detail::AtoiC(name);
}

CString CInstStringCharset::R2L_GetString(int stamp, int) {
  const CString text = InString(0, stamp);
  if (text.IsEmpty()) return CString();
  // Names are compared as resolved numbers, so two spellings of one code page count as equal, and
  // so do an empty name and an unreadable one, both 0.
  const int from = CodePageOfCharsetName(InString(1, stamp));
  const int to = CodePageOfCharsetName(InString(2, stamp));
  if (from == to) return CString();  // kept: stored schematics see an empty text here
  try {
    return ConvertCodePage(text, (UINT)from, (UINT)to);
  } catch (const std::exception&) {
    // A code page that the conversion refuses gives an empty text rather than an
    // exception through the engine.
    return CString();
  }
}
