// The borders of a poly section. The poly-to-mono family (CInstStreamPolyToMono,
// CInstStreamPolyToMonoMax, CInstStreamPolyToMonoMin, CInstStreamPolyToMonoHop,
// CInstStreamPolyToMonoSelective on CInstStreamPolyToMonoBase) runs in the main
// process, calls the section's code for every voice process and folds the voices;
// CInstStreamMonoToPoly carries a mono stream into the voices; the voice field
// components (CInstStreamPolyChannelId, CInstStreamPolyNoteId,
// CInstStreamPolyVoiceId, CInstStreamPolyTag on CInstStreamPolyId) point at header
// fields of the voice blocks.
#pragma once
#include <memory>

#include "asm/CCompiledCode.h"
#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"
#include "stream/poly/CPolyProcessList.h"
#include "stream/poly/IPolyStreamEndPoint.h"

class CInstVoicesToPoly;

// Serves two graphs at once: the R2L_ and L2R_ methods belong to the main process, while the
// methods from IPolyStreamEndPoint let the section reach the voice components behind the input.
// The two sides use different data layouts, so an offset from one means nothing in the other.
class CInstStreamPolyToMonoBase : public CInst, public IPolyStreamEndPoint {
 public:
  CInstStreamPolyToMonoBase(int typeId, CInstCustom* parent, const float* position);
  // The section lists its end points as raw pointers, so an end point has to be off that list
  // before its memory goes.
  ~CInstStreamPolyToMonoBase() override;

