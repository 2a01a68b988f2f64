// Parser rules wired into grammars: what matches, what the action, integer and real
// rules send while the parser runs, and grammars that must end instead of looping
// (left recursion, repetition over a rule that matches nothing), deleted rules, and
// parsers on two threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "components/green/expressions/RuleComponents.h"
#include "components/green/text/tests/TextTestKit.h"
#include "platform/log.h"

namespace qm::texttest {
namespace {

// Builds small grammars from rule components and runs texts through a parser component. Uses links
// the user's Rule output to input 0 of the rule it refers to, while a rule's own text comes in at
// input 1. Initialise on the parser follows the wiring, since rules are built from what is linked
// at that moment; later changes to a rule's text or links need OnStructureChange. Parse sets the
// text, fires it and returns the success output. Handlers report during the match, so values can
// arrive even when the parse fails.
class RuleComponents : public TextBench {
 protected:
  // A parser with its text source and a sink on success (0), and triggers 2 (1) and 3 (2).
  struct ParserRig {
    CInstCustomParser* parser;
    Source* text;
    Sink* sink;
  };
  ParserRig MakeParser() {
    ParserRig r;
    r.parser = Make<CInstCustomParser>(243);
    r.text = FeedString(r.parser, 0, "");
    // The sink numbers outputs by their place in this list: output 1 is 0, output 2 is 1 and
    // output 3 is 2.
    r.sink = Watch(r.parser, {1, 2, 3});
    return r;
  }
  // The user of a rule links its Rule output to the provider's input 0.
  void Uses(CInst* user, int out, CInst* provider) { Link(user, out, provider, 0); }
  template <class T>
  T* Rule(int typeId) {
    return Make<T>(typeId);
  }
  CInstRuleString* Literal(const char* text) {
    auto* s = Rule<CInstRuleString>(247);
    FeedString(s, 1, text);
    return s;
  }
  bool Parse(ParserRig& r, const char* text) {
    r.text->text = text;
    r.text->FireOn(kOutString);
    return r.parser->GetOutput(1)->R2L_GetBoolean(1);
  }
};

TEST_F(RuleComponents, SequenceOfLiteralAndInteger) {
  ParserRig p = MakeParser();
  auto* seq = Rule<CInstRuleSequence>(252);
  auto* let = Literal("let");
  auto* number = Rule<CInstRuleInt>(245);
  Sink* value = Watch(number, {1});
  Uses(p.parser, 0, seq);
  Uses(seq, 0, let);
  Uses(seq, 1, number);
  p.parser->Initialise();

  EXPECT_TRUE(Parse(p, "let 42"));
  EXPECT_EQ(number->GetOutput(1)->R2L_GetInt(1), 42);
  EXPECT_EQ(value->Count(), 1);
  EXPECT_EQ(p.sink->triggers, (std::vector<int>{1, 0, 2})) << "trigger 2, success, trigger 3";
  // White space is skipped only before a primitive, so the space after 42 stays unread and the
  // match ends short of the text's end.
  EXPECT_FALSE(Parse(p, "let 42 ")) << "trailing white space";
  EXPECT_TRUE(Parse(p, "  let42"));
  EXPECT_FALSE(Parse(p, "let 99999999999")) << "beyond 32 bits";
  EXPECT_FALSE(Parse(p, "LET 1")) << "case-sensitive";
  EXPECT_TRUE(Parse(p, "let -7"));
  EXPECT_EQ(number->GetOutput(1)->R2L_GetInt(1), -7);
}

TEST_F(RuleComponents, RepetitionOverCharacterClasses) {
  struct Row {
    int repeatId;
    const char* text;
    bool success;
  };
  // 255 is the "one or more" rule and 248 the "zero or more" rule. In ab1 the repetition matches
  // ab and stops at 1, but success needs the whole text. In "a b" the space is skipped before the
  // second letter.
  const Row rows[] = {{255, "abc", true}, {255, "ab1", false}, {255, "", false}, {255, "a b", true},
                      {248, "", true},    {248, "abc", true},  {248, "1", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.repeatId) + " '" + row.text + "'");
    ParserRig p = MakeParser();
    CInst* repeat = row.repeatId == 255 ? (CInst*)Rule<CInstRulePlus>(255) : (CInst*)Rule<CInstRuleStar>(248);
    auto* alpha = Rule<CInstRuleAlpha>(254);
    Uses(p.parser, 0, repeat);
    Uses(repeat, 0, alpha);
    p.parser->Initialise();
    EXPECT_EQ(Parse(p, row.text), row.success);
  }
}

TEST_F(RuleComponents, ActionSendsWhatItsSubRuleMatched) {
  ParserRig p = MakeParser();
  auto* action = Rule<CInstRuleAction>(250);
  auto* plus = Rule<CInstRulePlus>(255);
  auto* alnum = Rule<CInstRuleAlnum>(251);
  Sink* text = Watch(action, {2});
  Uses(p.parser, 0, action);
  Uses(action, 1, plus);
  Uses(plus, 0, alnum);
  p.parser->Initialise();
  // The plus rule takes ab12 and the action reports it at once; only afterwards does the check for
  // the text's end find the trailing space.
  EXPECT_FALSE(Parse(p, "  ab12 "));
  EXPECT_EQ(text->Count(), 1) << "sent although the parse failed";
  EXPECT_EQ(action->GetOutput(2)->R2L_GetString(1), CString("ab12"));
  EXPECT_TRUE(Parse(p, "a b c"));
  EXPECT_EQ(action->GetOutput(2)->R2L_GetString(1), CString("a b c")) << "inner white space stays";
}

TEST_F(RuleComponents, EachOrBranchFiresItsOwnHandler) {
  ParserRig p = MakeParser();
  auto* either = Rule<CInstRuleOr>(246);
  auto* first = Rule<CInstRuleSequence>(252);
  auto* second = Rule<CInstRuleSequence>(252);
  auto* int1 = Rule<CInstRuleInt>(245);
  auto* int2 = Rule<CInstRuleInt>(245);
  Sink* sink1 = Watch(int1, {1});
  Sink* sink2 = Watch(int2, {1});
  Uses(p.parser, 0, either);
  Uses(either, 0, first);
  Uses(either, 1, second);
  Uses(first, 0, int1);
  Uses(first, 1, Literal("x"));
  Uses(second, 0, int2);
  Uses(second, 1, Literal("y"));
  p.parser->Initialise();
  // int1 matches 5 and reports it, then x fails against y. The match goes back to the start, and
  // int2 reports the same 5 before y matches. A report from an abandoned branch is not taken back,
  // so both sinks count 1.
  EXPECT_TRUE(Parse(p, "5y"));
  EXPECT_EQ(sink1->Count(), 1);
  EXPECT_EQ(sink2->Count(), 1);
  EXPECT_EQ(int2->GetOutput(1)->R2L_GetInt(1), 5);
}

TEST_F(RuleComponents, RangeRealAndOptional) {
  ParserRig p = MakeParser();
  auto* range = Rule<CInstRuleRange>(265);
  Source* bounds = FeedString(range, 1, "09");
  Uses(p.parser, 0, range);
  p.parser->Initialise();
  EXPECT_TRUE(Parse(p, "7"));
  EXPECT_FALSE(Parse(p, "a"));
  EXPECT_FALSE(Parse(p, "77"));
  bounds->text = "9";
  Engine()->OnStructureChange(0);
  EXPECT_TRUE(Parse(p, "7")) << "a text under two characters keeps the rule";
  bounds->text = "za";
  Engine()->OnStructureChange(0);
  EXPECT_FALSE(Parse(p, "m")) << "a reversed range holds nothing";

  ParserRig q = MakeParser();
  auto* fresh = Rule<CInstRuleRange>(265);
  FeedString(fresh, 1, "9");
  Uses(q.parser, 0, fresh);
  q.parser->Initialise();
  EXPECT_FALSE(Parse(q, "9")) << "never built: the slot is empty";

  struct RealRow {
    const char* text;
    bool success;
    float value;
  };
  // Digits may be absent on one side of the point, but an exponent mark needs digits after it:
  // -.5e1 is -5, while 1e fails.
  for (const RealRow& row : {RealRow{"1.5", true, 1.5f}, RealRow{"-.5e1", true, -5}, RealRow{"3.", true, 3},
                             RealRow{"7", true, 7}, RealRow{"1e", false, 0}, RealRow{"x", false, 0}}) {
    SCOPED_TRACE(row.text);
    ParserRig r = MakeParser();
    auto* real = Rule<CInstRuleReal>(244);
    Uses(r.parser, 0, real);
    r.parser->Initialise();
    EXPECT_EQ(Parse(r, row.text), row.success);
    if (row.success) {
      EXPECT_EQ(real->GetOutput(1)->R2L_GetFloat(1), row.value);
    }
  }

  ParserRig o = MakeParser();
  auto* optional = Rule<CInstRuleOptional>(264);
  Uses(o.parser, 0, optional);
  Uses(optional, 0, Literal("a"));
  o.parser->Initialise();
  EXPECT_TRUE(Parse(o, ""));
  EXPECT_TRUE(Parse(o, "a"));
  EXPECT_FALSE(Parse(o, "b"));
}

TEST_F(RuleComponents, TextChangesWaitForTheNextStructureChange) {
  ParserRig p = MakeParser();
  auto* literal = Rule<CInstRuleString>(247);
  Source* text = FeedString(literal, 1, "on");
  Uses(p.parser, 0, literal);
  p.parser->Initialise();
  EXPECT_TRUE(Parse(p, "on"));
  text->text = "off";
  // The built matcher holds its own copy of the old literal, so the new text has no effect yet.
  EXPECT_TRUE(Parse(p, "on"));
  Engine()->OnStructureChange(0);
  EXPECT_FALSE(Parse(p, "on"));
  EXPECT_TRUE(Parse(p, "off"));
}

TEST_F(RuleComponents, AParserWithoutRuleReportsFailureOnly) {
  ParserRig p = MakeParser();
  p.parser->Initialise();
  EXPECT_FALSE(Parse(p, "anything"));
  // Output 1 still fires to report the failure; the two triggers that surround it when a rule is
  // present stay silent.
  EXPECT_EQ(p.sink->triggers, std::vector<int>{0});
}

TEST_F(RuleComponents, GrammarsThatWouldLoopEndWithFailure) {
  // A sequence whose first rule is itself: left recursion.
  ParserRig p = MakeParser();
  auto* seq = Rule<CInstRuleSequence>(252);
  Uses(p.parser, 0, seq);
  // The sequence asks for itself before reading anything, so its slot is entered again and again
  // at one position until kMaxReentry, 16 entries, is reached. The next entry fails, and that
  // failure passes back through every level.
  Link(seq, 0, seq, 0);
  Uses(seq, 1, Literal("a"));
  p.parser->Initialise();
  EXPECT_FALSE(Parse(p, "aaa"));

  // A cycle through two components, each consuming nothing before the other.
  ParserRig c = MakeParser();
  auto* a = Rule<CInstRuleOr>(246);
  auto* b = Rule<CInstRuleSequence>(252);
  Uses(c.parser, 0, a);
  Uses(a, 0, b);
  // The way from a to b and back to a reads no character. The guard counts entries of the same
  // slot even with other slots in between, so this cycle ends as well.
  Uses(b, 0, a);
  Uses(b, 1, Literal("x"));
  c.parser->Initialise();
  EXPECT_FALSE(Parse(c, "x"));

  // Repetition over a rule that matches without consuming.
  for (int repeatId : {248, 255}) {
    SCOPED_TRACE(repeatId);
    ParserRig s = MakeParser();
    CInst* repeat = repeatId == 248 ? (CInst*)Rule<CInstRuleStar>(248) : (CInst*)Rule<CInstRulePlus>(255);
    Uses(s.parser, 0, repeat);
    Uses(repeat, 0, Literal(""));
    s.parser->Initialise();
    // A pass that consumes nothing ends the repetition, which then succeeds with the whole text
    // left over. It still counts as a pass, so the rule with a minimum of one is satisfied too.
    EXPECT_FALSE(Parse(s, "abc"));
    EXPECT_TRUE(Parse(s, ""));
    EXPECT_TRUE(Parse(s, "   ")) << "leading white space is skipped first";
  }

  // Right recursion as deep as a long text: fails at the nesting bound, no crash.
  ParserRig r = MakeParser();
  auto* list = Rule<CInstRuleSequence>(252);
  auto* tail = Rule<CInstRuleOptional>(264);
  Uses(r.parser, 0, list);
  Uses(list, 0, Literal("a"));
  Uses(list, 1, tail);
  Uses(tail, 0, list);
  r.parser->Initialise();
  EXPECT_TRUE(Parse(r, "aaaa"));
  const std::string longText(100000, 'a');
  // Each a nests two slots, the list and its optional tail, so kMaxNesting, 512, is reached after
  // about 256 characters. The list refused there makes the optional above it match nothing, so the
  // match ends early and leaves the rest of the text unread.
  EXPECT_FALSE(Parse(r, longText.c_str()));
}

// issue 97: a ring of "or" rules, each an "or" of the next one twice, tried about
// 2^(16 k) paths at one position before the re-entry guard let it fail. The match
// now gives up once its work budget is spent, and says so once per parser.
TEST_F(RuleComponents, RingsOfOrRulesFailWithinTheWorkBudget) {
  for (int size : {1, 2, 3}) {
    SCOPED_TRACE(size);
    ParserRig p = MakeParser();
    std::vector<CInstRuleOr*> ring;
    for (int i = 0; i < size; ++i) ring.push_back(Rule<CInstRuleOr>(246));
    Uses(p.parser, 0, ring[0]);
    for (int i = 0; i < size; ++i) {
      // The index wraps, so a ring of one refers to itself. Both alternatives lead to the same
      // rule, which doubles the paths at each step.
      CInstRuleOr* next = ring[(size_t)((i + 1) % size)];
      Uses(ring[(size_t)i], 0, next);
      Uses(ring[(size_t)i], 1, next);
    }
    p.parser->Initialise();
    qm::LogRecorder log;
    EXPECT_FALSE(Parse(p, "x"));
    EXPECT_FALSE(Parse(p, "x"));
    EXPECT_EQ(p.sink->triggers, (std::vector<int>{1, 0, 2, 1, 0, 2}));
    // A ring of one makes about 2^17 = 131072 slot entries, below the 200000 allowed at one
    // position; a ring of two would need about 2^33 and spends the budget. Both parses together
    // leave one log line.
    EXPECT_EQ(log.Count("Parser rules: a match was given up"), size == 1 ? 0 : 1) << "a single rule ends at the re-entry guard";
  }
}

// The budget counts work at one position apart from work along the text: a long
// text that costs a few steps a character still matches.
TEST_F(RuleComponents, LongTextsMatchWithinTheirBudget) {
  ParserRig p = MakeParser();
  auto* star = Rule<CInstRuleStar>(248);
  auto* either = Rule<CInstRuleOr>(246);
  Uses(p.parser, 0, star);
  Uses(star, 0, either);
  Uses(either, 0, Literal("b"));
  Uses(either, 1, Rule<CInstRuleAlnum>(251));
  p.parser->Initialise();
  qm::LogRecorder log;
  // Each character costs three slot entries, for the "or", the literal and the alnum rule, some
  // 300000 in all. That exceeds the allowance for one position, which starts afresh at each new
  // one, but not the total of 1000000 + 64 * 100000 = 7400000.
  const std::string text(100000, 'a');
  EXPECT_TRUE(Parse(p, text.c_str()));
  EXPECT_EQ(log.Count("Parser rules"), 0);
}

TEST_F(RuleComponents, ADeletedRuleLeavesNoDanglingReference) {
  ParserRig p = MakeParser();
  auto* seq = Rule<CInstRuleSequence>(252);
  auto* number = Rule<CInstRuleInt>(245);
  Uses(p.parser, 0, seq);
  Uses(seq, 0, Literal("n"));
  Uses(seq, 1, number);
  p.parser->Initialise();
  EXPECT_TRUE(Parse(p, "n 1"));
  // The sequence's matcher still shares ownership of the slot, so the slot itself outlives the
  // component and only its matcher is gone.
  Delete(number);
  EXPECT_FALSE(Parse(p, "n 1")) << "the deleted rule's slot is empty until the next rebuild";
  Engine()->OnStructureChange(0);
  EXPECT_TRUE(Parse(p, "n")) << "rebuilt without it, the sequence is its literal alone";
}

TEST_F(RuleComponents, TwoParsersOnTwoThreads) {
  struct Grammar {
    ParserRig rig;
    CInstRuleInt* number;
  };
  auto build = [this] {
    Grammar g{MakeParser(), Rule<CInstRuleInt>(245)};
    auto* plus = Rule<CInstRulePlus>(255);
    auto* action = Rule<CInstRuleAction>(250);
    Uses(g.rig.parser, 0, plus);
    Uses(plus, 0, action);
    Uses(action, 1, g.number);
    g.rig.parser->Initialise();
    return g;
  };
  Grammar one = build();
  Grammar two = build();
  // Runs on its own thread, with that thread's own nesting stack and work budget. The success
  // count is a plain int, which the test reads only after join.
  auto run = [](CInstCustomParser* parser, int* successes) {
    for (int i = 0; i < 200; ++i) {
      parser->L2R_TriggerId(parser->NextStamp(), 0);
      *successes += parser->GetOutput(1)->R2L_GetBoolean(1);
    }
  };
  one.rig.text->text = "1 2 3";
  two.rig.text->text = "4 5 x";
  int ok1 = 0, ok2 = 0;
  std::thread t1(run, one.rig.parser, &ok1);
  std::thread t2(run, two.rig.parser, &ok2);
  t1.join();
  t2.join();
  EXPECT_EQ(ok1, 200);
  // The repetition reads 4 and 5 and stops at x, so each parse fails, yet the number rule has
  // already reported 5.
  EXPECT_EQ(ok2, 0);
  EXPECT_EQ(one.number->GetOutput(1)->R2L_GetInt(1), 3);
  EXPECT_EQ(two.number->GetOutput(1)->R2L_GetInt(1), 5);
}

}  // namespace
}  // namespace qm::texttest
