// The DSP translator: the grammar's back end that writes assembler text. One object
// serves one translation and holds all of its state: the declaration list, the
// operand stack, the register flags, the statement state and the code written so far.
// Its code generators are spread over files by concern: the driver, declarations and
// registers (CDspTranslator.cpp), statements (DspStatements.cpp), conversions
// (DspConversion.cpp), binary operators (DspOperators.cpp) and channels (DspChannels.cpp).
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/detail/CStackItem.h"
#include "dsp/detail/DspBackend.h"

namespace qm::dsp::detail {

// One record of the declaration list.
struct CDspVariable {
  std::string name;
  std::string typeName;  // the type word of the declaration line
  DspType type = DT_FLOAT;
  int32_t isConstant = 0;
  std::string initText;  // "=" and the initialiser, or empty
  int32_t arraySize = 0;
  bool generated = false;  // made by the translator (constant, lane mask, spill, scratch)
};

// Which lanes a target or a reference selects.
struct CChannelSelection {
  bool flags[4] = {false, false, false, false};
  bool partial = false;
  int single = -1;
  void Reset() { *this = CChannelSelection(); }
  void AddListed(int lane);
  bool InForce() const { return partial || single >= 0; }
  bool Keeps(int lane) const { return !partial || flags[lane]; }
};

// A variable operand's lane i as assembler text: the name and "[i]".
inline std::string LaneOf(const CStackItem& v, int lane) { return v.m_name + "[" + std::to_string(lane) + "]"; }

class CDspTranslator : public IDspBackend {
 public:
  CDspTranslator() = default;

  // Parses and translates. True: `text` is the assembler text. False: `text` is the
  // directive header alone and `error` the one log line ("DSP Code Error...").
  bool Translate(std::string_view source, std::string& text, std::string& error);

  // IDspBackend
  void Fire(DspPoint point, const char* first, const char* last, int arg) override;
  CDspParseState& ParseState() override { return m_parse; }
  int Mark() override;
  void Rewind(int mark) override;
  void Release(int mark) override;

  // Operand stack (index 0 is the top).
  void InsertOperand(int index, const CStackItem& item);
  CStackItem GetOperand(int index) const;
  void RemoveOperand(int index);
  void ReplaceOperand(int index, const CStackItem& item);
  void ResetOperandStack();
  void FreeXmm(const CStackItem& item);
  CStackItem AllocXmm(DspType type);
  int StackSize() const { return (int)m_stack.size(); }

  // Declarations and generated variables.
  void ConstantToVariable(int index, DspType type);
  std::string DeclareConstant(const std::string& literal, DspType type);
  std::string DeclareLaneMask(bool a, bool b, bool c, bool d);
  std::string DeclareSpillVariable(DspType type);
  std::string DeclareScratchVariable(const std::string& name, DspType type);
  DspType LookupVariableType(std::string_view name) const;
  void CommitDeclaration();

  // Code.
  void Emit(std::string_view text) { m_code.append(text); }
  void EmitInstruction(const std::string& name, const CStackItem& d, const CStackItem& s,
                       const std::string& extra = std::string(), int di = 0, int si = 0);
  void CastOperand(int k, DspType t, bool bitMask);
  void UnifyOperandTypes(int a, int b, bool bitMask);
  void GenerateBinaryOperator(char c);
  bool FoldBinaryConstants(char c);
  void GenerateModulo();
  void GenerateShift(char c);
  void GeneratePower();
  void GenerateComparison(int predicate);
  bool FoldComparisonConstants(int predicate);
  void OnConditional();
  void GenerateUnaryOperator(char c);
  void GenerateFloorCeil(int u);
  void GenerateMinMax(int k);
  void GenerateLogarithm(const char* load);
  bool FoldFunctionConstant(int kind);
  void GenerateFunction(int index);
  void GenerateConversion(const char* title, DspType to);
  void GenerateRndInt();
  void GenerateAbs();
  void GenerateSign();
  void GenerateSqrt();
  void GenerateDenorm();
  void GenerateSinCos(bool cosine);
  void GenerateTan();
  void GenerateExp();
  void GenerateVariableRead();
  void GenerateAssignmentStore(int element);
  int ArraySizeOf(std::string_view name) const;
  void AddArrayIndexLimiting(int k, const std::string& name);
  void GenerateArrayRead();
  bool ReadArrayConstantElement();
  void GenerateArrayStore();

