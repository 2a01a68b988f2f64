// The script classes besides RubyEdit: connectors, the module handle and the
// colouring collector, and the global String comparison they bring.
#include <gtest/gtest.h>

#include "base/RunMode.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "ruby/RubyRendezvous.h"
#include "ruby/script/ScriptClasses.h"
#include "ruby/script/ScriptMethods.h"
#include "ruby/tests/RubyComponentKit.h"

namespace {

using namespace qm::test;
using qm::ruby::Rb;

// Evaluates code on the interpreter's thread and returns the inspect text of its value, or the
// message between "<raised " and ">" when it raises. The result is read right after OnInterpreter,
// so that call has to finish the work before it returns; "<not run>" would show that the lambda
// was never called.
CString RubyText(const char* code) {
  CString text = "<not run>";
  OnInterpreter([&] {
    int state = 0;
    VALUE value = qm::ruby::RubyEvalString(code, &state);
    if (state) {
      text = "<raised " + qm::ruby::RubyValueToString(Rb().rb_errinfo()) + ">";
      // The error is cleared once its message is taken, so that it does not remain pending for the
      // next evaluation.
      Rb().rb_set_errinfo(qm::kQnil);
    } else {
      text = qm::ruby::RubyValueToString(qm::ruby::Call(value, "inspect"));
    }
  });
  return text;
}

TEST(RubyScriptClasses, AConnectorEqualsItsIndexAndItsName) {
  PrepareRubyComponents();
  RubyBench bench;
  // The connector answers as the number 2 and as the string 'gain'. The forms with the string on
  // the left, such as 'gain' == c, go through String's own comparison, which is why that global
  // method is involved at all.
  EXPECT_EQ(RubyText("c = RubyEditConnector.new(2, 'gain'); [c == 2, c == 'gain', 'gain' == c, c < 3, c + 1, 1 + c,"
                     " c > 2, [c, c].max == 2, 'x' == c, 'gain' === c]"),
            CString("[true, true, true, true, 3, 3, false, true, false, true]"));
  // A case calls 'in' === connector, so this too depends on String's side of the comparison.
  EXPECT_EQ(RubyText("case RubyEditConnector.new(0, 'in') when 'in' then :matched else :no end"), CString(":matched"));
  // Plain strings must keep Ruby's usual answers: a string does not equal a symbol of the same
  // letters.
  EXPECT_EQ(RubyText("['a' == :a, 'a' == 'a', 'a'.eql?('a')]"), CString("[false, true, true]"));
}

// Every native method is defined through an entry point that finds the library owning
// the call, with the argument count the method declares.
TEST(RubyScriptClasses, EveryNativeMethodHasAnEntryPointWithItsArgumentCount) {
  PrepareRubyComponents();
  RubyBench bench;
  // Ruby reports -1 for a method with optional arguments and the exact number otherwise, so []=
  // with its index and value gives 2.
  EXPECT_EQ(RubyText("[RubyEdit.instance_method(:output).arity, RubyEdit.instance_method(:time).arity,"
                     " Midi.instance_method(:[]=).arity, Midi.instance_method(:data1).arity]"),
            CString("[-1, 0, 2, 0]"));
  EXPECT_EQ(qm::ruby::UndispatchedScriptMethods(), 0);
  const qm::ruby::SRubyLibrary* own = qm::ruby::OwnRubyLibrary();
  uint32_t methods = 0;
  // The total guards the check for zero above, which an empty method table would also pass.
  for (uint32_t count : own->counts) methods += count;
  EXPECT_GT(methods, 100u);
}

// These libraries compare and hash strings throughout, so a changed String comparison that broke
// ordinary use would show up in parsing, in set membership or in dates.
TEST(RubyScriptClasses, TheStandardLibraryStillWorksWithTheStringComparison) {
  PrepareRubyComponents();
  RubyBench bench;
  EXPECT_EQ(RubyText("require 'json'; [JSON.parse('{\"a\":\"b\"}')['a'] == 'b', JSON.generate({'k' => [1, 'v']})]"),
            CString("[true, \"{\\\"k\\\":[1,\\\"v\\\"]}\"]"));
  EXPECT_EQ(RubyText("require 'set'; [Set.new(['a', 'a', 'b']).size, Set['x'].include?('x')]"), CString("[2, true]"));
  EXPECT_EQ(RubyText("require 'time'; t = Time.parse('2020-01-02 03:04:05'); [t.year, t.strftime('%H:%M')]"),
            CString("[2020, \"03:04\"]"));
}

TEST(RubyScriptClasses, LineFormatCollectsCompletedLines) {
  PrepareRubyComponents();
  RubyBench bench;
  std::vector<HighlightLine> lines;
  int states[4] = {};
  OnInterpreter([&] {
    // The format object writes straight into lines, so that vector has to outlive the calls made
    // on it.
    VALUE format = qm::ruby::NewLineFormat(&lines);
    VALUE keyword = Rb().rb_id2sym(qm::ruby::Intern("keyword"));
    // Stores a non-zero state when the method raises and clears the error, so one failing call
    // does not disturb the next.
    auto call = [&](const char* method, std::vector<VALUE> args, int* state) {
      qm::ruby::ProtectedCall(format, method, (int)args.size(), args.data(), state);
      if (*state) Rb().rb_set_errinfo(qm::kQnil);
    };
    using qm::ruby::FixnumFrom;
    // The arguments are the first and last column, both included, and the kind. With no line
    // begun, the section is dropped without a raise.
    call("addSection", {FixnumFrom(0), FixnumFrom(3), keyword}, &states[0]);  // before any line
    call("newLine", {}, &states[1]);
    call("addSection", {FixnumFrom(4), FixnumFrom(2), keyword}, &states[2]);  // ends before it starts
    call("addSection", {FixnumFrom(2), FixnumFrom(4), keyword}, &states[3]);
    int more = 0;
    call("endLine", {FixnumFrom(10)}, &more);
    call("newLine", {}, &more);
    call("addSection", {FixnumFrom(0), FixnumFrom(3), qm::ruby::StringToRubyValue("keyword")}, &more);
  });
  for (int state : states) EXPECT_EQ(state, 0);
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::tuple<int, int, int>> first, second;
  for (const HighlightRange* r : lines[0]) first.emplace_back(r->start, r->end, r->colour);
  for (const HighlightRange* r : lines[1]) second.emplace_back(r->start, r->end, r->colour);
  // The section 2 to 4 leaves gaps, which are filled with colour -1: 0 to 1 before it and 5 to 9
  // up to the length of 10 given to endLine. The reversed section 4 to 2 left no trace.
  EXPECT_EQ(first, (std::vector<std::tuple<int, int, int>>{{0, 1, -1}, {2, 4, 3}, {5, 9, -1}}));
  // This line was never ended, so nothing fills the rest of it. The kind was passed as a string
  // instead of a symbol, which gives colour 0 rather than 3.
  EXPECT_EQ(second, (std::vector<std::tuple<int, int, int>>{{0, 3, 0}}));
  // A second format object on the same vector empties it, so the lines belong to the vector and
  // not to the object that collected them.
  OnInterpreter([&] { qm::ruby::ProtectedCall(qm::ruby::NewLineFormat(&lines), "clear", 0, nullptr, states); });
  EXPECT_TRUE(lines.empty());
}

TEST(RubyScriptClasses, AModuleHandleOutlivesItsModuleWithoutTouchingIt) {
  PrepareRubyComponents();
  SetRunMode(RUNMODE_VST3);
  RubyBench bench;
  const float at[2] = {0, 0};
  auto* module = new CInstCustom(1, bench.module, at);
  module->SetLabel("Filter bank");
  bench.module->GetContents()->AddComponent(module);
  auto* ruby = new CInstRubyEdit(1110, module, at);
  module->GetContents()->AddComponent(ruby);
  // A Ruby global keeps the handle alive after the component that created it has gone.
  ruby->SetCode("$module = parent\n$module.caption");
  EXPECT_EQ(ruby->GetResultText(), CString("Filter bank"));
  // Removing the module from its parent comes first, so that the parent no longer refers to it
  // when the test deletes it.
  bench.module->GetContents()->RemoveComponent(module);
  delete module;  // retires the component inside
  EXPECT_EQ(RubyText("$module.caption"), CString("\"\""));
  // Dropping the last reference and collecting lets the handle be freed after its module, the
  // order in which a stale pointer would matter.
  EXPECT_EQ(RubyText("$module = nil; GC.start; :collected"), CString(":collected"));
}

}  // namespace
