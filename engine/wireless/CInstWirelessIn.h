// Wireless inputs: components with one receiving pin (output 0) fed by the wireless
// outputs that match them (CInstWirelessOut). Reads at the receiving pin combine
// the sending pins of all matched outputs as an input pin combines its links, and
// take part in building stream code the same way.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "engine/pins/CConnectorIn.h"
#include "engine/wireless/CInstWirelessOut.h"

class CInstWirelessIn : public CInst {
 public:
  CInstWirelessIn(int typeId, CInstCustom* parent, const float* position);
  ~CInstWirelessIn() override;

  // ---- slots 176 and 177 ----
  virtual CString GetWirelessLabel() = 0;
  virtual void SetWirelessLabel(const CString& label) = 0;

  // ---- matching ----
  bool MatchesOutput(CInstWirelessOut* output);
  bool MatchesTypeAndLabel(int type, const CString& text);
  int GetPinType();

  // ---- the matched list (kept in step by the outputs) ----
  // Appends; while the engine initialises after loading without a test.
  [[nodiscard]] bool LinkOutput(CInstWirelessOut* output);
  // Removes every occurrence.
  void UnlinkOutput(CInstWirelessOut* output);
  void AppendLinkedOutputs(std::vector<CInstWirelessOut*>& list);
  qm::detail::CPublishedList<CInstWirelessOut>::Snapshot GetMatchedOutputs() const { return m_matchedOutputs.Get(); }

  // ---- component slots ----
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void InitialiseTree() override;
  CRectF GetLabelRect(const CPointF& position) override;
  void OutputLinkChanged(int out) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  bool IsOutputTemplate(int out) override;
  bool IsOutputStream(int out) override;
  bool IsOutputStreamBoolean(int out) override;
  bool IsOutputStreamDouble(int out) override;
  bool CanChangeOutputType(int) override { return true; }
  std::vector<int> GetOutputTypeChoices(int out) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;

  // Pulls, answered from the matched outputs' sending pins (CInstWirelessInValues.cpp).
  // Stream data and code: one matched output is read directly, several are summed
  // into a place of this input's own.
#include "engine/data/pull_slots.def"
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  void R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int out) override;

  // For bus reads over several matched outputs.
  struct BusRecord {
    int base = 0;
    std::map<CString, CBusOffset> areas;
    CString lastName;
    int lastInitPass = -1;
    int lastAllocationPass = -1;
  };
  // For stream and array reads over several matched outputs. The array buffers
  // are handed to readers and never refilled while one still holds them.
  struct CombineRecord {
    int lastAllocationPass = -1;
    int lastInitStamp = -1;
    int ownArea = -1;
    int compileMarkers[4] = {-1, -1, -1, -1};
    std::shared_ptr<std::vector<float>> floats;
    std::shared_ptr<std::vector<int>> ints;
    std::shared_ptr<std::vector<CString>> strings;
    std::shared_ptr<std::vector<CPointF>> points;
  };
  std::unique_ptr<BusRecord> m_busRecord;
  std::unique_ptr<CombineRecord> m_combineRecord;
  uint8_t m_typeFlags = 0;
  // Sort key among the inputs of a View output; saved.
  int16_t m_order = 20000;
  uint16_t m_createdTypeId;

 protected:
  CWirelessPinType PinType();
  void ApplyPropertiesLabel();
  bool TakesPartInStreams();
  CombineRecord& Combine();
  BusRecord& Bus();
  template <class T, class Read, class Add>
  ArrayRef<T> CombineArrays(std::shared_ptr<std::vector<T>> CombineRecord::*buffer, Read read, Add add);
  void SendTypeUpstream(int type);

  qm::detail::CPublishedList<CInstWirelessOut> m_matchedOutputs;
};

class CInstWirelessInStatic : public CInstWirelessIn {
 public:
  // Ids 188 and 203 (older files) are made as 402 and remember the id.
  CInstWirelessInStatic(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CString GetWirelessLabel() override { return m_label; }
  void SetWirelessLabel(const CString& label) override { m_label = label; }
  int GetWirelessFlags() override { return WF_RECEIVER | WF_WIRELESS | WF_STATIC_LABEL; }
  // The wireless symbol left of the body (CInstWirelessDraw.cpp).
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
};

class CInstWirelessInDynamic : public CInstWirelessIn {
 public:
  CInstWirelessInDynamic(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CString GetWirelessLabel() override { return m_wirelessLabel; }
  void SetWirelessLabel(const CString& label) override { m_wirelessLabel = label; }
  int GetWirelessFlags() override { return WF_RECEIVER | WF_WIRELESS | WF_DYNAMIC_LABEL; }
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;

  CString m_wirelessLabel;
};
