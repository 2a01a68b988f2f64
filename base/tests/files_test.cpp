// File tests and whole-file reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Files.h"
#include "base/Paths.h"
#include "base/tests/TestSandbox.h"
#include "platform/archive.h"

namespace fs = std::filesystem;
using qm::test::NewFolder;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

// Two kinds of no are kept apart: a missing path or a folder throws, while a file that exists but
// cannot be opened for use returns false.
TEST(Files, AccessibleAndZipTests) {
  std::string dir = NewFolder("files");
  try {
    IsFileAccessible((dir + "/missing").c_str());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Assumed existing file, actually doesn't exist");
  }
  EXPECT_THROW(IsFileAccessible(dir.c_str()), std::runtime_error);
  WriteFile(dir + "/z.zip", "PK\x03\x04rest");
  // One byte is too short for the two-byte PK mark, so this file must be rejected without reading
  // past its end.
  WriteFile(dir + "/one", "P");
  EXPECT_TRUE(IsFileAccessible((dir + "/z.zip").c_str()));
  EXPECT_TRUE(IsZipFile((dir + "\\z.zip").c_str()));
  EXPECT_FALSE(IsZipFile((dir + "/one").c_str()));
  EXPECT_FALSE(IsZipFile(dir.c_str()));

  // A writer holding a lock on the file makes it inaccessible, as a writer would on Windows.
  int fd = open((dir + "/z.zip").c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The lock belongs to this open of the file, not to the process, so the helper's own open in the
  // same process runs into it.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_FALSE(IsFileAccessible((dir + "/z.zip").c_str()));
  close(fd);
  EXPECT_TRUE(IsFileAccessible((dir + "/z.zip").c_str()));

  EXPECT_FALSE(IsZipStream(nullptr));
  struct Row {
    std::string bytes;
    bool zip;
  } rows[] = {{"P", false}, {"PK", true}, {"PKzz", true}, {"", false}, {"KP", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    CMemFile mem((const BYTE*)r.bytes.data(), r.bytes.size());
    // Moves off the start first, so a test that read from the current position would see K instead
    // of P and fail.
    if (!r.bytes.empty()) mem.Seek(1, CFile::begin);
    EXPECT_EQ(IsZipStream(&mem), r.zip);
    EXPECT_EQ(mem.GetPosition(), 0u);
  }
}

TEST(Files, WholeFileReads) {
  std::string dir = NewFolder("read");
  std::string hundred(100, 'h');
  WriteFile(dir + "/100", hundred);
  // An explicit length keeps the NUL and the two letters after it in the file.
  WriteFile(dir + "/nul", std::string("ab\0cd", 5) + std::string(100, 'e'));
  CString text = "pre:";
  EXPECT_TRUE(ReadTextFile((dir + "/100").c_str(), text));
  EXPECT_EQ(text.str(), "pre:" + hundred);
  CString withNul;
  EXPECT_TRUE(ReadTextFile((dir + "/nul").c_str(), withNul));
  // 105 bytes arrive as 100 and then 5. The NUL cuts the first piece to ab, and the second adds
  // five e characters.
  EXPECT_EQ(withNul.str(), "ab" + std::string(5, 'e'));  // the NUL ends its own piece only
  CString none;
  EXPECT_FALSE(ReadTextFile((dir + "/missing").c_str(), none));
  EXPECT_FALSE(ReadTextFile(dir.c_str(), none));

  // A pipe would block the reader for good: it is not a file to read.
  std::string fifo = dir + "/pipe";
  // Must succeed, as the refusals below are meant for an existing pipe and not for a missing path.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadTextFile(fifo.c_str(), none));
  EXPECT_FALSE(IsZipFile(fifo.c_str()));
  EXPECT_FALSE(IsFileAccessible(fifo.c_str()));

  BYTE buf[200];
  // One variable carries the buffer size in and the byte count out. A limit of 10 yields 10 from a
  // longer file, and failures yield 0xFFFFFFFF, which cannot be confused with an empty read.
  struct Row {
    const char* name;
    std::string file;
    BYTE* buffer;
    DWORD length;
    DWORD expected;
  } rows[] = {
      {"whole file", dir + "/100", buf, 200, 100}, {"limited", dir + "/100", buf, 10, 10},
      {"no buffer", dir + "/100", nullptr, 10, 0xFFFFFFFF}, {"zero length", dir + "/100", buf, 0, 0xFFFFFFFF},
      {"missing", dir + "/missing", buf, 10, 0xFFFFFFFF}, {"pipe", fifo, buf, 10, 0xFFFFFFFF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The call overwrites its length argument, so the row's value is copied first.
    DWORD length = r.length;
    ReadFileBytes(r.file.c_str(), r.buffer, length);
    EXPECT_EQ(length, r.expected);
  }
}

}  // namespace
