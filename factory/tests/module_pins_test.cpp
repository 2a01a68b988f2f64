// Outer pins of modules: their order, places and the box size; values, triggers
// and stream types passing between the outer pins and the partners inside; the
// partners' labels, records and detaching.
#include <gtest/gtest.h>

#include "factory/tests/ModuleTestKit.h"

using namespace qm::test;

namespace {

constexpr int kFloatProbe = 760;    // Float in, Float out
constexpr int kTriggerProbe = 761;  // Trigger in, Trigger out
constexpr int kMonoSink = 762;      // Mono in
constexpr int kStreamSource = 763;  // Stream out

class ModulePins : public ModuleTest {
 protected:
  // The descriptors are added after the base class has done its setup and before a test builds a
  // probe on one of these ids.
  void SetUp() override {
    ModuleTest::SetUp();
    MakeTypeDef(kFloatProbe, {CT_FLOAT}, {{CT_FLOAT}});
    MakeTypeDef(kTriggerProbe, {CT_TRIGGER}, {{CT_TRIGGER}});
    MakeTypeDef(kMonoSink, {CT_MONO}, {});
    MakeTypeDef(kStreamSource, {}, {{CT_STREAM}});
  }
};

// The offsets of the outer inputs from the module's position, in the order of their indices.
std::vector<CPointF> OuterInputPlaces(CInstCustom& m) {
  std::vector<CPointF> p;
  for (int i = 0; i < m.GetInputCount(); ++i) p.push_back({(float)m.GetInput(i)->m_xOffset, (float)m.GetInput(i)->m_yOffset});
  return p;
}

TEST_F(ModulePins, PartnersBecomePinsOrderedByPositionAndTheBoxFitsThem) {
  CInstCustom module(1, nullptr, nullptr);
  // The partners are made out of order on purpose: sorting goes by y first and by x among equals.
  // So c at y 3 comes first, then b at x 4 and a at x 10, both at y 5.
  auto* a = Make<CInstAllIn>(138, &module, 10, 5);
  auto* b = Make<CInstAllIn>(138, &module, 4, 5);
  auto* c = Make<CInstAllIn>(138, &module, 20, 3);
  auto* out = Make<CInstAllOut>(139, &module, 30, 9);
  module.UpdatePinOrder();

  EXPECT_EQ(module.m_inputList, (std::vector<CInstAllIn*>{c, b, a}));
  // Outer inputs stand one unit left of the position, the first at y 2 and the others 2 units
  // apart.
  EXPECT_EQ(OuterInputPlaces(module), (std::vector<CPointF>{{-1, 2}, {-1, 4}, {-1, 6}}));
  // An outer pin, its partner and the module's list must agree on the index, because calls find
  // their way across the boundary by it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(module.GetInput(i)->GetIndex(), i);
    EXPECT_EQ(module.m_inputList[(size_t)i]->GetInIndex(), i);
    EXPECT_EQ(module.GetOuterInput(module.m_inputList[(size_t)i]), module.GetInput(i));
  }
  EXPECT_EQ(out->GetOutIndex(), 0);
  EXPECT_EQ(module.GetOutput(0)->m_xOffset, module.GetBoxWidth() - 1);
  EXPECT_EQ(module.GetOutput(0)->m_yOffset, 2);
  // Three inputs need 2 * 3 + 2 = 8 units. The single output does not add to that, since the
  // longer side decides.
  EXPECT_EQ(module.GetBoxHeight(), 8);

