// Two exported plug-ins with Ruby components in one host process: both run their
// scripts in the process's one interpreter, each script acting for its own
// component (time, output), also after the first one's library has exited, and also
// when the host is a program of the same build that started the interpreter itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CPluginHeader.h"
#include "base/ConnectorCodes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "factory/Catalogue.h"
#include "tools/PayloadPacker.h"
#include "tools/tests/PluginTestKit.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::test;

// The Ruby component's record as the component saves it, with the given code and
// pins of the given types and no state or line marks; made without a component, so
// that this process never starts the interpreter itself.
class CRubyRecord : public CInst {
 public:
  CRubyRecord(CInstCustom* parent, const float* at, std::string code, std::vector<int> ins = {},
              std::vector<int> outs = {})
      : CInst(1110, parent, at), m_code(std::move(code)), m_ins(std::move(ins)), m_outs(std::move(outs)) {
    for (int type : m_ins) {
      auto* pin = new CConnectorIn(this, GetInputCount(), 0, 2 * GetInputCount() + 1);
      pin->SetType(type);
      pin->SetLabel("in");
      m_inputs.push_back(pin);
    }
    for (int type : m_outs) {
      auto* pin = new CConnectorOut(this, GetOutputCount(), 42, 2 * GetOutputCount() + 1);
      pin->SetType(type);
      pin->SetLabel("out");
      m_outputs.push_back(pin);
    }
  }
  void SaveData(CArchive& ar) override {
    ar << CString(m_code.c_str()) << 40.0f << 25.0f << 6.0f << 0.5f << (BYTE)0;
    ar << (int)m_ins.size() << (int)m_outs.size();
    for (int type : m_ins) ar << (WORD)type << CString("in");
    for (int type : m_outs) ar << (WORD)type << CString("out");
    ar << 0 << 0;
  }

 private:
  std::string m_code;
  std::vector<int> m_ins, m_outs;
};