  const std::string& Code() const { return m_code; }
  const std::vector<CDspVariable>& Variables() const { return m_vars; }

 private:
  // Keeps the registers of the given operands from being spilled while a generator
  // still names them.
  class CHold {
   public:
    CHold(CDspTranslator& t, std::initializer_list<const CStackItem*> items);
    ~CHold() { m_t.m_held = m_previous; }

   private:
    CDspTranslator& m_t;
    unsigned m_previous;
  };

  struct Snapshot {
    std::vector<CStackItem> stack;
    bool xmmFree[8];
    size_t codeLength;
    size_t varCount;
    int currentStage;
    int lastStage;
    std::vector<std::string> hopLabels;
    std::vector<std::string> loopLabels;
    std::string loopCount;
    int indexDepth;
  };

  int AllocRegister();
  void SpillOldest();
  bool IsNameTaken(std::string_view name) const;
  const CDspVariable* FindGenerated(std::string_view name) const;
  std::string FreshName(const std::string& base) const;
  std::string AddGenerated(const std::string& name, DspType type, const std::string& initText);
  template <class NameOf, class Busy>
  std::string WorkingVariable(DspType type, NameOf nameOf, Busy busy);
  std::string Label(const char* kind, const char* at) const;
  void ComposeDeclarations(std::string& out) const;

  // Statements (DspStatements.cpp).
  void StageSwitch();
  void StartStatement();
  void OnHopSize(std::string_view size);
  void OnHopEnd();
  void OnLoopStart(const char* brace);
  void OnLoopEnd();
  void IntegerLanes(char c, const CStackItem& left, const CStackItem& right);
  // The operands of a lane-by-lane operation, all in memory: the result variable,
  // and the operands with a register one stored first (the left into the result
  // variable, the right there too or, when both are registers, into a scratch one).
  struct LaneOperands {
    CStackItem result, left, right;
  };
  LaneOperands OperandsInMemory(const CStackItem& left, const CStackItem& right, DspType type);
  // The x87 steps from "fyl2x" to the product 2^f * 2^n, one tabbed line each;
  // `halfLoad` is the instruction that loads 0.5.
  void EmitExp2Steps(const std::string& halfLoad);
  // Whether the lane-by-lane generators compute lane i for the current target.
  bool ComputesLane(int lane) const;
  // A named operand of the assembler; in texts marked as older code, where the
  // assembler does not define it, a constant of ours with its value.
  CStackItem NamedOperand(const char* name);
  // Loads the operand at index 0 into registers when it is a variable.
  CStackItem LoadOperand();
  // The type that two constant branches of a conditional take.
  DspType ConditionalConstantType() const;

  CDspParseState m_parse;
  const char* m_source = nullptr;
  std::vector<CDspVariable> m_vars;
  CDspVariable m_currentDecl;
  std::vector<CStackItem> m_stack;
  bool m_xmmFree[8] = {true, true, true, true, true, true, true, true};
  unsigned m_held = 0;
  std::string m_code;
  std::string m_header;
  int m_currentStage = 2;
  int m_lastStage = 2;
  std::string m_targetName;
  std::string m_refName;
  std::string m_assignOp;
  std::string m_loopCount;
  std::vector<std::string> m_hopLabels;
  std::vector<std::string> m_loopLabels;
  CChannelSelection m_target;
  CChannelSelection m_ref;
  int m_indexDepth = 0;  // array indexes being translated, one inside another
  std::vector<Snapshot> m_marks;
};

}  // namespace qm::dsp::detail
