/*
 * Keeps one process-wide table of type descriptors, filled on first access by whichever builder
 * function is installed. A lookup goes through the table getter, which runs the builder once under
 * a lock; the builder is handed the raw slot array and can create its entries through NewTypeDef,
 * then add pins and categories. Descriptors own their graphics objects and pin definitions, so
 * freeing the table releases the whole tree and makes earlier descriptor pointers invalid.
 */
#include "catalogue/CInstTypeDef.h"

#include "catalogue/PrimitiveGraphics.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

CInstTypeDef* g_table[kTypeIdCount];
std::atomic<bool> g_built{false};
// Recursive because the builder runs with it held, and NewTypeDef locks it again when it replaces
// a filled slot.
std::recursive_mutex g_buildMutex;
std::atomic<TypeDefBuilder> g_builder{nullptr};

std::vector<CInstTypeDef*> g_retired;  // replaced descriptors, freed with the table

void ClearTable() {
  for (auto& slot : g_table) {
    delete slot;
    slot = nullptr;
  }
  for (CInstTypeDef* def : g_retired) delete def;
  g_retired.clear();
}

// Declared after g_retired, so it is destroyed first and the vector is still alive when the table
// is freed.
struct TableReaper {
  ~TableReaper() { FreeTypeDefTable(); }
} g_reaper;

// One-directional: a CT_STREAM pin accepts an asked type of the float stream class, but a pin of
// such a specific type does not match an asked CT_STREAM.
bool PinMatches(int pinType, int asked) {
  if (pinType == asked) return true;
  switch (pinType) {
    case CT_STREAM: return IsConnectorTypeInClass(asked, CC_FLOAT_STREAM);
    case CT_STREAMBOOLEAN: return IsConnectorTypeInClass(asked, CC_BOOL_STREAM);
    case CT_STREAMDOUBLE: return IsConnectorTypeInClass(asked, CC_DOUBLE_STREAM);
    default: return false;
  }
}

}  // namespace

CInstTypeDef::~CInstTypeDef() {
  for (auto* g : guiElements) delete g;
  for (auto* p : inputs) delete p;
  for (auto* p : outputs) delete p;
}

void CInstTypeDef::AddInputPin(float y, int typeCode, const CString& caption, const CString& name) {
  CGOConnectorSymbol* symbol = GetConnectorSymbol(typeCode);
  if (!symbol) throw FormatString("Symbol %d: input symbol %d not found", typeId, typeCode);
  inputs.push_back(new CPinDef{symbol, caption, name, 0.0f, y});
}

void CInstTypeDef::AddOutputPin(float y, int typeCode, const CString& caption, const CString& name) {
  CGOConnectorSymbol* symbol = GetConnectorSymbol(typeCode);
  if (!symbol) throw FormatString("Symbol %d: output symbol %d not found", typeId, typeCode);
  // The x comes from the body width at this moment (width 10 gives 8), so set the body before
  // adding outputs.
  outputs.push_back(new CPinDef{symbol, caption, name, body.w - 2.0f, y});
}

void CInstTypeDef::AddCategory(const CString& text) {
  if (!text.IsEmpty()) categories.push_back(text);
}

bool CInstTypeDef::HasPinOfType(int typeCode) const {
  for (const CPinDef* p : inputs)
    if (PinMatches(p->GetType(), typeCode)) return true;
  for (const CPinDef* p : outputs)
    if (PinMatches(p->GetType(), typeCode)) return true;
  return false;
}

bool CInstTypeDef::HasTag(const CString& text) const {
  return std::find(tags.begin(), tags.end(), text) != tags.end();
}

CGraphicsObj* CInstTypeDef::FindGuiElement(int kind) const {
  for (CGraphicsObj* g : guiElements)
    if (g->GetTypeId() == kind) return g;
  return nullptr;
}

CGraphicsObj* CInstTypeDef::FindActiveGuiElement() const {
  // The cast also accepts classes derived from the background, unlike the exact id comparison in
  // FindGuiElement.
  for (CGraphicsObj* g : guiElements)
    if (dynamic_cast<CGOPrimitiveBackground*>(g)) return g;
  return nullptr;
}

void SetTypeDefBuilder(TypeDefBuilder builder) { g_builder.store(builder); }
TypeDefBuilder GetTypeDefBuilder() { return g_builder.load(); }

CInstTypeDef** GetTypeDefTable() {
  if (!g_built.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> lock(g_buildMutex);
    // A thread that waited for the lock may find the table already built.
    if (!g_built.load(std::memory_order_relaxed)) {
      std::fill(std::begin(g_table), std::end(g_table), nullptr);
      if (TypeDefBuilder build = g_builder.load()) {
        try {
          build(g_table);
        } catch (...) {
          // An abandoned build leaves nothing behind; the next access starts over.
          ClearTable();
          throw;
        }
      }
      // Set even without a builder, so one installed later takes effect only after
      // FreeTypeDefTable. The release store pairs with the acquire load above, making the filled
      // slots visible to lock-free readers.
      g_built.store(true, std::memory_order_release);
    }
  }
  return g_table;
}

CInstTypeDef* GetTypeDef(int id) {
  if (id < 1 || id >= kTypeIdCount) return nullptr;
  return GetTypeDefTable()[id];
}

CInstTypeDef* NewTypeDef(CInstTypeDef** table, int id) {
  if (id >= kTypeIdCount || id < 0) throw "Symbols array is too small";
  // The builders define each id once; a later definition (the SDK component's, a
  // test's) replaces the slot. Components made from the earlier descriptor keep
  // pointing at it, so it is retired, not freed, until the table itself is freed.
  if (table[id]) {
    std::lock_guard<std::recursive_mutex> lock(g_buildMutex);
    g_retired.push_back(table[id]);
  }
  table[id] = new CInstTypeDef((uint16_t)id);
  return table[id];
}

void FreeTypeDefTable() {
  std::lock_guard<std::recursive_mutex> lock(g_buildMutex);
  ClearTable();
  g_built.store(false, std::memory_order_release);
}
