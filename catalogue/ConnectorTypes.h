// The connector type table: the name and symbol of each connector type code, the
// mapping of codes from older files, the numbered type classes the engine asks when
// it links, converts and compiles, and the sort and presentation orders. The codes
// themselves are spelled once, in base/ConnectorCodes.h.
#pragma once
#include <vector>

#include "base/ConnectorCodes.h"
#include "catalogue/looks/CGOConnectorSymbol.h"

// Connector type classes, asked by number.
enum ConnectorClass : int {
  CC_ANY = 0, CC_STREAM = 1, CC_FLOAT_STREAM = 2, CC_DOUBLE_STREAM = 3, CC_BOOL_STREAM = 4,
  CC_MONO = 5, CC_POLY = 6, CC_GENERIC_STREAM = 7, CC_FLOAT_POLYMONO = 8,
  CC_DOUBLE_POLYMONO = 9, CC_BOOL_POLYMONO = 10, CC_FLOAT_OR_BOOL_STREAM = 11,
  CC_DOUBLE_STREAM2 = 12, CC_POLY_OR_MONO = 13, CC_MEM = 14, CC_GREEN_VALUE = 15,
  CC_GREEN_DATA = 16, CC_GREEN_VALUE2 = 17,
};

CGOConnectorSymbol** GetConnectorSymbolTable();
void BuildConnectorSymbolTable(CGOConnectorSymbol** table);
CGOConnectorSymbol* GetConnectorSymbol(int code);
CString GetConnectorTypeName(int code);
int MapLegacyConnectorType(int code);
// A code read from a stored record: the legacy mapping applied, or -1 when the code
// has neither a symbol nor a legacy meaning (the record is damaged).
int MapStoredConnectorType(int code);
bool IsConnectorTypeInClass(int code, int cls);
bool ConnectorTypeLess(int a, int b);
std::vector<int> GetConnectorTypeOrder();
// Deletes every symbol. A later lookup builds the table again, so a host that
// calls the library's exit and entry again without unloading keeps its pin types.
void FreeConnectorSymbolTable();