  struct Row {
    const char* name;
    CPointF size;
    float width, height;
    bool changed;
  };
  // The rows build on each other: the last reports no change only because the one before it asked
  // for the same. The width is rounded and then loses 2, so 12.4 gives 10 and 12.5 gives 11, and
  // it does not drop below 2. The height stays 8 whether 9 or 1 is asked for, as it comes from the
  // pins.
  const Row rows[] = {
      {"rounded, minus the two units left of the position", {12.4f, 9}, 10, 8, true},
      {"half rounds away from zero", {12.5f, 9}, 11, 8, true},
      {"too narrow", {2, 1}, 2, 8, true},
      {"same again", {2, 1}, 2, 8, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(module.Resize(r.size), r.changed);
    EXPECT_EQ(module.GetBoxWidth(), r.width);
    EXPECT_EQ(module.GetBoxHeight(), r.height);
    // Outputs are tied to the right edge, so they have to move with every change of the width.
    EXPECT_EQ(module.GetOutput(0)->m_xOffset, r.width - 1);
  }
}

TEST_F(ModulePins, BoxHeightFollowsThePinCountAndEqualPlacesKeepTheirOrder) {
  struct Row {
    int inputs, outputs;
    float height;
  };
  // The height is twice the longer pin list plus 2, but at least 3: no pins give 3, one gives 4,
  // three give 8 and four give 10.
  for (Row r : {Row{0, 0, 3}, Row{1, 0, 4}, Row{3, 1, 8}, Row{1, 4, 10}}) {
    SCOPED_TRACE(r.inputs * 10 + r.outputs);
    CInstCustom module(1, nullptr, nullptr);
    std::vector<CInstAllIn*> made;
    // All partners share one place, so the sort has nothing to tell them apart and must leave them
    // in the order they were made. An unstable sort would renumber the pins, and with them the
    // links.
    for (int i = 0; i < r.inputs; ++i) made.push_back(Make<CInstAllIn>(138, &module, 5, 5));
    for (int i = 0; i < r.outputs; ++i) Make<CInstAllOut>(139, &module, 5, 5);
    module.UpdatePinOrder();
    EXPECT_EQ(module.GetBoxHeight(), r.height);
    EXPECT_EQ(module.m_inputList, made);
    // A height of 1 is less than the pins need, so the box keeps the height it had.
    module.Resize(CPointF{8, 1});
    EXPECT_EQ(module.GetBoxHeight(), r.height);
  }
}

// An engine with a module in its root module: outside components sit in the root.
struct Nested {
  // The engine is declared before the root pointer because members are initialised in that order,
  // and the pointer is read from the engine. A test makes this object in its body, after the
  // descriptors are in place.
  Nested() : root(engine.GetRootModule()) {
    module = Make<CInstCustom>(1, root, 20, 4);
  }
  CSynth engine;
  CInstCustom* root;
  CInstCustom* module;
};

TEST_F(ModulePins, ValuesAndTriggersCrossTheBoundaryBothWays) {
  Nested n;
  auto* source = new ProbeInst(kFloatProbe, n.root, nullptr);
  n.root->GetContents()->AddComponent(source);
  source->floatValue = 2.5f;
  auto* in = Make<CInstAllIn>(3, n.module);  // Float
  auto* reader = new ProbeInst(kFloatProbe, n.module, nullptr);
  n.module->GetContents()->AddComponent(reader);
  // The outer input exists only since the partner was made inside the module, so this link cannot
  // be made earlier.
  Connect(n.root, source, 0, n.module, 0);
  Connect(n.module, in, 0, reader, 0);
  // The pull starts inside: from the reader's input to the partner, through the outer input of the
  // module, and on to the source in the root.
  EXPECT_FLOAT_EQ(reader->GetInput(0)->R2L_GetFloat(n.engine.NextStamp()), 2.5f);
  // A trigger into the outer input reaches the reader inside.
  source->GetOutput(0)->L2R_TriggerId(n.engine.NextStamp());
  EXPECT_GE(reader->Count("trigger"), 1);

  auto* sender = new ProbeInst(kTriggerProbe, n.module, nullptr);
  n.module->GetContents()->AddComponent(sender);
  auto* out = Make<CInstAllOut>(113, n.module);  // Trigger
  auto* receiver = new ProbeInst(kTriggerProbe, n.root, nullptr);
  n.root->GetContents()->AddComponent(receiver);
  Connect(n.module, sender, 0, out, 0);
  Connect(n.root, n.module, 0, receiver, 0);
  // Making links may already have sent triggers, so the test compares with the count from before
  // instead of a fixed number.
  const int before = receiver->Count("trigger");
  const int stamp = n.engine.NextStamp();
  sender->GetOutput(0)->L2R_TriggerId(stamp);
  ASSERT_EQ(receiver->Count("trigger"), before + 1);
  // The stamp must come through unchanged, since components use it to recognise a pass they have
  // already answered.
  EXPECT_EQ(receiver->calls.back().stamp, stamp);

  // The module answers a pull of an outer output from inside; an index out of
  // range gives the empty result.
  auto* floatOut = Make<CInstAllOut>(5, n.module);
  Connect(n.module, reader, 0, floatOut, 0);
  reader->floatValue = 7;
  // Output 1 is the Float partner, made after the Trigger partner at output 0. The module hands
  // the pull to that partner, which asks the reader inside.
  EXPECT_FLOAT_EQ(n.module->R2L_GetFloat(n.engine.NextStamp(), 1), 7.0f);
  // The count is the first index past the end. Together with -1 below, it covers both sides of the
  // valid range.
  const int count = n.module->GetOutputCount();
  EXPECT_FLOAT_EQ(n.module->R2L_GetFloat(n.engine.NextStamp(), count), 0.0f);
  EXPECT_EQ(n.module->R2L_GetString(n.engine.NextStamp(), count), CString());
  EXPECT_EQ(n.module->R2L_GetString(n.engine.NextStamp(), -1), CString());
}

TEST_F(ModulePins, UnboundPartnersReportWithoutWaitingAndAnswerEmpty) {
  // Collects the reports as text, so none of the calls below waits for someone to close a message.
  qm::MessageBoxRecorder boxes;
  // Partners without a module never get an outer pin, so their index stays at -1, the state these
  // calls have to survive.
  CInstAllIn in(138, nullptr, nullptr);
  CInstAllOut out(139, nullptr, nullptr);
  struct Row {
    const char* expected;
    std::function<void()> call;
  };
  // The texts are compared character by character, so the bracket in two of the names belongs to
  // what is expected.
  const Row rows[] = {
      {"CInstAllIn::R2L_GetString> m_inIndex==-1", [&] { EXPECT_EQ(in.R2L_GetString(1, 0), CString()); }},
      {"CInstAllIn::R2L_GetFloat> m_inIndex==-1", [&] { EXPECT_EQ(in.R2L_GetFloat(1, 0), 0.0f); }},
      {"CInstAllIn::R2L_SetInOutType> m_inIndex==-1", [&] { in.R2L_SetInOutType(1, CT_MONO, 0); }},
      {"CInstAllIn::]R2L_PresetFloatAutomation> m_inIndex==-1", [&] { in.R2L_PresetFloatAutomation(1, 0.5f, 0); }},
      {"CInstAllIn::]R2L_PresetFloatAutomationRecording> m_inIndex==-1",
       [&] { in.R2L_PresetFloatAutomationRecording(1, true, 0); }},
      {"CInstAllOut::T_Event> m_outIndex==-1", [&] { out.T_Event(nullptr, 0); }},
      {"CInstAllOut::L2R_TriggerId> m_outIndex==-1", [&] { out.L2R_TriggerId(1, 0); }},
      {"CInstAllOut::L2R_StreamIsActive> m_outIndex==-1", [&] { EXPECT_FALSE(out.L2R_StreamIsActive(1, 0)); }},
      {"CInstAllOut::L2R_LinkChanged> m_outIndex==-1", [&] { out.L2R_LinkChanged(1, 0); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    // Emptied for each row, so that the comparison also proves there is exactly one report per
    // call.
    boxes.Clear();
    r.call();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{r.expected});
  }
  // The output's type request from outside does nothing, without a report.
  boxes.Clear();
  out.R2L_SetInOutType(5, CT_MONO, 0);
  EXPECT_TRUE(boxes.Texts().empty());
  // Unbound partners detach and attach as nothing.
  in.Detach(&in);
  in.Attach(&in);
  // There was no outer pin to keep, so nothing may be left over for a later attach.
  EXPECT_EQ(in.m_detachedPin, nullptr);
}

// Answers yes and counts how often it was asked, which shows whether a question really went
// outside.
struct ActiveSink : ProbeInst {
  using ProbeInst::ProbeInst;
  int questions = 0;
  bool L2R_StreamIsActive(int, int) override {
    ++questions;
    return true;
  }
};

TEST_F(ModulePins, StreamIsActiveAsksOutsideOncePerStamp) {
  Nested n;
  auto* out = Make<CInstAllOut>(76, n.module);  // Mono
  auto* sink = new ActiveSink(kMonoSink, n.root, nullptr);
  n.root->GetContents()->AddComponent(sink);
  Connect(n.root, n.module, 0, sink, 0);
  // Both calls carry stamp 40, and the second is answered from the remembered result. A new stamp
  // makes the memory stale, so 41 asks the sink again.
  EXPECT_TRUE(out->L2R_StreamIsActive(40, 0));
  EXPECT_TRUE(out->L2R_StreamIsActive(40, 0));
  EXPECT_EQ(sink->questions, 1);
  EXPECT_TRUE(out->L2R_StreamIsActive(41, 0));
  EXPECT_EQ(sink->questions, 2);
}

TEST_F(ModulePins, TemplateInputAdoptsStreamTypesAndFallsBack) {
  Nested n;
  auto* source = new ProbeInst(kStreamSource, n.root, nullptr);
  n.root->GetContents()->AddComponent(source);
  auto* in = Make<CInstAllIn>(138, n.module);
  auto* sink = new ProbeInst(kMonoSink, n.module, nullptr);
  n.module->GetContents()->AddComponent(sink);
  // The same connector is watched through the whole test: its type has to follow the partner's
  // output in each step.
  CConnectorIn* outer = n.module->GetInput(0);
  ASSERT_EQ(in->GetOutput(0)->GetType(), CT_TEMPLATE);

  CLink* outside = Connect(n.root, source, 0, n.module, 0);
  CLink* inside = Connect(n.module, in, 0, sink, 0);
  // The source offers only the generic Stream, while the sink inside wants Mono. The more concrete
  // type wins and shows on both sides of the boundary.
  EXPECT_EQ(in->GetOutput(0)->GetType(), CT_MONO);
  EXPECT_EQ(in->m_typeFlags, 2);
  EXPECT_EQ(outer->GetType(), CT_MONO);

  // Cut inside while the outside is linked: back to the generic Stream, and the
  // source outside is told.
  source->calls.clear();
  Cut(inside);
  EXPECT_EQ(in->GetOutput(0)->GetType(), CT_STREAM);
  EXPECT_EQ(outer->GetType(), CT_STREAM);
  bool heard39 = false;
  // For this call the record's pin field holds the requested type, so the test looks for Stream
  // there.
  for (const auto& c : source->calls) heard39 |= std::string(c.what) == "setInOutType" && c.pin == CT_STREAM;
  EXPECT_TRUE(heard39);

  // Without links on either side the pin is Template again.
  Cut(outside);
  EXPECT_EQ(in->GetOutput(0)->GetType(), CT_TEMPLATE);
  EXPECT_EQ(in->m_typeFlags, 0);
  EXPECT_EQ(outer->GetType(), CT_TEMPLATE);
}

TEST_F(ModulePins, StreamBooleanAndDoubleInputsMapConcreteTypes) {
  Nested n;
  struct Row {
    int pinType, request, result;
  };
  // A Boolean or Double stream pin keeps its kind and takes the shape of the request: Poly becomes
  // PolyBoolean or PolyDouble. A request that is already concrete in that kind is taken as it is,
  // and one that is no stream, such as Float, changes nothing.
  const Row rows[] = {
      {CT_STREAMBOOLEAN, CT_POLY, CT_POLYBOOLEAN},   {CT_STREAMBOOLEAN, CT_MONO, CT_MONOBOOLEAN},
      {CT_STREAMBOOLEAN, CT_FLOAT, CT_STREAMBOOLEAN}, {CT_STREAMBOOLEAN, CT_MONOBOOLEAN, CT_MONOBOOLEAN},
      {CT_STREAMDOUBLE, CT_POLY, CT_POLYDOUBLE},     {CT_STREAMDOUBLE, CT_MONO, CT_MONODOUBLE},
      {CT_STREAMDOUBLE, CT_MONO4DOUBLE, CT_MONO4DOUBLE}, {CT_STREAM, CT_MONO4, CT_MONO4},
      {CT_FLOAT, CT_MONO, CT_FLOAT},  // a fixed value pin ignores the request
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pinType * 100 + r.request);
    auto* in = Make<CInstAllIn>(138, n.module);
    in->SetOutputType(0, r.pinType);
    in->R2L_SetInOutType(n.engine.NextStamp(), r.request, 0);
    EXPECT_EQ(in->GetOutput(0)->GetType(), r.result);
    // The partners of earlier rows stay in the module, so the outer pin is found through the
    // partner and not by a fixed index.
    EXPECT_EQ(in->GetOuterPin()->GetType(), r.result);
  }
}

TEST_F(ModulePins, LabelsSplitAtATypedBackslashN) {
  struct Row {
    const char* text;
    const char* label;
    const char* description;
  };
  // The separator is the two typed characters backslash and n; a real line feed stays part of the
  // label. A separator with nothing behind it gives the description <0>, which keeps it apart from
  // a text without a separator. The partners are reused, so the third row also shows that an old
  // description is cleared.
  const Row rows[] = {
      {"Gain\\nThe level in decibels", "Gain", "The level in decibels"},
      {"Gain\\n", "Gain", "<0>"},
      {"Gain", "Gain", ""},
      {"Gain\nline feed", "Gain\nline feed", ""},
  };
  CInstAllIn in(138, nullptr, nullptr);
  CInstAllOut out(139, nullptr, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    in.SetLabel(r.text);
    out.SetLabel(r.text);
    EXPECT_EQ(in.GetLabel(), CString(r.label));
    EXPECT_EQ(in.m_description, CString(r.description));
    EXPECT_EQ(out.GetLabel(), CString(r.label));
    EXPECT_EQ(out.m_description, CString(r.description));
  }
}

TEST_F(ModulePins, DetachAndAttachRestoreTheSameOuterConnectorAndLinks) {
  Nested n;
  auto* first = Make<CInstAllIn>(3, n.module, 2, 2);
  auto* second = Make<CInstAllIn>(3, n.module, 2, 6);
  auto* source = new ProbeInst(kFloatProbe, n.root, nullptr);
  n.root->GetContents()->AddComponent(source);
  Connect(n.root, source, 0, n.module, 0);
  CConnectorIn* outer = n.module->GetInput(0);
  ASSERT_EQ(source->GetOutput(0)->GetLinkCount(), 1);
  // Taken while the link exists, as the mark that detaching must lower by one and attaching must
  // reach again.
  const size_t rootLinks = n.root->GetContents()->m_links.size();

  // Takes the outer pin and its link away together. The partner behind it moves up, so its index
  // must become 0 at once.
  first->Detach(first);
  EXPECT_EQ(n.module->GetInputCount(), 1);
  EXPECT_EQ(n.module->m_inputList, std::vector<CInstAllIn*>{second});
  EXPECT_EQ(second->GetInIndex(), 0);
  EXPECT_EQ(source->GetOutput(0)->GetLinkCount(), 0);
  EXPECT_EQ(n.root->GetContents()->m_links.size(), rootLinks - 1);

  first->Attach(first);
  // The pointer is compared, not just the type: the connector is kept in m_detachedPin in the
  // meantime and the same object returns, in its old place before the second partner.
  EXPECT_EQ(n.module->GetInput(0), outer);
  EXPECT_EQ(n.module->m_inputList, (std::vector<CInstAllIn*>{first, second}));
  EXPECT_EQ(source->GetOutput(0)->GetLinkCount(), 1);
  EXPECT_EQ(outer->GetLinkCount(), 1);
  EXPECT_EQ(n.root->GetContents()->m_links.size(), rootLinks);
  // The pin belongs to the module again, so the partner must no longer hold it.
  EXPECT_EQ(first->m_detachedPin, nullptr);
}

}  // namespace

