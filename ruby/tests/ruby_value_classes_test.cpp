// The value classes of scripts: Midi, PlaybackInfo and Frame.
#include <gtest/gtest.h>

#include "engine/root/CLoadState.h"
#include "engine/root/CPlaybackValues.h"
#include "ruby/tests/RubyFlowKit.h"

namespace {

using namespace qm::test;

// Scripts are run through the fixture's component and their results compared as printed Ruby text,
// so one table row can check an object's bytes, fields and copies together. Expressions go through
// ScriptText directly, many of them from tables handed to ExpectAll. The playback tests instead
// install script methods with SetCode, run them with Call and afterwards read the instance
// variables those methods filled. Engine state is changed from C++ through bench between these
// steps, so the order of setter, Call and read decides which value a script sees. The text
// "<raised>" is the expected result of an expression that ends in a Ruby exception.
class RubyValueClasses : public RubyFlowTest {};

struct Case {
  const char* expression;
  const char* expected;
};

// Runs its rows in order in one script component. The checks are EXPECTs, so a failing row doesn't
// hide the ones after it, and the trace names the expression that failed.
void ExpectAll(CInstRubyEdit* ruby, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(ScriptText(ruby, c.expression), CString(c.expected));
  }
}

TEST_F(RubyValueClasses, MidiMessagesFromTheirArguments) {
  // The dumps are the message bytes in hexadecimal. For ('cc', 2, 7, 100) channel 2 gives B0 + 1 =
  // B1, then 7 is 07 and 100 is 64. A missing note velocity becomes 7F, and numbers that don't
  // begin with a status byte, such as 1, 2, 3, are wrapped between F0 and F7. Channel 17 wraps
  // round to 1. The colon form '144:2:60:100:' loads as 90 + 1 = 91, 3C, 64, while the same text
  // without its last field loads as an empty message.
  ExpectAll(ruby, {
                      {"Midi.new('noteon')._dump(0)", "\"90007F\""},
                      {"Midi.new('on', 60)._dump(0)", "\"903C7F\""},
                      {"Midi.new('cc', 2, 7, 100)._dump(0)", "\"B10764\""},
                      {"Midi.new(0x91, 60, 0)._dump(0)", "\"913C00\""},
                      {"Midi.new('pc', 5)._dump(0)", "\"C005\""},
                      {"Midi.new('clock')._dump(0)", "\"F8\""},
                      {"Midi.new('sysex', 1, 2)._dump(0)", "\"F00102F7\""},
                      {"Midi.new(1, 2, 3)._dump(0)", "\"F0010203F7\""},
                      {"Midi.new('903C64')._dump(0)", "\"903C64\""},
                      {"Midi.new([0x80, 60, 64]).to_bytes == Midi.new(0x80, 60, 64).to_bytes", "true"},
                      {"Midi.new.channel", "1"},
                      {"Midi.new.to_array", "[0, 1, 0, 0]"},
                      {"Midi.new('clock').to_array", "[]"},
                      {"Midi.new('sysex', 1).to_array", "[\"F001F7\", 3]"},
                      {"m = Midi.new('on', 60); m.channel = 17; m.channel", "1"},
                      {"m = Midi.new(0x90, 60, 100); m.status = 0xF8; m._dump(0)", "\"F83C64\""},
                      {"m = Midi.new(0x90, 60, 100); m.status = 0xA0; m._dump(0)", "\"A03C64\""},
                      {"m = Midi.new(0x92, 60, 100); [m.status, m.channel, m.data1, m.data2]", "[144, 3, 60, 100]"},
                      {"m = Midi.new(0x90, 60, 100); m[1] = 61; [m[1], m[7]]", "[61, 0]"},
                      {"Midi._load(Midi.new(0x90, 60, 100)._dump(0))._dump(0)", "\"903C64\""},
                      {"Midi._load('144:2:60:100:')._dump(0)", "\"913C64\""},
                      {"Midi._load('144:2:60:')._dump(0)", "\"\""},
                      {"Marshal.load(Marshal.dump(Midi.new('cc', 1, 7, 9)))._dump(0)", "\"B00709\""},
                      {"Midi.new('on', 60).dup._dump(0)", "\"903C7F\""},
                      {"Midi.new('sysex', 1).sysex", "\"F001F7\""},
                      {"Midi.new(nil)", "<raised>"},
                      {"Midi.new('on', nil)", "<raised>"},
                      {"begin; Midi.new(nil); rescue TypeError; :type; end", ":type"},
                  });
}

