/*
 * Tests files and reads them for callers that hold 8-bit path texts, converting each path just
 * before the system call. The existence tests only look at the entry, while whatever reads by path
 * goes through OpenFileForReading, which turns away what is not a regular file. Failures come back
 * as false or as a marked length, except that IsFileAccessible throws for a missing file.
 */
#include "base/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "base/Paths.h"
#include "base/detail/OsNames.h"
#include "platform/archive.h"

using qm::detail::StatOs;

namespace {

// Opens a regular file for reading. Pipes and devices are refused: opening or reading
// them could block or never end, which a Windows file never does.
int OpenFileForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  // Asks the descriptor, so the type checked belongs to the open file even if the path is replaced
  // meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool FileExists(const CString& path) {
  struct stat st;
  return StatOs(OsPathOf(path), st) && !S_ISDIR(st.st_mode);
}

bool IsFolder(const CString& path) {
  struct stat st;
  return StatOs(OsPathOf(path), st) && S_ISDIR(st.st_mode);
}

bool IsFileAccessible(const CString& path) {
  if (!FileExists(path)) throw std::runtime_error("Assumed existing file, actually doesn't exist");
  int fd = OpenFileForReading(OsPathOf(path));
  if (fd < 0) return false;
  // Writers are denied on Windows; here the nearest sign of a writer is a write lock.
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // EAGAIN and EACCES mean that another holder's lock conflicts; other errors say nothing about
  // writers and pass. Closing the descriptor releases the lock.
  bool ok = ::fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
  ::close(fd);
  return ok;
}

bool IsZipFile(const CString& path) {
  if (!FileExists(path)) return false;
  int fd = OpenFileForReading(OsPathOf(path));
  if (fd < 0) return false;
  char magic[2];
  bool zip = ::read(fd, magic, 2) == 2 && magic[0] == 'P' && magic[1] == 'K';
  ::close(fd);
  return zip;
}

bool IsZipStream(CFile* file) {
  if (!file) return false;
  char magic[2] = {};
  UINT got = 0;
  try {
    file->Seek(0, CFile::begin);
    got = file->Read(magic, 2);
    file->Seek(0, CFile::begin);
  } catch (const std::exception&) {
    return false;
  }
  return got == 2 && magic[0] == 'P' && magic[1] == 'K';
}

void ReadFileBytes(const CString& path, BYTE* buffer, DWORD& length) {
  if (!buffer || length == 0 || !FileExists(path)) {
    length = 0xFFFFFFFF;
    return;
  }
  int fd = OpenFileForReading(OsPathOf(path));
  if (fd < 0) {
    length = 0xFFFFFFFF;
    return;
  }
  DWORD done = 0;
  // Continues after short reads; when the file ends early, length shrinks to the bytes really
  // read.
  while (done < length) {
    ssize_t n = ::read(fd, buffer + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (DWORD)n;
  }
  ::close(fd);
  length = done;
}

bool ReadTextFile(const CString& path, CString& text) {
  if (!FileExists(path)) return false;
  int fd = OpenFileForReading(OsPathOf(path));
  if (fd < 0) return false;
  // A NUL at offset 30 of a 150-byte file leaves 30 bytes of the first piece and 50 of the second,
  // 80 in all.
  char piece[100];
  while (true) {
    size_t got = 0;
    // Only a full piece keeps the cuts at multiples of 100; a short one ends the outer loop.
    while (got < sizeof piece) {
      ssize_t n = ::read(fd, piece + got, sizeof piece - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += (size_t)n;
    }
    // A NUL ends what this piece contributes, not the reading.
    text.Append(piece, (int)strnlen(piece, got));
    if (got < sizeof piece) break;
  }
  ::close(fd);
  return true;
}
