// The component base's answers for the slots whose base does nothing or answers
// the neutral value; families override what they need. The slots with behaviour
// of their own are in CInst.cpp.
#include "engine/CInst.h"

#include "engine/root/CSynth.h"
#include "platform/msgbox.h"

// An empty string rather than a placeholder, so a caller that shows the name has to cope with
// empty text.
CString CInst::GetName() { return CString(); }
CString CInst::GetDescription() { return CString(); }
// Reads nothing, just as SaveData writes nothing. The archive is a sequential stream, so a family
// that overrides one has to keep the other in step, or whatever is read next starts at the wrong
// byte.
void CInst::LoadData(CArchive&, int) {}
void CInst::SaveData(CArchive&) {}
void CInst::Detach(CInst*) {}
void CInst::Attach(CInst*) {}
bool CInst::Resize(const CPointF&) { return false; }
bool CInst::IsResizable() { return false; }
// The base does not look for children; a family that holds some has to say so itself, as
// CInstCustom does here and in IsModule.
bool CInst::HasChildren() { return false; }
bool CInst::IsModule() { return false; }
bool CInst::IsPropertyEnabled() { return false; }
bool CInst::IsComPort() { return false; }
bool CInst::IsIOComponent() { return false; }
bool CInst::IsTabStop() { return false; }
bool CInst::IsClickExclusive() { return false; }
bool CInst::CanBeProperty() { return false; }
// With this answer DrawAt draws no error outline, and the component does not keep its parent
// module's mark alive in UpdateErrorState. A family with an error state overrides it for both
// uses.
bool CInst::HasError() { return false; }
int CInst::GetDllDependencies() { return 0; }
int CInst::GetWirelessFlags() { return 0; }
void CInst::SetOutIndex(int) {}
void CInst::SetInIndex(int) {}
void CInst::InputLinkChanged(int) {}
bool CInst::CanEditInputs(int) { return false; }
bool CInst::CanEditOutputs(int) { return false; }
// Answers -1, not 0, unlike the other int slots of the base. A caller that tests the result for
// truth would take it as a yes.
int CInst::CanAddInputs() { return -1; }
int CInst::CanAddOutputs() { return -1; }
bool CInst::CanChangeOutputType(int) { return false; }
bool CInst::CanChangeInputType(int) { return false; }
// An empty list, in line with CanChangeInputType answering false.
std::vector<int> CInst::GetInputTypeChoices(int) { return {}; }
std::vector<int> CInst::GetOutputTypeChoices(int) { return {}; }
// The pin edits ignore their index and report nothing back, so a caller cannot learn from them
// that no pin changed. A family that allows edits overrides the matching question (CanEditInputs,
// CanEditOutputs) together with the operation.
void CInst::RemoveInput(int) {}
void CInst::InsertInput(int) {}
void CInst::MoveInput(int, int) {}
void CInst::RemoveOutput(int) {}
void CInst::InsertOutput(int) {}
void CInst::MoveOutput(int, int) {}

// Schematic drawing: CInstDraw.cpp. Families draw their own body content.
void CInst::AddOutlinePath(GpPath*, const CPointF&, float) {}
// DrawAt calls this after the descriptor's elements and before the outline, pins and label, so
// what a family draws here covers the former and is covered by the latter.
void CInst::DrawBody(GpGraphics*, const CPointF&, float, const CRectF*, int) {}

void CInst::Redraw(const CRectF* area) {
  // area may be null, as in the calls from CInstCustom. A component without an engine has no view
  // to invalidate, so the request is dropped.
  if (m_engine) m_engine->InvalidateViewArea(this, area, true);
}
void CInst::OnMouse(CGuiMouseEvent&) {}
CGraphicsObj* CInst::HitTest(const CPointF&) { return nullptr; }
void CInst::Reserved75(int, int, int) {}
void CInst::Reserved76(int, int, int, int) {}
void CInst::Reserved77(int, int, int, int) {}
bool CInst::IsPointInGui(float, float) { return false; }
void CInst::SetData(CStateData*) {}
// Unlike the neutral slots, this one reports an error to the user before it answers null. A family
// whose data is asked for has to override it; SetData by contrast ignores its argument quietly.
CStateData* CInst::GetData() {
  AfxMessageBox("Error: GetData");
  return nullptr;
}
bool CInst::InputUsesData(CMonoSoundProcess* process, int) {
  // The first test matters when both pointers are null: a component without an initialised process
  // must not count as a user of a null process. The pin index is ignored, so the answer holds for
  // the component as a whole.
  return m_initialisedProcess && m_initialisedProcess == process;
}
bool CInst::OutputUsesData(CMonoSoundProcess* process, int) {
  return m_initialisedProcess && m_initialisedProcess == process;
}
// Null, and the property methods below do nothing, so a family with a property panel has to
// override them as a group.
CPropertyPanelLayout* CInst::GetPropertyItem() { return nullptr; }
void CInst::ToggleProperty() {}
void CInst::PropertyChanged(int, int) {}
void CInst::CreatePropertyControl() {}
void CInst::UpdatePropertyControl() {}
void CInst::DestroyPropertyControl() {}
void CInst::UpdateWindowPosition() {}
void CInst::NotifyTree() {}
bool CInst::IsMidiQueued() { return false; }

