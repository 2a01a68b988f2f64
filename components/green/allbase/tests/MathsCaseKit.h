// Case rows for the maths components: operands of any form fed from sources, the
// component typed by its links, and the result read as the output pin formats it
// (numbers "%g", arrays one element a line, areas and points comma-separated).
#pragma once
#include <initializer_list>
#include <vector>

#include "components/green/allbase/CInstAllBase.h"
#include "components/green/allbase/tests/AllBaseTestKit.h"

namespace qm::test {

struct Operand {
  int type = 0;  // 0: the input stays unlinked
  float f = 0;
  int i = 0;
  bool b = false;
  CString s;
  CPointF p;
  CRectF a;
  std::vector<float> fa;
  std::vector<int> ia;
  std::vector<CString> sa;
  std::vector<CPointF> pa;
};

inline Operand F(float v) { Operand o; o.type = CT_FLOAT; o.f = v; return o; }
inline Operand I(int v) { Operand o; o.type = CT_INT; o.i = v; return o; }
inline Operand B(bool v) { Operand o; o.type = CT_BOOLEAN; o.b = v; return o; }
inline Operand S(const char* v) { Operand o; o.type = CT_STRING; o.s = v; return o; }
inline Operand P(float x, float y) { Operand o; o.type = CT_POINT; o.p = {x, y}; return o; }
inline Operand A(float x, float y, float w, float h) { Operand o; o.type = CT_AREA; o.a = {x, y, w, h}; return o; }
inline Operand FA(std::initializer_list<float> v) { Operand o; o.type = CT_FLOATARRAY; o.fa = v; return o; }
inline Operand IA(std::initializer_list<int> v) { Operand o; o.type = CT_INTARRAY; o.ia = v; return o; }
inline Operand SA(std::initializer_list<const char*> v) {
  Operand o;
  o.type = CT_STRINGARRAY;
  for (const char* s : v) o.sa.push_back(s);
  return o;
}
inline Operand PA(std::initializer_list<CPointF> v) { Operand o; o.type = CT_POINTARRAY; o.pa = v; return o; }
inline Operand None() { return Operand{}; }

class MathsCaseTest : public AllBaseTest {
 protected:
  ValueSource* FeedOperand(CInst* inst, int in, const Operand& o) {
    if (!o.type) return nullptr;
    ValueSource* s = Feed(inst, in, o.type);
    s->floatValue = o.f;
    s->intValue = o.i;
    s->boolValue = o.b;
    s->stringValue = o.s;
    s->pointValue = o.p;
    s->area = o.a;
    s->hasArea = true;
    s->floatArray = o.fa;
    s->hasFloatArray = true;
    s->intArray = o.ia;
    s->hasIntArray = true;
    s->stringArray = o.sa;
    s->hasStringArray = true;
    s->pointArray = o.pa;
    s->hasPointArray = true;
    return s;
  }
  // The component of the id with its operands linked; its output type is checked.
  CInstAllBase* Build(int typeId, std::vector<Operand> operands, int outType) {
    auto* inst = Make<CInstAllBase>(typeId, bench->module);
    EXPECT_NE(inst, nullptr);
    if (!inst) return nullptr;
    for (size_t in = 0; in < operands.size(); ++in) FeedOperand(inst, (int)in, operands[in]);
    EXPECT_EQ(inst->GetOutput(0)->GetType(), outType);
    return inst;
  }
  CString Result(CInst* inst) { return inst->GetOutput(0)->R2L_GetString(Stamp()); }
};

}  // namespace qm::test
