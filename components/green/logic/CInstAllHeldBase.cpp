/*
 * Answers output pulls of every value type from the single held slot. Each getter passes its own
 * type code to Answer, which checks the output, lets the derived class refresh the slot and
 * returns it only if the kind fits; the getter then unwraps the value or gives the empty result.
 */
#include "components/green/logic/CInstAllHeldBase.h"

// The order matters. A pull of the wrong type is turned away before BeforeAnswer, so it cannot
// refresh the slot. The kind is compared afterwards, because an override may prepare another kind.
CHeldValue* CInstAllHeldBase::Answer(int stamp, int out, int type) {
  if (!AnswersAs(out, type)) return nullptr;
  BeforeAnswer(stamp);
  return m_held.GetKind() == type ? &m_held : nullptr;
}

bool CInstAllHeldBase::R2L_GetBoolean(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_BOOLEAN);
  return h && h->GetBoolean();
}
int CInstAllHeldBase::R2L_GetInt(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_INT);
  return h ? h->GetInt() : 0;
}
float CInstAllHeldBase::R2L_GetFloat(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_FLOAT);
  return h ? h->GetFloat() : 0.0f;
}
CString CInstAllHeldBase::R2L_GetString(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_STRING);
  return h ? h->GetString() : CString();
}
// The pointer leads into m_held itself, so a later refresh can change or replace what it refers
// to.
CRectF* CInstAllHeldBase::R2L_GetArea(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_AREA);
  return h ? h->GetArea() : nullptr;
}
CPointF CInstAllHeldBase::R2L_GetPoint(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_POINT);
  return h ? h->GetPoint() : CPointF{};
}
PointArrayRef CInstAllHeldBase::R2L_GetPointArray(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_POINTARRAY);
  return h ? h->GetPointArray() : PointArrayRef();
}
ARGB* CInstAllHeldBase::R2L_GetColor(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_COLOUR);
  return h ? h->GetColour() : nullptr;
}
IntArrayRef CInstAllHeldBase::R2L_GetIntArray(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_INTARRAY);
  return h ? h->GetIntArray() : IntArrayRef();
}
FloatArrayRef CInstAllHeldBase::R2L_GetFloatArray(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_FLOATARRAY);
  return h ? h->GetFloatArray() : FloatArrayRef();
}
StringArrayRef CInstAllHeldBase::R2L_GetStringArray(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_STRINGARRAY);
  return h ? h->GetStringArray() : StringArrayRef();
}
CPaintTool* CInstAllHeldBase::R2L_GetPaintTool(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_PAINTTOOL);
  return h ? h->GetPaintTool() : nullptr;
}
// The scale is not applied: the font is returned as held.
CFontDesc* CInstAllHeldBase::R2L_GetFont(int stamp, float scale, int out) {
  CHeldValue* h = Answer(stamp, out, CT_FONT);
  return h ? h->GetFont() : nullptr;
}
// Null also when the kind fits but the held format has no native object.
GpStringFormat* CInstAllHeldBase::R2L_GetStringFormat(int stamp, int out) {
  CHeldValue* h = Answer(stamp, out, CT_STRINGFORMAT);
  return h ? h->GetStringFormat() : nullptr;
}
