/*
 * Exercises connectors through the engine test bench: linking and its notices, link order, display
 * names, the MIDI record and the text shown for values. Type definitions are registered first,
 * then probe instances are created from them and linked, and the checks read what the probes
 * recorded or what the connectors report. The run mode, the link trigger switch and the exact
 * float setting are shared by the whole program, so a test that needs a certain state has to set
 * it before acting.
 */
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/tests/CountingAllocator.h"
#include "engine/tests/EngineTestKit.h"

using namespace qm::test;

namespace {

constexpr int kFloatId = 730;   // Float in, Float out
constexpr int kViewId = 731;    // View in
constexpr int kTypedId = 732;   // an output whose type a test sets
constexpr int kNamedId = 733;   // named pins

TEST(Connectors, LinkingAValueTriggersOnceUnlinkingDoesNot) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* a = bench.Add(kFloatId);
  ProbeInst* b = bench.Add(kFloatId);
  CLink* link = bench.Link(a, 0, b, 0);
  // The trigger count is exact, while the two notices are only bounded from below, so linking may
  // send them more than once.
  EXPECT_EQ(b->Count("trigger"), 1);
  EXPECT_GE(b->Count("inputLinkChanged"), 1);
  EXPECT_GE(b->Count("linkChanged"), 1);
  EXPECT_EQ(b->GetInput(0)->GetTriggerCount(), 1u);

  // Clears the record so that the counts below belong to the unlinking alone.
  b->calls.clear();
  link->Detach(true);
  link->Destroy();
  EXPECT_EQ(b->Count("trigger"), 0);
  EXPECT_GE(b->Count("inputLinkChanged"), 1);
  EXPECT_GE(b->Count("linkChanged"), 1);
  EXPECT_EQ(b->GetInput(0)->GetLinkCount(), 0);
  EXPECT_TRUE(bench.module->GetContents()->m_links.empty());

  // The editor's switch keeps relinking quiet; the notices still come.
  b->calls.clear();
  // Set back to true directly after the one Link call, so the quiet state does not leak into later
  // tests.
  TriggerOnLinkSwitch = false;
  bench.Link(a, 0, b, 0);
  TriggerOnLinkSwitch = true;
  EXPECT_EQ(b->Count("trigger"), 0);
  EXPECT_GE(b->Count("inputLinkChanged"), 1);
}

TEST(Connectors, StreamAndViewInputsAreNotTriggeredByLinking) {
  MakeTypeDef(kViewId, {CT_VIEW, CT_MONO}, {{CT_VIEW}, {CT_MONO}});
  Bench bench;
  ProbeInst* a = bench.Add(kViewId);
  ProbeInst* b = bench.Add(kViewId);
  // Pin 1 is the Mono pair and pin 0 the View pair. Linking Mono first leaves the count at 0, so
  // the single trigger counted afterwards can only come from the View link.
  bench.Link(a, 1, b, 1);
  EXPECT_EQ(b->Count("trigger"), 0);
  bench.Link(a, 0, b, 0);
  EXPECT_EQ(b->Count("trigger"), 1);  // View is no stream type
}

TEST(Connectors, DoubledLinkLeavesTheOutputFullyAndTheInputOnce) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* a = bench.Add(kFloatId);
  ProbeInst* b = bench.Add(kFloatId);
  // Link enters the link once at each end. The two AddLink calls below enter the same pointer
  // again, which gives both lists a count of 2.
  CLink* link = bench.Link(a, 0, b, 0, false);
  a->GetOutput(0)->AddLink(link, false);
  b->GetInput(0)->AddLink(link, false);
  ASSERT_EQ(a->GetOutput(0)->GetLinkCount(), 2);
  ASSERT_EQ(b->GetInput(0)->GetLinkCount(), 2);
  // RemoveLink differs by side: the output drops both entries, 2 to 0, while the input drops one,
  // 2 to 1. The link's target position must then be 0, the place of the entry that stays.
  a->GetOutput(0)->RemoveLink(link);
  b->GetInput(0)->RemoveLink(link);
  EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 0);
  EXPECT_EQ(b->GetInput(0)->GetLinkCount(), 1);
  EXPECT_EQ(link->m_targetPosition, 0);
  // Destroying it from the input side leaves no pointer to it anywhere.
  link->Destroy();
  EXPECT_EQ(b->GetInput(0)->GetLinkCount(), 0);
}

