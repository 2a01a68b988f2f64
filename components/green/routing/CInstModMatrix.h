// The modulation matrix: stream inputs summed into stream outputs by a routes text
// of (input, output) pairs such as "0,0,1,0". It writes its own SSE code: per routed
// output one load, one add per further route and one store, addressing the process
// data block through rbp; unrouted outputs store the zero vector at offset 4096.
// Inputs and outputs grow as they are linked, one unlinked spare of each at the end.
#pragma once
#include <deque>
#include <vector>

#include "engine/CInst.h"

class CInstModMatrix : public CInst {
 public:
  static constexpr const char* kClassName = "CInstModMatrix";
  // The data-block place that the sound process keeps zero.
  static constexpr int kZeroVectorOffset = 4096;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstModMatrix(int typeId, CInstCustom* parent, const float* position);
  ~CInstModMatrix() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  CRectF GetRect(float zoom) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_InitSound(int stamp, CInitVariableList* context, int out) override;
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  int R2L_GetOffset(int pass, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_ReLink(int stamp, int in) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
  bool L2R_StreamIsActive(int value, int in) override;

  void ClearRoutes();
  void ParseRoutes(const CString& text);
  void RefreshRoutes(int stamp);
  const std::vector<std::vector<int>>& GetRoutesByOutput() const { return m_byOutput; }
  const CString& GetRoutesText() const { return m_routesText; }
  int GetOutputType() const { return m_outputType; }
  int GetInputType() const { return m_inputType; }
  int RealValueInputs() const { return GetInputCount() - 2; }
  int RealOutputs() const { return GetOutputCount() - 1; }

 private:
  void GrowPins();
  void ParkSurplusPins();
  void ApplyTypes();
  void SetStreamType(int stamp, int type);
  void ReturnToTemplateWhenIdle();
  // A linked type becomes the matrix's type; double lanes are refused, since the
  // matrix adds single-precision lanes in 16-byte areas.
  void Adopt(int type);
  bool IsStream() const;
  // Emits one instruction at the write position: opcode 0F xx, ModRM [rbp + disp32].
  static void Emit(BYTE opcode, int offset, BYTE* buffer, int& position);

  int m_activeArgument = -1;
  bool m_activeAnswer = false;
  bool m_routesNeedParsing = true;
  CString m_routesText;
  std::vector<std::vector<int>> m_byInput;
  std::vector<std::vector<int>> m_byOutput;
  std::vector<int> m_outputAreas;
  bool m_offsetsAllocated = false;
  int m_relinkStamp = -1;
  int m_outputType = 20;
  int m_inputType = 20;
  int m_allocationPass = -1;
  int m_initDataStamp = -1;
  int m_compilePass[4] = {-1, -1, -1, -1};
  int m_requestStamp = -1;
  int m_loadedType = 20;
  std::deque<CConnectorIn*> m_parkedInputs;    // front: the most recently parked
  std::deque<CConnectorOut*> m_parkedOutputs;  // front: the most recently parked
};
