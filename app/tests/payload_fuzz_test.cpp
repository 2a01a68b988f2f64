// Random mutations of a small valid payload: the reader must answer every one of
// them with a result or "File corrupted!", never crash, never size a buffer from
// the input beyond the input itself, and never write outside its target folder.
// Every accepted file entry's path is checked; one in 64 is really written, which
// keeps the loop to a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "app/CPayloadContainer.h"
#include "app/tests/alloc_probe.h"
#include "app/tests/storage_test_util.h"

namespace {

using qm::test::Bytes;
using qm::test::ReadAll;
using qm::test::ScratchFolder;
using qm::test::WriteAll;

constexpr int kInputs = 100000;

std::vector<BYTE> ValidPayload(const ScratchFolder& dir) {
  WriteAll(dir / "rt", Bytes("RT"));
  WriteAll(dir / "f", Bytes("ff"));
  CMemFile a, b;
  a.Write("ab", 2);
  b.Write("c", 1);
  CPayloadContainer writer(CString((dir / "rt").c_str()), CString(dir.Path()));
  writer.AddMemoryEntry("A", 0, PAYLOAD_KIND_MEMORY, &a);
  writer.AddFileEntry("d\\f", 3, PAYLOAD_KIND_FILE, CString((dir / "f").c_str()));
  writer.AddMemoryEntry("", 1, PAYLOAD_KIND_MEMORY, &b);
  EXPECT_EQ(writer.AppendToFile(CString((dir / "valid").c_str())), 0);
  return ReadAll(dir / "valid");
}

void Mutate(std::vector<BYTE>& input, std::mt19937& rng) {
  static const uint32_t kInteresting[] = {0, 1, 2, 3, 4, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000u,
                                          0xFFFFFFFFu, 0xFFFFFFFEu, 20, 21, 64};
  int steps = 1 + (int)(rng() % 3);
  for (int s = 0; s < steps; ++s) {
    size_t n = input.size();
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (n) input[rng() % n] ^= (BYTE)(1u << (rng() % 8));
        break;
      case 1:  // a random byte
        if (n) input[rng() % n] = (BYTE)rng();
        break;
      case 2: {  // an interesting 32-bit value, mostly in the table at the end
        if (n < 4) break;
        size_t at = (rng() % 4) ? n - 4 - (rng() % std::min<size_t>(n - 3, 48)) : rng() % (n - 3);
        uint32_t v = kInteresting[rng() % (sizeof(kInteresting) / sizeof(kInteresting[0]))];
        if (rng() % 4 == 0) v = (uint32_t)n + (uint32_t)(rng() % 8) - 4;
        for (int i = 0; i < 4; ++i) input[at + i] = (BYTE)(v >> (8 * i));
        break;
      }
      case 3:  // cut the front
        if (n) input.erase(input.begin(), input.begin() + (long)(rng() % std::min<size_t>(n, 4)));
        break;
      case 4:  // insert a byte
        input.insert(input.begin() + (long)(n ? rng() % n : 0), (BYTE)rng());
        break;
      case 5:  // a name character that leaves the folder
        if (n) input[rng() % n] = "./\\:"[rng() % 4];
        break;
    }
  }
}

TEST(PayloadFuzz, RandomMutationsNeverCrashOrEscape) {
  ScratchFolder dir;
  const std::vector<BYTE> valid = ValidPayload(dir);
  ASSERT_FALSE(valid.empty());
  const std::string target = dir / "target";
  std::filesystem::create_directory(target);

  std::mt19937 rng(20240611u);
  int accepted = 0, refused = 0, empty = 0, fileEntries = 0;
  size_t largest = 0;
  for (int i = 0; i < kInputs; ++i) {
    std::vector<BYTE> input = valid;
    Mutate(input, rng);
    CMemFile file(input.data(), input.size());
    CPayloadContainer reader;
    std::vector<CPayloadEntry> entries;
    qm::test::LargestAllocation watch;
    try {
      if (reader.ReadEntryTable(file, entries)) {
        for (const CPayloadEntry& e : entries) {
          if (e.m_kind != PAYLOAD_KIND_MEMORY && e.m_kind != PAYLOAD_KIND_MODULE) {
            std::string name = e.m_name.str();
            std::replace(name.begin(), name.end(), '\\', '/');
            std::string full = (std::filesystem::path(target) / name).lexically_normal().string();
            ASSERT_EQ(full.rfind(target + "/", 0), 0u) << e.m_name.GetString();
            if (++fileEntries % 64 != 0) continue;
          }
          reader.LoadEntry(file, e, CString(target.c_str()));
        }
        ++accepted;
      } else {
        ++empty;
      }
    } catch (const std::runtime_error& e) {
      ASSERT_STREQ(e.what(), "File corrupted!");
      ++refused;
    } catch (const CFileException&) {
      // A seek before the start of a memory file.
      ++refused;
    }
    largest = std::max(largest, watch.Bytes());
    for (const CPayloadModule& m : reader.Modules()) FreeDllFromMemory(m.handle);
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(empty, 0);
  // Every buffer is bounded by the input (a few dozen bytes) times a small factor.
  EXPECT_LT(largest, 16u * 1024u);
  // Nothing was written beside the target folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "rt" || name == "f" || name == "valid" || name == "target") << name;
  }
}

}  // namespace
