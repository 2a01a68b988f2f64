/*
 * Cuts a path or command line into parts by scanning its characters, and joins the parts again on
 * request. Parse clears the old state, takes off the arguments, then the outer quotes, and splits
 * the rest. The arguments stay one text until GetArgument first asks for one by index; until then
 * GetArguments returns an empty list. ResolveRelative joins folder and file name to a base folder
 * and folds the dot elements.
 */
#include "base/CParsePath.h"

#include "base/TextHelpers.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// The position of the first blank outside double quotes, or -1.
int ArgumentsStart(const CString& text) {
  // After an unclosed quote the later blanks count as quoted, so they start no arguments.
  bool quoted = false;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else if (text[i] == ' ' && !quoted) return i;
  }
  return -1;
}

// Folds "." and ".." elements; each kept element keeps the separator in front of it.
// Returns false when the result would exceed what a path may hold here.
bool Canonicalise(const CString& path, CString& out) {
  struct Element {
    char sep;  // 0 for the first element
    std::string text;
  };
  std::vector<Element> elements;
  const std::string& s = path.str();
  std::string prefix;  // a drive ("C:") or the root separators of the path
  size_t pos = 0;
  if (s.size() >= 2 && s[1] == ':') {
    prefix = s.substr(0, 2);
    pos = 2;
  }
  while (pos < s.size() && IsSep(s[pos])) prefix += s[pos++];
  char sep = 0;
  std::string current;
  // Ends the element collected so far. A ".." removes the element before it; with none left it is
  // kept only when there is no prefix, since nothing lies above a root: "C:\a\..\..\b" gives
  // "C:\b", but "a\..\..\b" gives "..\b".
  auto flush = [&](bool atEnd) {
    if (current == "..") {
      if (!elements.empty() && elements.back().text != "..") elements.pop_back();
      else if (prefix.empty()) elements.push_back({sep, current});
    } else if (current != "." && !(current.empty() && !atEnd)) {
      // Doubled separators leave an empty element, which is dropped; at the end it is kept, so
      // that "a\" does not lose its closing separator.
      elements.push_back({sep, current});
    }
    current.clear();
  };
  for (; pos < s.size(); ++pos) {
    if (IsSep(s[pos])) {
      flush(false);
      sep = s[pos];
      continue;
    }
    current += s[pos];
  }
  flush(true);
  std::string result = prefix;
  bool first = true;
  for (const Element& e : elements) {
    // The first kept element goes without its separator: the prefix already holds the root's, and
    // a path without prefix must not gain a root. "a\..\b" gives "b", not "\b".
    if (!first) result += e.sep ? e.sep : '\\';
    result += e.text;
    first = false;
  }
  if (result.size() > 4095) return false;
  out = CString(result);
  return true;
}

}  // namespace

CParsePath::CParsePath(const CString& text, bool folderMode, bool splitArguments) {
  Parse(text, folderMode, splitArguments);
}

void CParsePath::Parse(const CString& text, bool folderMode, bool splitArguments) {
  m_source = text;
  m_drive.Empty();
  m_folder.Empty();
  m_name.Empty();
  m_extension.Empty();
  m_argumentText.Empty();
  m_arguments.clear();
  m_relative = 0;

  CString work = text;
  if (splitArguments) {
    // This has to come before the quotes are removed, because they protect the blanks inside the
    // path.
    int blank = ArgumentsStart(work);
    if (blank >= 0) {
      m_argumentText = work.Mid(blank + 1);
      work = work.Left(blank);
    }
  }
  if (work.GetLength() >= 2 && work[0] == '"' && work[work.GetLength() - 1] == '"')
    work = work.Mid(1, work.GetLength() - 2);
  if (work.IsEmpty()) return;

  // Drive, folder up to the last separator, name up to the last dot, extension.
  int pos = 0;
  if (work.GetLength() >= 2 && work[1] == ':') {
    m_drive = work.Left(2);
    pos = 2;
  }
  int lastSep = -1;
  for (int i = pos; i < work.GetLength(); ++i)
    if (IsSep(work[i])) lastSep = i;
  CString fileName;
  if (lastSep >= 0) {
    // The folder keeps its closing separator: "C:\a\b.txt" gives "C:", "\a\" and "b.txt", so
    // drive, folder and file name join again without adding anything.
    m_folder = work.Mid(pos, lastSep + 1 - pos);
    m_folder.Replace('/', '\\');
    fileName = work.Mid(lastSep + 1);
  } else {
    fileName = work.Mid(pos);
  }
  // The last dot counts: "x.tar.gz" gives "x.tar" and ".gz". The dot stays on the extension for
  // now, so that folder mode can rejoin the two unchanged.
  int dot = fileName.ReverseFind('.');
  CString base = dot < 0 ? fileName : fileName.Left(dot);
  CString ext = dot < 0 ? CString() : fileName.Mid(dot);

  // Decided before folder mode extends m_folder, so only separators in the text itself count:
  // "sub\a.txt" is relative, while a bare "a.txt" gives 0.
  m_relative = (!m_folder.IsEmpty() && m_folder[0] != '\\') ? 1 : 0;
  if (folderMode) {
    // The last part becomes a folder too; name and extension stay empty.
    m_folder = AddTrailingBackslash(AddTrailingBackslash(m_folder) + base + ext);
    return;
  }
  m_name = base;
  m_extension = ext.IsEmpty() ? ext : ext.Mid(1);
}