TEST_F(RubyValueClasses, PlaybackInfoFollowsTheHostAfterUpdate) {
  // The values are those of the engine whose component runs the script.
  ruby->SetCode(
      "def make\n@p = PlaybackInfo.new\n@first = [@p.tempo, @p.signatureNum, @p.signatureDen, @p.isPlaying, @p.update]\n"
      "end\ndef again\n@before = @p.tempo\n@after = [@p.update, @p.tempo, PlaybackInfo.new.tempo]\nend");
  // The object is made while the engine still has its starting values. The update in the same
  // method finds nothing changed and returns false.
  Call("make");
  EXPECT_EQ(ScriptText(ruby, "@first"), CString("[120.0, 4.0, 4.0, false, false]"));
  bench.engine->GetPlaybackValues()->SetHostTempo(140);
  // @before is read ahead of the update and still shows 120, because the object keeps the values
  // it last took. The update then returns true and brings 140, which a newly made object has from
  // the start.
  Call("again");
  EXPECT_EQ(ScriptText(ruby, "@before"), CString("120.0"));
  EXPECT_EQ(ScriptText(ruby, "@after"), CString("[true, 140.0, 140.0]"));
}

TEST_F(RubyValueClasses, PlaybackInfoGlobalGivesAFreshObjectOfTheRunningEngine) {
  // equal? compares identity, so the false shows that two uses of the global within one expression
  // yield two objects.
  ruby->SetCode("def make\n@got = [playbackInfo.class, playbackInfo.tempo, playbackInfo.equal?(playbackInfo)]\nend");
  // Set before the script runs, and the script calls no update: 90 can only be seen if the object
  // takes its values when it is made.
  bench.engine->GetPlaybackValues()->SetHostTempo(90);
  Call("make");
  EXPECT_EQ(ScriptText(ruby, "@got"), CString("[PlaybackInfo, 90.0, false]"));
}

// The path is split at its last separator, backslash or slash, and the separator itself is
// dropped. Without one the folder is empty and the whole text is the filename. Backslashes are
// doubled twice in the expected text, once for C++ and once because Ruby's inspect escapes them.
TEST_F(RubyValueClasses, SchematicLocationSplitsTheEnginesSchematicPath) {
  struct Row {
    const char* path;
    const char* expected;
  } rows[] = {
      {"C:\\work\\songs\\tune.qm", "{:folder=>\"C:\\\\work\\\\songs\", :filename=>\"tune.qm\"}"},
      {"/home/user/tune.qm", "{:folder=>\"/home/user\", :filename=>\"tune.qm\"}"},
      {"tune.qm", "{:folder=>\"\", :filename=>\"tune.qm\"}"},
      {"", "{:folder=>\"\", :filename=>\"\"}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // The path is replaced for each row in the same running engine, so schematicLocation has to
    // read it anew at every evaluation.
    bench.engine->GetLoadState().m_schematicPath = row.path;
    EXPECT_EQ(ScriptText(ruby, "schematicLocation"), CString(row.expected));
  }
}

TEST_F(RubyValueClasses, FramesHoldTheirSamples) {
  // Four sine samples cover one period: 0, 1, 0, -1, where the third rounds to a negative zero
  // that Ruby prints as -0.0. A dump starts with the sample count, and loading '3:1' fills the two
  // samples it lacks with zeros. Shrinking discards samples for good: after resize(2) and
  // resize(5) the former 3 comes back as 0.
  ExpectAll(ruby, {
                      {"Frame.new(4).fill_sine.to_array.map { |x| x.round(5) }", "[0.0, 1.0, -0.0, -1.0]"},
                      {"Frame.new([0.5, -1])._dump(0)", "\"2:0.500000:-1.000000\""},
                      {"Frame._load('2:0.500000:-1.000000').to_array", "[0.5, -1.0]"},
                      {"Marshal.load(Marshal.dump(Frame.new([0.25]))).to_array", "[0.25]"},
                      {"[Frame.new(0).size, Frame.new('x').size]", "[0, 0]"},
                      {"f = Frame.new([1, 2, 3]); f.resize(2); a = f.to_array; f.resize(5); [a, f.to_array]",
                       "[[1.0, 2.0], [1.0, 2.0, 0.0, 0.0, 0.0]]"},
                      {"f = Frame.new([1, 2]); g = f.dup; f[0] = 9; [g.to_array, f[0], f[5]]", "[[1.0, 2.0], 9.0, nil]"},
                      {"Frame._load('3:1').to_array", "[1.0, 0.0, 0.0]"},
                      {"Frame.new(-3).size", "0"},
                  });
  // A negative size is refused in a dump text but taken as 0 by Frame.new(-3) above. Sizes of
  // 2**30 and 2**31 samples raise as well, in the constructor and in resize.
  struct Refused {
    const char* expression;
  } refused[] = {{"Frame._load('-3')"}, {"Frame.new(2**30)"}, {"Frame.new(1).resize(2**31)"}, {"Frame.new"},
                 {"Frame.new(2)['x']"}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.expression);
    EXPECT_EQ(ScriptText(ruby, r.expression), CString("<raised>"));
  }
  // "<raised>" doesn't tell which exception came, so the class a script can rescue is checked
  // separately.
  EXPECT_EQ(ScriptText(ruby, "begin; Frame.new(2**30); rescue ArgumentError; :refused; end"), CString(":refused"));
}

}  // namespace
