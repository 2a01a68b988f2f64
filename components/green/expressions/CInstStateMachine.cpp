#include "components/green/expressions/CInstStateMachine.h"

#include <cctype>
#include <cstring>
#include <new>

#include <boost/spirit/include/classic_core.hpp>

#include "catalogue/TypeTexts.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {

namespace sp = boost::spirit::classic;

// White space is skipped before every token; tokens match contiguously.
using Scanner = sp::scanner<const char*, sp::scanner_policies<sp::skipper_iteration_policy<>>>;
using Rule = sp::rule<Scanner>;

// The program grammar. Built for each reading, so that what it collects (the
// number just read, the state that transitions belong to) belongs to that reading
// alone and no grammar object is shared between threads.
struct calculator {
  explicit calculator(CSMachStateList& states) : m_states(states) {
    // int_p reads a sign and digits within the 32-bit range; a longer number does
    // not match.
    state = sp::ch_p('s') >> sp::int_p[([this](int v) { m_number = v; })] >>
            sp::ch_p(';')[([this](char) { DeclareState(); })];
    transition = sp::int_p[([this](int v) { m_input = v; })] >> sp::str_p("->") >>
                 sp::int_p[([this](int v) { m_number = v; })] >> sp::ch_p(';')[([this](char) { AddTransition(); })];
    program = *(state | transition);
  }

  void DeclareState() {
    m_states.push_back(std::make_unique<CSMachState>(m_number));
    m_owner = m_states.back().get();
  }
  void AddTransition() {
    // A transition before any state declaration belongs to nothing.
    if (m_owner) m_owner->m_transitions.push_back(std::make_unique<CSMachTransition>(m_input, m_number));
  }

  CSMachStateList& m_states;
  CSMachState* m_owner = nullptr;
  int m_number = 0;
  int m_input = 0;
  Rule state, transition, program;
};

}  // namespace

bool ReadStateProgram(const char* text, CSMachStateList& states) {
  if (!text) text = "";
  const char* first = text;
  while (*first && std::isspace((unsigned char)*first)) ++first;
  const char* last = first + std::strlen(first);
  calculator grammar(states);
  Scanner scan(first, last);
  const bool hit = (bool)grammar.program.parse(scan);
  // White space after the last statement is left unread, so such a text is not
  // read completely.
  return hit && first == last;
}

CInstStateMachine::CInstStateMachine(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  auto zero = std::make_unique<CSMachState>(0);
  zero->m_transitions.push_back(std::make_unique<CSMachTransition>(1, 2));
  auto two = std::make_unique<CSMachState>(2);
  two->m_transitions.push_back(std::make_unique<CSMachTransition>(1, 0));
  m_states.push_back(std::move(zero));
  m_states.push_back(std::move(two));
  m_current = m_initial = m_states.front().get();
  AddToInitAfterLoad();
}

CInst* CInstStateMachine::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStateMachine(typeId, parent, position);
}

CString CInstStateMachine::GetName() { return LoadTypeText(25956); }
CString CInstStateMachine::GetDescription() { return LoadTypeText(25957); }

void CInstStateMachine::ParseProgram(const CString& text) {
  m_states.clear();
  m_current = m_initial = nullptr;
  m_programOk = ReadStateProgram(text, m_states);
  m_initial = m_states.empty() ? nullptr : m_states.front().get();
  // The machine starts again from the program's first state; the number it shows
  // changes only at the next step or reset.
  m_current = m_initial;
  GetOutput(1)->L2R_TriggerId(NextStamp());
}

void CInstStateMachine::Initialise() {
  CInst::Initialise();
  ParseProgram(GetInput(1)->R2L_GetString(NextStamp()));
}

void CInstStateMachine::Step(int stamp) {
  const int value = GetInput(0)->R2L_GetInt(stamp);
  if (!m_current) return;
  const CSMachTransition* taken = nullptr;
  for (const auto& t : m_current->m_transitions)
    if (t->m_input == value) {
      taken = t.get();
      break;
    }
  if (!taken) return;
  m_stateNumber = taken->m_target;
  // The last state declared with that number wins; without one the current state
  // stays while the number already shows the target.
  for (const auto& s : m_states)
    if (s->m_number == m_stateNumber) m_current = s.get();
  GetOutput(0)->L2R_TriggerId(stamp);
}

void CInstStateMachine::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case 0:
      Step(stamp);
      break;
    case 1:
      ParseProgram(GetInput(1)->R2L_GetString(stamp));
      break;
    case 2:
      m_current = m_initial;
      if (m_initial) m_stateNumber = m_initial->m_number;
      GetOutput(0)->L2R_TriggerId(stamp);
      break;
    default:
      break;
  }
}