CString CParsePath::GetFileName() const {
  return m_extension.IsEmpty() ? m_name : m_name + "." + m_extension;
}

CString CParsePath::GetPath(bool withArguments, bool asGiven) const {
  CString path = asGiven ? m_source : GetFolder() + GetFileName();
  if (withArguments && !m_argumentText.IsEmpty()) path += " " + m_argumentText;
  return path;
}

CString CParsePath::ResolveRelative(const CString& baseFolder) const {
  if (!IsRelative() || baseFolder.IsEmpty()) return CString();
  CString out;
  if (!Canonicalise(AddTrailingBackslash(baseFolder) + GetPath(false, false), out)) return CString();
  return out;
}

CString CParsePath::GetArgument(int index, bool wantName) {
  if (index < 0) return m_argumentText;
  if (!m_argumentText.IsEmpty() && m_arguments.empty()) ParseArguments();
  if (index >= (int)m_arguments.size()) return CString();
  return wantName ? m_arguments[(size_t)index].m_name : m_arguments[(size_t)index].m_value;
}

void CParsePath::StoreArgument(CArgument& pending) {
  CString name = pending.m_name;
  bool slash = name.Remove('/') > 0;
  bool dash = name.Remove('-') > 0;
  name.Remove(' ');
  if (slash) pending.m_switch = '/';
  if (dash) pending.m_switch = '-';
  CArgument stored;
  stored.m_switch = pending.m_switch;
  stored.m_name = name;
  stored.m_value = pending.m_value;
  m_arguments.push_back(stored);
}

void CParsePath::ParseArguments() {
  CString work = m_argumentText;
  work.Trim();
  // A token is taken only when a blank or quote follows it, so the last one needs this added
  // blank.
  work += ' ';
  CArgument pending;
  while (true) {
    int at = work.FindOneOf(" \"");
    if (at < 0) break;
    int consumedEnd;
    if (work[at] == '"') {
      int close = work.Find('"', at + 1);
      // An unclosed quote drops the rest of the text; a name still waiting is stored after the
      // loop, without a value.
      if (close < 0) break;
      pending.m_value = work.Mid(at + 1, close - at - 1);
      consumedEnd = close;
    } else {
      CString token = work.Left(at);
      consumedEnd = at;
      if (!token.IsEmpty() && (token[0] == '/' || token[0] == '-')) {
        // A name waits for the value after it. A second switch proves that there is none: "/a /b 5
        // c" stores a without value, b with 5, and then c as a value without name.
        if (!pending.m_name.IsEmpty()) {
          StoreArgument(pending);
          pending.m_value.Empty();
        }
        pending.m_name = token;
      } else {
        pending.m_value = token;
      }
    }
    if (!pending.m_value.IsEmpty()) {
      StoreArgument(pending);
      pending.m_name.Empty();
      pending.m_value.Empty();
    }
    work = work.Mid(consumedEnd + 1);
    work.TrimLeft();
  }
  if (!pending.m_name.IsEmpty()) StoreArgument(pending);
}
