// The folders of the installation, of this library, of the user and of the system,
// and the product's per-user data folder. Empty results where a folder is missing or
// has no counterpart here.
#pragma once
#include "platform/CString.h"

// Shell folder numbers that GetSpecialFolder maps to their Linux counterparts.
enum : int {
  CSIDL_PERSONAL = 5,            // $XDG_DOCUMENTS_DIR, else ~/Documents
  CSIDL_APPDATA = 26,            // $XDG_DATA_HOME, else ~/.local/share
  CSIDL_PROGRAM_FILES = 38,      // no counterpart: empty
  CSIDL_PROGRAM_FILESX86 = 42,   // no counterpart: empty
  CSIDL_FLAG_CREATE = 0x8000,
};

CString GetInstallFolder();  // run mode 0 only: the executable's folder's parent
CString GetModuleFolder();   // folder part of GetModulePath (RunMode.h)
// The file this code was loaded from (the plug-in library, or the program when linked
// into one), as the dynamic linker knows it; what the module entry records.
CString FindOwnModulePath();
// Empty when the folder is missing (CSIDL_FLAG_CREATE creates it) or has no counterpart here.
CString GetSpecialFolder(int csidl);
CString GetAppDataFolder();
CString GetDocumentsFolder();
// The per-user plug-in folders that hosts scan: ~/.vst and ~/.vst3.
CString GetVstPluginsFolder();
CString GetVst3PluginsFolder();
// The product's per-user data folder (created when missing): the application-data
// folder + "\Quillmere", or the install folder when there is none (then empty in the
// plug-in modes, and tried again on the next call).
CString GetProductDataFolder();
