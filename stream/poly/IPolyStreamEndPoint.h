// The face that a poly section asks of the components where its voices leave it
// (poly end points), and the record through which a voice envelope tells the
// section where its stage lives and whether it holds its voice.
#pragma once
#include <cstddef>

class CInitVariableList;
class CInstVoicesToPoly;

class IPolyStreamEndPoint {
 public:
  /* 0 */ virtual ~IPolyStreamEndPoint() = default;
  // An end point that builds the section's code itself; the section leaves it out.
  /* 1 */ virtual bool IsSelfCompiling() = 0;
  /* 2 */ virtual void AttachSection(CInstVoicesToPoly* section) {}
  /* 3 */ virtual void DetachSection(CInstVoicesToPoly* section) {}
  /* 4 */ virtual bool IsStreamActive() { return true; }
  /* 5 */ virtual void AllocatePolyOffsets(int pass, int& offset) {}
  /* 6 */ virtual void InitPolySound(int stamp, CInitVariableList* list) {}
  /* 7 */ virtual void CompilePolyStage(int pass, int stage, unsigned char* buffer, int& offset) {}
  /* 8 */ virtual void RelinkPoly(int pass) {}
  /* 9 */ virtual void PolyCodeBuilt(int pass) {}
  // The section's code moved (its optimised code replaced the code as built): an end
  // point that calls it at `from` calls it at `to` from now on.
  /* 10 */ virtual void PolyCodeMoved(const unsigned char* from, const unsigned char* to) {}
};

// Offsets in the voice layout; a negative offset means none. Read live: the holds
// flag follows the envelope's input.
struct CPolyEnvelopeRecord {
  int stageOffset = -1;
  int fastReleaseOffset = -1;
  bool holdsVoice = false;
};

// Memory that belongs to one running copy of a component (a delay's ring): inside a
// poly section every voice process needs its own, addressed through a 64-bit
// pointer at `pointerOffset` in the process's data block.
struct CPolyInstanceMemory {
  const void* key = nullptr;  // the pointer variable, to recognise its re-initialisation
  int pointerOffset = -1;
  size_t bytes = 0;
};

// Implemented by the components that register through AddInstanceMemory.
class IPolyInstanceMemory {
 public:
  virtual ~IPolyInstanceMemory() = default;
  // False while the component has no compiled code or no memory.
  virtual bool GetInstanceMemory(CPolyInstanceMemory& out) = 0;
};

// Implemented by the envelope components that register through AddEnvelope.
class IPolyEnvelope {
 public:
  virtual ~IPolyEnvelope() = default;
  // Null while the envelope has no compiled code.
  virtual const CPolyEnvelopeRecord* GetEnvelopeRecord() = 0;
};