// Leaves the cursor where it is, so a component without an override takes up no space in the
// caller's layout.
void CInst::R2L_AllocateOffsets(int, int&, int) {}
void CInst::R2L_BusAllocateOffsets(const CString&, int, int&, int) {}
// Writes no bytes and does not advance the position, in step with R2L_AllocateOffsets, which
// reserves none. A family that overrides one of the two has to look at the other.
void CInst::R2L_Compile(int, int, BYTE*, int&, int) {}
void CInst::R2L_BusCompile(const CString&, int, int, BYTE*, int&, int) {}
void CInst::R2L_InitSound(int, CInitVariableList*, int) {}
void CInst::R2L_InitData(int, CMonoSoundProcess*, int) {}
void CInst::R2L_BusInitData(const CString&, int, CMonoSoundProcess*, int) {}
void CInst::R2L_BusInitSound(const CString&, int, CInitVariableList*, int) {}
// 0 is also a possible offset, so it does not tell the caller that nothing was allocated; the bus
// variant answers null instead.
int CInst::R2L_GetOffset(int, int) { return 0; }
CBusOffset* CInst::R2L_BusGetOffset(const CString&, int, int) { return nullptr; }
void CInst::R2L_AttachView(int, CLink*, int) {}
void CInst::R2L_DetachView(int, int) {}

// From here on come the answers to value pulls. Scalars give zero or false and pointers give null,
// so callers of the pointer slots have to test the result before using it.
bool CInst::R2L_GetBoolean(int, int) { return false; }
int CInst::R2L_GetInt(int, int) { return 0; }
float CInst::R2L_GetFloat(int, int) { return 0.0f; }
CString CInst::R2L_GetString(int, int) { return CString(); }
CRectF* CInst::R2L_GetArea(int, int) { return nullptr; }
GpStringFormat* CInst::R2L_GetStringFormat(int, int) { return nullptr; }
CPointF CInst::R2L_GetPoint(int, int) { return CPointF{}; }
// The null is converted to the Ref type of the return value; the same holds for the other array
// slots.
PointArrayRef CInst::R2L_GetPointArray(int, int) { return nullptr; }
ARGB* CInst::R2L_GetColor(int, int) { return nullptr; }
CPaintTool* CInst::R2L_GetPaintTool(int, int) { return nullptr; }
CFontDesc* CInst::R2L_GetFont(int, float, int) { return nullptr; }
CPoolBitmap* CInst::R2L_GetBitmap(int, int) { return nullptr; }
cv::Mat* CInst::R2L_GetVideoFrame(int, int) { return nullptr; }
MemBuffer* CInst::R2L_GetMem(int, int) { return nullptr; }
IntArrayRef CInst::R2L_GetIntArray(int, int) { return nullptr; }
FloatArrayRef CInst::R2L_GetFloatArray(int, int) { return nullptr; }
StringArrayRef CInst::R2L_GetStringArray(int, int) { return nullptr; }
CBitmapArray* CInst::R2L_GetBitmapArray(int, int) { return nullptr; }
CMemArray* CInst::R2L_GetMemArray(int, int) { return nullptr; }

