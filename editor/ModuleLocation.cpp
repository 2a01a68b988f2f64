/*
 * Turns a folder kind and a relative file name into a path in the module library; both methods get
 * the folder from GetModuleFolder and do nothing with kind 0.
 */
#include "editor/ModuleLocation.h"

#include "base/Paths.h"
#include "base/SystemFolders.h"

CString GetModuleFolder(int kind) {
  switch (kind) {
    case MODULE_FOLDER_NONE:
    case MODULE_FOLDER_PATH:
      return CString();
    case MODULE_FOLDER_INSTALLED:
      return GetInstallFolder() + "\\Modules";
    case MODULE_FOLDER_DELETED:
      return GetProductDataFolder() + "\\Modules\\Deleted Modules";
    default:
      return GetProductDataFolder() + "\\Modules\\User";
  }
}

CString CModuleLocation::GetFullPath() const {
  if (m_kind == MODULE_FOLDER_NONE) return CString();
  const CString folder = GetModuleFolder(m_kind);
  CString path = folder;
  if (!folder.IsEmpty()) path += "\\";
  path += m_fileName.IsEmpty() ? CString("noname.zqd") : m_fileName;
  return path;
}

void CModuleLocation::MakeUnique() {
  if (m_kind == MODULE_FOLDER_NONE) return;
  // Splits at the last backslash, "Old\a.zqd" into "Old" and "a.zqd"; only the name goes to
  // MakeUniqueFileName for changing, and the sub-folder is put back in front afterwards.
  const int cut = m_fileName.ReverseFind('\\');
  const CString sub = cut >= 0 ? m_fileName.Left(cut) : CString();
  CString name = cut >= 0 ? m_fileName.Mid(cut + 1) : m_fileName;
  CString folder = GetModuleFolder(m_kind);
  if (!folder.IsEmpty()) folder += "\\";
  folder += sub;
  MakeUniqueFileName(folder, name);
  m_fileName = cut >= 0 ? sub + "\\" + name : name;
}