TEST(Connectors, LinkPositionsFollowTheListAndInsertKeepsThem) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* a = bench.Add(kFloatId);
  ProbeInst* b = bench.Add(kFloatId);
  ProbeInst* c = bench.Add(kFloatId);
  ProbeInst* d = bench.Add(kFloatId);
  // The three links into one input take target positions 0, 1 and 2 in the order they are made.
  CLink* l0 = bench.Link(a, 0, d, 0, false);
  CLink* l1 = bench.Link(b, 0, d, 0, false);
  CLink* l2 = bench.Link(c, 0, d, 0, false);
  EXPECT_EQ(l2->m_targetPosition, 2);
  // Taking out the middle link closes the gap, so l2 moves from 2 to 1. The detached l1 keeps its
  // own 1, and that kept number is what puts it back between l0 and l2 on reattaching.
  l1->DetachFromTarget(false);
  EXPECT_EQ(l2->m_targetPosition, 1);
  EXPECT_EQ(l1->m_targetPosition, 1);
  l1->ReattachTarget(false);
  ASSERT_EQ(d->GetInput(0)->GetLinkCount(), 3);
  EXPECT_EQ(d->GetInput(0)->GetLink(0), l0);
  EXPECT_EQ(d->GetInput(0)->GetLink(1), l1);
  EXPECT_EQ(d->GetInput(0)->GetLink(2), l2);
  // Detaching and reattaching one end neither drops the link from the module's list nor enters it
  // twice.
  EXPECT_EQ(bench.module->GetContents()->m_links.size(), 3u);
}

// Appends number only the new link while the list is numbered by place; after links
// that came in by their stored positions (gaps, repeats) the first append renumbers
// them all, so every position is its place again.
TEST(Connectors, AppendAfterLinksInStoredOrderNumbersEveryLinkByPlace) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* hub = bench.Add(kFloatId);
  CConnectorOut* out = hub->GetOutput(0);
  std::vector<CLink*> links;
  // Every link leaves the same output and ends at a new instance, so only the source positions are
  // in play.
  for (int n = 0; n < 4; ++n) links.push_back(bench.Link(hub, 0, bench.Add(kFloatId), 0, false));
  for (CLink* link : links) out->RemoveLink(link);
  // Added as 5, 2, 2, 9, the links must sort to 2, 2, 5, 9. The two links with position 2 keep the
  // order they were added in, which gives links 1, 2, 0, 3.
  const uint32_t stored[] = {5, 2, 2, 9};
  for (int n = 0; n < 4; ++n) {
    // The position must be stored before AddLink, which here places the link by that number and
    // not at the end.
    links[(size_t)n]->m_sourcePosition = stored[n];
    out->AddLink(links[(size_t)n], true);
  }
  // After the first of these appends the stored 2, 2, 5, 9 must read 0, 1, 2, 3, and the new links
  // take 4, 5 and 6.
  for (int n = 0; n < 3; ++n) links.push_back(bench.Link(hub, 0, bench.Add(kFloatId), 0, false));
  ASSERT_EQ(out->GetLinkCount(), 7);
  // Stored order first (2, 2, 5, 9), then the appended links.
  const std::vector<int> expected = {1, 2, 0, 3, 4, 5, 6};
  for (int place = 0; place < 7; ++place) {
    EXPECT_EQ(out->GetLink(place), links[(size_t)expected[(size_t)place]]) << place;
    EXPECT_EQ(out->GetLink(place)->m_sourcePosition, (uint32_t)place) << place;
  }
}

