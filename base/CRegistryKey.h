// One registry key (a root and a sub-key path) through which single values are read
// and written. No key stays open: each operation opens, does its one thing and closes,
// so objects may be used on different threads at once (one thread per object).
#pragma once
#include "platform/CString.h"
#include "platform/registry.h"
#include "platform/types.h"

class CRegistryKey {
 public:
  // Texts of more than this many characters are neither written nor read back.
  static constexpr int kMaxTextLength = 254;

  CRegistryKey() = default;
  ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = default;
  CRegistryKey& operator=(const CRegistryKey&) = default;

  // Only the four roots HKEY_CLASSES_ROOT .. HKEY_USERS are accepted.
  bool SetRootKey(HKEY root);
  // An empty sub-key makes the root itself the key. On failure the old sub-key stays.
  [[nodiscard]] bool OpenOrCreate(const CString& subKey, bool create, bool readOnly);

  // Number reads take any value of exactly 4 (8) bytes, whatever its stored type.
  DWORD ReadDword(const char* name, DWORD defaultValue) const;
  DWORD ReadBinaryDword(const char* name, DWORD defaultValue) const;
  double ReadDouble(const char* name, double defaultValue) const;
  // REG_SZ or REG_EXPAND_SZ (not expanded) of at most 254 characters; else the default.
  CString ReadString(const char* name, const CString& defaultValue);

  // Numbers are always written as REG_BINARY.
  bool WriteBinaryDword(const char* name, DWORD value);
  bool WriteDouble(const char* name, double value);
  bool WriteString(const char* name, const CString& value);

  DWORD GetLastError() const { return m_lastError; }
  HKEY GetRootKey() const { return m_root; }
  const CString& GetSubKey() const { return m_subKey; }
  // Non-zero (the default): writes are not forced to disk one by one.
  void SetNoFlush(DWORD noFlush) { m_noFlush = noFlush; }

 private:
  bool ReadBytes(const char* name, void* buffer, DWORD size) const;
  bool WriteValue(const char* name, DWORD type, const void* data, DWORD size);

  DWORD m_lastError = 0;  // result of the last open or query of ReadString and of OpenOrCreate's open
  HKEY m_root = HKEY_CURRENT_USER;
  DWORD m_noFlush = 1;
  CString m_subKey;
};
