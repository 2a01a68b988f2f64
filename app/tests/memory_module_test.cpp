/*
 * Loads shared objects from byte vectors instead of files and checks calls into them, their
 * unloading and the error codes of images that cannot be loaded. Fixture modules are read from the
 * disk as raw bytes and passed to the loader together with callbacks that write into a Ledger. The
 * balance of that ledger, as many frees as successful loads, is the common measure for good and
 * failed loads. The loader reports errors through a last-error value, which tests set to 0 before
 * a call so that an old code cannot pass for a new one.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>

#include "app/CMemoryModuleLoader.h"
#include "app/tests/storage_test_util.h"

namespace {

using qm::test::ReadAll;

// Callbacks that count what a load asks for and gives back.
struct Ledger {
  // Requests per library name, counted before the load is tried, so failed ones are included.
  std::map<std::string, int> loads;
  int frees = 0;
  // Successful loads alone. These are the ones that must be matched by frees.
  int loaded = 0;
};

// Forwards to the default loader with a null user pointer, as the ledger is meant for this
// wrapper.
HCUSTOMMODULE CountingLoad(const char* name, void* user) {
  auto* ledger = static_cast<Ledger*>(user);
  ++ledger->loads[name];
  HCUSTOMMODULE h = DefaultLoadLibrary(name, nullptr);
  if (h) ++ledger->loaded;
  return h;
}

void CountingFree(HCUSTOMMODULE module, void* user) {
  ++static_cast<Ledger*>(user)->frees;
  DefaultFreeLibrary(module, nullptr);
}

TEST(MemoryModule, LoadsCallsAndUnloads) {
  std::vector<BYTE> image = ReadAll(QM_FIXTURE_MODULE);
  ASSERT_FALSE(image.empty());
  Ledger ledger;
  HMEMORYMODULE m =
      LoadDllFromMemoryEx(image.data(), image.size(), CountingLoad, DefaultGetProcAddress, CountingFree, &ledger);
  // The caller may drop the image at once.
  std::fill(image.begin(), image.end(), 0);
  // Together with the zeros written above, this gives the storage back, so a module that still
  // pointed into the image could not work below.
  image.clear();
  image.shrink_to_fit();
  ASSERT_NE(m, nullptr) << GetMemoryModuleLastError();
  EXPECT_GT(ledger.loaded, 0);

  auto add = reinterpret_cast<int (*)(int, int)>(GetDllProcFromMemory(m, "QmFixtureAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(20, 22), 42);
  // Export names are matched without regard to case, as this spelling returns the same address.
  EXPECT_EQ(GetDllProcFromMemory(m, "qmfixtureADD"), reinterpret_cast<void*>(add));
  SetMemoryModuleLastError(0);
  EXPECT_EQ(GetDllProcFromMemory(m, "QmFixtureMissing"), nullptr);
  EXPECT_EQ(GetMemoryModuleLastError(), ERROR_PROC_NOT_FOUND);
  // Symbols of the module's dependencies are not the module's exports.
  EXPECT_EQ(GetDllProcFromMemory(m, "malloc"), nullptr);

  // The module keeps this address and writes to it while it is being unloaded, so the variable has
  // to outlive the module. The value 1 shows that the exit code ran exactly once.
  int unloaded = 0;
  reinterpret_cast<void (*)(int*)>(GetDllProcFromMemory(m, "QmFixtureWatchUnload"))(&unloaded);
  FreeDllFromMemory(m);
  EXPECT_EQ(unloaded, 1);
  EXPECT_EQ(ledger.frees, ledger.loaded);
  // Freeing null is allowed and does nothing that the test could notice.
  FreeDllFromMemory(nullptr);
}

TEST(MemoryModule, TwoCopiesOfOneImageAreIndependent) {
  std::vector<BYTE> image = ReadAll(QM_FIXTURE_MODULE);
  HMEMORYMODULE a = LoadDllFromMemory(image.data(), image.size());
  HMEMORYMODULE b = LoadDllFromMemory(image.data(), image.size());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Different addresses for the same function show that the image was mapped twice and not shared
  // through a reference count.
  EXPECT_NE(GetDllProcFromMemory(a, "QmFixtureAdd"), GetDllProcFromMemory(b, "QmFixtureAdd"));
  FreeDllFromMemory(a);
  auto add = reinterpret_cast<int (*)(int, int)>(GetDllProcFromMemory(b, "QmFixtureAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(1, 1), 2);
  FreeDllFromMemory(b);
}

TEST(MemoryModule, FailuresGiveTheirErrorCodes) {
  const std::vector<BYTE> good = ReadAll(QM_FIXTURE_MODULE);
  // A minimal Windows header: the value at 0x3C gives the offset of the PE signature, 0x80, and
  // the machine code after the signature is 0x8664 in little-endian order.
  std::vector<BYTE> pe(512, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x80;
  std::memcpy(&pe[0x80], "PE\0\0\x64\x86", 6);
  // 200 bytes hold the 64-byte ELF header and two program headers of 56 bytes, which end at 176. A
  // third would run past the end.
  std::vector<BYTE> truncated(good.begin(), good.begin() + 200);
  std::vector<BYTE> wrongMachine = good;
  wrongMachine[18] = 3;  // i386
  std::vector<BYTE> executableType = good;
  executableType[16] = 2;  // ET_EXEC
  std::vector<BYTE> hugeHeaderTable = good;
  std::memset(&hugeHeaderTable[32], 0x7F, 8);  // program headers far beyond the image
  // Cut in the middle: the headers are whole, but the load segments reach past the
  // end, and mapping them would end the host with SIGBUS.
  std::vector<BYTE> half(good.begin(), good.begin() + good.size() / 2);

  struct Row {
    const char* name;
    std::vector<BYTE> image;
    DWORD error;
  };
  const Row rows[] = {
      {"empty", {}, ERROR_BAD_EXE_FORMAT},
      {"windows image", pe, ERROR_BAD_EXE_FORMAT},
      {"truncated", truncated, ERROR_BAD_EXE_FORMAT},
      {"wrong machine", wrongMachine, ERROR_BAD_EXE_FORMAT},
      {"not a shared object", executableType, ERROR_BAD_EXE_FORMAT},
      {"header table beyond the image", hugeHeaderTable, ERROR_BAD_EXE_FORMAT},
      {"segments beyond the image", half, ERROR_BAD_EXE_FORMAT},
      {"missing symbol", ReadAll(QM_FIXTURE_MISSING_SYMBOL), ERROR_PROC_NOT_FOUND},
      {"missing dependency", ReadAll(QM_FIXTURE_MISSING_DEP), ERROR_MOD_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ledger ledger;
    // The loop reuses one error value, so it is cleared before each load.
    SetMemoryModuleLastError(0);
    HMEMORYMODULE m = LoadDllFromMemoryEx(row.image.data(), row.image.size(), CountingLoad,
                                          DefaultGetProcAddress, CountingFree, &ledger);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(GetMemoryModuleLastError(), row.error);
    // Every library loaded for the failed image is released exactly once.
    EXPECT_EQ(ledger.frees, ledger.loaded);
  }
  Ledger ledger;
  // Row 8 is the missing dependency, so a row inserted before it shifts this index. The name must
  // have been asked for once, without a retry.
  LoadDllFromMemoryEx(rows[8].image.data(), rows[8].image.size(), CountingLoad, DefaultGetProcAddress,
                      CountingFree, &ledger);
  EXPECT_EQ(ledger.loads["libqm_absent_dep.so"], 1);
  EXPECT_EQ(LoadDllFromMemory(nullptr, 10), nullptr);
  EXPECT_EQ(GetMemoryModuleLastError(), ERROR_BAD_EXE_FORMAT);
}

}  // namespace
