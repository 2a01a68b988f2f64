/*
 * A trigger on the search pin scans the folder anew, replaces the stored name list and then fires
 * the outputs. The reading methods answer from that stored list without touching the disk, so a
 * reader sees the folder as it was at the last search.
 */
#include "components/devices/files/CInstFindFiles.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <new>

#include "base/Paths.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

CInstFindFiles::CInstFindFiles(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstFindFiles::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFindFiles(typeId, parent, position);
}

std::vector<CString> CInstFindFiles::Find(const CString& pattern) {
  std::vector<CString> names;
  const int cut = std::max(pattern.ReverseFind('\\'), pattern.ReverseFind('/'));
  CString mask = pattern.Mid(cut + 1);
  if (mask.IsEmpty()) return names;
  // To fnmatch "*.*" demands a dot, so a name such as "README" would be missed; "*" takes it too.
  if (mask == "*.*") mask = "*";
  // No folder part: the current folder; a separator alone: the root.
  const std::string folder = cut < 0 ? std::string(".") : cut == 0 ? std::string("/") : OsPathOf(pattern.Left(cut));
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  const std::string osMask = OsPathOf(mask);
  while (dirent* entry = ::readdir(dir))
    if (::fnmatch(osMask.c_str(), entry->d_name, FNM_CASEFOLD | FNM_NOESCAPE) == 0) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

void CInstFindFiles::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SEARCH) return;
  CConnectorIn* pin = GetInput(IN_PATTERN);
  m_names = Find(pin ? pin->R2L_GetString(stamp) : CString());
  // The new list is in place before the first output fires, so a receiver that reads back during
  // its trigger gets the new names. Names and count fire before done.
  for (int out = OUT_NAMES; out <= OUT_DONE; ++out)
    if (CConnectorOut* o = GetOutput(out)) o->L2R_TriggerId(NextStamp());
}

CString CInstFindFiles::R2L_GetString(int, int out) {
  CString joined;
  if (out != OUT_NAMES) return joined;
  for (const CString& name : m_names) joined += name + "\r\n";
  return joined;
}
