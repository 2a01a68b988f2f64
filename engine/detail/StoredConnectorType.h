// Connector type codes read from component records. A code with neither a symbol
// nor a legacy meaning marks the record as damaged: the load stops there instead of
// leaving a pin without a type that would save differently the next time.
#pragma once
#include "catalogue/ConnectorTypes.h"
#include "platform/archive.h"

namespace qm::detail {

inline int ReadStoredConnectorType(const CArchive& ar, int code) {
  const int type = MapStoredConnectorType(code);
  if (type < 0) ar.ThrowException(CArchiveException::badSchema);
  return type;
}

}  // namespace qm::detail
