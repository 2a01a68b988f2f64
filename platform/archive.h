// Files, memory files and the class library's binary archive: little-endian scalars
// and length-prefixed strings. A loading archive that is written to, or read past
// its end, throws CArchiveException; nothing is read or written partially unseen.
#pragma once
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CArchiveException : public std::exception {
 public:
  enum { none = 0, genericException = 1, readOnly = 2, endOfFile = 3, writeOnly = 4,
         badIndex = 5, badClass = 6, badSchema = 7 };
  explicit CArchiveException(int cause = genericException, CString fileName = CString());
  int m_cause;
  CString m_strFileName;
  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

class CFileException : public std::exception {
 public:
  enum { none = 0, genericException = 1, fileNotFound = 2, badPath = 3, accessDenied = 5,
         endOfFile = 14 };
  CFileException(int cause, CString fileName, int osError = 0);
  int m_cause;
  int m_lOsError;
  CString m_strFileName;
  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

// Byte stream under an archive.
class CFile {
 public:
  enum OpenFlags { modeRead = 0x0, modeWrite = 0x1, modeReadWrite = 0x2, modeCreate = 0x1000,
                   modeNoTruncate = 0x2000, typeBinary = 0x8000, shareDenyNone = 0x40 };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens a file on disk. The name may hold '\' separators, converted here.
  [[nodiscard]] bool Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  virtual ULONGLONG GetLength() const;
  virtual ULONGLONG GetPosition() const;
  virtual void SetLength(ULONGLONG length);
  virtual void Flush();
  virtual void Close();
  virtual CString GetFilePath() const { return m_path; }
  bool IsOpen() const { return m_fp != nullptr; }
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }

 protected:
  CString m_path;

 private:
  FILE* m_fp = nullptr;
};

// Growable in-memory file, or a read view over bytes the caller keeps alive.
class CMemFile : public CFile {
 public:
  CMemFile() = default;
  CMemFile(const BYTE* data, size_t size);  // copies the bytes
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetLength() const override { return m_data.size(); }
  ULONGLONG GetPosition() const override { return m_pos; }
  void SetLength(ULONGLONG length) override;
  void Flush() override {}
  void Close() override {}
  const std::vector<BYTE>& Data() const { return m_data; }
  std::vector<BYTE>& Data() { return m_data; }

 private:
  std::vector<BYTE> m_data;
  size_t m_pos = 0;
};

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };
  CArchive(CFile* file, UINT mode);

  bool IsLoading() const { return m_mode == load; }
  bool IsStoring() const { return m_mode == store; }
  CFile* GetFile() const { return m_file; }
  void Flush() {}
  void Close() { m_file = nullptr; }

  // Raw transfer. Read returns how many bytes were available (the class library's
  // behaviour); ReadExact throws end-of-file when fewer were.
  UINT Read(void* buffer, UINT count);
  void ReadExact(void* buffer, UINT count);
  void Write(const void* buffer, UINT count);
  // Bytes left before the end of a loading archive: loaders bound counts by it.
  ULONGLONG Remaining() const;

  CArchive& operator<<(BYTE v) { return Put(&v, 1); }
  CArchive& operator<<(char v) { return Put(&v, 1); }
  CArchive& operator<<(bool v) { BYTE b = v ? 1 : 0; return Put(&b, 1); }
  CArchive& operator<<(WORD v) { return Put(&v, 2); }
  CArchive& operator<<(short v) { return Put(&v, 2); }
  CArchive& operator<<(int v) { return Put(&v, 4); }
  CArchive& operator<<(DWORD v) { return Put(&v, 4); }
  CArchive& operator<<(float v) { return Put(&v, 4); }
  CArchive& operator<<(double v) { return Put(&v, 8); }
  CArchive& operator<<(LONGLONG v) { return Put(&v, 8); }
  CArchive& operator<<(ULONGLONG v) { return Put(&v, 8); }
  CArchive& operator<<(const CString& s);

  CArchive& operator>>(BYTE& v) { return Get(&v, 1); }
  CArchive& operator>>(char& v) { return Get(&v, 1); }
  CArchive& operator>>(bool& v) { BYTE b; Get(&b, 1); v = b != 0; return *this; }
  CArchive& operator>>(WORD& v) { return Get(&v, 2); }
  CArchive& operator>>(short& v) { return Get(&v, 2); }
  CArchive& operator>>(int& v) { return Get(&v, 4); }
  CArchive& operator>>(DWORD& v) { return Get(&v, 4); }
  CArchive& operator>>(float& v) { return Get(&v, 4); }
  CArchive& operator>>(double& v) { return Get(&v, 8); }
  CArchive& operator>>(LONGLONG& v) { return Get(&v, 8); }
  CArchive& operator>>(ULONGLONG& v) { return Get(&v, 8); }
  CArchive& operator>>(CString& s);

  [[noreturn]] void ThrowException(int cause) const;

 private:
  CArchive& Put(const void* p, UINT n) { Write(p, n); return *this; }
  CArchive& Get(void* p, UINT n) { ReadExact(p, n); return *this; }
  CFile* m_file;
  UINT m_mode;
};

// The archive string form: length below 255 in one byte; else 0xFF + u16 below
// 0xFFFE; else 0xFF 0xFFFF + u32. A 0xFF 0xFFFE marker announces UTF-16 units,
// which are read back as 8-bit text.
CArchive& ReadArchiveString(CArchive& ar, CString& out);
void WriteArchiveString(CArchive& ar, const CString& s);