// A bundle whose plug-in holds a Ruby component with the code, and, when `receiver`
// is given, a second one with that code whose input the first one's output feeds,
// both pins of the given type.
std::string ExportRubyPlugin(const std::string& folder, const std::string& name, uint32_t classId,
                             const std::string& code, const std::string& receiver = {}, int pinType = CT_MIDI) {
  CInstCustom module(1, nullptr, nullptr);
  const float at[2] = {30, 2};
  auto* ruby = receiver.empty() ? new CRubyRecord(&module, at, code)
                                : new CRubyRecord(&module, at, code, {}, {pinType});
  module.GetContents()->AddComponent(ruby);
  if (!receiver.empty()) {
    const float below[2] = {30, 30};
    auto* listener = new CRubyRecord(&module, below, receiver, {pinType});
    module.GetContents()->AddComponent(listener);
    module.LinkPins(ruby, 0, listener, 0);
  }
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
  // Each plug-in's script appends a line to a file of its own whenever its code runs
  // (at every load of the plug-in's schematic), with what `time` gives it, and sends
  // a note of its own through its MIDI output to the plug-in's second script, which
  // appends the note's key to the same file (once per load: the note goes out a few
  // times while the host renders, as the render may start a little after the load).
  // A script acting for another library's component, or for none, would write
  // "ran NilClass" and send nothing.
  const auto code = [&](const char* file, int key) {
    return "File.open('" + folder / file + "', 'a') { |f| f.puts \"ran #{time.class}\" }\n" +
           "(1..8).each { |k| output 0, Midi.new(0x90, 1, " + std::to_string(key) +
           ", 100), time + 0.02 * k }\ndef event(i, v)\nend";
  };
  const auto receiver = [&](const char* file) {
    return "def event(i, v)\n  return if @got\n  @got = true\n  File.open('" + folder / file +
           "', 'a') { |f| f.puts \"got #{v.data1}\" }\nend";
  };
  const std::string first =
      ExportRubyPlugin(folder.Path(), "First Ruby", 0xE1A1, code("first.txt", 60), receiver("first.txt"));
  const std::string second =
      ExportRubyPlugin(folder.Path(), "Second Ruby", 0xE1A2, code("second.txt", 67), receiver("second.txt"));
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* firstRuns;
    const char* secondRuns;
  } rows[] = {
      // Both open, then the first closes and the second opens once more.
      {"both at once", {first, second}, "ran Float\ngot 60\n", "ran Float\ngot 67\nran Float\ngot 67\n"},
      {"one after the other", {"--one-by-one", first, second}, "ran Float\ngot 60\n", "ran Float\ngot 67\n"},
      // A program of the same build that runs the interpreter itself shares it.
      {"in a host that runs Ruby", {"--own-ruby", first, second}, "ran Float\ngot 60\n",
       "ran Float\ngot 67\nran Float\ngot 67\n"},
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

// Plug-in A's script takes 2 s when it is created; plug-in B, created meanwhile on
// another thread, is not held for it (its library's classes and its code are taken in
// their turn), and B's script runs in that very instance, its ready call after it.
TEST(RubyTwoPlugins, APluginCreatedWhileAnothersScriptRunsIsNotHeldAndRunsItsOwn) {
  InitCatalogue();
  CScratchFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const auto code = [&](const char* file, const char* before) {
    const std::string append = "File.open('" + folder / file + "', 'a') { |f| f.puts ";
    return std::string(before) + append + "\"ran #{time.class}\" }\n" + "def event(i, v)\nend\n" +
           "def ready\n  " + append + "'ready' }\nend";
  };
  const std::string slow = ExportRubyPlugin(folder.Path(), "Slow Ruby", 0xE1A4, code("slow.txt", "sleep 2\n"));
  const std::string quick = ExportRubyPlugin(folder.Path(), "Quick Ruby", 0xE1A5, code("quick.txt", ""));
  std::string output;
  EXPECT_EQ(RunHost({"--concurrent", "500", slow, quick}, output), 0) << output;
  EXPECT_EQ(output.find("Ruby disabled"), std::string::npos) << output;
  // Each instance's ready call comes after its code ran, the late one's too.
  EXPECT_EQ(ReadText(folder / "slow.txt"), "ran Float\nready\n") << output;
  EXPECT_EQ(ReadText(folder / "quick.txt"), "ran Float\nready\n") << output;
  const size_t at = output.find("created in ");
  ASSERT_NE(at, std::string::npos) << output;
  const long ms = std::strtol(output.c_str() + at + 11, nullptr, 10);
  EXPECT_LT(ms, 1000) << output;
}

// The library that started the interpreter exits; the other plug-in's script still
// draws with the script classes (whose functions are the first library's code, which
// stays loaded) exactly what it drew before.
TEST(RubyTwoPlugins, AfterTheStartingLibraryExitsTheOthersScriptDrawsTheSamePicture) {
  InitCatalogue();
  CScratchFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const auto code = [&](const char* file) {
    return "b = Bitmap.new(32, 16); v = b.view\n"
           "v.drawEllipse('red', [0, 0, 3, 2]); v.drawLine(Pen.new('blue', 0.25), [0, 0], [4, 2])\n"
           "v.drawString('Qm', Font.new('Arial', 1, 0), 'black', [0, 0, 4, 2], StringFormat.new)\n"
           "d = b.lock; a = d.toArray; b.unlock(d)\n"
           "File.open('" + folder / file + "', 'a') { |f| f.puts \"drew #{a.hash} #{a.count { |x| x > 0 }}\" }\n"
           "def event(i, v)\nend";
  };
  const std::string first = ExportRubyPlugin(folder.Path(), "First Drawing", 0xE1A6, code("first.txt"));
  const std::string second = ExportRubyPlugin(folder.Path(), "Second Drawing", 0xE1A7, code("second.txt"));
  std::string output;
  // Both open, the first closes (its library exits), the second opens once more.
  EXPECT_EQ(RunHost({first, second}, output), 0) << output;
  EXPECT_EQ(output.find("Ruby disabled"), std::string::npos) << output;
  const std::string drawn = ReadText(folder / "second.txt");
  const size_t newline = drawn.find('\n');
  ASSERT_NE(newline, std::string::npos) << output;
  const std::string before = drawn.substr(0, newline + 1);
  EXPECT_EQ(drawn, before + before) << output;
  EXPECT_EQ(ReadText(folder / "first.txt"), before) << output;
  EXPECT_EQ(before.find(" 0\n"), std::string::npos) << "something was drawn: " << before;
}

// A plug-in whose editor is never opened: a script's Float output still reaches the
// script it is linked to (the plug-in's own user-interface thread serves its
// engine's user-interface events while no editor does).
TEST(RubyTwoPlugins, AFloatOutputReachesItsLinkWithoutAnEditor) {
  InitCatalogue();
  CScratchFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string got = folder / "got.txt";
  const std::string code = "(1..8).each { |k| output 0, 1.5 + k, time + 0.02 * k }\ndef event(i, v)\nend";
  const std::string receiver = "def event(i, v)\n  return if @got\n  @got = true\n  File.open('" + got +
                               "', 'a') { |f| f.puts \"got #{v}\" }\nend";
  const std::string plugin = ExportRubyPlugin(folder.Path(), "Float Ruby", 0xE1A3, code, receiver, CT_FLOAT);
  std::string output;
  // The host renders until the receiver has written (at most a few seconds).
  EXPECT_EQ(RunHost({"--one-by-one", "--until", got, plugin}, output), 0) << output;
  EXPECT_EQ(ReadText(got), "got 2.5\n") << output;
}

}  // namespace
