// What the value outputs that feed stream code need of a poly section: the code
// unit that owns the section's voices (it keeps a copy of each such constant in
// every voice), and the initialisation list of one pass over the section, in which
// components register what a new voice needs: code variables, envelopes and
// constant outputs.
#pragma once
#include <algorithm>
#include <vector>

#include "engine/root/EngineListeners.h"

class CConnectorOut;
class CInst;
class CVar;

class IPolySectionCode : public IPolySection {
 public:
  // Under the global engine mutex: writes the value into the four lanes at the data
  // offset in every voice process of the section and in its voice template.
  virtual void SetValueInAllProcesses(int offset, float value) = 0;
};

class CInitVariableList {
 public:
  explicit CInitVariableList(IPolySectionCode* owner = nullptr, int stamp = -1) : m_owner(owner), m_stamp(stamp) {
    m_envelopes.reserve(16);
    m_variables.reserve(1024);
    m_constantOutputs.reserve(1024);
  }
  virtual ~CInitVariableList() = default;

  void Reset() {
    m_envelopes.clear();
    m_instanceMemories.clear();
    m_variables.clear();
    m_constantOutputs.clear();
    m_stamp = -1;
    m_collectingEnvelopes = false;
    m_firstPass = false;
  }
  // Whatever the flags; once per variable.
  void Add(CVar* variable) {
    if (std::find(m_variables.begin(), m_variables.end(), variable) == m_variables.end())
      m_variables.push_back(variable);
  }
  // Only while envelopes are collected; once per envelope.
  bool AddEnvelope(CInst* envelope) {
    if (!m_collectingEnvelopes) return false;
    if (std::find(m_envelopes.begin(), m_envelopes.end(), envelope) == m_envelopes.end())
      m_envelopes.push_back(envelope);
    return true;
  }
  // A component whose memory each voice process must own a copy of; its pointer
  // variable leaves the shared initial values, as every process writes its own.
  void AddInstanceMemory(CInst* component, CVar* pointer) {
    std::erase(m_variables, pointer);
    if (std::find(m_instanceMemories.begin(), m_instanceMemories.end(), component) == m_instanceMemories.end())
      m_instanceMemories.push_back(component);
  }
  // A value output enrols once per first-pass stamp (the output keeps the stamp);
  // for each new voice the section writes every enrolled output's lanes
  // (CConnectorOut::WriteConstantLanes with the poly offset).
  void AddConstantOutput(CConnectorOut* output) { m_constantOutputs.push_back(output); }

  IPolySectionCode* m_owner = nullptr;
  bool m_collectingEnvelopes = false;
  bool m_firstPass = false;
  // Stamp of the section's first pass: an output that enrolled in it is not
  // enrolled again.
  int m_stamp = -1;
  std::vector<CInst*> m_envelopes;
  std::vector<CInst*> m_instanceMemories;
  std::vector<CVar*> m_variables;
  std::vector<CConnectorOut*> m_constantOutputs;
};
