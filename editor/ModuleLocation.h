// The module library's folders and the place of a module file in it.
#pragma once
#include "platform/CString.h"

// Module library folder kinds.
enum : int {
  MODULE_FOLDER_NONE = 0, MODULE_FOLDER_PATH = 1, MODULE_FOLDER_USER = 2, MODULE_FOLDER_INSTALLED = 3,
  MODULE_FOLDER_DELETED = 4
};
// The folder of a kind: the product data folder + "\Modules\User" (2 and any other
// kind), the installation folder + "\Modules" (3), the product data folder +
// "\Modules\Deleted Modules" (4); empty for 0 and 1.
CString GetModuleFolder(int kind);

// The place of a module file in the module library.
class CModuleLocation {
 public:
  CModuleLocation() = default;
  CModuleLocation(int kind, const CString& fileName) : m_kind(kind), m_fileName(fileName) {}
  // Empty for kind 0; else the kind's folder, "\" when it is not empty, and the file
  // name ("noname.zqd" when empty).
  CString GetFullPath() const;
  // For a kind other than 0: the name part made unique in its folder ("%s-%d").
  void MakeUnique();

  int m_kind = MODULE_FOLDER_NONE;
  CString m_fileName;  // relative to the kind's folder; may hold sub-folders ("\")
};
