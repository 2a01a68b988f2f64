// Splits a path, or a command line, into drive, folder, name, extension and arguments
// with the Windows path-splitting rules, as pure string work ('/' and '\' both split;
// the folder keeps '\'). Tells whether the path is relative and resolves it against a
// base folder. Nothing here touches the file system.
#pragma once
#include <vector>

#include "platform/CString.h"

class CParsePath {
 public:
  class CArgument {
   public:
    virtual ~CArgument() = default;
    char m_switch = '/';  // '/' or '-'
    CString m_name;
    CString m_value;
  };

  CParsePath() = default;
  CParsePath(const CString& text, bool folderMode, bool splitArguments);
  virtual ~CParsePath() = default;

  void Parse(const CString& text, bool folderMode, bool splitArguments);
  bool IsRelative() const { return m_relative != 0; }
  CString GetFolder() const { return m_drive + m_folder; }
  CString GetFileName() const;
  CString GetPath(bool withArguments, bool asGiven) const;
  // Empty unless the path is relative and the base is not empty.
  CString ResolveRelative(const CString& baseFolder) const;
  // index < 0: the argument text; else the name (wantName) or value of that argument.
  CString GetArgument(int index, bool wantName);

  const CString& GetDrive() const { return m_drive; }
  const CString& GetFolderPart() const { return m_folder; }
  const CString& GetName() const { return m_name; }
  const CString& GetExtension() const { return m_extension; }
  const std::vector<CArgument>& GetArguments() const { return m_arguments; }

 private:
  void ParseArguments();
  void StoreArgument(CArgument& pending);

  CString m_source;
  CString m_drive;
  CString m_folder;
  CString m_name;
  CString m_extension;  // without its dot
  CString m_argumentText;
  std::vector<CArgument> m_arguments;
  int m_relative = 0;
};
