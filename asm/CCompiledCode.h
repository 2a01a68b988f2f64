// A compiled code object: the machine code of one assembler text in four stage
// buffers, with its stream variables, declared inputs and outputs, symbol fix-ups,
// and the sound processes and voice lists that run it.
#pragma once
#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CArchive;
class CVar;
class ICodeSoundProcess;
class ICodeProcessList;

// A declared input or output: its name and connector type code.
struct CodePin {
  CString name;
  int type = 0;
};

// A field in a stage buffer that receives a symbol's address plus an addend.
struct CodeFixup {
  CString symbol;
  BYTE is64 = 0;
  int32_t stage = 0;
  int32_t offset = 0;
  int32_t addend = 0;
};

// The target processor of assembled code.
enum : int { kTargetX86 = 1, kTargetX64 = 2 };
constexpr int kBuildTarget = sizeof(void*) == 8 ? kTargetX64 : kTargetX86;
// The target that code components compile for when they save: the build's own,
// except while an exporter writes a schematic for the other processor.
extern std::atomic<int> g_codeTarget;

// Data-block header offsets that generated code reads by name.
constexpr int kSamplePosOffset = 4144;

// The 27 names the assembler knows before a text declares anything, with their
// stream variable type codes (3 int for the header offsets).
struct BuiltinOperandName {
  const char* name;
  int type;
};
extern const BuiltinOperandName BuiltinOperandNames[27];

class CCompiledCode {
 public:
  CCompiledCode();
  ~CCompiledCode();
  CCompiledCode(const CCompiledCode&) = delete;
  CCompiledCode& operator=(const CCompiledCode&) = delete;

  void Clear();

  // Emission into the current stage buffer.
  int SetStage(int n);
  int GetStage() const { return m_stage; }
  void EmitByte(BYTE b);
  void EmitDword(uint32_t v);
  void EmitQword(uint64_t v);
  void AddFixup(const CString& symbol, BYTE is64, int stage, int offset, int addend);
  void EmitSymbol32(const CString& symbol, int32_t addend);
  void EmitSymbol64(const CString& symbol, int32_t addend);
  void EmitNamedOperand(const CString& name, int32_t addend);

  // Variables and symbols.
  CVar* FindVariable(const char* name) const;
  void AddVariable(CVar* var);  // takes ownership
  void BindVariable(const char* name, uint32_t value);
  // The variable's references take the offset, whatever its name.
  void BindVariable(CVar* var, uint32_t value);
  // The variable that its name finds: itself, unless an earlier one has the same name.
  CVar* FirstOfItsName(CVar* var) const;
  void PatchSymbol(const char* symbol, uintptr_t address);
  void ReinitVariable(const char* name, int stamp);

  // Stage buffers.
  const BYTE* GetStageData(unsigned n) const;
  BYTE* GetStageData(unsigned n);
  int GetStageSize(unsigned n) const;
  int CopyStage(BYTE* destination, unsigned n) const;

  // Users.
  bool AddSoundProcess(ICodeSoundProcess* process);
  bool AddProcessList(ICodeProcessList* list);
  void RemoveSoundProcess(ICodeSoundProcess* process);
  void RemoveProcessList(ICodeProcessList* list);
  void DetachAllUsers();

  CCompiledCode* Clone() const;
  void Save(CArchive& ar) const;
  // Throws the archive's exception for data that ends early, std::runtime_error
  // "File corrupted!" for data that cannot be right and "Missing Loader for VarType"
  // for an unknown variable type; the object is left cleared.
  void Load(CArchive& ar, short version);
  CString Dump() const;

  std::vector<CVar*> m_variables;
  std::vector<CodePin> m_inputs;
  std::vector<CodePin> m_outputs;
  std::vector<CodeFixup> m_fixups;
  int m_target = kBuildTarget;
  BYTE m_error = 0;

  // In address order, as a set keeps them.
  const std::vector<ICodeSoundProcess*>& SoundProcesses() const { return m_soundProcesses; }
  const std::set<ICodeProcessList*>& ProcessLists() const { return m_processLists; }

 private:
  void LoadBody(CArchive& ar, short version);
  void LoadFixups(CArchive& ar, short version);
  void CheckPositions() const;
  void PatchWaveTables();
  void WriteFixup(const CodeFixup& f, uintptr_t address);
  // The next bind of every variable writes its references again.
  void ForgetBoundReferences();

  int m_stage = 1;
  std::vector<BYTE> m_buffers[4];
  // Sorted; a vector keeps its room when a rebuild detaches the process and attaches
  // the next one, where a set's node is freed and allocated again.
  std::vector<ICodeSoundProcess*> m_soundProcesses;
  std::set<ICodeProcessList*> m_processLists;
  // Whether the variables' names are all different, as of the first m_namesChecked.
  mutable size_t m_namesChecked = 0;
  mutable bool m_namesDistinct = true;
};
