// The base of every template-driven stream component: a clone of its class's cached
// code object, its share of the passes that join a stream graph into one sound
// process (layout, code, initialisation), the resolution of its polymorphic stream
// pins and the error state of its code. The passes arrive from the consumer end, so
// each component recurses into its inputs before it adds its own part.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/CInst.h"
#include "platform/CString.h"

class CCompiledCode;
class CInitPlan;

class CInstStreamBase : public CInst {
 public:
  CInstStreamBase(uint16_t typeId, CInstCustom* parent, const float* position, CSynth* engine = nullptr);
  ~CInstStreamBase() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  bool HasError() override { return m_codeError; }
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_InitSound(int stamp, CInitVariableList* list, int out) override;
  // Final: a renewal that keeps the layout repeats what it did from a plan (see
  // engine/root/CInitPlan.h) without calling it, and knows what it does only because no
  // class changes it. Work of a class's own goes into InitOwnData.
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) final;
  int R2L_GetOffset(int pass, int out) override;
  void L2R_ReLink(int stamp, int in) override;
  void L2R_OffsetChange(int pass, CInst* ignored, int in) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
  bool L2R_StreamIsActive(int stamp, int in) override;

  // Slots added by the stream base: which code variables stand for an output's slot
  // ("out" and digits) or an input's value ("in" and digits).
  /* 176 */ virtual bool IsOutputVariable(const CString& name);
  /* 177 */ virtual bool IsInputVariable(const CString& name);

  // Under the global engine mutex: the code cached under `key` (assembled from
  // `text` first when missing) becomes this component's own clone.
  void CompileCode(const CString& key, const CString& text);
  // Under the global engine mutex: a clone of the code cached under `key`; false,
  // and the code unchanged, when there is none.
  bool UseCachedCode(const CString& key);
  // Binds a `__const` symbol of the own clone to an address.
  void PatchSymbol(const char* symbol, const void* address);
  void SetCodeError();
  void ClearCodeError();
  // A declared type of 0 stands for the pin's type in the type descriptor. Only
  // pins declared Stream, StreamBoolean or StreamDouble change; an input passes the
  // resolved type up its links with `stamp` unless it is -1.
  void SetOutputStreamType(int index, int resolved, int declared);
  void SetInputStreamType(int index, int resolved, int stamp, int declared);
  // 32 for the double stream types, 16 for other stream types, 0 otherwise.
  static int GetStreamOutputSize(int type);
  // The pin type that a pin declared `declared` takes when its graph resolves to
  // `resolved`.
  static int ResolveStreamPinType(int declared, int resolved);

  CCompiledCode* GetCode() const { return m_code; }
  const std::vector<int>& GetInputOffsets() const { return m_inputOffsets; }
  const std::vector<int>& GetOutputOffsets() const { return m_outputOffsets; }

 protected:
  // Called at the end of every R2L_InitData, also one that finds the component walked
  // already with the stamp; a renewal from a plan calls it in the same turn. The base
  // does nothing and tells a recording plan so: an override does not call it.
  virtual void InitOwnData(int stamp, CMonoSoundProcess* process);

  CCompiledCode* m_code = nullptr;  // owned
  int m_activeStamp = -1;
  bool m_activeAnswer = false;
  int m_layoutPass = -1;
  int m_initDataStamp = -1;
  int m_initSoundStamp = -1;
  int m_requestStamp = -1;
  int m_compilePasses[4] = {-1, -1, -1, -1};
  std::vector<int> m_inputOffsets;
  std::vector<int> m_outputOffsets;
  int m_typeStamp = -1;
  int m_relinkStamp = -1;
  int m_offsetChangePass = -1;
  int16_t m_offsetChangeInput = -1;
  bool m_codeError = false;

 private:
  void WalkData(int stamp, CMonoSoundProcess* process, CInitPlan* plan);
  static void MarkWalked(CInst* component, int stamp, CMonoSoundProcess* process);
  static void RunOwnData(CInst* component, int stamp, CMonoSoundProcess* process);
};
