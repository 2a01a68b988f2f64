/*
 * Reads and writes binary data through a stdio stream or a growing memory buffer, and layers an
 * archive with length-prefixed strings on top. CArchive holds a direction and a CFile pointer: its
 * Read and Write first check the direction, then hand the bytes to that file. The string functions
 * use the archive's operators for the prefix and its raw calls for the text. Failures mostly
 * travel as exceptions carrying the file's path, while a failed fopen is reported by Open's return
 * value.
 */
#include "platform/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/codepage.h"

namespace {
// Indexed by the cause number, so the order matters; the bound of 8 in the CArchiveException
// constructor must match the number of entries.
const char* const kArchiveCauses[] = {"none", "generic", "read-only", "end of file", "write-only",
                                      "bad index", "bad class", "bad schema"};

// Turns backslashes into slashes for fopen only; m_path keeps the caller's spelling, which is what
// exceptions show. A null name becomes an empty path.
std::string OsPath(const char* name) {
  std::string p(name ? name : "");
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}
}  // namespace

CArchiveException::CArchiveException(int cause, CString fileName)
    : m_cause(cause), m_strFileName(std::move(fileName)) {
  m_text = "archive exception: ";
  m_text += (cause >= 0 && cause < 8) ? kArchiveCauses[cause] : "unknown";
  if (!m_strFileName.IsEmpty()) m_text += std::string(" (") + m_strFileName.GetString() + ")";
}

CFileException::CFileException(int cause, CString fileName, int osError)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {
  m_text = "file exception " + std::to_string(cause) + ": " + m_strFileName.GetString();
}

CFile::~CFile() {
  // A file still open here was abandoned (an exception on the way): nothing to report to.
  if (m_fp) std::fclose(m_fp);
}

bool CFile::Open(const char* fileName, UINT flags, CFileException* error) {
  Close();
  // Set before fopen so that a failed open can still name the file.
  m_path = fileName ? fileName : "";
  const char* mode = "rb";
  // Creating truncates unless modeNoTruncate is given: modeCreate | modeReadWrite gives "w+b".
  // Without modeCreate, a writable open gives "r+b", which needs an existing file and keeps its
  // contents.
  if (flags & modeCreate) mode = (flags & modeNoTruncate) ? "a+b" : ((flags & modeReadWrite) ? "w+b" : "wb");
  else if (flags & (modeWrite | modeReadWrite)) mode = "r+b";
  m_fp = std::fopen(OsPath(fileName).c_str(), mode);
  if (!m_fp) {
    if (error) *error = CFileException(errno == ENOENT ? CFileException::fileNotFound
                                       : errno == EACCES ? CFileException::accessDenied
                                                         : CFileException::genericException,
                                       m_path, errno);
    return false;
  }
  // The initial read position of an append stream varies between C libraries, so it is set to the
  // start explicitly.
  if ((flags & modeCreate) && (flags & modeNoTruncate)) std::fseek(m_fp, 0, SEEK_SET);
  return true;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (!m_fp) throw CFileException(CFileException::genericException, m_path);
  return count ? (UINT)std::fread(buffer, 1, count, m_fp) : 0;
}

void CFile::Write(const void* buffer, UINT count) {
  if (!count) return;
  if (!m_fp || std::fwrite(buffer, 1, count, m_fp) != count)
    throw CFileException(CFileException::genericException, m_path, errno);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (!m_fp || fseeko(m_fp, offset, from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END) != 0)
    throw CFileException(CFileException::badPath, m_path, errno);
  return (ULONGLONG)ftello(m_fp);
}

// Measures by seeking to the end, then restores the position, so a caller in the middle of reading
// is not disturbed.
ULONGLONG CFile::GetLength() const {
  if (!m_fp) return 0;
  off_t here = ftello(m_fp);
  fseeko(m_fp, 0, SEEK_END);
  off_t len = ftello(m_fp);
  fseeko(m_fp, here, SEEK_SET);
  return (ULONGLONG)len;
}

ULONGLONG CFile::GetPosition() const { return m_fp ? (ULONGLONG)ftello(m_fp) : 0; }

void CFile::SetLength(ULONGLONG length) {
  if (!m_fp) return;
  // Buffered bytes must reach the file before the cut; flushed later, they could extend it again.
  std::fflush(m_fp);
  if (ftruncate(fileno(m_fp), (off_t)length) != 0) throw CFileException(CFileException::genericException, m_path, errno);
}

void CFile::Flush() {
  if (m_fp && std::fflush(m_fp) != 0) throw CFileException(CFileException::genericException, m_path, errno);
}

