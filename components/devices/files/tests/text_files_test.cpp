// Text load and save and find files on scratch folders: the component path rule, the
// free-space check (answered by the test), write failures, and Windows' reading of
// file patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "components/devices/files/CInstFindFiles.h"
#include "components/devices/files/FilePaths.h"
#include "components/devices/files/TextFiles.h"
#include "components/devices/tests/DeviceBench.h"
#include "platform/tests/ScratchFiles.h"

using qm::devtest::CValue;
using qm::devtest::CWatch;

namespace {

int g_fakeFreeKib = 0;
// Ignores the path and reports that the query succeeded, so the room check depends on the test's
// number alone.
bool FakeFreeSpace(const CString&, int& kib) {
  kib = g_fakeFreeKib;
  return true;
}

std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = qm::test::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

void Write(const std::string& path, const std::string& text) {
  qm::test::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class FilesBench : public qm::devtest::DeviceBench {
 protected:
  // The plug-in's data folder is its library's folder: the scratch folder here.
  FilesBench() { SetModulePath(CString((m_scratch.Path() + "/plugin.so").c_str())); }
  // The module path and the free-space query are global. Both are put back before the member
  // folder is destroyed, so no later test resolves paths against it or gets the fake number.
  ~FilesBench() override {
    SetModulePath(CString());
    qm::files::SetFreeSpaceQuery(nullptr);
  }
  // As a member it is built before the constructor's body runs, which needs its path for the
  // module path.
  qm::test::ScratchFolder m_scratch{"qm-files"};
};

}  // namespace

TEST_F(FilesBench, TextLoadReadsWholeFilesAndFiresNothingForAMissingOne) {
  auto* load = Make<CInstTextLoad>(288);
  std::vector<CValue*> in = FeedAll(load);
  CWatch* text = Watch(load, CInstTextLoad::OUT_TEXT);
  CWatch* loaded = Watch(load, CInstTextLoad::OUT_LOADED);
  std::filesystem::create_directories(m_scratch / "sub");
  // 253 characters, so a read that stopped at 250 would lose the "end" and fail the comparison.
  Write(m_scratch / "sub/notes.txt", std::string(250, 'n') + "end");
  in[CInstTextLoad::IN_PATH]->text = "sub\\notes.txt";  // relative: against the data folder
  Trigger(load, CInstTextLoad::IN_LOAD);
  EXPECT_EQ(load->R2L_GetString(0, 0).str(), std::string(250, 'n') + "end");
  EXPECT_EQ(text->count, 1);
  EXPECT_EQ(loaded->count, 1);
  in[CInstTextLoad::IN_PATH]->text = (m_scratch / "missing.txt").c_str();
  Trigger(load, CInstTextLoad::IN_LOAD);
  // A failed load empties the text but fires neither output: both counts stay at 1, so the
  // schematic gets no signal that the text has gone.
  EXPECT_EQ(load->R2L_GetString(0, 0).str(), "");
  EXPECT_EQ(text->count, 1);
  EXPECT_EQ(loaded->count, 1);
}

TEST_F(FilesBench, TextSaveNeedsRoomAndFiresOnlyWhenTheWriteSucceeded) {
  auto* save = Make<CInstTextSave>(287);
  std::vector<CValue*> in = FeedAll(save);
  CWatch* saved = Watch(save, CInstTextSave::OUT_SAVED);
  qm::files::SetFreeSpaceQuery(&FakeFreeSpace);
  in[CInstTextSave::IN_TEXT]->text = CString(std::string(5000, 't'));
  in[CInstTextSave::IN_PATH]->text = "deep\\er\\out.txt";
  // 5000 bytes take just under 5 KiB, yet 6 KiB free is refused and 7 is accepted, so the check
  // asks for some room beyond the text itself.
  g_fakeFreeKib = 6;
  Trigger(save, CInstTextSave::IN_SAVE);
  EXPECT_EQ(saved->count, 0);
  // A refused save must leave no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(m_scratch / "deep/er/out.txt"));
  g_fakeFreeKib = 7;
  Trigger(save, CInstTextSave::IN_SAVE);
  EXPECT_EQ(saved->count, 1);
  // The test never made deep/er, so the save creates the missing folders, and it reads backslashes
  // as separators.
  EXPECT_EQ(Text(m_scratch / "deep/er/out.txt"), std::string(5000, 't'));
  // A bare file name lands in the data folder.
  in[CInstTextSave::IN_PATH]->text = "bare.txt";
  Trigger(save, CInstTextSave::IN_SAVE);
  EXPECT_EQ(saved->count, 2);
  EXPECT_EQ(Text(m_scratch / "bare.txt"), std::string(5000, 't'));
  // Writes that fail: a full device, a folder.
  for (const std::string& target : {std::string("/dev/full"), m_scratch.Path()}) {
    SCOPED_TRACE(target);
    // Free space still reads 7 KiB here, so it is the write that fails and not the room check. On
    // Linux /dev/full can be opened but refuses the data as if the disk were full, and a folder
    // cannot be opened for writing.
    in[CInstTextSave::IN_PATH]->text = target.c_str();
    Trigger(save, CInstTextSave::IN_SAVE);
    // The count stays at the 2 from the successful saves.
    EXPECT_EQ(saved->count, 2);
  }
}

TEST_F(FilesBench, FindFilesReadsPatternsAsWindowsDoes) {
  // The mixed case matters: "*.wav" has to find B.WAV, and "?.TXT" has to find c.txt.
  for (const char* name : {"a.wav", "B.WAV", "c.txt"}) Write(m_scratch / name, "x");
  std::filesystem::create_directories(m_scratch / "sub");
  auto* find = Make<CInstFindFiles>(271);
  std::vector<CValue*> in = FeedAll(find);
  std::vector<CWatch*> outs = {Watch(find, 0), Watch(find, 1), Watch(find, 2)};
  // Runs one search and returns the names sorted, since a folder listing has no fixed order. The
  // sort goes by byte value, which puts "." first and capitals before small letters, so the
  // expected lists below must be written in that order.
  auto search = [&](const std::string& pattern) {
    in[CInstFindFiles::IN_PATTERN]->text = pattern.c_str();
    Trigger(find, CInstFindFiles::IN_SEARCH);
    StringArrayRef names = find->R2L_GetStringArray(0, 0);
    std::vector<std::string> sorted;
    for (const CString& n : *names) sorted.push_back(n.str());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  // On Windows "*" also reports "." and "..", and "*.*" matches names without a dot such as "sub".
  // A pattern with no match and one in a missing folder both give an empty list.
  struct Row {
    const char* name;
    std::string pattern;
    std::vector<std::string> names;
  } rows[] = {
      {"case ignored", m_scratch / "*.wav", {"B.WAV", "a.wav"}},
      {"everything", m_scratch / "*", {".", "..", "B.WAV", "a.wav", "c.txt", "sub"}},
      {"star dot star", m_scratch / "*.*", {".", "..", "B.WAV", "a.wav", "c.txt", "sub"}},
      {"backslashes", m_scratch.Path() + "\\?.TXT", {"c.txt"}},
      {"nothing", m_scratch / "*.mp3", {}},
      {"no folder", m_scratch / "none/*", {}},
  };
  int fired = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(search(row.pattern), row.names);
    // Output 1 as an integer is the number of names found.
    EXPECT_EQ(find->R2L_GetInt(0, 1), (int)row.names.size());
    ++fired;
    // All three outputs fire once per search, even when nothing was found.
    for (CWatch* w : outs) EXPECT_EQ(w->count, fired);
  }
  search(m_scratch / "*.wav");
  std::string joined;
  // The component's own order is used here, not the sorted one, because the text must list the
  // names as the array does. Every name ends in a line break, the last one included.
  for (const CString& n : *find->R2L_GetStringArray(0, 0)) joined += n.str() + "\r\n";
  EXPECT_EQ(find->R2L_GetString(0, 0).str(), joined);
  // Output 1 answers as a number only; read as text it is empty.
  EXPECT_EQ(find->R2L_GetString(0, 1).str(), "");
}
