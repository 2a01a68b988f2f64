// The one-operand maths base: reading the operand in the form of output 0's type and
// applying the operation per value, coordinate or element.
#include "components/green/allbase/CInstAllMaths2.h"

#include "engine/detail/TextNumbers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

CInstAllMaths2::CInstAllMaths2(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInstAllBase(typeId, parent, position) {}

// With both answers true, a stored fixed mark is kept for any index that names an existing pin.
bool CInstAllMaths2::CanChangeInputType(int) { return true; }
bool CInstAllMaths2::CanChangeOutputType(int) { return true; }

void CInstAllMaths2::BeforeEvaluate() {}
// The int, point and area defaults all end here, so a class that overrides only this one gets
// those forms too. Strings have a default of their own.
float CInstAllMaths2::EvaluateFloat(float) { return 0.0f; }
// The detour through float rounds large values: 16777217 arrives as 16777216. A class that needs
// exact integers has to override this form.
int CInstAllMaths2::EvaluateInt(int x) { return qm::detail::TruncToInt(EvaluateFloat((float)x)); }
CString CInstAllMaths2::EvaluateString(const CString&) { return CString(); }
CPointF CInstAllMaths2::EvaluatePoint(const CPointF& p) { return CPointF{EvaluateFloat(p.x), EvaluateFloat(p.y)}; }
// Width and height pass through the operation as plain numbers, like the position. Adding 1 turns
// (0, 0, 10, 10) into (1, 1, 11, 11).
CRectF CInstAllMaths2::EvaluateArea(const CRectF& a) {
  return CRectF{EvaluateFloat(a.x), EvaluateFloat(a.y), EvaluateFloat(a.w), EvaluateFloat(a.h)};
}

void CInstAllMaths2::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

int CInstAllMaths2::R2L_GetInt(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  // When output 0 carries another type, the answer is zero and the operand is not pulled at all.
  if (!in || !AnswersAs(out, CT_INT)) return 0;
  const int x = in->R2L_GetInt(stamp);
  // Runs after the pull and directly before the operation, so whatever a derived class refreshes
  // here is current for this value. The other getters keep the same order.
  BeforeEvaluate();
  return EvaluateInt(x);
}

float CInstAllMaths2::R2L_GetFloat(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_FLOAT)) return 0.0f;
  const float x = in->R2L_GetFloat(stamp);
  BeforeEvaluate();
  return EvaluateFloat(x);
}

CString CInstAllMaths2::R2L_GetString(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_STRING)) return CString();
  const CString s = in->R2L_GetString(stamp);
  BeforeEvaluate();
  return EvaluateString(s);
}

CPointF CInstAllMaths2::R2L_GetPoint(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_POINT)) return CPointF{};
  const CPointF p = in->R2L_GetPoint(stamp);
  BeforeEvaluate();
  return EvaluatePoint(p);
}

CRectF* CInstAllMaths2::R2L_GetArea(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_AREA)) return nullptr;
  // A second pull with the same stamp gets the stored area, without pulling the operand or running
  // the operation again.
  if (m_result.IsFor(stamp, CMathsResult::Area)) return m_result.GetArea();
  m_result.SetStamp(stamp);
  CRectF area;
  // Copied, so the operation works on a value of its own and not on the producer's area. A null
  // answer leaves the default area, which is still evaluated.
  if (const CRectF* a = in->R2L_GetArea(stamp)) area = *a;
  BeforeEvaluate();
  return m_result.SetArea(EvaluateArea(area));
}

// The operand's array is held while the result is made. No lock is taken: unlike
// the two-operand walk, the one-operand results read their operand without it.
template <class T, class Read>
ArrayRef<T> CInstAllMaths2::ArrayResult(int stamp, Read read) {
  // Joins the pull and the refresh into the single callable that MapArray takes. The pull comes
  // first, as in the single-value getters.
  auto readThenPrepare = [&](int s) {
    ArrayRef<T> source = read(s);
    BeforeEvaluate();
    return source;
  };
  // Each branch uses the same virtual operation as the matching single-value getter, so an
  // override covers both forms. The last branch serves CString.
  if constexpr (std::is_same_v<T, float>)
    return m_result.MapArray<T>(stamp, readThenPrepare, [this](float v) { return EvaluateFloat(v); });
  else if constexpr (std::is_same_v<T, int>)
    return m_result.MapArray<T>(stamp, readThenPrepare, [this](int v) { return EvaluateInt(v); });
  else if constexpr (std::is_same_v<T, CPointF>)
    return m_result.MapArray<T>(stamp, readThenPrepare, [this](const CPointF& p) { return EvaluatePoint(p); });
  else
    return m_result.MapArray<T>(stamp, readThenPrepare, [this](const CString& v) { return EvaluateString(v); });
}

FloatArrayRef CInstAllMaths2::R2L_GetFloatArray(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  // Null is the answer both for a missing input and for an output of another type, so callers have
  // to test for it.
  if (!in || !AnswersAs(out, CT_FLOATARRAY)) return nullptr;
  // The lambda takes the stamp as its argument and captures only the pin, which was checked above.
  return ArrayResult<float>(stamp, [in](int s) { return in->R2L_GetFloatArray(s); });
}

IntArrayRef CInstAllMaths2::R2L_GetIntArray(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_INTARRAY)) return nullptr;
  return ArrayResult<int>(stamp, [in](int s) { return in->R2L_GetIntArray(s); });
}

PointArrayRef CInstAllMaths2::R2L_GetPointArray(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_POINTARRAY)) return nullptr;
  return ArrayResult<CPointF>(stamp, [in](int s) { return in->R2L_GetPointArray(s); });
}

StringArrayRef CInstAllMaths2::R2L_GetStringArray(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  if (!in || !AnswersAs(out, CT_STRINGARRAY)) return nullptr;
  return ArrayResult<CString>(stamp, [in](int s) { return in->R2L_GetStringArray(s); });
}
