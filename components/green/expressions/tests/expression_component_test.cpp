// The expression component: pins that follow the text, parked pins that come back
// as the same objects, linked surplus pins that stay unused, the value sent at each
// trigger, and the stored record.
#include <gtest/gtest.h>

#include <string>

#include "components/green/expressions/CInstMathEvaluator.h"
#include "components/green/text/tests/TextTestKit.h"
#include "platform/archive.h"

namespace qm::texttest {
namespace {

// Puts one expression component on a test bench and checks its pins, its value and its stored
// record. The text enters at input 0, the variables take inputs 1 upward and the value leaves at
// output 0. MakeWith links the text before it calls Initialise, so the variable pins exist when it
// returns and FeedFloat can link to them. SetText changes the source and fires it, because a
// changed text has no effect until a trigger arrives. Value only pulls the output, so a test has
// to fire an input first to see a new result.
class ExpressionComponent : public TextBench {
 protected:
  // An expression component with its text source, initialised as after loading.
  CInstMathEvaluator* MakeWith(const char* text, Source** textSource = nullptr) {
    auto* e = Make<CInstMathEvaluator>(663);
    Source* s = FeedString(e, 0, text);
    if (textSource) *textSource = s;
    e->Initialise();
    return e;
  }
  std::vector<CString> Labels(CInst* e) {
    std::vector<CString> labels;
    for (int i = 1; i < e->GetInputCount(); ++i) labels.push_back(e->GetInput(i)->GetDisplayName());
    return labels;
  }
  float Value(CInst* e) { return e->GetOutput(0)->R2L_GetFloat(e->NextStamp()); }
  // A new text, sent as a trigger on the text input.
  void SetText(Source* s, const char* text) {
    s->text = text;
    s->FireOn(kOutString);
  }
};

TEST_F(ExpressionComponent, VariablesBecomeInputsInNameOrder) {
  struct Row {
    const char* text;
    std::vector<CString> labels;
  };
  // Upper and lower case share one pin with a lower-case label. A function's name without
  // parentheses is a plain variable, as sin here, while pi and e are constants and get no pin.
  const Row rows[] = {
      {"b*a + c", {"a", "b", "c"}},
      {"X + x", {"x"}},
      {"pi*r^2", {"r"}},
      {"sin + e", {"sin"}},
      {"", {}},
      {"1+", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CInstMathEvaluator* e = MakeWith(row.text);
    EXPECT_EQ(Labels(e), row.labels);
    for (int i = 1; i < e->GetInputCount(); ++i) EXPECT_EQ(e->GetInput(i)->GetType(), CT_FLOAT);
  }
}

TEST_F(ExpressionComponent, TriggersComputeAndSendTheValue) {
  CInstMathEvaluator* e = MakeWith("b*a + c");
  Source* a = FeedFloat(e, 1, 2);
  FeedFloat(e, 2, 3);
  FeedFloat(e, 3, 4);
  Sink* sink = Watch(e, {0});
  EXPECT_EQ(Value(e), 0) << "a pull never computes";
  a->FireOn(kOutFloat);
  EXPECT_EQ(sink->Count(), 1);
  // With a = 2, b = 3 and c = 4 the text gives 3*2 + 4 = 10; raising a to 5 then gives 3*5 + 4 =
  // 19.
  EXPECT_EQ(Value(e), 10);
  a->floatValue = 5;
  a->FireOn(kOutFloat);
  EXPECT_EQ(Value(e), 19);

  struct Row {
    const char* text;
    float value;
  };
  // A text that does not parse still sends one value: "1+" gives 1, from the part that was
  // complete.
  for (const Row& row : {Row{"", 0}, Row{"1+", 1}, Row{"2*3", 6}}) {
    SCOPED_TRACE(row.text);
    Source* text;
    CInstMathEvaluator* c = MakeWith(row.text, &text);
    Sink* out = Watch(c, {0});
    text->FireOn(kOutString);
    EXPECT_EQ(out->Count(), 1);
    EXPECT_EQ(Value(c), row.value);
  }
}

TEST_F(ExpressionComponent, SurplusPinsAreParkedAndComeBackAsTheSameObjects) {
  Source* text;
  CInstMathEvaluator* e = MakeWith("a + b + c", &text);
  ASSERT_EQ(e->GetInputCount(), 4);
  // Kept so that the comparison below proves the same objects came back, not new pins with equal
  // labels.
  CConnectorIn* b = e->GetInput(2);
  CConnectorIn* c = e->GetInput(3);
  SetText(text, "a");
  EXPECT_EQ(e->GetInputCount(), 2);
  EXPECT_EQ(e->GetParkedCount(), 2);
  SetText(text, "a + b + c");
  ASSERT_EQ(e->GetInputCount(), 4);
  EXPECT_EQ(e->GetInput(2), b);
  EXPECT_EQ(e->GetInput(3), c);
  EXPECT_EQ(e->GetParkedCount(), 0);
  EXPECT_EQ(Labels(e), (std::vector<CString>{"a", "b", "c"}));
  SetText(text, "");
  EXPECT_EQ(e->GetInputCount(), 1) << "an empty text parks every unlinked pin";
}

TEST_F(ExpressionComponent, ALinkedSurplusPinStaysUnused) {
  Source* text;
  CInstMathEvaluator* e = MakeWith("a + b + c", &text);
  FeedFloat(e, 1, 1);
  FeedFloat(e, 3, 100);
  SetText(text, "a");
  // b has no link, yet it stays in front of the linked c, and both take the *n/a label.
  ASSERT_EQ(e->GetInputCount(), 4);
  EXPECT_EQ(Labels(e), (std::vector<CString>{"a", "*n/a", "*n/a"}));
  EXPECT_EQ(Value(e), 1) << "the surplus pins are ignored";
}

TEST_F(ExpressionComponent, AFailedParseParsesAgainAtTheNextTrigger) {
  Source* text;
  CInstMathEvaluator* e = MakeWith("x +", &text);
  // x has its pin although the text fails, so there is an input whose trigger can start the next
  // parse.
  ASSERT_EQ(e->GetInputCount(), 2);
  Source* x = FeedFloat(e, 1, 3);
  text->text = "x * 2";  // no trigger on the text input
  x->FireOn(kOutFloat);
  EXPECT_EQ(Value(e), 6);
}

TEST_F(ExpressionComponent, TheRecordKeepsCountWidthAndValue) {
  CInstMathEvaluator* e = MakeWith("a + b");
  FeedFloat(e, 1, 1.5f);
  Source* b = FeedFloat(e, 2, 2);
  b->FireOn(kOutFloat);
  ASSERT_EQ(Value(e), 3.5f);
  e->Resize(CPointF{12.4f, 0});
  const float width = e->GetBodyWidth();
  EXPECT_EQ(width, 10);
  EXPECT_EQ(e->GetOutput(0)->m_xOffset, 10);

  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    e->SaveData(ar);
  }
  // One byte for the count of variables, then two four-byte floats, the width and the value: 1 + 4
  // + 4 = 9. The text is not in the record.
  EXPECT_EQ(file.Data().size(), 9u);
  EXPECT_EQ(file.Data()[0], 2);
  auto* loaded = Make<CInstMathEvaluator>(663);
  {
    CMemFile in(file.Data().data(), file.Data().size());
    CArchive ar(&in, CArchive::load);
    loaded->LoadData(ar, 175);
  }
  // Rebuilt from the stored count alone, as no text is linked: the text pin and two variables.
  EXPECT_EQ(loaded->GetInputCount(), 3);
  EXPECT_EQ(loaded->GetInput(2)->m_yOffset, 7);
  EXPECT_EQ(loaded->GetBodyWidth(), width);
  EXPECT_EQ(loaded->GetOutput(0)->m_xOffset, 10);
  EXPECT_EQ(Value(loaded), 3.5f) << "the stored value until the first trigger";

  // A stored width below the body's is raised.
  const float minimum = Make<CInstMathEvaluator>(663)->GetBodyWidth();
  CMemFile stored;
  {
    CArchive out(&stored, CArchive::store);
    out << (BYTE)0 << -3.0f << 0.0f;
  }
  CMemFile small(stored.Data().data(), stored.Data().size());
  CArchive ar(&small, CArchive::load);
  auto* narrow = Make<CInstMathEvaluator>(663);
  narrow->LoadData(ar, 175);
  EXPECT_EQ(narrow->GetBodyWidth(), minimum);
}

TEST_F(ExpressionComponent, AtMostAStorableCountOfVariableInputs) {
  std::string text;
  // Four-digit numbers keep name order and numeric order the same, so input i belongs to the
  // variable numbered 999 + i.
  for (int i = 0; i < 300; ++i) text += (i ? "+v" : "v") + std::to_string(1000 + i);
  CInstMathEvaluator* e = MakeWith(text.c_str());
  ASSERT_EQ(e->GetInputCount(), 1 + CInstMathEvaluator::kMaxVariableInputs);
  EXPECT_EQ(e->GetInput(1)->GetDisplayName(), CString("v1000"));
  EXPECT_EQ(e->GetInput(255)->GetDisplayName(), CString("v1254"));
  Source* one = AddSource();
  one->floatValue = 1;
  for (int i = 1; i <= 255; ++i) Link(one, kOutFloat, e, i);
  one->FireOn(kOutFloat);
  // Of the 300 variables, 255 have a pin that reads 1; v1255 to v1299 add nothing.
  EXPECT_EQ(Value(e), 255) << "variables without a pin read 0";
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  e->SaveData(ar);
  EXPECT_EQ(file.Data()[0], 255);
}

}  // namespace
}  // namespace qm::texttest
