/*
 * Checks the sine, sawtooth and triangle tables that are found by name: their contents, their
 * cache files and how they are filled. Tables stay in memory until they are freed, so a test that
 * wants to see a file being read must free them first. The cache folder follows XDG_DATA_HOME,
 * which the fixture points at a new temporary folder for each test. One test starts this same
 * program a second time to show that another process can use the cache.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "asm/WaveTableLink.h"
#include "asm/WaveTables.h"

namespace {

namespace fs = std::filesystem;

// Returns an empty vector when the file cannot be opened, so callers check the size before they
// compare bytes.
std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns the backslashes of a CString path into slashes, as the standard streams and
// std::filesystem need them here.
std::string OsPath(const CString& path) {
  std::string p = path.str();
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Each test gets its own data folder, so cache files never come from another test.
class WaveTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/qm-wavetables-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
    // A table left over from an earlier test would be handed out again without looking into the
    // new folder.
    FreeWaveTables();
    WaveTableCacheDisabled.store(false);
    // Outside authoring mode a table is complete when its address is returned, so the tests can
    // read it at once. Authoring mode fills it on a worker and has its own test below.
    SetRunMode(RUNMODE_VST3);
    InstallWaveTables();
  }
  void TearDown() override {
    // Freeing comes before the folder is removed because it waits for workers that still fill a
    // table.
    FreeWaveTables();
    WaveTableCacheDisabled.store(false);
    SetWaveTableResolver(nullptr);
    SetRunMode(RUNMODE_AUTHORING);
    fs::remove_all(m_dir);
  }
  std::string CacheFile(bool isDouble, bool isSaw) { return OsPath(GetWaveTableCachePath(isDouble, isSaw)); }

  std::string m_dir;
};

TEST_F(WaveTableTest, NamesResolveToTheirTables) {
  const float* sine = static_cast<const float*>(GetWaveTableAddress("sine"));
  const float* cosine = static_cast<const float*>(GetWaveTableAddress("cosine"));
  const double* dsine = static_cast<const double*>(GetWaveTableAddress("dsine"));
  const double* dcosine = static_cast<const double*>(GetWaveTableAddress("dcosine"));
  ASSERT_NE(sine, nullptr);
  ASSERT_NE(dsine, nullptr);
  // A sine period has 65536 samples, so the cosine is the same table entered a quarter period
  // later, at 16384.
  EXPECT_EQ(cosine, sine + 16384);
  EXPECT_EQ(dcosine, dsine + 16384);
  EXPECT_EQ(cosine[0], 1.0f);
  EXPECT_EQ(dcosine[0], 1.0);
  EXPECT_EQ(sine[0], 0.0f);
  EXPECT_EQ(sine[65536 + 123], sine[123]);  // two full periods
  // 8192 of 65536 samples is an eighth of a period, which is pi / 4.
  EXPECT_EQ(sine[8192], (float)std::sin(M_PI / 4));
  // This is the last sample of the two periods: 16384 + 114687 = 131071.
  EXPECT_NEAR(dcosine[114687], std::cos(114687 * 2 * M_PI / 65536), 1e-12);
  // Names must match exactly: a capital letter or a trailing space is enough to find nothing.
  for (const char* other : {"Sine", "square", "", "sine "}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(GetWaveTableAddress(other), nullptr);
  }
  EXPECT_EQ(ResolveWaveTableAddress(nullptr), nullptr);
}

TEST_F(WaveTableTest, SawtoothRowsAndScale) {
  WaveTableCacheDisabled.store(true);
  const float* saw = static_cast<const float*>(GetWaveTableAddress("sawtooth"));
  const double* dsaw = static_cast<const double*>(GetWaveTableAddress("dsawtooth"));
  ASSERT_NE(saw, nullptr);
  ASSERT_NE(dsaw, nullptr);
  double maxAbs = 0;
  // One factor scales the whole table, so the peak over all rows together is 1; a single row may
  // stay below it.
  for (int i = 0; i < kWaveTableLength; ++i) maxAbs = std::max(maxAbs, std::fabs(dsaw[i]));
  EXPECT_DOUBLE_EQ(maxAbs, 1.0);
  float maxAbsF = 0;
  for (int i = 0; i < kWaveTableLength; ++i) maxAbsF = std::max(maxAbsF, std::fabs(saw[i]));
  EXPECT_NEAR(maxAbsF, 1.0f, 1e-6f);
  // Row 0 contains no harmonic and is silent.
  for (int j = 0; j < kWaveTableRowLength; ++j) ASSERT_EQ(saw[j], 0.0f);
  // Row 1 is one sine period scaled; its ratio to the sine is the same everywhere.
  const double* row1 = dsaw + kWaveTableRowLength;
  // Column 512 of 2048 is a quarter period where the sine is 1, so this gives the scale factor
  // itself.
  double scale = row1[512] / std::sin(2 * M_PI * 512 / 2048);
  for (int j : {1, 100, 700, 1500, 2047}) EXPECT_NEAR(row1[j], scale * std::sin(2 * M_PI * j / 2048), 1e-12);
  // Row r adds harmonic r at 1/r (before scaling).
  const double* row9 = dsaw + 9 * kWaveTableRowLength;
  const double* row10 = dsaw + 10 * kWaveTableRowLength;
  // Subtracting neighbouring rows leaves just the harmonic that the upper row adds, here the tenth
  // with amplitude scale / 10.
  for (int j : {3, 333, 1999}) EXPECT_NEAR(row10[j] - row9[j], scale / 10 * std::sin(2 * M_PI * 10 * j / 2048), 1e-12);
  // The step of 997 shares no factor with the row length of 2048, so the samples fall on different
  // columns as they move through the rows.
  for (int j = 0; j < kWaveTableLength; j += 997) EXPECT_NEAR(saw[j], (float)dsaw[j], 1e-5);
}

TEST_F(WaveTableTest, TriangleRows) {
  WaveTableCacheDisabled.store(true);
  const double* tri = static_cast<const double*>(GetWaveTableAddress("dtriangle"));
  const float* ftri = static_cast<const float*>(GetWaveTableAddress("triangle"));
  ASSERT_NE(tri, nullptr);
  ASSERT_NE(ftri, nullptr);
  const double* row1 = tri + kWaveTableRowLength;
  const double* row2 = tri + 2 * kWaveTableRowLength;
  const double* row3 = tri + 3 * kWaveTableRowLength;
  double scale = row1[512];  // sin(pi/4 * 2) = 1 at a quarter period
  EXPECT_GT(scale, 0.0);
  // A triangle has only odd harmonics, so an even row repeats the row before it.
  for (int j = 0; j < kWaveTableRowLength; ++j) ASSERT_EQ(row2[j], row1[j]);
  for (int j : {5, 512, 1024, 1800})
    EXPECT_NEAR(row3[j] - row2[j], -scale / 9 * std::sin(2 * M_PI * 3 * j / 2048), 1e-12);
  double maxAbs = 0;
  for (int i = 0; i < kWaveTableLength; ++i) maxAbs = std::max(maxAbs, std::fabs(tri[i]));
  EXPECT_DOUBLE_EQ(maxAbs, 1.0);
}

TEST_F(WaveTableTest, CacheFilesAreWrittenOnceAndReadBack) {
  EXPECT_EQ(CacheFile(false, true), m_dir + "/qm_1024x2048_f_saw.dat");
  EXPECT_EQ(CacheFile(true, false), m_dir + "/qm_1024x2048_d_tri.dat");
  const float* saw = GetSawTable(true);
  std::vector<char> file = ReadFile(CacheFile(false, true));
  // The file is the bare samples without a header, so its size equals that of the table in memory.
  ASSERT_EQ(file.size(), sizeof(float) * kWaveTableLength);
  EXPECT_EQ(std::memcmp(file.data(), saw, file.size()), 0);
  GetDoubleTriangleTable(true);
  EXPECT_EQ(fs::file_size(CacheFile(true, false)), sizeof(double) * kWaveTableLength);
  EXPECT_FALSE(fs::exists(CacheFile(true, true)));  // only what was asked for

  // A later build reads the file rather than computing: a marked value shows.
  FreeWaveTables();
  float marked = 0.25f;
  {
    // Opening for both reading and writing changes the four bytes in place. An output stream alone
    // would truncate the file, and a file of the wrong size is rebuilt, which would wipe out the
    // mark. 0.25 is exact in binary, so it can be compared with ==.
    std::fstream f(CacheFile(false, true), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(sizeof(float) * 5000);
    f.write(reinterpret_cast<const char*>(&marked), sizeof marked);
  }
  EXPECT_EQ(GetSawTable(true)[5000], marked);
}

TEST_F(WaveTableTest, SwitchedOffCacheTouchesNoFile) {
  WaveTableCacheDisabled.store(true);
  // Neither written when missing ...
  GetSawTable(true);
  GetTriangleTable(true);
  EXPECT_TRUE(fs::is_empty(m_dir));
  // ... nor read when present.
  FreeWaveTables();
  // The junk has exactly the right size, so the size check alone would accept it; only the switch
  // keeps it from being read.
  std::vector<char> junk(sizeof(float) * kWaveTableLength, 0x11);
  { std::ofstream(CacheFile(false, true), std::ios::binary).write(junk.data(), (std::streamsize)junk.size()); }
  // The time is compared along with the bytes, down to nanoseconds, so that a rewrite with equal
  // contents would show too.
  struct stat before {};
  stat(CacheFile(false, true).c_str(), &before);
  const float* saw = GetSawTable(true);
  EXPECT_EQ(saw[0], 0.0f);
  EXPECT_NE(saw[kWaveTableRowLength + 512], *reinterpret_cast<const float*>(junk.data()));
  struct stat after {};
  stat(CacheFile(false, true).c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile(CacheFile(false, true)), junk);
}

TEST_F(WaveTableTest, WrongSizedCacheIsRebuilt) {
  WaveTableCacheDisabled.store(true);
  // The reference is computed with the cache off and copied, because the table itself is released
  // on the next line.
  std::vector<float> good(GetSawTable(true), GetSawTable(true) + kWaveTableLength);
  FreeWaveTables();
  WaveTableCacheDisabled.store(false);
  struct Row {
    const char* name;
    size_t bytes;
  };
  // The last row is one byte too long: a check for "at least the right size" would let it pass, so
  // the size must match exactly.
  const Row rows[] = {{"truncated", 1000}, {"empty", 0}, {"one byte long", sizeof(float) * kWaveTableLength + 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<char> junk(row.bytes, 0x22);
    { std::ofstream(CacheFile(false, true), std::ios::binary).write(junk.data(), (std::streamsize)junk.size()); }
    const float* saw = GetSawTable(true);
    EXPECT_EQ(std::memcmp(saw, good.data(), sizeof(float) * kWaveTableLength), 0);
    std::vector<char> rewritten = ReadFile(CacheFile(false, true));
    ASSERT_EQ(rewritten.size(), sizeof(float) * kWaveTableLength);
    // The bad file must be replaced as well, not just ignored, or each later start would have to
    // compute the table again.
    EXPECT_EQ(std::memcmp(rewritten.data(), good.data(), rewritten.size()), 0);
    // The next row's file is looked at only if no table is left in memory.
    FreeWaveTables();
  }
}

// Started as a second process by the test below: builds the table from the cache
// that the first process wrote and stores its bytes where the first one looks.
// Disabled so that a normal run leaves it out; the parent asks for it by name.
TEST_F(WaveTableTest, DISABLED_ChildProcessReadsTheCache) {
  const char* out = std::getenv("QM_WAVETABLE_CHILD_OUT");
  const char* data = std::getenv("QM_WAVETABLE_CHILD_DATA");
  if (!out || !data) GTEST_SKIP() << "runs only as the second process of CacheIsSharedBetweenProcesses";
  // SetUp has pointed this process at a folder of its own, so the parent's folder must be set
  // before the first table is requested. TearDown removes m_dir, which is still the child's own
  // folder.
  setenv("XDG_DATA_HOME", data, 1);
  const double* saw = GetDoubleSawTable(true);
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(saw), (std::streamsize)(sizeof(double) * kWaveTableLength));
}

TEST_F(WaveTableTest, CacheIsSharedBetweenProcesses) {
  const double* saw = GetDoubleSawTable(true);
  const std::string cache = CacheFile(true, true);
  ASSERT_TRUE(fs::exists(cache));
  auto written = fs::last_write_time(cache);

  const std::string out = m_dir + "/child.bin";
  std::string outVar = "QM_WAVETABLE_CHILD_OUT=" + out;
  std::string dataVar = "QM_WAVETABLE_CHILD_DATA=" + m_dir;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // posix_spawn takes plain pointers and a closing null, so the two strings must outlive the call.
  env.push_back(outVar.data());
  env.push_back(dataVar.data());
  env.push_back(nullptr);
  // The link leads to the running test program, so the child is the same build.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=WaveTableTest.DISABLED_ChildProcessReadsTheCache";
  // The filter alone does not run a test whose name starts with DISABLED_; this flag is needed
  // too.
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A skipped test also ends with status 0. That case is caught below, because the output file
  // would then be missing and read as empty.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<char> child = ReadFile(out);
  ASSERT_EQ(child.size(), sizeof(double) * kWaveTableLength);
  EXPECT_EQ(std::memcmp(child.data(), saw, child.size()), 0);
  EXPECT_EQ(fs::last_write_time(cache), written);  // read, not written again
}

TEST_F(WaveTableTest, AuthoringModeFillsOnAWorker) {
  SetRunMode(RUNMODE_AUTHORING);
  WaveTableCacheDisabled.store(true);
  const float* saw = static_cast<const float*>(GetWaveTableAddress("sawtooth"));
  ASSERT_NE(saw, nullptr);
  // The address is handed out while the worker may still be writing, so the samples are valid only
  // after this wait.
  WaitForWaveTableWorkers();
  EXPECT_NE(saw[kWaveTableRowLength + 512], 0.0f);
  // The address stays the same once the table is filled, so a pointer taken early remains usable
  // until the tables are freed.
  EXPECT_EQ(GetWaveTableAddress("sawtooth"), saw);
  // Freeing while a worker still fills a table waits for it.
  GetWaveTableAddress("dtriangle");
  FreeWaveTables();
  EXPECT_FALSE(AnyWaveTableBuilt());
}

}  // namespace
