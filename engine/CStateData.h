// The undoable state of one component: what its GetData answers and its SetData
// applies, handed between the component and the schematic window's undo records.
#pragma once

class CStateData {
 public:
  /* 0 */ virtual ~CStateData() = default;
  // A new record with the same state; the caller owns it.
  /* 1 */ virtual CStateData* Clone() const = 0;
};
