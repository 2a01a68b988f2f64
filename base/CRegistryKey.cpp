/*
 * Reads and writes single values of one registry key, which is opened anew for each operation.
 * SetRootKey comes before OpenOrCreate, which tests or creates the key under the current root,
 * closes it and remembers only the path. Numbers are read through ReadBytes, texts by ReadString,
 * and both are written through WriteValue. A failed read gives the caller's default, a failed
 * write false.
 */
#include "base/CRegistryKey.h"

#include <cstring>

// No handle outlives a call, so there is none to close here.
CRegistryKey::~CRegistryKey() {
  m_subKey.Empty();
  m_root = HKEY_CURRENT_USER;
  m_noFlush = 1;
}

bool CRegistryKey::SetRootKey(HKEY root) {
  if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE &&
      root != HKEY_USERS)
    return false;
  m_root = root;
  return true;
}

bool CRegistryKey::OpenOrCreate(const CString& subKey, bool create, bool readOnly) {
  if (subKey.IsEmpty()) {
    m_subKey.Empty();
    return true;
  }
  HKEY key = nullptr;
  if (create) {
    DWORD disposition = 0;
    if (RegCreateKeyExA(m_root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
      return false;
  } else {
    // readOnly matters for this test alone: later reads and writes open the key with access rights
    // of their own.
    m_lastError = (DWORD)RegOpenKeyExA(m_root, subKey, 0, readOnly ? KEY_QUERY_VALUE : KEY_ALL_ACCESS, &key);
    if (m_lastError != ERROR_SUCCESS) return false;
  }
  m_subKey = subKey;
  if (!m_noFlush) RegFlushKey(key);
  RegCloseKey(key);
  return true;
}

bool CRegistryKey::ReadBytes(const char* name, void* buffer, DWORD size) const {
  HKEY key = nullptr;
  if (RegOpenKeyExA(m_root, m_subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  BYTE data[8];
  // Eight bytes are enough for a double. A longer value makes the query itself fail, and a shorter
  // one is caught by the size test below.
  DWORD got = sizeof data;
  LSTATUS st = RegQueryValueExA(key, name, nullptr, nullptr, data, &got);
  RegCloseKey(key);
  // A value of another size is not one of ours: keep the default.
  if (st != ERROR_SUCCESS || got != size) return false;
  std::memcpy(buffer, data, size);
  return true;
}

DWORD CRegistryKey::ReadDword(const char* name, DWORD defaultValue) const {
  DWORD v;
  return ReadBytes(name, &v, sizeof v) ? v : defaultValue;
}

DWORD CRegistryKey::ReadBinaryDword(const char* name, DWORD defaultValue) const {
  return ReadDword(name, defaultValue);
}

double CRegistryKey::ReadDouble(const char* name, double defaultValue) const {
  double v;
  return ReadBytes(name, &v, sizeof v) ? v : defaultValue;
}

CString CRegistryKey::ReadString(const char* name, const CString& defaultValue) {
  HKEY key = nullptr;
  m_lastError = (DWORD)RegOpenKeyExA(m_root, m_subKey, 0, KEY_QUERY_VALUE, &key);
  if (m_lastError != ERROR_SUCCESS) return defaultValue;
  DWORD type = REG_NONE;
  // The first query fetches only the type, so a number stored under this name is refused before
  // its bytes could pass as text.
  m_lastError = (DWORD)RegQueryValueExA(key, name, nullptr, &type, nullptr, nullptr);
  RegCloseKey(key);
  if (m_lastError != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return defaultValue;
  m_lastError = (DWORD)RegOpenKeyExA(m_root, m_subKey, 0, KEY_READ, &key);
  if (m_lastError != ERROR_SUCCESS) return defaultValue;
  // One byte more than the limit, for the closing zero: 254 characters fill it exactly, and a
  // longer text fails the query and gives the default.
  char buffer[kMaxTextLength + 1];
  DWORD size = sizeof buffer;
  m_lastError = (DWORD)RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (m_lastError != ERROR_SUCCESS) return defaultValue;
  // A stored text may lack its closing zero, so the search for it ends at the number of bytes
  // received.
  return CString(buffer, (int)strnlen(buffer, size));
}

bool CRegistryKey::WriteValue(const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(m_root, m_subKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  bool ok = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  if (!m_noFlush) RegFlushKey(key);
  RegCloseKey(key);
  return ok;
}

bool CRegistryKey::WriteBinaryDword(const char* name, DWORD value) {
  return WriteValue(name, REG_BINARY, &value, sizeof value);
}

bool CRegistryKey::WriteDouble(const char* name, double value) {
  return WriteValue(name, REG_BINARY, &value, sizeof value);
}

bool CRegistryKey::WriteString(const char* name, const CString& value) {
  // ReadString could not read a longer text back.
  if (value.GetLength() > kMaxTextLength) return false;
  // The size includes the closing zero, as REG_SZ expects.
  return WriteValue(name, REG_SZ, value.GetString(), (DWORD)value.GetLength() + 1);
}
