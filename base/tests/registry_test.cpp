/*
 * Checks the registry calls against a store kept in a text file, then the CRegistryKey object that
 * works on the same store. The first group calls the Reg functions directly and also writes the
 * store file by hand, to see how its text is read. The second group goes through the object and
 * uses raw handles to inspect stored types or to plant values. Both rely on the fixture for the
 * store file, and a test that changes the run mode has to set it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "base/CRegistryKey.h"
#include "base/tests/TestSandbox.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace {

using qm::test::ReadFile;
using qm::test::WriteFile;

// Adds the steps that the store tests share. The helpers use EXPECT, so a failure inside them is
// reported but the calling test goes on.
class RegistryStore : public qm::test::StoreFixture {
 protected:
  // Forgets what the store holds in memory, as a new process would.
  void Reopen() {
    qm::SetRegistryStoreFile(m_storeFile + ".elsewhere");
    HKEY k;
    // An access between the two path changes lets the other file replace what was loaded. Whether
    // the key exists there does not matter, so the result is not checked.
    RegOpenKeyExA(HKEY_CURRENT_USER, "x", 0, KEY_READ, &k);
    qm::SetRegistryStoreFile(m_storeFile);
  }
  // The handle starts as null, so a failed create does not return an undefined one. The caller has
  // to close the handle.
  HKEY Create(const char* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    return k;
  }
  // Asks twice: without a buffer the call only reports the size, then the second call fills a
  // buffer of exactly that size. The type goes back through the reference.
  std::vector<BYTE> Query(HKEY k, const char* name, DWORD& type) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    return data;
  }
};

TEST_F(RegistryStore, ValuesKeepTypeAndBytesAcrossProcesses) {
  // The bytes are built with explicit lengths, because a plain literal would end at its first NUL.
  // Text without a terminator, text with a NUL inside and a one-byte REG_DWORD must come back byte
  // for byte, not tidied to suit their type.
  struct Row {
    std::string name;
    DWORD type;
    std::string bytes;
  } rows[] = {
      {"Text", REG_SZ, std::string("hello\0", 6)},
      {"Quote \"and\" back\\slash", REG_SZ, std::string("a\"b\\c\x01\xE9\n\0", 10)},
      {"", REG_SZ, std::string("unnamed\0", 8)},
      {"Binary", REG_BINARY, std::string("\0\xFF\0\x01", 4)},
      {"Dword", REG_DWORD, std::string("\x2A\0\0\0", 4)},
      {"Short dword", REG_DWORD, std::string("\x2A", 1)},
      {"Expand", REG_EXPAND_SZ, std::string("%HOME%\0", 7)},
      {"Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {"Unterminated text", REG_SZ, std::string("abc", 3)},
      {"Inner NUL text", REG_SZ, std::string("a\0b\0", 4)},
      {"Empty binary", REG_BINARY, std::string()},
      {"Odd type", 0x1234, std::string("z", 1)},
      {"New\nline ]name[", REG_BINARY, std::string("\x01", 1)},
  };
  // Brackets also enclose the key lines of the file, so a name that contains them must not end
  // such a line early.
  HKEY k = Create("Software\\Odd [Key] 100%\\Sub");
  for (const Row& r : rows)
    ASSERT_EQ(RegSetValueExA(k, r.name.c_str(), 0, r.type, (const BYTE*)r.bytes.data(), (DWORD)r.bytes.size()),
              ERROR_SUCCESS);
  RegCloseKey(k);

  // Without this the values could be answered from memory, and the written text would go untested.
  Reopen();
  // The path is spelled in other letter case on purpose: key names are matched without regard to
  // case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\ODD [key] 100%\\sub", 0, KEY_READ, &k), ERROR_SUCCESS);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DWORD type = 0;
    std::vector<BYTE> data = Query(k, r.name.c_str(), type);
    EXPECT_EQ(type, r.type);
    // The comparison covers the full length, including NUL bytes.
    EXPECT_EQ(std::string(data.begin(), data.end()), r.bytes);
  }
  RegCloseKey(k);
  // Parent levels exist on their own.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(RegistryStore, ErrorsAreTheWindowsCodes) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr);
  k = Create("Software\\Present");
  DWORD type, size = 4;
  BYTE small[2];
  EXPECT_EQ(RegQueryValueExA(k, "none", nullptr, &type, small, &size), ERROR_FILE_NOT_FOUND);
  DWORD four = 7;
  ASSERT_EQ(RegSetValueExA(k, "four", 0, REG_BINARY, (const BYTE*)&four, 4), ERROR_SUCCESS);
  // The size is both input and output: 2 goes in as the room available, and 4 comes back as the
  // room needed.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(k, "four", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // A handle is good for one close; the second attempt is answered with an error code.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);

  // The key is there, but the handle was opened for queries only, so the write is refused by the
  // rights of the handle.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Present", 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(k, "four", 0, REG_BINARY, (const BYTE*)&four, 4), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
  // Two backslashes in a row would name an empty level, which is a malformed path and not merely a
  // missing key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\\\Double", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
}

TEST_F(RegistryStore, OffMeansTheFileIsNeitherReadNorWritten) {
  HKEY k = Create("Software\\Tovarin\\Quillmere");
  DWORD v = 1;
  RegSetValueExA(k, "Show Toolbox", 0, REG_BINARY, (const BYTE*)&v, 4);
  RegCloseKey(k);
  // Taken while the store is still on, so that the later comparison shows the refused calls left
  // the file unchanged.
  std::string before = ReadFile(m_storeFile);

  SetRunMode(RUNMODE_VST3);
  EXPECT_FALSE(qm::IsRegistryStoreEnabled());
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovarin\\Quillmere", 0, KEY_READ, &k), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_ACCESS_DENIED);
  // The root is a predefined handle that needs no open, so reads and writes have to check the
  // switch themselves.
  EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_BINARY, (const BYTE*)&v, 4), ERROR_ACCESS_DENIED);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "x", nullptr, nullptr, (BYTE*)&v, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(m_storeFile), before);

  // The run mode outlasts this test, and tests after it need the store switched on again.
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_TRUE(qm::IsRegistryStoreEnabled());
}

TEST_F(RegistryStore, UnreadableLinesAreReportedAndTheFileKept) {
  // Four lines count as unreadable: the hex value zz, the garbage line, the unknown root, and the
  // value c below that root, although its own syntax is good. The comment line is not counted, and
  // reading resumes at the next good key line.
  std::string text =
      "; comment\n"
      "[HKEY_CURRENT_USER\\Software\\Good]\n"
      "\"a\"=dword:0000000b\n"
      "\"b\"=hex:zz\n"
      "garbage line\n"
      "[HKEY_NOWHERE\\X]\n"
      "\"c\"=\"fine\"\r\n"
      "[HKEY_CURRENT_USER\\Software\\Good\\More]\n"
      "@=hex(7):61,00,00\n";
  WriteFile(m_storeFile, text);
  // The recorder has to exist before the open, since that is when the file is read and the report
  // made.
  qm::LogRecorder log;
  HKEY k;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Good", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD type;
  DWORD a = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(k, "a", nullptr, &type, (BYTE*)&a, &size), ERROR_SUCCESS);
  // Numbers in the file are hexadecimal, so 0000000b reads as 11.
  EXPECT_EQ(a, 11u);
  EXPECT_EQ(RegQueryValueExA(k, "b", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The value under the unknown root has no key to land in.
  EXPECT_EQ(RegQueryValueExA(k, "c", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Good\\More", 0, KEY_READ, &k), ERROR_SUCCESS);
  // A null name asks for the unnamed value, which the file writes as @.
  EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
  RegCloseKey(k);

  // The copy must equal the original text, so the lines that could not be read are not lost.
  EXPECT_EQ(ReadFile(m_storeFile + ".bad"), text);
  EXPECT_EQ(log.Count("4 unreadable line(s)"), 1);
}

TEST_F(RegistryStore, DamagedLinesNeverStopTheRest) {
  // These texts break off or go wrong at different points of a line: key brackets, percent
  // escapes, quotes, backslash escapes, digit counts and type numbers. A number needs exactly
  // eight hex digits, so both 123 and 1234567g are refused.
  const char* damaged[] = {
      "[", "[]", "[HKEY_CURRENT_USER\\]", "[HKEY_CURRENT_USER\\a\\\\b]", "[HKEY_CURRENT_USER%4]",
      "[HKEY_CURRENT_USER%zz]", "\"x", "\"x\"", "\"x\"=", "\"x\"=\"unterminated", "\"x\"=\"bad\\q\"",
      "\"x\"=\"\\x4\"", "\"x\"=dword:123", "\"x\"=dword:1234567g", "\"x\"=hex:1", "\"x\"=hex:01,",
      "\"x\"=hex(zz):01", "\"x\"=hex(123456789):01", "\"x\"=hex():01", "\"x\"=hex(1)01", "@", "@=", "\"\\",
  };
  for (const char* line : damaged) {
    SCOPED_TRACE(line);
    // The key line is repeated after the damaged line because that line may itself be a broken key
    // line, which would leave the value ok without a key.
    WriteFile(m_storeFile, std::string("[HKEY_CURRENT_USER\\K]\n") + line + "\n[HKEY_CURRENT_USER\\K]\n\"ok\"=\"1\"\n");
    qm::LogRecorder log;
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "ok", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // One character and its terminator make two bytes.
    EXPECT_EQ(size, 2u);
    // A damaged value is dropped whole; no partial text or number may be stored under its name.
    EXPECT_EQ(RegQueryValueExA(k, "x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
    EXPECT_EQ(log.Count("1 unreadable line(s)"), 1);
  }
  // Bytes of any value, NUL included, do not upset the reader either.
  std::string noise;
  // The multiplier is odd, so any 256 steps in a row produce all byte values once, and 4096 steps
  // do so sixteen times. The sequence starts with 13 and 252 and is the same on every run.
  for (int i = 0; i < 4096; ++i) noise += (char)((i * 7919 + 13) & 0xFF);
  WriteFile(m_storeFile, noise);
  HKEY k;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, ChangesOfAnotherProcessAreSeen) {
  HKEY k = Create("Software\\Shared");
  RegCloseKey(k);
  // Stands in for another process by replacing the file behind the store's back. The next open has
  // to notice this and read 5, though the key was already known in memory without that value.
  WriteFile(m_storeFile, "[HKEY_CURRENT_USER\\Software\\Shared]\n\"n\"=dword:00000005\n");
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(k, "n", nullptr, nullptr, (BYTE*)&v, &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 5u);
  RegCloseKey(k);
}

TEST_F(RegistryStore, DefaultFileFollowsTheConfigurationFolder) {
  // Empty text gives up the fixture's file and selects the default path again.
  qm::SetRegistryStoreFile("");
  EXPECT_EQ(qm::GetRegistryStoreFile(), qm::test::SandboxRoot() + "/config/Quillmere/registry.reg");
}

// --- the registry key object ---------------------------------------------------------

class RegistryKey : public qm::test::StoreFixture {};

TEST_F(RegistryKey, NewObjectWorksOnTheRootItself) {
  CRegistryKey key;
  EXPECT_EQ(key.GetRootKey(), HKEY_CURRENT_USER);
  EXPECT_TRUE(key.WriteBinaryDword("Top", 9));
  EXPECT_EQ(key.ReadDword("Top", 1), 9u);
  DWORD v = 0, size = 4;
  // The raw query on the root proves that the value was not put in some subkey.
  EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "Top", nullptr, nullptr, (BYTE*)&v, &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 9u);
}

TEST_F(RegistryKey, NumberReadsTakeOnlyValuesOfTheirSize) {
  CRegistryKey key;
  // The second argument permits creation; with false, as for Software\Nope further down, a missing
  // key makes the call fail.
  ASSERT_TRUE(key.OpenOrCreate("Software\\T", true, false));
  ASSERT_TRUE(key.WriteDouble("Eight", 1.25));
  ASSERT_TRUE(key.WriteBinaryDword("Four", 0xDEADBEEF));
  HKEY h;
  // A raw handle plants types and sizes that the number writers of the object would not store.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  RegQueryValueExA(h, "Four", nullptr, &type, nullptr, &size);
  EXPECT_EQ(type, (DWORD)REG_BINARY);  // numbers are never REG_DWORD
  DWORD dw = 77;
  RegSetValueExA(h, "RealDword", 0, REG_DWORD, (const BYTE*)&dw, 4);
  RegSetValueExA(h, "Two", 0, REG_BINARY, (const BYTE*)&dw, 2);
  RegSetValueExA(h, "Text", 0, REG_SZ, (const BYTE*)"abc", 4);
  RegCloseKey(h);

  // Size decides, not type: four bytes make a DWORD and eight make a double, otherwise the default
  // is returned. The text abc with its terminator is the bytes 61 62 63 00, which read in
  // little-endian order give 0x00636261.
  struct Row {
    const char* name;
    DWORD dword;
    double real;
  } rows[] = {
      {"Missing", 5, 5.5}, {"Eight", 5, 1.25}, {"Four", 0xDEADBEEF, 5.5},
      {"RealDword", 77, 5.5}, {"Two", 5, 5.5}, {"Text", 0x00636261u, 5.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(key.ReadDword(r.name, 5), r.dword);
    EXPECT_EQ(key.ReadBinaryDword(r.name, 5), r.dword);
    EXPECT_EQ(key.ReadDouble(r.name, 5.5), r.real);
  }
  CRegistryKey missing;
  EXPECT_FALSE(missing.OpenOrCreate("Software\\Nope", false, true));
  // After the failed open the object still stands on the root, where there is no value Four, so
  // the default 3 comes back.
  EXPECT_EQ(missing.ReadDword("Four", 3), 3u);
}

TEST_F(RegistryKey, TextsUpTo254CharactersAreWrittenAndRead) {
  CRegistryKey key;
  ASSERT_TRUE(key.OpenOrCreate("Software\\T", true, false));
  // The limit is 254 characters plus the terminator, 255 bytes in all. One character more is
  // refused outright, and the read that follows shows that no shortened text was stored.
  std::string t254(254, 'x'), t255(255, 'y');
  EXPECT_FALSE(key.WriteString("Long", t255.c_str()));
  EXPECT_EQ(key.ReadString("Long", "dflt"), CString("dflt"));
  EXPECT_TRUE(key.WriteString("Long", t254.c_str()));
  EXPECT_EQ(key.ReadString("Long", "dflt").str(), t254);
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  RegQueryValueExA(h, "Long", nullptr, &type, nullptr, &size);
  EXPECT_EQ(type, (DWORD)REG_SZ);
  EXPECT_EQ(size, 255u);
  std::string t300(300, 'z');
  // The raw call stores just the bytes it is given, so the terminator has to be part of them.
  t300 += '\0';
  RegSetValueExA(h, "TooLong", 0, REG_SZ, (const BYTE*)t300.data(), (DWORD)t300.size());
  RegSetValueExA(h, "Expand", 0, REG_EXPAND_SZ, (const BYTE*)"%HOME%\\x", 9);
  DWORD dw = 1;
  RegSetValueExA(h, "Number", 0, REG_DWORD, (const BYTE*)&dw, 4);
  RegCloseKey(h);

  // Text over the limit gives the default, not its first 254 characters.
  EXPECT_EQ(key.ReadString("TooLong", "dflt"), CString("dflt"));
  // The variable in the text is returned as written, not replaced by its value.
  EXPECT_EQ(key.ReadString("Expand", "dflt"), CString("%HOME%\\x"));
  EXPECT_EQ(key.ReadString("Number", "dflt"), CString("dflt"));
  EXPECT_EQ(key.ReadString("Missing", "dflt"), CString("dflt"));
  // The code belongs to the latest read, the one for the missing value.
  EXPECT_EQ(key.GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKey, RootsAndFailedOpensKeepTheOldState) {
  CRegistryKey key;
  EXPECT_FALSE(key.SetRootKey(HKEY_CURRENT_CONFIG));
  EXPECT_FALSE(key.SetRootKey(HKEY_PERFORMANCE_DATA));
  EXPECT_EQ(key.GetRootKey(), HKEY_CURRENT_USER);
  EXPECT_TRUE(key.SetRootKey(HKEY_LOCAL_MACHINE));
  EXPECT_TRUE(key.SetRootKey(HKEY_CURRENT_USER));

  ASSERT_TRUE(key.OpenOrCreate("Software\\Kept", true, false));
  EXPECT_EQ(key.GetLastError(), 0u);
  // A failed open changes only the last error; the object stays on its former key and remains
  // usable.
  EXPECT_FALSE(key.OpenOrCreate("Software\\X", false, true));
  EXPECT_EQ(key.GetSubKey(), CString("Software\\Kept"));
  EXPECT_EQ(key.GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(key.OpenOrCreate("Software\\Kept", false, true));
  EXPECT_EQ(key.GetLastError(), 0u);
  // An empty path leads back to the root itself.
  EXPECT_TRUE(key.OpenOrCreate("", false, false));
  EXPECT_EQ(key.GetSubKey(), CString());

  // Flushing on every write changes nothing visible but must not fail.
  key.SetNoFlush(0);
  ASSERT_TRUE(key.OpenOrCreate("Software\\Kept", true, false));
  EXPECT_TRUE(key.WriteString("s", "v"));
  EXPECT_EQ(key.ReadString("s", ""), CString("v"));
}

TEST_F(RegistryKey, DistinctObjectsOnDifferentThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // The object belongs to one thread, while the store beneath is shared by all four.
      CRegistryKey key;
      CString sub = FormatString("Software\\Thread%d", t);
      ASSERT_TRUE(key.OpenOrCreate(sub, true, false));
      for (int i = 0; i < 25; ++i) {
        CString name = FormatString("v%d", i);
        // The ranges do not overlap: thread 2 writes 200 to 224, so a value that ends up under
        // another thread's key is noticed.
        EXPECT_TRUE(key.WriteBinaryDword(name, (DWORD)(t * 100 + i)));
        EXPECT_EQ(key.ReadDword(name, 0xFFFFFFFF), (DWORD)(t * 100 + i));
      }
    });
  // The check may start only after all writers have ended.
  for (std::thread& th : threads) th.join();
  CRegistryKey check;
  for (int t = 0; t < 4; ++t) {
    ASSERT_TRUE(check.OpenOrCreate(FormatString("Software\\Thread%d", t), false, true));
    EXPECT_EQ(check.ReadDword("v24", 0), (DWORD)(t * 100 + 24));
  }
}

}  // namespace
