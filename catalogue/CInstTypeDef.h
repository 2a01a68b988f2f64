// Type descriptors: for each primitive type id its label, body rectangle, body
// graphics objects, pin definitions, categories, tags and flags. One process-wide
// table of 1200 slots, built on first use by the builders of the descriptor rows,
// which describe each type through the look and pin operations below.
#pragma once
#include <cstdint>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/GraphicsObj.h"
#include "catalogue/TextMeasure.h"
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

  // Pins by row (y = 2 x row + 1). A pin given one text is named by it and shows
  // no caption. In the authoring run mode a caption also gets a label object that
  // keeps `extra` grid units free in its row.
  void AddInputWithLabel(int row, int typeCode, const CString& caption, const CString& name, float extra);
  void AddOutputWithLabel(int row, int typeCode, const CString& caption, const CString& name, float extra);
  void AddInputWithTextIds(int row, int typeCode, int captionId, int nameId, float extra);
  void AddOutputWithTextIds(int row, int typeCode, int captionId, int nameId, float extra);
  // A caption beside pin rows firstRow .. firstRow + count - 1 (authoring run mode only).
  void AddInputGroupLabel(int firstRow, int count, const CString& text);
  void AddOutputGroupLabel(int firstRow, int count, const CString& text);

  // The standard look: body {-1, 0, 0, 2}, laid out by LayoutTypeDef once the pins
  // are added. Title flag 0 keeps room for a badge at the title's left end.
  void AddStdBackgroundAndTitle(const CString& label, int titleFlag);
  void AddStdBackgroundAndTitleById(int labelId, int titleFlag);

  // Preset looks: a fixed body and fixed pins without texts, the same in every run
  // mode; their graphics objects exist in the authoring run mode only.
  void SetEditLook(int type, const CString& label);
  void SetInOutLook(int inType, int outType, int style, const CString& label, float w);
  void SetInlineLook3(int inType, int outType, int outType2, const CString& label, const CString& text, float w);
  void SetInlineLook2(int inType, int outType, const CString& label, const CString& text, float w);
  void SetInlineLook2ById(int inType, int outType, int textId, float w);
  void SetOutputLook(int outType, int style, const CString& label, float w);
  void SetInputLook(int inType, int style, const CString& label, float w);
  void SetRoundLook(int inType1, int inType2, int outType, int style, const CString& label, const CString& symbolText);

  bool HasPinOfType(int typeCode) const;
  bool HasTag(const CString& text) const;
  CGraphicsObj* FindGuiElement(int kind) const;
  CGraphicsObj* FindActiveGuiElement() const;
  // Draws the visible objects in order, or lets the visible body backgrounds draw
  // their shadow.
  void ForEachGuiElement(GpGraphics* graphics, float scale, const CPointF& origin, bool shadowPass) const;
  // The pin caption objects of one side, by label row.
  std::vector<CGraphicsObj*> GetPinGuiElements(bool inputs) const;

  // Create the connectors of one instance from the pin definitions; positions are
  // truncated toward zero. Defined with the connectors in the engine.
  void CreateInputPins(CInst* owner, std::vector<CConnectorIn*>& connectors) const;
  void CreateOutputPins(CInst* owner, std::vector<CConnectorOut*>& connectors) const;
};

// Sizes a standard look to its title, captions and pins: in the authoring run mode
// with a measuring context only. Throws the integer 42 when the descriptor does not
// start with the standard background and title.
void LayoutTypeDef(const CMeasuringContext* context, CInstTypeDef* def);

// Fills the table with every descriptor, in ascending id order. Provided by the
// descriptor rows; the table calls it once per build.
using TypeDefBuilder = void (*)(CInstTypeDef** table);
// Installs the builders (the catalogue does so at initialisation; tests may
// install their own). Without builders the table builds empty.
void SetTypeDefBuilder(TypeDefBuilder builder);
TypeDefBuilder GetTypeDefBuilder();

CInstTypeDef** GetTypeDefTable();
// Null outside 1..1199 and for empty slots.
CInstTypeDef* GetTypeDef(int id);
// Throws "Symbols array is too small" (a const char*) for ids of 1200 or more.
CInstTypeDef* NewTypeDef(CInstTypeDef** table, int id);
// Frees every descriptor. A later lookup builds the table again, so a host that
// calls the library's exit and entry again keeps working.
void FreeTypeDefTable();
