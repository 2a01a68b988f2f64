#include "catalogue/ConnectorTypes.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

namespace {

struct TypeRow {
  int code;
  const char* name;
};

constexpr TypeRow kTypes[] = {
#define CONNECTOR_TYPE(code, name) {code, name},
#include "catalogue/data/connector_types.def"
#undef CONNECTOR_TYPE
};

// Members of the classes that are plain lists; the unions 11, 13 and 16 are
// evaluated from their parts in IsConnectorTypeInClass.
constexpr int kStream[] = {5, 6, 25, 28, 31, 34, 39, 44, 45, 46, 47, 48};
constexpr int kFloatStream[] = {5, 6, 28, 39};
constexpr int kDoubleStream[] = {45, 46, 47, 48};
constexpr int kBoolStream[] = {25, 31, 44};
constexpr int kMono[] = {6, 28, 31, 34, 47, 48};
constexpr int kPoly[] = {5, 25, 46};
constexpr int kGenericStream[] = {39, 44, 45};
constexpr int kFloatPolyMono[] = {5, 6, 28};
constexpr int kDoublePolyMono[] = {46, 47, 48};
constexpr int kBoolPolyMono[] = {25, 31};
constexpr int kMem[] = {35, 36, 37, 38};
constexpr int kGreenValue[] = {1, 2, 3, 9, 15, 23, 24, 29, 33, 52};
constexpr int kGreenDataExtra[] = {8, 13, 14, 16, 17, 18, 32, 43};

constexpr int kPresentationOrder[] = {20, 9, 15, 2, 3, 1, 52, 23, 24, 33, 29, 51, 35, 36,
                                      39, 5, 6, 28, 44, 25, 31, 45, 46, 47, 48, 4, 53, 42,
                                      27, 21, 7, 8, 12, 13, 43, 14, 17, 18, 16, 32, 30};

template <size_t N>
bool In(const int (&set)[N], int code) {
  return std::find(std::begin(set), std::end(set), code) != std::end(set);
}

CGOConnectorSymbol* g_table[kConnectorTypeCount];
std::atomic<bool> g_built{false};
std::mutex g_buildMutex;

// The symbols owned by the table die with the process even if nobody frees them.
struct TableReaper {
  ~TableReaper() { FreeConnectorSymbolTable(); }
} g_reaper;

}  // namespace

void BuildConnectorSymbolTable(CGOConnectorSymbol** table) {
  std::fill(table, table + kConnectorTypeCount, nullptr);
  for (const TypeRow& row : kTypes) table[row.code] = new CGOConnectorSymbol(row.code, row.name);
}

CGOConnectorSymbol** GetConnectorSymbolTable() {
  if (!g_built.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_buildMutex);
    if (!g_built.load(std::memory_order_relaxed)) {
      BuildConnectorSymbolTable(g_table);
      g_built.store(true, std::memory_order_release);
    }
  }
  return g_table;
}

void FreeConnectorSymbolTable() {
  std::lock_guard<std::mutex> lock(g_buildMutex);
  for (auto& slot : g_table) {
    delete slot;
    slot = nullptr;
  }
  g_built.store(false, std::memory_order_release);
}

CGOConnectorSymbol* GetConnectorSymbol(int code) {
  if (code < 0 || code >= kConnectorTypeCount) return nullptr;
  return GetConnectorSymbolTable()[code];
}

CString GetConnectorTypeName(int code) {
  CGOConnectorSymbol* s = GetConnectorSymbol(code);
  return s ? s->GetName() : CString();
}

int MapLegacyConnectorType(int code) {
  switch (code) {
    case 10: return CT_FLOATARRAY;
    case 19: return CT_NONE;
    case 26: return CT_POLY;
    default: return code;
  }
}

int MapStoredConnectorType(int code) {
  const int mapped = MapLegacyConnectorType(code);
  return GetConnectorSymbol(mapped) ? mapped : -1;
}

bool IsConnectorTypeInClass(int code, int cls) {
  switch (cls) {
    case CC_ANY: return true;
    case CC_STREAM: return In(kStream, code);
    case CC_FLOAT_STREAM: return In(kFloatStream, code);
    case CC_DOUBLE_STREAM:
    case CC_DOUBLE_STREAM2: return In(kDoubleStream, code);
    case CC_BOOL_STREAM: return In(kBoolStream, code);
    case CC_MONO: return In(kMono, code);
    case CC_POLY: return In(kPoly, code);
    case CC_GENERIC_STREAM: return In(kGenericStream, code);
    case CC_FLOAT_POLYMONO: return In(kFloatPolyMono, code);
    case CC_DOUBLE_POLYMONO: return In(kDoublePolyMono, code);
    case CC_BOOL_POLYMONO: return In(kBoolPolyMono, code);
    case CC_FLOAT_OR_BOOL_STREAM:
      return IsConnectorTypeInClass(code, CC_FLOAT_STREAM) || IsConnectorTypeInClass(code, CC_BOOL_STREAM);
    case CC_POLY_OR_MONO: return IsConnectorTypeInClass(code, CC_MONO) || IsConnectorTypeInClass(code, CC_POLY);
    case CC_MEM: return In(kMem, code);
    case CC_GREEN_VALUE:
    case CC_GREEN_VALUE2: return In(kGreenValue, code);
    case CC_GREEN_DATA:
      return In(kGreenValue, code) || In(kMem, code) || In(kGreenDataExtra, code);
    default: return false;
  }
}

bool ConnectorTypeLess(int a, int b) {
  auto rank = [](int c) { return c == CT_NONE ? -2 : c == CT_TEMPLATE ? -1 : c; };
  return rank(a) < rank(b);
}

std::vector<int> GetConnectorTypeOrder() {
  return std::vector<int>(std::begin(kPresentationOrder), std::end(kPresentationOrder));
}
