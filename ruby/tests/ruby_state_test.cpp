// Saving and loading the Ruby component: the record of every archive version, the
// script's own state through saveState/loadState, and records that are corrupt.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "platform/archive.h"
#include "ruby/tests/RubyComponentKit.h"

namespace {

using namespace qm::test;
using RecordBytes = std::vector<BYTE>;

// The contents of one saved component, which WriteRecord lays out as a chosen version did. Markers
// map a line to a value, while dense holds one value per line with the line as its index; a
// version writes one of the two at most. The tests build such records by hand, load them, and
// compare what Save gives back, so the byte layout is fixed here independently of the component's
// own SaveData.
struct SRecord {
  CString code;
  float width = 30, height = 20;
  float pane = 4, secondPane = 1;
  bool off = false;
  std::vector<std::pair<int, CString>> ins, outs;
  std::string state;
  std::map<int, int> markers;       // version 153 on
  std::vector<int> dense;           // versions 144 to 152
};

// A record as the given version wrote it.
RecordBytes WriteRecord(const SRecord& r, int version) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << r.code << r.width << r.height;
  // The version checks follow the order of the bytes, not of the versions: the panes and the off
  // byte came later but lie before the pins. Moving a block would change the format.
  if (version >= 119) ar << r.pane << r.secondPane;
  if (version >= 120) ar << (BYTE)(r.off ? 1 : 0);
  if (version >= 116) {
    // Both counts come before the first pin, so a reader knows the number of outputs before it has
    // read any input.
    ar << (int)r.ins.size() << (int)r.outs.size();
    for (const auto& [type, name] : r.ins) ar << (WORD)type << name;
    for (const auto& [type, name] : r.outs) ar << (WORD)type << name;
  }
  if (version >= 118) {
    // The size is written even for an empty state, so a reader always finds it from version 118
    // on.
    ar << (int)r.state.size();
    if (!r.state.empty()) ar.Write(r.state.data(), (UINT)r.state.size());
  }
  if (version >= 153) {
    ar << (int)r.markers.size();
    for (const auto& [line, value] : r.markers) ar << line << value;
  } else if (version >= 144) {
    ar << (int)r.dense.size();
    for (int value : r.dense) ar << value;
  }
  return file.Data();
}

RecordBytes Save(CInstRubyEdit* ruby) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ruby->SaveData(ar);
  return file.Data();
}

// The version is not part of the bytes. It has to be the one the record was written with, or the
// fields are read at the wrong places.
void Load(CInstRubyEdit* ruby, const RecordBytes& bytes, int version = kFileFormatVersion) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  ruby->LoadData(ar, version);
}

// The marshalled state of a script whose saveState returns the expression.
std::string StateOf(RubyBench& bench, const char* expression) {
  // The script comes from a component of its own, which stays on the bench, so the component under
  // test never sees this code.
  CInstRubyEdit* source = bench.AddRuby();
  source->SetCode(CString("def saveState\n") + expression + "\nend");
  return source->TakeScriptState();
}

// @order logs which of init and loadState ran and in what order, while @x is the one value that
// travels through the saved state.
constexpr const char* kStateScript =
    "def init\n  @order = (@order || '') + 'init '\nend\n"
    "def saveState\n  @x\nend\n"
    "def loadState(v)\n  @order = (@order || '') + 'load'\n  @x = v\nend\n";