namespace {

TEST_F(ModulePins, APartnerThatGoesTakesItsOuterPinAlong) {
  Nested n;
  auto* first = Make<CInstAllIn>(3, n.module, 2, 2);
  auto* second = Make<CInstAllIn>(3, n.module, 2, 6);
  auto* source = new ProbeInst(kFloatProbe, n.root, nullptr);
  n.root->GetContents()->AddComponent(source);
  // Linked to input 1, the pin of the second partner, so removing the first must leave this link
  // alone.
  Connect(n.root, source, 0, n.module, 1);
  const size_t rootLinks = n.root->GetContents()->m_links.size();

  // Removed for undo and later deleted: the pin it kept goes with it.
  n.module->GetContents()->RemoveComponent(first);
  // The removed partner now holds its outer pin, and the test holds the partner, which is why it
  // is deleted by hand below.
  ASSERT_NE(first->m_detachedPin, nullptr);
  delete first;
  ASSERT_EQ(n.module->GetInputCount(), 1);
  EXPECT_EQ(second->GetInIndex(), 0);

  // Deleted while bound: its outer pin and the links at it go, and the module's
  // lists hold nothing that is gone.
  std::erase(n.module->GetContents()->m_children, second);
  delete second;
  EXPECT_EQ(n.module->GetInputCount(), 0);
  EXPECT_TRUE(n.module->m_inputList.empty());
  EXPECT_EQ(source->GetOutput(0)->GetLinkCount(), 0);
  EXPECT_EQ(n.root->GetContents()->m_links.size(), rootLinks - 1);
  // Goes through the lists once more, where an entry left behind for a deleted partner would be
  // used.
  n.module->UpdatePinOrder();
  EXPECT_TRUE(n.module->m_inputList.empty());
}

}  // namespace
