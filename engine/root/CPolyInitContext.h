// What the value outputs that feed stream code need of a poly section: the code
// unit that owns the section's voices (it keeps a copy of each such constant in
// every voice), and the context of one sound initialisation pass over the section,
// in which those outputs enrol.
#pragma once
#include <vector>

#include "engine/root/EngineListeners.h"

class CConnectorOut;

class IPolySectionCode : public IPolySection {
 public:
  // Under the global engine mutex: writes the value into the four lanes at the data
  // offset in every voice process of the section and in its voice template.
  virtual void SetValueInAllProcesses(int offset, float value) = 0;
};

class CPolyInitContext {
 public:
  explicit CPolyInitContext(IPolySectionCode* section, int firstPassStamp = -1)
      : m_section(section), m_firstPassStamp(firstPassStamp) {}
  virtual ~CPolyInitContext() = default;

  // Enrols a constant output; for each new voice the section writes every enrolled
  // output's lanes (CConnectorOut::WriteConstantLanes with the init offset).
  void Add(CConnectorOut* output) { m_constantOutputs.push_back(output); }

  IPolySectionCode* m_section;
  // Stamp of the section's first initialisation pass: an output that enrolled in
  // it is not enrolled again.
  int m_firstPassStamp;
  std::vector<CConnectorOut*> m_constantOutputs;
};
