// Lets a memory-reference variable of a primitive's code read its memory through
// one of the component's input pins.
#pragma once
#include "asm/CodeUsers.h"
#include "engine/EngineTypes.h"

class CConnectorIn;

namespace qm::stream::detail {

class CPinValueSource : public IVarValueSource {
 public:
  explicit CPinValueSource(CConnectorIn* pin) : m_pin(pin) {}
  int GetType() const override;
  bool R2L_GetMem(int stamp, CVarMemValue& out) override;
  bool R2L_GetFloatArray(int stamp, const float*& data, int& count) override;
  bool R2L_GetIntArray(int, const int*&, int&) override { return false; }
  int R2L_GetMemArrayCount(int stamp) override;
  bool GetMemArrayEntry(int index, CVarMemValue& out) override;

 private:
  CConnectorIn* m_pin;
  // The array of the last count asked for; its entries are read right after.
  CMemArray* m_array = nullptr;
};

}  // namespace qm::stream::detail
