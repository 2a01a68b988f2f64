// Registry and DropListItems as scripts use them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "platform/registry.h"
#include "ruby/tests/RubyComponentKit.h"

namespace {

using namespace qm::test;

// The registry store is on in the authoring mode; each test has a fresh store file.
class RubyServices : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, which is why the path is a writable array. If it fails,
  // m_store stays empty and the destructor has no file to remove. The store file and run mode are
  // global and are set before Check adds a component.
  RubyServices() {
    SetRunMode(RUNMODE_AUTHORING);
    GetAppSettings() = CAppSettings();
    char folder[] = "/tmp/qm-ruby-registry-XXXXXX";
    if (mkdtemp(folder)) m_store = std::string(folder) + "/registry.reg";
    qm::SetRegistryStoreFile(m_store);
  }
  ~RubyServices() override {
    // The store is detached from the file before the file is deleted.
    qm::SetRegistryStoreFile("");
    if (!m_store.empty()) {
      std::remove(m_store.c_str());
      // The folder is the path up to the last slash. rmdir removes empty folders only, so the file
      // has to go first.
      rmdir(m_store.substr(0, m_store.rfind('/')).c_str());
    }
    SetRunMode(RUNMODE_VST3);
  }
  // The pointers are not copied, so a text built at run time has to live until Check has finished.
  struct Row {
    const char* expression;
    const char* inspected;
  };
  // Rows run in order in one script object, so later rows see what earlier ones kept.
  template <size_t N>
  void Check(const Row (&rows)[N]) {
    // Every call to Check uses a new component, so instance variables such as @r do not pass from
    // one table to another.
    CInstRubyEdit* ruby = bench.AddRuby();
    ruby->SetCode("def init; end");
    for (const Row& row : rows) {
      SCOPED_TRACE(row.expression);
      // A row whose expression raises is expected to give the text "<raised>". A mismatch does not
      // stop the loop, so later rows still run.
      EXPECT_EQ(ScriptText(ruby, row.expression), CString(row.inspected));
    }
  }
  std::string m_store;
  RubyBench bench;
};

// A value is read back by type: the 5 written as an integer also reads as true, but the float 'f'
// and the string 't' make readInt return the given default. writeBool('b', 1) stores false, as the
// number 1 does not count as Ruby's true. A refused setKey leaves the object where it was, so 'n'
// still reads 5 afterwards.
TEST_F(RubyServices, RegistryKeepsValuesUnderTheKeyItOpened) {
  const std::string longText(255, 'x');
  // A string of 255 characters is refused: the write answers false, and the later read of 's'
  // finds nothing and returns 'none'.
  const std::string writeLong = "@r.writeString('s', '" + longText + "')";
  // Four backslashes here reach Ruby as two, which its single-quoted string turns into one path
  // separator.
  const Row rows[] = {
      {"Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Q', false)", "nil"},
      {"@r = Registry.new('HKEY_CURRENT_USER\\\\Software\\\\Q', true); @r.class", "Registry"},
      {"@r.writeInt('n', 5)", "true"},
      {"@r.readInt('n')", "5"},
      {"@r.readBool('n')", "true"},
      {"@r.writeInt('neg', -7); @r.readInt('neg')", "-7"},
      {"@r.writeBool('b', 1); @r.readBool('b', true)", "false"},
      {"@r.writeFloat('f', 0.5); @r.readFloat('f')", "0.5"},
      {"@r.readInt('f', 9)", "9"},
      {"@r.writeString('t', 'caf\u00e9'); @r.readString('t')", "\"caf\u00e9\""},
      {writeLong.c_str(), "false"},
      {"@r.readString('s', 'none')", "\"none\""},
      {"@r.readString('t', 1) == @r.readString('t')", "true"},
      {"@r.readInt('t', 3)", "3"},
      {"[@r.readInt(''), @r.readBool(''), @r.readFloat(''), @r.readString('')]", "[nil, nil, nil, nil]"},
      {"@r.writeInt('', 1)", "false"},
      {"@r.readInt('missing', 4)", "4"},
      {"@r.setKey('hkey_users')", "true"},
      {"@r.setKey('')", "false"},
      {"@r.setKey('HKEY_CURRENT_USER')", "true"},
      {"@r.readInt('n')", "5"},
      {"@r.setKey('Software\\\\Elsewhere')", "false"},
      {"@r.readInt('n')", "5"},
      {"@r.setKey('HKEY_CURRENT_CONFIG\\\\x', true)", "true"},
      {"Registry.new('HKEY_CURRENT_USER\\\\HKEY_CURRENT_CONFIG\\\\x').readInt('n', 1)", "1"},
      {"Registry.new.readInt('n', 2)", "2"},
      // Script input that is not a usable path or value answers, never breaks the host.
      {"Registry.new('\\\\\\\\..\\\\..', true)", "nil"},
      {"Registry.new(\"HKEY_CURRENT_USER\\\\a\\0b\", true).class", "Registry"},
      {"@r.writeInt(nil, 1)", "false"},
      {"@r.writeInt('big', 2**40)", "<raised>"},
      {"Registry.new(12, :x)", "nil"},
      {"@r.setKey('HKEY_CURRENT_USER\\\\Software\\\\Q'); @r.readInt('n')", "5"},
  };
  Check(rows);
}

