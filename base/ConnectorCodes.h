// Connector type codes: one enum made from the connector type table, low enough for
// the assembler (the pins that code declares) and the catalogue (names, symbols,
// classes) to share it. A code added to the table appears here by itself.
#pragma once
#include <algorithm>
#include <iterator>

enum ConnectorType : int {
#define CONNECTOR_TYPE(code, symbol, name, classes) CT_##symbol = code,
#include "base/data/connector_types.def"
#undef CONNECTOR_TYPE
};

namespace qm::detail {
constexpr int kConnectorCodes[] = {
#define CONNECTOR_TYPE(code, symbol, name, classes) code,
#include "base/data/connector_types.def"
#undef CONNECTOR_TYPE
};
}  // namespace qm::detail

// One past the highest code: the size of tables indexed by code.
constexpr int kConnectorTypeCount = *std::max_element(std::begin(qm::detail::kConnectorCodes),
                                                      std::end(qm::detail::kConnectorCodes)) + 1;