// The bus pulls give the same neutral value for an unknown name as for a known one, since the base
// looks at neither the name nor the pin.
float CInst::R2L_BusGetFloat(const CString&, int, int) { return 0.0f; }
int CInst::R2L_BusGetInt(const CString&, int, int) { return 0; }
CString CInst::R2L_BusGetString(const CString&, int, int) { return CString(); }
CPointF CInst::R2L_BusGetPoint(const CString&, int, int) { return CPointF{}; }
CRectF* CInst::R2L_BusGetArea(const CString&, int, int) { return nullptr; }
ARGB* CInst::R2L_BusGetColor(const CString&, int, int) { return nullptr; }
CPaintTool* CInst::R2L_BusGetPaintTool(const CString&, int, int) { return nullptr; }
IntArrayRef CInst::R2L_BusGetIntArray(const CString&, int, int) { return nullptr; }
FloatArrayRef CInst::R2L_BusGetFloatArray(const CString&, int, int) { return nullptr; }
StringArrayRef CInst::R2L_BusGetStringArray(const CString&, int, int) { return nullptr; }
PointArrayRef CInst::R2L_BusGetPointArray(const CString&, int, int) { return nullptr; }

CMousePositionInfo* CInst::L2R_GetMousePositionInfo(int, const CPointF&, int) { return nullptr; }
// A redraw wave that reaches this base ends here: it is neither passed on to the inputs nor turned
// into CInst::Redraw.
void CInst::R2L_Redraw(int, int) {}
void CInst::R2L_RedrawArea(int, const CRectF*, int) {}
int CInst::Reserved138(int, int) { return 0; }
void CInst::R2L_PresetFloatAutomation(int, float, int) {}
void CInst::R2L_PresetFloatAutomationRecording(int, bool, int) {}
void CInst::L2R_TriggerId(int, int) {}
void CInst::L2R_BusTriggerId(const CString&, int, int) {}
void CInst::L2R_Midi(int, const CMidiMessage&, int) {}
void CInst::L2R_MidiAllNotesOff(int, int) {}
// Adds no entry to the list. CInst::GetGuiItemsBounds answers an empty rectangle when a whole wave
// leaves the list empty.
void CInst::L2R_GetGuiItems(int, CGuiItemList&, int) {}
void CInst::L2R_Mouse(int, CGuiMouseEvent&, int) {}
// Does not hand the wave on to the outputs. A family that should let drawing pass through has to
// push it onwards in its override.
void CInst::L2R_Draw(int, GpGraphics*, const CPointF&, float, const CRectF*, DWORD, int) {}
int CInst::R2L_GetOutputType(int, int) { return 0; }
void CInst::L2R_SetVstParameter(int, float, int, int) {}
void CInst::L2R_SetNProgs(int, int, int) {}
void CInst::L2R_SetCurrentProg(int, int, int) {}
void CInst::L2R_ClearCurrentProg(int, int) {}
void CInst::L2R_SaveCurrentProg(int) {}
void CInst::L2R_SetLock(bool, int) {}
CRuleSlot* CInst::L2R_GetRule(int, int) { return nullptr; }
void CInst::L2R_ReLink(int, int) {}
void CInst::L2R_OffsetChange(int, CInst*, int) {}
void CInst::L2R_BusReLink(const CString&, int, int) {}
void CInst::L2R_BusOffsetChange(int, CInst*, const CString&, int) {}
CSchematicControlArea* CInst::R2L_GetWndArea(int, const CRectF*, float, int) { return nullptr; }
CRectF* CInst::R2L_GetViewArea(int, int) { return nullptr; }
void CInst::L2R_ViewAreaChanged(int, int) {}
void CInst::R2L_BusSetInOutType(const CString&, int, int, int) {}
CColorMatrix* CInst::R2L_GetColorMatrix(int, int) { return nullptr; }
CColorMatrix* CInst::R2L_BusGetColorMatrix(const CString&, int, int) { return nullptr; }
// The vector is not cleared either, so names gathered before the call stay in it.
void CInst::R2L_BusGetNames(int, std::vector<CString>&, int) {}
int CInst::L2R_BusGetInputType(const CString&, int, int) { return 0; }
void CInst::L2R_Request(int, int, CRequestList&, int) {}
void CInst::R2L_Request(int, int, CRequestList&, int) {}
void CInst::L2R_BusRequest(const CString&, int, int, CRequestList&, int) {}
void CInst::R2L_BusRequest(const CString&, int, int, CRequestList&, int) {}
// False means that a component without an override never keeps a stream active.
bool CInst::L2R_StreamIsActive(int, int) { return false; }
