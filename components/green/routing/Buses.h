// Buses: CInstBusCreate bundles named values and streams into one Bus output and
// CInstBusExtract takes them out by name. A bus carries no data of its own: a member
// is pulled from its value input when a consumer asks for it by name, and member
// notices travel downstream with the name attached. Both follow a names text with
// their member pins, keep a pin that lost its name while it is linked, and park an
// unused pin so that it comes back as the same object.
#pragma once
#include <algorithm>
#include <deque>
#include <vector>

#include "engine/CInst.h"
#include "engine/pins/CConnectorIn.h"

// What the two bus components share: the member names, the body width and the record.
class CInstBusBase : public CInst {
 public:
  // The stored pin count is one byte: no more member pins than that are made.
  static constexpr int kMaxMemberPins = 255;

  CInstBusBase(int typeId, CInstCustom* parent, const float* position);

  bool IsResizable() override { return true; }
  bool Resize(const CPointF& size) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;

  const std::vector<CString>& GetMemberNames() const { return m_names; }
  float GetBodyWidth() const { return m_bodyWidth; }
  // Index of the first member of that name, or -1.
  int FindMember(const CString& name) const;
  // Pulls the names input with a stamp of its own and splits it at commas and lines.
  virtual void ParseNames();
  // The label as it fits the body: the longest prefix (with "..." when shortened)
  // whose label width is at most `width`; nothing when not even one character fits.
  static CString FitLabel(const CString& text, float width, float (*measure)(const CString&, void*), void* context);

 protected:
  void ParseNamesIfNeeded() {
    if (!m_namesParsed) ParseNames();
  }
  void LoadRecord(CArchive& ar, int version, int& count);
  void SaveRecord(CArchive& ar, int count);
  float DescriptorWidth() const;
  CRectF BusRect(float scale, int growFrom, int minRows);
  void DrawLabels(GpGraphics* g, const CPointF& position, float zoom, bool inputs);
  // Bounded to the pin limit; says so once per names change.
  int WantedPins();

  std::vector<CString> m_names;
  float m_bodyWidth = 0;
  bool m_namesParsed = false;
};

class CInstBusCreate : public CInstBusBase {
 public:
  static constexpr const char* kClassName = "CInstBusCreate";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstBusCreate(int typeId, CInstCustom* parent, const float* position);
  ~CInstBusCreate() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  CRectF GetRect(float zoom) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;

  void R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor, int out) override;
  void R2L_BusCompile(const CString& name, int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process, int out) override;
  void R2L_BusInitSound(const CString& name, int stamp, CInitVariableList* context, int out) override;
  CBusOffset* R2L_BusGetOffset(const CString& name, int pass, int out) override;
  float R2L_BusGetFloat(const CString& name, int stamp, int out) override;
  int R2L_BusGetInt(const CString& name, int stamp, int out) override;
  CString R2L_BusGetString(const CString& name, int stamp, int out) override;
  CPointF R2L_BusGetPoint(const CString& name, int stamp, int out) override;
  CRectF* R2L_BusGetArea(const CString& name, int stamp, int out) override;
  ARGB* R2L_BusGetColor(const CString& name, int stamp, int out) override;
  CPaintTool* R2L_BusGetPaintTool(const CString& name, int stamp, int out) override;
  IntArrayRef R2L_BusGetIntArray(const CString& name, int stamp, int out) override;
  FloatArrayRef R2L_BusGetFloatArray(const CString& name, int stamp, int out) override;
  StringArrayRef R2L_BusGetStringArray(const CString& name, int stamp, int out) override;
  PointArrayRef R2L_BusGetPointArray(const CString& name, int stamp, int out) override;
  CColorMatrix* R2L_BusGetColorMatrix(const CString& name, int stamp, int out) override;
  void R2L_BusSetInOutType(const CString& name, int stamp, int type, int out) override;
  void R2L_BusGetNames(int stamp, std::vector<CString>& names, int out) override;
  void R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int out) override;

  void L2R_TriggerId(int stamp, int in) override;
  void L2R_ReLink(int stamp, int in) override;
  void L2R_OffsetChange(int pass, CInst* component, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  bool L2R_StreamIsActive(int value, int in) override;

  size_t GetParkedCount() const { return m_parked.size(); }

 private:
  void SyncValueInputs();
  void ParkSurplusInputs();
  void LabelValueInputs();
  int ValueInputCount() const { return GetInputCount() - 1; }
  // The value input of the first member of that name; null for none or no pin.
  CConnectorIn* MemberInput(const CString& name);
  template <class Fn>
  void ForEachMember(const CString& name, bool emptyMeansAll, Fn fn);

  std::vector<bool> m_initMarks;
  int m_firstPassStamp = -1;
  int m_relinkStamp = -1;
  CBusOffset m_offsetAnswer;
  std::deque<CConnectorIn*> m_parked;  // ordered by former index, lowest first
};

class CInstBusExtract : public CInstBusBase {
 public:
  static constexpr const char* kClassName = "CInstBusExtract";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstBusExtract(int typeId, CInstCustom* parent, const float* position);
  ~CInstBusExtract() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  bool Resize(const CPointF& size) override;
  CRectF GetRect(float zoom) override;
  void OutputLinkChanged(int out) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void ParseNames() override;

  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_InitSound(int stamp, CInitVariableList* context, int out) override;
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  int R2L_GetOffset(int pass, int out) override { return GetMemberArea(out); }
  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  CPaintTool* R2L_GetPaintTool(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  CColorMatrix* R2L_GetColorMatrix(int stamp, int out) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;

  void L2R_TriggerId(int stamp, int in) override;
  void L2R_BusTriggerId(const CString& name, int stamp, int in) override;
  void L2R_BusReLink(const CString& name, int stamp, int in) override;
  void L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name, int in) override;
  int L2R_BusGetInputType(const CString& name, int stamp, int in) override;
  void L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int in) override;
  bool L2R_StreamIsActive(int value, int in) override;

  // The data place of member output i's stream value, behind the shared scratch area.
  int GetMemberArea(int i);
  int GetTemporaryArea() const { return m_temporaryArea; }
  size_t GetParkedCount() const { return m_parked.size(); }

 private:
  void SyncOutputs();
  void ParkSurplusOutputs();
  void LabelOutputs();
  int MemberOutputs() const { return std::min(GetOutputCount(), (int)m_names.size()); }
  // The member name of output i, or null when the output has none.
  const CString* MemberName(int i);
  CConnectorOut* MakeOutput(int index);

  int m_activeArgument = -1;
  bool m_activeAnswer = false;
  std::vector<int> m_triggerStamps;
  int m_allocationPass = -1;
  int m_retypeStamp = -1;
  int m_temporaryArea = 0;
  std::deque<CConnectorOut*> m_parked;  // ordered by former index, lowest first
};
