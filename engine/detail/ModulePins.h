// Shared by the module inputs and outputs: the report of an unbound partner, the
// stream flag a Template pin adds when it adopts a stream type, and the empty
// result of a slot handed to a missing pin.
#pragma once
#include <cstdint>

#include "catalogue/ConnectorTypes.h"
#include "platform/CString.h"
#include "platform/msgbox.h"

namespace qm::detail {

// An operation on a module input or output that is not bound to a module pin.
// The forwarding operations also run on the audio thread: the box goes to the
// non-modal recorder and never waits for an answer.
inline void ReportUnboundPartner(const char* className, const char* operation, const char* indexName) {
  CString text = FormatString("%s::%s> %s==-1", className, operation, indexName);
  AfxMessageBox(text.GetString(), MB_OK);
}

// What a forwarded slot answers when the pin it goes to is missing: nothing,
// zero, false, null or the empty value.
template <class Result>
Result EmptyResult() {
  return Result();
}

inline uint8_t AdoptedStreamFlag(int type) {
  if (IsConnectorTypeInClass(type, CC_FLOAT_STREAM)) return 2;
  if (IsConnectorTypeInClass(type, CC_BOOL_STREAM)) return 4;
  if (IsConnectorTypeInClass(type, CC_DOUBLE_STREAM)) return 8;
  return 0;
}

inline bool IsGenericStreamType(int type) {
  return type == CT_STREAM || type == CT_STREAMBOOLEAN || type == CT_STREAMDOUBLE;
}

}  // namespace qm::detail
