/*
 * Opens a schematic as a ZIP container or as a plain file and hands the resulting archive to one
 * reader, which turns stored entries into "text,kind" strings.
 */
#include "app/SchematicStringList.h"

#include "app/CSchematicZip.h"
#include "base/Files.h"
#include "platform/archive.h"

namespace {

// Each entry needs at least its string's length byte and its int32.
constexpr ULONGLONG kSmallestEntry = 5;

std::vector<CString> ReadList(CArchive& ar) {
  std::vector<CString> list;
  short version = 0;
  ar >> version;
  // Version words from 5001 up carry an offset of 5000: 5136 counts as 136 and has a list, 5135
  // counts as 135 and gives an empty one.
  const int effective = version < 5001 ? version : version - 5000;
  if (effective <= 135) return list;
  int count = 0;
  ar >> count;
  if (count > 0 && (ULONGLONG)count * kSmallestEntry > ar.Remaining())
    ar.ThrowException(CArchiveException::endOfFile);
  for (int i = 0; i < count; ++i) {
    CString text;
    int kind = 0;
    ar >> text >> kind;
    CString entry;
    entry.Format("%s,%d", text.GetString(), kind);
    if (kind == 1) {
      // Only kind 1 is followed by a second number, which must be consumed here to keep the next
      // entry aligned.
      int extra = 0;
      ar >> extra;
      CString more;
      more.Format("%s,%d", entry.GetString(), extra);
      entry = more;
    }
    list.push_back(entry);
  }
  return list;
}

}  // namespace

std::vector<CString> ReadSchematicStringList(const CString& path) {
  if (!FileExists(path) || IsFolder(path)) return {};
  if (IsZipFile(path)) {
    CSchematicZip zip;
    zip.OpenFile(path, true, 0);
    return ReadList(zip.Archive());
  }
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return {};
  CArchive ar(&file, CArchive::load);
  return ReadList(ar);
}
