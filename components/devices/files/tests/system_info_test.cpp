// Folder and system-information components: the plug-in folder by run mode, the
// schematic's folder, special folders, hardware addresses from fake interface lists,
// and the disk identity's form.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "components/devices/files/SystemInfo.h"
#include "components/devices/tests/DeviceBench.h"

using qm::devtest::CValue;
using qm::devtest::CWatch;

namespace {

// The lister hook takes a plain function pointer, so the fake cannot capture anything. The test
// passes it rows and its success or failure through these two globals, and sets both before each
// trigger.
std::vector<std::vector<BYTE>> g_rows;
bool g_listFails = false;
// The rows are copied out even when failure is reported.
bool FakeInterfaces(std::vector<std::vector<BYTE>>& rows) {
  rows = g_rows;
  return !g_listFails;
}

class SystemInfoBench : public qm::devtest::DeviceBench {
 protected:
  // The lister, module path and run mode are set through static or free functions and would
  // outlive the bench, so each is put back here for the next test.
  ~SystemInfoBench() override {
    CInstMAC::SetInterfaceLister(nullptr);
    SetModulePath(CString());
    SetRunMode(RUNMODE_VST3);
  }
};

}  // namespace

TEST_F(SystemInfoBench, PluginFolderFollowsTheRunMode) {
  SetModulePath("/opt/plugins/Synth.so");
  auto* folder = Make<CInstPluginFolder>(456);
  CWatch* fired = Watch(folder, 0);
  folder->Initialise();
  // Initialise alone fires the output once, with no trigger from the test.
  EXPECT_EQ(fired->count, 1);
  EXPECT_EQ(folder->R2L_GetString(0, 0).str(), "/opt/plugins");
  SetRunMode(RUNMODE_AUTHORING);
  // Nothing is triggered after the mode switch, so the folder must be worked out at each read and
  // not kept from Initialise.
  EXPECT_EQ(folder->R2L_GetString(0, 0), GetAppSettings().m_vstOptions[0].m_folder);
  CValue* linked = Feed(folder, 0);
  linked->text = "/chosen";
  // A linked input wins over the run mode's folder, here while still in authoring mode.
  EXPECT_EQ(folder->R2L_GetString(0, 0).str(), "/chosen");
  Trigger(folder, 0);
  // The count goes from 1 to 2 on the trigger alone: the reads, the mode change and the new link
  // fired nothing.
  EXPECT_EQ(fired->count, 2);
}

TEST_F(SystemInfoBench, SchematicFolderAnswersThePathsParts) {
  auto* schematic = Make<CInstSchematicFolder>(1066);
  CWatch* folderOut = Watch(schematic, 0);
  CWatch* nameOut = Watch(schematic, 1);
  // With no schematic path both parts answer an empty string.
  EXPECT_EQ(schematic->R2L_GetString(0, 0).str(), "");
  EXPECT_EQ(schematic->R2L_GetString(0, 1).str(), "");
  Engine()->GetLoadState().m_schematicPath = "C:\\Songs\\Live\\set.qms";
  // The path splits at its last backslash, and neither part keeps that separator.
  EXPECT_EQ(schematic->R2L_GetString(0, 0).str(), "C:\\Songs\\Live");
  EXPECT_EQ(schematic->R2L_GetString(0, 1).str(), "set.qms");
  // The broadcast fires both outputs. Setting the path beforehand fired neither, or the counts
  // would be above 1.
  Engine()->BroadcastSynthEvent(0, nullptr);
  EXPECT_EQ(folderOut->count, 1);
  EXPECT_EQ(nameOut->count, 1);
}

TEST_F(SystemInfoBench, SpecialFolderMinusOneIsEmptyInAPlugin) {
  auto* folders = Make<CInstSystemFolders>(544);
  CValue* id = Feed(folders, 0);
  CWatch* chosen = Watch(folders, 2);
  id->number = -1;
  EXPECT_EQ(folders->R2L_GetString(0, 2).str(), "");
  Trigger(folders, 0);
  // The output fires even though the folder it announces is empty.
  EXPECT_EQ(chosen->count, 1);
  EXPECT_EQ(folders->R2L_GetString(0, 3).str(), "");
}

TEST_F(SystemInfoBench, HardwareAddressesFromTheInterfaceList) {
  CInstMAC::SetInterfaceLister(&FakeInterfaces);
  auto* mac = Make<CInstMAC>(530);
  CWatch* fired = Watch(mac, 0);
  const std::vector<BYTE> first = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const std::vector<BYTE> second = {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05};
  struct Row {
    const char* name;
    std::vector<std::vector<BYTE>> rows;
    bool fails;
    std::string answer;
  } rows[] = {
      {"one address in two rows", {first, first}, false, "00-1A-2B-3C-4D-5E"},
      {"two addresses", {first, {}, second, first}, false, "00-1A-2B-3C-4D-5E,F0-01-02-03-04-05"},
      {"all zero", {{0, 0, 0, 0, 0, 0}}, false, ""},
      {"DEST", {{'D', 'E', 'S', 'T', 0}}, false, ""},
      {"list fails", {}, true, "Not Supported"},
  };
  // The list is only read on a trigger, so the answer is empty until the first one.
  EXPECT_EQ(mac->R2L_GetString(0, 0).str(), "");
  int count = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_rows = row.rows;
    g_listFails = row.fails;
    Trigger(mac, 0);
    // Each trigger fires, including the rows that yield no address and the one where the list
    // fails.
    EXPECT_EQ(fired->count, ++count);
    EXPECT_EQ(mac->R2L_GetString(0, 0).str(), row.answer);
  }
}

TEST_F(SystemInfoBench, DiskSerialIsShortUpperCaseHexAndStable) {
  auto* serial = Make<CInstHDSerial>(531);
  CWatch* fired = Watch(serial, 0);
  const std::string first = serial->R2L_GetString(0, 0).str();
  // The value depends on the machine, so only its form is checked: one to eight upper-case hex
  // digits with no leading zero, or nothing at all.
  EXPECT_TRUE(first.empty() || std::regex_match(first, std::regex("[1-9A-F][0-9A-F]{0,7}"))) << first;
  Trigger(serial, 0);
  EXPECT_EQ(fired->count, 1);
  EXPECT_EQ(serial->R2L_GetString(0, 0).str(), first);
}
