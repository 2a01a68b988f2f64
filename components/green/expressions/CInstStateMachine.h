// The state machine (268): numbered states, each listing which input value leads to
// which next state, read from a small program text («s 0; 1 -> 2; s 2; 1 -> 0;»).
// Integer events step it, a trigger resets it to the first state; the outputs show
// the state number and whether the program was read completely.
#pragma once
#include <memory>
#include <vector>

#include "engine/CInst.h"

class CSMachTransition {
 public:
  CSMachTransition(int input, int target) : m_input(input), m_target(target) {}
  virtual ~CSMachTransition() = default;
  int m_input;
  int m_target;
};

class CSMachState {
 public:
  explicit CSMachState(int number) : m_number(number) {}
  virtual ~CSMachState() = default;
  int m_number;
  std::vector<std::unique_ptr<CSMachTransition>> m_transitions;  // in declaration order
};

using CSMachStateList = std::vector<std::unique_ptr<CSMachState>>;

// Reads a program into states in declaration order. Statements take effect as each
// is completely read; true when the whole text (after leading white space) was read.
bool ReadStateProgram(const char* text, CSMachStateList& states);

class CInstStateMachine : public CInst {
 public:
  CInstStateMachine(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override;
  CString GetDescription() override;
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int, int) override { return m_programOk; }
  int R2L_GetInt(int, int) override { return m_stateNumber; }

  void ParseProgram(const CString& text);
  const CSMachStateList& GetStates() const { return m_states; }
  const CSMachState* GetCurrentState() const { return m_current; }

 private:
  void Step(int stamp);

  CSMachStateList m_states;
  CSMachState* m_current = nullptr;
  CSMachState* m_initial = nullptr;
  int m_stateNumber = 0;
  bool m_programOk = false;
};
