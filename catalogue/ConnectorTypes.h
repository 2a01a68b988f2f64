// The connector type table: the name and symbol of each connector type code, the
// mapping of codes from older files, the numbered type classes the engine asks when
// it links, converts and compiles, and the sort and presentation orders.
#pragma once
#include <vector>

#include "catalogue/GraphicsObj.h"

constexpr int kConnectorTypeCount = 54;

// Connector type codes the engine names in code.
enum ConnectorType : int {
  CT_NONE = 0, CT_STRING = 1, CT_FLOAT = 2, CT_INT = 3, CT_MIDI = 4, CT_POLY = 5, CT_MONO = 6,
  CT_VIEW = 7, CT_AREA = 8, CT_TRIGGER = 9, CT_MOUSE = 12, CT_COLOUR = 13, CT_PAINTTOOL = 14,
  CT_BOOLEAN = 15, CT_BITMAP = 16, CT_FONT = 17, CT_STRINGFORMAT = 18, CT_TEMPLATE = 20,
  CT_BUS = 21, CT_FLOATARRAY = 23, CT_INTARRAY = 24, CT_POLYBOOLEAN = 25, CT_PRESET = 27,
  CT_MONO4 = 28, CT_POINTARRAY = 29, CT_RULE = 30, CT_MONOBOOLEAN = 31, CT_BITMAPARRAY = 32,
  CT_STRINGARRAY = 33, CT_MONOINT = 34, CT_MEM = 35, CT_MEMARRAY = 36, CT_MEMSTEREO = 37,
  CT_MEMMONO = 38, CT_STREAM = 39, CT_INVISIBLE = 41, CT_VOICES = 42, CT_COLOURMATRIX = 43,
  CT_STREAMBOOLEAN = 44, CT_STREAMDOUBLE = 45, CT_POLYDOUBLE = 46, CT_MONODOUBLE = 47,
  CT_MONO4DOUBLE = 48, CT_FLOAT2 = 49, CT_BOOLEAN2 = 50, CT_VALUE = 51, CT_POINT = 52,
  CT_NOTES = 53,
};

// Connector type classes, asked by number.
enum ConnectorClass : int {
  CC_ANY = 0, CC_STREAM = 1, CC_FLOAT_STREAM = 2, CC_DOUBLE_STREAM = 3, CC_BOOL_STREAM = 4,
  CC_MONO = 5, CC_POLY = 6, CC_GENERIC_STREAM = 7, CC_FLOAT_POLYMONO = 8,
  CC_DOUBLE_POLYMONO = 9, CC_BOOL_POLYMONO = 10, CC_FLOAT_OR_BOOL_STREAM = 11,
  CC_DOUBLE_STREAM2 = 12, CC_POLY_OR_MONO = 13, CC_MEM = 14, CC_GREEN_VALUE = 15,
  CC_GREEN_DATA = 16, CC_GREEN_VALUE2 = 17,
};

// The editor's pin symbol for one connector type.
class CGOConnectorSymbol : public CGraphicsObj {
 public:
  CGOConnectorSymbol(int code, const char* name) : m_code(code), m_name(name) {}
  int GetTypeId() const override { return 1000; }
  int GetConnectorType() const { return m_code; }
  const CString& GetName() const { return m_name; }

 private:
  int m_code;
  CString m_name;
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