// Written bytes may wait in the stream's buffer until here: a full disk shows only now.
void CFile::Close() {
  if (!m_fp) return;
  const int closed = std::fclose(m_fp);
  // Cleared before the throw because fclose ends the stream even when it fails; the destructor
  // must not close it a second time.
  m_fp = nullptr;
  if (closed != 0) throw CFileException(CFileException::genericException, m_path, errno);
}

CMemFile::CMemFile(const BYTE* data, size_t size) : m_data(data, data + size) {}

UINT CMemFile::Read(void* buffer, UINT count) {
  // A position beyond the end, which Seek permits, yields 0 bytes instead of wrapping the unsigned
  // subtraction.
  size_t n = std::min<size_t>(count, m_pos < m_data.size() ? m_data.size() - m_pos : 0);
  if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
  m_pos += n;
  return (UINT)n;
}

void CMemFile::Write(const void* buffer, UINT count) {
  // Grows the buffer to fit, zero-filling any gap: with 4 bytes held and the position at 6,
  // writing 2 gives 8 bytes, of which 4 and 5 are zero.
  if (m_pos + count > m_data.size()) m_data.resize(m_pos + count);
  if (count) std::memcpy(m_data.data() + m_pos, buffer, count);
  m_pos += count;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
  LONGLONG base = from == begin ? 0 : from == current ? (LONGLONG)m_pos : (LONGLONG)m_data.size();
  LONGLONG p = base + offset;
  if (p < 0) throw CFileException(CFileException::badPath, m_path);
  m_pos = (size_t)p;
  return m_pos;
}

void CMemFile::SetLength(ULONGLONG length) {
  m_data.resize((size_t)length);
  m_pos = std::min(m_pos, m_data.size());
}

CArchive::CArchive(CFile* file, UINT mode) : m_file(file), m_mode(mode) {}

void CArchive::ThrowException(int cause) const {
  throw CArchiveException(cause, m_file ? m_file->GetFilePath() : CString());
}

UINT CArchive::Read(void* buffer, UINT count) {
  if (!IsLoading()) ThrowException(CArchiveException::writeOnly);
  return count ? m_file->Read(buffer, count) : 0;
}

// Read may return fewer bytes than asked; here a short count becomes an endOfFile exception, so
// callers can rely on a full buffer.
void CArchive::ReadExact(void* buffer, UINT count) {
  if (Read(buffer, count) != count) ThrowException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count) {
  if (IsLoading()) ThrowException(CArchiveException::readOnly);
  if (count) m_file->Write(buffer, count);
}

ULONGLONG CArchive::Remaining() const {
  ULONGLONG len = m_file->GetLength(), pos = m_file->GetPosition();
  // Clamped because the position can lie past the end, where the unsigned difference would be
  // huge.
  return len > pos ? len - pos : 0;
}

CArchive& CArchive::operator<<(const CString& s) {
  WriteArchiveString(*this, s);
  return *this;
}

CArchive& CArchive::operator>>(CString& s) { return ReadArchiveString(*this, s); }

// The prefix grows with the length: 5 is one byte, 300 is 0xFF then a WORD, 70000 is 0xFF, 0xFFFF
// then a DWORD. Length 0xFFFE also takes the DWORD form, since that WORD value is the reader's
// UTF-16 marker.
void WriteArchiveString(CArchive& ar, const CString& s) {
  DWORD len = (DWORD)s.GetLength();
  if (len < 0xFF) {
    ar << (BYTE)len;
  } else if (len < 0xFFFE) {
    ar << (BYTE)0xFF << (WORD)len;
  } else {
    ar << (BYTE)0xFF << (WORD)0xFFFF << len;
  }
  ar.Write(s.GetString(), len);
}

// Mirrors WriteArchiveString and also accepts UTF-16 text, converting it to code page 1252. The
// sequence 0xFF, 0xFFFE, 5 means five units, so ten bytes follow. The result is assigned only
// after a complete read, so a throw on truncated data leaves out unchanged.
CArchive& ReadArchiveString(CArchive& ar, CString& out) {
  bool wide = false;
  DWORD len;
  for (;;) {
    BYTE b;
    ar >> b;
    if (b < 0xFF) { len = b; break; }
    WORD w;
    ar >> w;
    if (w == 0xFFFE) {  // UTF-16 marker; the real prefix follows
      wide = true;
      continue;
    }
    if (w < 0xFFFF) { len = w; break; }
    ar >> len;
    break;
  }
  // Check the length against what the archive still holds before allocating.
  ULONGLONG bytes = wide ? (ULONGLONG)len * 2 : len;
  if (bytes > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
  if (wide) {
    std::u16string units(len, u'\0');
    ar.ReadExact(units.data(), (UINT)bytes);
    out = CString(qm::Utf16ToCp1252(units));
  } else {
    std::string text(len, '\0');
    ar.ReadExact(text.data(), len);
    out = CString(std::move(text));
  }
  return ar;
}
