// Type descriptors: for each primitive type id its label, body rectangle, body
// graphics objects, pin definitions, categories, tags and flags. One process-wide
// table of 1200 slots, built on first use by the builders of the descriptor rows.
#pragma once
#include <cstdint>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"

class CInst;
class CConnectorIn;
class CConnectorOut;

constexpr int kTypeIdCount = 1200;

// Descriptor flag bits.
enum : uint32_t {
  TDF_TOOLBOX = 0x1,          // the toolbox lists the type
  TDF_MODULE_LIKE = 0x2,      // modules, module pins, sequencer types
  TDF_SUPERSEDED = 0x4,       // drawn with the superseded outline
  TDF_EXPERIMENTAL = 0x8,     // listed only while experimental components are shown
  TDF_TOOLBOX_SDK = 0x10,     // listed (set by the SDK component on its own descriptors)
  TDF_FAMILY_FIRST = 0x20,    // bits 5..15: device families hidden by their setting
};

struct CPinDef {
  CGOConnectorSymbol* symbol = nullptr;  // the pin's connector type, owned by the type table
  CString caption;                       // drawn beside the pin; may be empty
  CString name;                          // shown by a connector without a label of its own
  float x = 0;
  float y = 0;
  int GetType() const { return symbol ? symbol->GetConnectorType() : 0; }
};

class CInstTypeDef {
 public:
  explicit CInstTypeDef(uint16_t id) : typeId(id) {}
  ~CInstTypeDef();
  CInstTypeDef(const CInstTypeDef&) = delete;
  CInstTypeDef& operator=(const CInstTypeDef&) = delete;

  uint16_t typeId;
  CString label;
  CRectF body;
  std::vector<CGraphicsObj*> guiElements;  // owned
  std::vector<CPinDef*> inputs;            // owned
  std::vector<CPinDef*> outputs;           // owned
  std::vector<CString> categories;
  std::vector<CString> tags;
  uint32_t flags = 0;

  int GetTypeId() const { return typeId; }

  // Throw CString "Symbol %d: input symbol %d not found" for a code without symbol.
  void AddInputPin(float y, int typeCode, const CString& caption, const CString& name);
  void AddOutputPin(float y, int typeCode, const CString& caption, const CString& name);
  void AddCategory(const CString& text);

  bool HasPinOfType(int typeCode) const;
  bool HasTag(const CString& text) const;
  CGraphicsObj* FindGuiElement(int kind) const;
  CGraphicsObj* FindActiveGuiElement() const;

  // Create the connectors of one instance from the pin definitions; positions are
  // truncated toward zero. Defined with the connectors in the engine.
  void CreateInputPins(CInst* owner, std::vector<CConnectorIn*>& connectors) const;
  void CreateOutputPins(CInst* owner, std::vector<CConnectorOut*>& connectors) const;
};

// Fills the table with every descriptor, in ascending id order. Provided by the
// descriptor rows; the table calls it once per build.
using TypeDefBuilder = void (*)(CInstTypeDef** table);
// Installs the builders (the catalogue does so at initialisation; tests may
// install their own). Without builders the table builds empty.
void SetTypeDefBuilder(TypeDefBuilder builder);

CInstTypeDef** GetTypeDefTable();
// Null outside 1..1199 and for empty slots.
CInstTypeDef* GetTypeDef(int id);
// Throws "Symbols array is too small" (a const char*) for ids of 1200 or more.
CInstTypeDef* NewTypeDef(CInstTypeDef** table, int id);
// Frees every descriptor. A later lookup builds the table again, so a host that
// calls the library's exit and entry again keeps working.
void FreeTypeDefTable();