TEST(Connectors, DisplayNameFallsBackToTheDescriptor) {
  CInstTypeDef* def = MakeTypeDef(kNamedId, {CT_FLOAT}, {{CT_INT}});
  def->inputs[0]->name = "Value";
  def->outputs[0]->name = "Result";
  Bench bench;
  ProbeInst* inst = bench.Add(kNamedId);
  EXPECT_EQ(inst->GetInput(0)->GetDisplayName(), CString("Value"));
  EXPECT_EQ(inst->GetOutput(0)->GetDisplayName(), CString("Result"));
  // A label of the pin's own wins over the descriptor's name.
  inst->GetInput(0)->SetLabel("Mine");
  EXPECT_EQ(inst->GetInput(0)->GetDisplayName(), CString("Mine"));
  // Index 5 lies past the descriptor's single input, so once the label is empty there is no
  // descriptor name to fall back to and the result is empty.
  inst->GetInput(0)->SetIndex(5);
  inst->GetInput(0)->SetLabel("");
  EXPECT_EQ(inst->GetInput(0)->GetDisplayName(), CString());
}

TEST(Connectors, MidiRecordKeepsTheLastThreeAndATypeChangeClearsIt) {
  MakeTypeDef(kTypedId, {}, {{CT_MIDI}});
  // Messages are recorded in this mode, so it has to be set before they are sent.
  SetRunMode(RUNMODE_AUTHORING);
  Bench bench;
  ProbeInst* inst = bench.Add(kTypedId);
  CConnectorOut* out = inst->GetOutput(0);
  // Notes 60 to 63 are four messages. The count reaches 4, while the record holds 63, 62 and 61,
  // newest first.
  for (int note = 60; note < 64; ++note) out->L2R_Midi(1, CMidiMessage::FromShortMessage(0x90, note, 100));
  auto [count, kept] = out->GetMidiEventHistory();
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].GetData1(), 63);
  EXPECT_EQ(kept[2].GetData1(), 61);
  // Setting the type the pin already has keeps the record; the change to Float below clears it and
  // remembers MIDI as the previous type.
  out->SetType(CT_MIDI);
  EXPECT_EQ(out->GetMidiEventHistory().first, 4u);
  out->SetType(CT_FLOAT);
  EXPECT_EQ(out->GetMidiEventHistory().first, 0u);
  EXPECT_EQ(out->GetPreviousType(), CT_MIDI);
  // 99 is not kept as a type and reads back as 0.
  out->SetType(99);
  EXPECT_EQ(out->GetType(), 0);

  // The plug-in run modes record nothing.
  out->SetType(CT_MIDI);
  SetRunMode(RUNMODE_VST3);
  out->L2R_Midi(1, CMidiMessage::FromShortMessage(0x90, 1, 1));
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_EQ(out->GetMidiEventHistory().first, 0u);
}

// Issue 16: every pin allocated a MIDI history up front, half of a component's heap.
TEST(Connectors, PinsMakeTheirMidiHistoryOnlyWhenTheFirstMessageIsKept) {
  MakeTypeDef(kTypedId, {}, {{CT_MIDI}});
  size_t pinCalls = 0;
  {
    CCountAllocations count;
    // A bare pin without an owner, built inside the counting scope, so no allocation of a bench or
    // an instance enters the count.
    CConnectorOut pin(nullptr, 0, 0, 0);
    pinCalls = count.Calls();
  }
  EXPECT_LE(pinCalls, 1u);  // at most its link list
  SetRunMode(RUNMODE_AUTHORING);
  Bench bench;
  CConnectorOut* out = bench.Add(kTypedId)->GetOutput(0);
  EXPECT_TRUE(out->GetKeptMidiMessages().empty());
  // This first message is sent outside the counted scope below, so the history already exists when
  // the hundred further messages are counted.
  out->L2R_Midi(1, CMidiMessage::FromShortMessage(0x90, 60, 100));
  ASSERT_EQ(out->GetKeptMidiMessages().size(), 1u);
  EXPECT_EQ(out->GetKeptMidiMessages()[0].GetData1(), 60);
  // The last three stay, newest first, and keeping them allocates nothing more.
  size_t keepCalls = 0;
  {
    CCountAllocations count;
    for (int note = 20; note < 120; ++note) out->L2R_Midi(1, CMidiMessage::FromShortMessage(0x90, note, 100));
    keepCalls = count.Calls();
  }
  EXPECT_EQ(keepCalls, 0u);
  std::vector<int> kept;
  for (const CMidiMessage& m : out->GetKeptMidiMessages()) kept.push_back(m.GetData1());
  EXPECT_EQ(kept, (std::vector<int>{119, 118, 117}));
  SetRunMode(RUNMODE_VST3);
}