class RubyState : public ::testing::Test {
 protected:
  RubyState() {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  // Tests here change the run mode and the global settings, so both are put back for whatever runs
  // next.
  ~RubyState() override {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  RubyBench bench;
};

TEST_F(RubyState, ARoundTripRestoresEveryFieldAndTheScriptsState) {
  SRecord r;
  r.code = kStateScript;
  r.ins = {{CT_FLOAT, "gain"}, {CT_INT, "count"}, {CT_STRING, "name"}};
  r.outs = {{CT_FLOATARRAY, "list"}, {CT_BOOLEAN, "flag"}};
  r.markers = {{2, 5}, {7, 1}};
  CInstRubyEdit* first = bench.AddRuby();
  Load(first, WriteRecord(r, kFileFormatVersion));
  ASSERT_EQ(first->GetInputCount(), 3);
  ASSERT_EQ(first->GetOutputCount(), 2);
  EXPECT_EQ(first->GetInput(1)->GetType(), CT_INT);
  EXPECT_EQ(first->GetOutput(0)->GetDisplayName(), CString("list"));
  // @x is set from outside the code, so the loaded component can get it only through saveState and
  // loadState.
  EXPECT_EQ(ScriptText(first, "@x = [1, 'two', 3.5]"), CString("[1, \"two\", 3.5]"));
  const RecordBytes saved = Save(first);
  EXPECT_EQ(Save(first), saved);  // nothing changed, nothing differs

  // A separate bench ensures that the restored value comes from the bytes and not from anything
  // the two components share.
  RubyBench fresh;
  CInstRubyEdit* back = fresh.AddRuby();
  Load(back, saved);
  EXPECT_EQ(ScriptText(back, "@x"), CString("[1, \"two\", 3.5]"));
  // init runs before loadState, so a script can set defaults in init and have the saved values
  // replace them.
  EXPECT_EQ(ScriptText(back, "@order"), CString("\"init load\""));
  EXPECT_EQ(back->GetCodeState().text, r.code);
  EXPECT_EQ(back->GetMarkers(), r.markers);
  EXPECT_EQ(back->GetWidth(), 30);
  EXPECT_EQ(back->GetHeight(), 20);
  // Saving what was loaded gives the same bytes, which covers the fields that are not compared one
  // by one.
  EXPECT_EQ(Save(back), saved);
}

TEST_F(RubyState, AComponentSavedOffLoadsOffUnlessForcedOn) {
  SRecord r;
  r.code = "def init\nend";
  r.off = true;
  const RecordBytes bytes = WriteRecord(r, kFileFormatVersion);
  CInstRubyEdit* plain = bench.AddRuby();
  Load(plain, bytes);
  EXPECT_TRUE(plain->IsInterpreterOff());

  // The same bytes are loaded again, so the different outcome is due to the authoring mode and the
  // setting together.
  SetRunMode(RUNMODE_AUTHORING);
  GetAppSettings().m_forceOnAllRuby = true;
  CInstRubyEdit* forced = bench.AddRuby();
  Load(forced, bytes);
  EXPECT_FALSE(forced->IsInterpreterOff());
}

TEST_F(RubyState, OlderRecordsReadTheFieldsTheirVersionHeld) {
  // loadState picks v[2], so @x becomes 5 only if the nested list arrives whole.
  const std::string state = StateOf(bench, "[[1.0, 2.0], [nil], 5]");
  ASSERT_FALSE(state.empty());
  struct Row {
    const char* name;
    int version;
    SRecord record;
    int inputs;              // after loading (the component starts with two)
    const char* x;           // @x after loading
    const char* error;       // the error text
    std::map<int, int> markers;
    const char* ran;         // @ran: whether the code ran at load
  };
  SRecord base;
  base.code = "def loadState(v)\n  @x = v[2]\nend\n@ran = true";
  base.ins = {{CT_FLOAT, "a"}};
  base.state = state;
  SRecord dense = base;
  // Index 2 holds 5, which loads as the marker {2, 5}; the zeros give no marker.
  dense.dense = {0, 0, 5};
  SRecord noDef = base;
  noDef.code = "@ran = true";
  noDef.markers = {{3, 0x101}};
  SRecord refused = base;
  refused.code = "def init\n  @x = 'init'\nend\n@ran = true";
  // These bytes are no Marshal data. The code still runs and no error is shown, but init is not
  // called, so @x stays nil.
  refused.state = "not a marshal stream";
  Row rows[] = {
      {"115: only code and size", 115, base, 2, "nil", "", {}, "true"},
      {"118: pins and state, no panes", 118, base, 1, "5", "", {}, "true"},
      {"150: dense line values", 150, dense, 1, "5", "", {{2, 5}}, "true"},
      {"code without methods and a marker", 175, noDef, 1, "nil", "Line 4: error", {{3, 0x101}}, "nil"},
      {"a state Marshal refuses", 175, refused, 1, "nil", "", {}, "true"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstRubyEdit* ruby = bench.AddRuby();
    // The component is given exactly two inputs. Version 115 holds no pins and leaves both in
    // place, while the later records replace them with their single one.
    RemoveRubyPins(ruby);
    AddRubyInput(ruby, CT_INT);
    AddRubyInput(ruby, CT_INT);
    Load(ruby, WriteRecord(row.record, row.version), row.version);
    EXPECT_EQ(ruby->GetInputCount(), row.inputs);
    EXPECT_EQ(ScriptText(ruby, "@x"), CString(row.x));
    EXPECT_EQ(ScriptText(ruby, "@ran"), CString(row.ran));
    EXPECT_EQ(ruby->GetErrorText(), CString(row.error));
    EXPECT_EQ(ruby->GetMarkers(), row.markers);
  }
}

TEST_F(RubyState, CorruptRecordsRaiseTheArchiveErrorAndChangeNothing) {
  SRecord r;
  r.code = "def init\nend";
  r.ins = {{CT_FLOAT, "a"}, {CT_FLOAT, "b"}};
  r.state = StateOf(bench, "1");
  r.markers = {{1, 1}};
  const RecordBytes good = WriteRecord(r, kFileFormatVersion);
  // Offsets of the counts: code string (1 + length), 5 floats and the off byte.
  const size_t pinCounts = 1 + r.code.GetLength() + 4 * 4 + 1;
  // Overwrites four bytes in a copy, so the record keeps its length and only the count is false.
  auto withInt = [&](size_t at, int value) {
    RecordBytes bytes = good;
    memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  // The two counts take 8 bytes and each pin takes 4, for its type, its name's length and one
  // letter: 30 + 8 + 8 = 46, where the state's size begins.
  const size_t pins = pinCounts + 8 + 2 * (2 + 1 + 1);
  // The marker count lies 12 bytes from the end, before one line and one value. Cutting two bytes
  // before the state's size leaves the second pin with a type but no name.
  struct Row {
    const char* name;
    RecordBytes bytes;
  } rows[] = {
      {"input count", withInt(pinCounts, 0x7FFFFFFF)},
      {"output count", withInt(pinCounts + 4, 0x7FFFFFFF)},
      {"state size", withInt(pins, 0x7FFFFFFF)},
      {"marker count", withInt(good.size() - 12, 0x7FFFFFFF)},
      {"truncated in the pins", RecordBytes(good.begin(), good.begin() + (long)pins - 2)},
      {"truncated in the markers", RecordBytes(good.begin(), good.end() - 3)},
  };
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@kept = 1");
  const int inputs = ruby->GetInputCount();
  const RecordBytes before = Save(ruby);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      Load(ruby, row.bytes);
      ADD_FAILURE() << "no archive error";
    } catch (const CArchiveException& e) {
      // A huge count has to end as data running out, not as an attempt to reserve that much
      // memory.
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_EQ(ruby->GetCodeState().text, CString("@kept = 1"));
    EXPECT_EQ(ruby->GetInputCount(), inputs);
    // Equal bytes show that the failed load touched nothing, so a record must be read in full
    // before the component takes it over.
    EXPECT_EQ(Save(ruby), before);
  }
  // Loading the undamaged record shows that the refusals above came from the damage.
  Load(ruby, good);  // the same record whole loads
  EXPECT_EQ(ruby->GetInputCount(), 2);
}

// Pin types are read as every other record reads connector types: legacy codes take
// their present meaning, and a code with no meaning at all refuses the record before
// the component changes (a pin without a type would save differently).
TEST_F(RubyState, StoredPinTypesAreMappedOrRefused) {
  SRecord legacy;
  legacy.code = "def init\nend";
  legacy.ins = {{10, "list"}, {19, "none"}};
  legacy.outs = {{26, "poly"}};
  CInstRubyEdit* ruby = bench.AddRuby();
  // The stored codes 10, 19 and 26 become CT_FLOATARRAY, CT_NONE and CT_POLY; 19 is a known code
  // that means no type, unlike 1000 below.
  Load(ruby, WriteRecord(legacy, kFileFormatVersion));
  ASSERT_EQ(ruby->GetInputCount(), 2);
  EXPECT_EQ(ruby->GetInput(0)->GetType(), CT_FLOATARRAY);
  EXPECT_EQ(ruby->GetInput(1)->GetType(), CT_NONE);
  EXPECT_EQ(ruby->GetOutput(0)->GetType(), CT_POLY);
  const RecordBytes saved = Save(ruby);
  CInstRubyEdit* again = bench.AddRuby();
  Load(again, saved);
  // After the mapping the record is stable: loading and saving it again changes no byte.
  EXPECT_EQ(Save(again), saved);

  SRecord unknown = legacy;
  // The unknown code comes first and a valid one follows, yet the whole record is refused. The
  // cause is badSchema, which sets it apart from data that ends too early.
  unknown.ins = {{1000, "what"}, {10, "list"}};
  const int inputs = ruby->GetInputCount();
  try {
    Load(ruby, WriteRecord(unknown, kFileFormatVersion));
    ADD_FAILURE() << "no archive error";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
  EXPECT_EQ(ruby->GetInputCount(), inputs);
  EXPECT_EQ(Save(ruby), saved);
}

TEST_F(RubyState, SavingWhileOffFollowsTheSettingAndAFailingSaveStateIsReported) {
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("def saveState\n  42\nend");
  EXPECT_FALSE(ruby->TakeScriptState().empty());
  ruby->SetInterpreterOff(true, false);
  // With the interpreter off, this setting decides whether saveState may still run: false gives an
  // empty state, true gives the 42 again.
  GetAppSettings().m_allowSaveIoWhenRubyOff = false;
  EXPECT_TRUE(ruby->TakeScriptState().empty());
  GetAppSettings().m_allowSaveIoWhenRubyOff = true;
  EXPECT_FALSE(ruby->TakeScriptState().empty());

  CInstRubyEdit* failing = bench.AddRuby();
  failing->SetCode("def saveState\n  raise 'no'\nend");
  // A raise in saveState does not reach the caller. The state is empty and the component's error
  // text names the method.
  EXPECT_TRUE(failing->TakeScriptState().empty());
  EXPECT_NE(failing->GetErrorText().Find("saveState"), -1) << failing->GetErrorText().str();
}

}  // namespace