  void Detach(CInst* context) override;
  void Initialise() override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  // An offset into the main process's data block, not into a voice block; the key and output
  // number make no difference.
  int R2L_GetOffset(int key, int out) override { return m_outputOffset; }
  CString R2L_GetString(int stamp, int out) override;
  void L2R_ReLink(int pass, int in) override;
  void L2R_OffsetChange(int pass, CInst* component, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  /* 176 */ virtual void BindExtraInputs(int pass) {}

  bool IsSelfCompiling() override { return false; }
  void AttachSection(CInstVoicesToPoly* section) override;
  void DetachSection(CInstVoicesToPoly* section) override;
  // An end point whose output feeds nothing does not get onto the section's list. If none is left,
  // the section still builds its bare frame and a voice block of just the 12864 header bytes.
  bool IsStreamActive() override;
  void AllocatePolyOffsets(int pass, int& offset) override;
  void InitPolySound(int stamp, CInitVariableList* list) override;
  void CompilePolyStage(int pass, int stage, BYTE* buffer, int& offset) override;
  void RelinkPoly(int pass) override;
  void PolyCodeBuilt(int pass) override;

  CInstVoicesToPoly* GetSection() const { return m_section; }
  CCompiledCode* GetCode() const { return m_code.get(); }
  // Only the end point holding the old address follows the move. One that holds null must stay
  // null: if it took the address too, all voices would run twice in one sample.
  void PolyCodeMoved(const unsigned char* from, const unsigned char* to) override {
    if (m_codeCell && m_codeCell == from) m_codeCell = to;
  }
  // Null when another end point of the same section calls the voices in its place.
  const BYTE* GetCodeCell() const { return m_codeCell; }

 protected:
  // Compiles the template once per key and takes a clone.
  void UseTemplate(const CString& key, const CString& text);
  void Rebind();
  void LeaveSection();

  // Its count stays 0 unless written, so before a section's table is bound a fold through m_table
  // meets no voice block. m_table points into this very object, so a memberwise copy would refer
  // to the source's table.
  CPolyDataTable m_emptyTable;
  CPolyDataTable* m_table = &m_emptyTable;
  const BYTE* m_codeCell = nullptr;
  CInstVoicesToPoly* m_section = nullptr;
  std::unique_ptr<CCompiledCode> m_code;
  int m_outputOffset = 0;
  int m_compilePass = -1;
  int m_layoutPass = -1;
  int m_initStamp = -1;
  int m_offsetChangePass = -1;
};

// The text of `extra` lands at the end of the class body, so an access label in it affects nothing
// else. A comma outside parentheses would split the macro argument.
#define QM_POLY_TO_MONO(cls, extra)                                                  \
  class cls : public CInstStreamPolyToMonoBase {                                      \
   public:                                                                            \
    static constexpr const char* kClassName = #cls;                                   \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position);     \
    cls(int typeId, CInstCustom* parent, const float* position);                      \
    extra                                                                             \
  };

// The type id selects the form of the fold within one class. Voices of 0.25, 0.5 and -0.25 give
// 0.5 in all four lanes with type 8, but 0.25, 0.5, -0.25, 0 with type 1173. Without voices the
// sum is 0 and the maximum is -infinity. The hop mask is a power-of-two period minus one: a size
// of 5 becomes 8, mask 7, so samples 0, 8 and 16 collect; sizes of 0 or less give mask 0, and
// 10000 is held to 4095.
QM_POLY_TO_MONO(CInstStreamPolyToMono, )
QM_POLY_TO_MONO(CInstStreamPolyToMonoMax, )
QM_POLY_TO_MONO(CInstStreamPolyToMonoMin, )
QM_POLY_TO_MONO(CInstStreamPolyToMonoHop,
                void L2R_TriggerId(int stamp, int in) override;
                int GetHopMask() const { return m_hopMask; }
                private: alignas(16) int m_hopMask = 0;)
QM_POLY_TO_MONO(CInstStreamPolyToMonoSelective,
                void Initialise() override;
                void BindExtraInputs(int pass) override;
                void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
                void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
                void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;)
#undef QM_POLY_TO_MONO

class CInstStreamMonoToPoly : public CInst, public IStreamEndPoint {
 public:
  static constexpr const char* kClassName = "CInstStreamMonoToPoly";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstStreamMonoToPoly(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamMonoToPoly() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_InitSound(int stamp, CInitVariableList* list, int out) override;
  int R2L_GetOffset(int key, int out) override { return m_outputOffset; }
  void L2R_ReLink(int stamp, int in) override;
  void L2R_OffsetChange(int pass, CInst* component, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
  // Counts as active whatever the value or input, so the mono source stays in use even though its
  // reader sits in the voices.
  bool L2R_StreamIsActive(int value, int in) override { return true; }

  void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) override;
  void AllocateEndPoint(int stamp, int& dataSize) override;
  void InitEndPointData(int stamp, uint8_t* dataBlock) override;
  // Nothing to do per block: the cell keeps its last value, which the first voice sample of the
  // next block reads.
  void OnBlockEnd(int count) override {}

  // Points into the component itself, so the address holds only while the component lives. With a
  // source counting 0, 1, 2, the voices read 0, 0, 1.
  const float* GetValueCell() const { return m_value; }

 private:
  int m_requestStamp = -1;
  // The mono and voice sides keep separate records, since each has its own code and layout; a
  // shared one would let the side reached first pass for both.
  int m_monoCompilePasses[4] = {-1, -1, -1, -1};
  int m_polyCompilePasses[4] = {-1, -1, -1, -1};
  int m_monoInitStamp = -1;
  int m_monoLayoutPass = -1;
  int m_polyLayoutPass = -1;
  int m_polyInitSoundStamp = -1;
  int m_offsetChangePass = -1;
  int m_outputOffset = 0;
  std::unique_ptr<CCompiledCode> m_monoCode;
  std::unique_ptr<CCompiledCode> m_polyCode;
  // The mono side writes the cell after the voices of the same sample read it, so
  // voices started before the main process first ran read what it starts with:
  // silence, as a stream that has not begun (the voices' first sample then sees no
  // attack step and no level, never a made-up value).
  alignas(16) float m_value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Has no code of its own: its output is the offset of a header field, so a reader takes the four
// lanes straight from the block it runs on. In a voice block these are the voices' values; in the
// main process the same offset reads zeros.
class CInstStreamPolyId : public CInst {
 public:
  CInstStreamPolyId(int typeId, CInstCustom* parent, const float* position, int offset);
  void Initialise() override;
  int R2L_GetOffset(int key, int out) override { return m_offset; }
  void L2R_TriggerId(int stamp, int in) override;
  /* 176 */ virtual void UpdateOffset(int stamp) {}

 protected:
  // For a tag it moves in steps of 16 bytes from 4336, with the index held to 0 to 15: index 3
  // gives 4384, 20 gives 4576 and -1 gives 4336.
  int m_offset;
};

// Unlike the macro above, the constructor is inherited, so whoever creates one passes the header
// offset as the fourth argument.
#define QM_POLY_ID(cls, extra)                                                   \
  class cls : public CInstStreamPolyId {                                          \
   public:                                                                        \
    static constexpr const char* kClassName = #cls;                               \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position); \
    using CInstStreamPolyId::CInstStreamPolyId;                                   \
    extra                                                                         \
  };
QM_POLY_ID(CInstStreamPolyChannelId, )
QM_POLY_ID(CInstStreamPolyNoteId, )
QM_POLY_ID(CInstStreamPolyVoiceId, )
QM_POLY_ID(CInstStreamPolyTag, void UpdateOffset(int stamp) override;)
#undef QM_POLY_ID
