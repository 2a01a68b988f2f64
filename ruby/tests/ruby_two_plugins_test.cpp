// Two exported plug-ins with Ruby components in one host process: both run their
// scripts in the process's one interpreter, also after the first one's library has
// exited, and also when the host is a program of the same build that started the
// interpreter itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CPluginHeader.h"
#include "factory/Catalogue.h"
#include "tools/PayloadPacker.h"
#include "tools/tests/PluginTestKit.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::test;

// The Ruby component's record as the component saves it, with the given code and no
// pins, state or line marks; made without a component, so that this process never
// starts the interpreter itself.
class CRubyRecord : public CInst {
 public:
  CRubyRecord(CInstCustom* parent, const float* at, std::string code)
      : CInst(1110, parent, at), m_code(std::move(code)) {}
  void SaveData(CArchive& ar) override {
    ar << CString(m_code.c_str()) << 40.0f << 25.0f << 6.0f << 0.5f << (BYTE)0;
    ar << 0 << 0 << 0 << 0;
  }

 private:
  std::string m_code;
};

// A bundle whose plug-in holds one Ruby component with the code.
std::string ExportRubyPlugin(const std::string& folder, const std::string& name, uint32_t classId,
                             const std::string& code) {
  CInstCustom module(1, nullptr, nullptr);
  const float at[2] = {30, 2};
  auto* ruby = new CRubyRecord(&module, at, code);
  module.GetContents()->AddComponent(ruby);
  const std::vector<PluginPin> pins = {{CT_STREAM, "L"}, {CT_STREAM, "R"}};
  AddPluginPins(module, pins, pins, true);
  const std::string bundle = folder + "/" + name + ".vst3";
  fs::create_directories(bundle + "/Contents/x86_64-linux");
  CPluginPackRequest request;
  request.runtimePath = QM_MARVIK_LIBRARY;
  request.outputPath = CString((bundle + "/Contents/x86_64-linux/" + name + ".so").c_str());
  request.header.m_name = name.c_str();
  request.header.m_vst3Target = true;
  request.header.m_classId.Data1 = classId;
  request.schematic = SchematicWithRecord(SaveRecord(&module));
  EXPECT_EQ(PackPluginPayload(request), PACK_OK);
  return bundle;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the host on the bundles; its exit status and what it wrote.
int RunHost(const std::vector<std::string>& arguments, std::string& output) {
  std::string command = std::string("'") + QM_TWO_PLUGINS_HOST + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  return pclose(p);
}

TEST(RubyTwoPlugins, BothPluginsRunTheirScriptsInOneProcess) {
  InitCatalogue();
  CScratchFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // Each script appends a line to a file of its own whenever its code runs (at every
  // load of the plug-in's schematic).
  const auto code = [&](const char* file) {
    return "File.open('" + folder / file + "', 'a') { |f| f.puts 'ran' }\ndef event(i, v)\nend";
  };
  const std::string first = ExportRubyPlugin(folder.Path(), "First Ruby", 0xE1A1, code("first.txt"));
  const std::string second = ExportRubyPlugin(folder.Path(), "Second Ruby", 0xE1A2, code("second.txt"));
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* firstRuns;
    const char* secondRuns;
  } rows[] = {
      // Both open, then the first closes and the second opens once more.
      {"both at once", {first, second}, "ran\n", "ran\nran\n"},
      {"one after the other", {"--one-by-one", first, second}, "ran\n", "ran\n"},
      // A program of the same build that runs the interpreter itself shares it.
      {"in a host that runs Ruby", {"--own-ruby", first, second}, "ran\n", "ran\nran\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(folder / "first.txt");
    fs::remove(folder / "second.txt");
    std::string output;
    EXPECT_EQ(RunHost(row.arguments, output), 0) << output;
    EXPECT_EQ(output.find("Ruby disabled"), std::string::npos) << output;
    EXPECT_EQ(ReadText(folder / "first.txt"), row.firstRuns) << output;
    EXPECT_EQ(ReadText(folder / "second.txt"), row.secondRuns) << output;
  }
}

}  // namespace
