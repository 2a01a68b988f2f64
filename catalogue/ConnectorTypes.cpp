/*
 * Answers questions about connector type codes from one list of rows, used twice: at compile time
 * for class bits indexed by code, and at run time for heap-allocated symbols. The symbol table is
 * built under a mutex on the first lookup and can be freed and built again. Names and the check of
 * stored codes go through that table, while class tests, legacy mapping and sorting never touch
 * it.
 */
#include "catalogue/ConnectorTypes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <mutex>

namespace {

// One bit per numbered class that has members of its own.
constexpr unsigned Bit(int cls) { return 1u << cls; }
enum ClassBits : unsigned {
  None = 0,
  Stream = Bit(CC_STREAM),
  FloatStream = Bit(CC_FLOAT_STREAM),
  DoubleStream = Bit(CC_DOUBLE_STREAM),
  BoolStream = Bit(CC_BOOL_STREAM),
  Mono = Bit(CC_MONO),
  Poly = Bit(CC_POLY),
  GenericStream = Bit(CC_GENERIC_STREAM),
  FloatPolyMono = Bit(CC_FLOAT_POLYMONO),
  DoublePolyMono = Bit(CC_DOUBLE_POLYMONO),
  BoolPolyMono = Bit(CC_BOOL_POLYMONO),
  FloatOrBoolStream = Bit(CC_FLOAT_OR_BOOL_STREAM),
  PolyOrMono = Bit(CC_POLY_OR_MONO),
  Mem = Bit(CC_MEM),
  GreenValue = Bit(CC_GREEN_VALUE),
  GreenData = Bit(CC_GREEN_DATA),
};

struct TypeRow {
  int code;
  const char* name;
  unsigned classes;
};

constexpr TypeRow kTypes[] = {
#define CONNECTOR_TYPE(code, symbol, name, classes) {code, name, classes},
#include "base/data/connector_types.def"
#undef CONNECTOR_TYPE
};

// The classes column by code, for the lookups the engine makes while it links.
constexpr auto kClassesByCode = [] {
  // Codes without a row keep 0 and so belong to no class but CC_ANY; a row whose code lay outside
  // the array would not compile.
  std::array<unsigned, kConnectorTypeCount> byCode{};
  for (const TypeRow& row : kTypes) byCode[row.code] = row.classes;
  return byCode;
}();

constexpr int kPresentationOrder[] = {20, 9, 15, 2, 3, 1, 52, 23, 24, 33, 29, 51, 35, 36,
                                      39, 5, 6, 28, 44, 25, 31, 45, 46, 47, 48, 4, 53, 42,
                                      27, 21, 7, 8, 12, 13, 43, 14, 17, 18, 16, 32, 30};

CGOConnectorSymbol* g_table[kConnectorTypeCount];
std::atomic<bool> g_built{false};
std::mutex g_buildMutex;

// The symbols owned by the table die with the process even if nobody frees them.
struct TableReaper {
  // Declared after the mutex, so it is destroyed first and can still take the lock.
  ~TableReaper() { FreeConnectorSymbolTable(); }
} g_reaper;

}  // namespace

// Needs room for kConnectorTypeCount pointers; earlier ones are overwritten, not deleted, and the
// new symbols belong to the table's owner.
void BuildConnectorSymbolTable(CGOConnectorSymbol** table) {
  std::fill(table, table + kConnectorTypeCount, nullptr);
  for (const TypeRow& row : kTypes) table[row.code] = new CGOConnectorSymbol(row.code, row.name);
}

CGOConnectorSymbol** GetConnectorSymbolTable() {
  if (!g_built.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_buildMutex);
    // Another thread may have finished the build while this one waited for the lock.
    if (!g_built.load(std::memory_order_relaxed)) {
      BuildConnectorSymbolTable(g_table);
      // Stored last, with release order, so that a thread reading true without the lock also sees
      // the filled slots.
      g_built.store(true, std::memory_order_release);
    }
  }
  return g_table;
}

// Symbol pointers handed out earlier dangle after this, so no caller may still be using one.
void FreeConnectorSymbolTable() {
  std::lock_guard<std::mutex> lock(g_buildMutex);
  for (auto& slot : g_table) {
    delete slot;
    slot = nullptr;
  }
  g_built.store(false, std::memory_order_release);
}

// Null for a code out of range and also for one within range that has no row.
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

// The mapping comes first, so 26 is judged by the symbol of CT_POLY and not by its own slot.
int MapStoredConnectorType(int code) {
  const int mapped = MapLegacyConnectorType(code);
  return GetConnectorSymbol(mapped) ? mapped : -1;
}

bool IsConnectorTypeInClass(int code, int cls) {
  // Answered before the code is checked, so even -1 is in CC_ANY.
  if (cls == CC_ANY) return true;
  // Two class numbers ask the same as an earlier one.
  if (cls == CC_DOUBLE_STREAM2) cls = CC_DOUBLE_STREAM;
  if (cls == CC_GREEN_VALUE2) cls = CC_GREEN_VALUE;
  // The folding above has turned 12 into 3 and 17 into 15, so the shift below stays within bits 1
  // to 16.
  if (cls < CC_STREAM || cls > CC_GREEN_DATA) return false;
  if (code < 0 || code >= kConnectorTypeCount) return false;
  return (kClassesByCode[code] & Bit(cls)) != 0;
}

// CT_NONE sorts first and CT_TEMPLATE second; the other non-negative codes follow in numeric
// order.
bool ConnectorTypeLess(int a, int b) {
  auto rank = [](int c) { return c == CT_NONE ? -2 : c == CT_TEMPLATE ? -1 : c; };
  return rank(a) < rank(b);
}

std::vector<int> GetConnectorTypeOrder() {
  return std::vector<int>(std::begin(kPresentationOrder), std::end(kPresentationOrder));
}