TEST(Connectors, ValueTextByType) {
  MakeTypeDef(kTypedId, {}, {{CT_FLOAT}});
  // 31 values are one more than the text shows: the expected string stops after the thirtieth, 29,
  // and ends in dots.
  std::vector<float> many(31);
  for (int i = 0; i < 31; ++i) many[(size_t)i] = (float)i;
  struct Row {
    const char* name;
    int type;
    std::function<void(ProbeInst&)> set;
    const char* text;
  } rows[] = {
      {"float", CT_FLOAT, [](ProbeInst& p) { p.floatValue = 0.1f; }, "0.1"},
      {"int", CT_INT, [](ProbeInst& p) { p.intValue = -42; }, "-42"},
      {"boolean", CT_BOOLEAN, [](ProbeInst& p) { p.boolValue = true; }, "True"},
      {"string", CT_STRING, [](ProbeInst& p) { p.stringValue = "abc"; }, "abc"},
      {"point", CT_POINT, [](ProbeInst& p) { p.pointValue = {1.5f, -2}; }, "(1.5, -2)"},
      {"null array", CT_FLOATARRAY, [](ProbeInst&) {}, "[]"},
      {"int array", CT_INTARRAY,
       [](ProbeInst& p) {
         p.intArray = {1, 2};
         p.hasIntArray = true;
       },
       "[1, 2]"},
      {"31 floats", CT_FLOATARRAY,
       [&](ProbeInst& p) {
         p.floatArray = many;
         p.hasFloatArray = true;
       },
       "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, "
       "29,...]"},
      {"trigger", CT_TRIGGER, [](ProbeInst&) {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    ProbeInst* inst = bench.Add(kTypedId);
    // The definition says Float, and each row changes the type on the live pin before its value is
    // set, so one definition serves all rows.
    inst->GetOutput(0)->SetType(row.type);
    row.set(*inst);
    EXPECT_EQ(inst->GetOutput(0)->FormatValueText(), CString(row.text));
  }
  // Exact floats on request.
  Bench bench;
  ProbeInst* inst = bench.Add(kTypedId);
  inst->floatValue = 0.1f;
  // With exact text 0.1f still reads 0.1, as that is the shortest decimal that gives the same
  // float back. One third needs eight digits, 0.33333334.
  GetAppSettings().m_displayExactFloats = true;
  EXPECT_EQ(inst->GetOutput(0)->FormatValueText(), CString("0.1"));
  inst->floatValue = 1.0f / 3.0f;
  EXPECT_EQ(inst->GetOutput(0)->FormatValueText(), CString("0.33333334"));
  GetAppSettings().m_displayExactFloats = false;
}

TEST(Connectors, InputValueTextShowsWhatItWouldPull) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  MakeTypeDef(kNamedId, {CT_STRINGARRAY}, {{CT_STRING}});
  Bench bench;
  ProbeInst* a = bench.Add(kFloatId);
  ProbeInst* b = bench.Add(kFloatId);
  a->floatValue = 2.5f;
  // Without a link there is nothing to pull, so the input shows 0 although a already holds 2.5.
  EXPECT_EQ(b->GetInput(0)->FormatValueText(), CString("0"));
  bench.Link(a, 0, b, 0);
  EXPECT_EQ(b->GetInput(0)->FormatValueText(), CString("2.5"));

  // A Float output read as a string array gives its text as one element.
  ProbeInst* s = bench.Add(kNamedId);
  ProbeInst* t = bench.Add(kNamedId);
  bench.Link(s, 0, t, 0);
  // The type changes after the link was made, so the input's text has to follow the output's
  // present type and not the one it was linked with.
  s->GetOutput(0)->SetType(CT_FLOAT);
  s->floatValue = 7;
  EXPECT_EQ(t->GetInput(0)->FormatValueText(), CString("[7]"));
}

}  // namespace