// The marks << and >> set the level and are not options, so the first list counts four. A header
// has index -1, which leaves 0 to 2 for B, C and D. A separator does use up an index: in
// 'x,-----,y' index 1 answers nil and y is 2. Copies made by dup or Marshal carry the items, and
// copying from something of another class raises.
TEST_F(RubyServices, DropListItemsParsesNestingAndSeparators) {
  const Row rows[] = {
      {"@d = DropListItems.new('A,<<,B,C,>>,D'); @d.count", "4"},
      {"@d.highestIndex", "2"},
      {"@d.getOptionByIndex(0)[:text]", "\"B\""},
      {"@d.options.map { |o| [o[:text], o[:level], o[:index], o[:isPopup]] }",
       "[[\"A\", 0, -1, true], [\"B\", 1, 0, false], [\"C\", 1, 1, false], [\"D\", 0, 2, false]]"},
      {"@d.items", "\"A,<<,B,C,>>,D\""},
      {"e = DropListItems.new('x,-----,y'); [e.getOptionByIndex(1), e.getOptionByIndex(2)[:text]]", "[nil, \"y\"]"},
      {"[DropListItems.new.count, DropListItems.new.highestIndex, DropListItems.new(',,>>,>>,a').options[0][:level]]",
       "[0, 0, 0]"},
      {"@d.dup.count", "4"},
      {"Marshal.load(Marshal.dump(@d)).getOptionByIndex(2)[:text]", "\"D\""},
      {"DropListItems.new.send(:initialize_copy, 3)", "<raised>"},
  };
  Check(rows);
}

}  // namespace

namespace {

using namespace qm::test;

// In a plug-in the store is off for everything else, yet a script keeps its settings.
TEST_F(RubyServices, ScriptsKeepTheirSettingsInAPluginWhileTheStoreStaysOffForOthers) {
  // The fixture switched the store on; this turns it off again while the fixture's store file
  // remains in place.
  SetRunMode(RUNMODE_VST3);
  ASSERT_FALSE(qm::IsRegistryStoreEnabled());
  // The third row opens the key afresh and finds the 5, so the value is in the store and not
  // merely in @r. 2**40 does not fit a 32-bit integer and raises within the write.
  const Row rows[] = {
      {"@r = Registry.new('HKEY_CURRENT_USER\\\\Software\\\\P', true); @r.class", "Registry"},
      {"@r.writeInt('n', 5)", "true"},
      {"Registry.new('HKEY_CURRENT_USER\\\\Software\\\\P').readInt('n')", "5"},
      {"@r.writeInt('big', 2**40)", "<raised>"},  // a raise inside a method leaves no opening behind
      {"@r.writeString('s', 'x'); @r.readString('s')", "\"x\""},
  };
  Check(rows);
  HKEY key = nullptr;
  // The script has just written under this very key, so the refusal comes from the store being off
  // and not from a missing key. Nothing is opened, hence nothing needs closing.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\P", 0, KEY_READ, &key), ERROR_ACCESS_DENIED)
      << "other users of the store still find it off";
  // Starting from success makes the test fail if the lambda never runs.
  LSTATUS onInterpreter = ERROR_SUCCESS;
  OnInterpreter([&] { onInterpreter = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\P", 0, KEY_READ, &key); });
  EXPECT_EQ(onInterpreter, ERROR_ACCESS_DENIED) << "nor does the interpreter thread once the script's calls are done";
}

}  // namespace
