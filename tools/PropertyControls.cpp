#include "tools/PropertyControls.h"

#include <stdexcept>
#include <string>

#include "base/ConnectorCodes.h"
#include "engine/ComponentFactory.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "platform/archive.h"
#include "tools/PanelModules.h"

namespace {

// The archive version this build writes records at (the plug-ins read their
// schematics at it too); the record holds it, so the loader reads what was written.
constexpr WORD kArchiveVersion = 175;
enum : int {
  kModuleInput = 138, kModuleOutput = 139, kWirelessInput = 402, kViewArea = 420, kGuiEdit = 193,
  kPropertiesGui = 1192, kMouseRectArea = 394, kMousePress = 634, kColourDialog = 171, kColourToArgb = 223,
  kRectangle = 219, kSolidBrush = 351, kDrawBitmap = 106, kBitmapFile = 105, kFontBuilder = 215,
  kFontParts = 381, kPenBuilder = 214, kPenParts = 382, kFormatBuilder = 216, kFormatParts = 383,
  kPopupList = 194,
};
enum : int { kListView = 0, kListArea = 1, kListItems = 5, kListSelect = 7 };
enum : int { kListOutIndex = 2 };
enum : int { kEditView = 0, kEditArea = 1, kEditText = 5 };
enum : int { kEditOutText = 1 };

CInst* Add(CInstCustom& module, int type, float x, float y) { return qm::tools::AddAt(module, type, x, y); }

// A link that carries values only: a trigger stops at it, so that a value shown in
// the control never comes back to the owner as a change.
void LinkValue(CInstCustom& module, CInst* source, int out, CInst* target, int in) {
  module.LinkPins(source, out, target, in);
  CConnectorIn* pin = target->GetInput(in);
  if (pin && pin->GetLinkCount() > 0) pin->GetLink(pin->GetLinkCount() - 1)->m_triggersBlocked = true;
}

// The pins every control module has: the owner's label (input 0), its value
// (input 1) and the value chosen in the control (output 0).
struct CControlPins {
  CInst* label;
  CInst* value;
  CInst* chosen;
};

CControlPins AddControlPins(CInstCustom& module, int valueType) {
  CControlPins pins{Add(module, kModuleInput, 2, 2), Add(module, kModuleInput, 2, 6), Add(module, kModuleOutput, 56, 2)};
  pins.label->SetOutputType(0, CT_STRING);
  pins.label->SetLabel("label");
  pins.value->SetOutputType(0, valueType);
  pins.value->SetLabel("value");
  pins.chosen->SetInputType(0, valueType);
  pins.chosen->SetLabel("value");
  return pins;
}

// The panel's view: a "Properties" wireless input showing a properties GUI, and the
// area that GUI covers.
struct CControlView {
  CInst* gui;
  CInst* area;
};

CControlView AddControlView(CInstCustom& module) {
  auto* properties = dynamic_cast<CInstWirelessIn*>(Add(module, kWirelessInput, 2, 12));
  if (properties) {
    properties->SetWirelessLabel("Properties");
    properties->SetOutputType(0, CT_VIEW);
  }
  CControlView view{Add(module, kPropertiesGui, 10, 12), Add(module, kViewArea, 18, 16)};
  if (properties) module.LinkPins(properties, 0, view.gui, 0);
  module.LinkPins(view.gui, 0, view.area, 0);
  return view;
}

// A press anywhere in the control's area fires the returned component's output 0.
CInst* AddPress(CInstCustom& module, const CControlView& view) {
  CInst* area = Add(module, kMouseRectArea, 26, 20);
  CInst* press = Add(module, kMousePress, 34, 20);
  module.LinkPins(view.gui, 0, area, 0);
  module.LinkPins(view.area, 0, area, 1);
  module.LinkPins(area, 0, press, 0);
  return press;
}

// A GUI edit box over the whole area; returns it.
CInst* AddEditBox(CInstCustom& module, const CControlView& view) {
  CInst* edit = Add(module, kGuiEdit, 26, 6);
  module.LinkPins(view.gui, 0, edit, kEditView);
  module.LinkPins(view.area, 0, edit, kEditArea);
  return edit;
}

// Colour (4001): the colour as a swatch over the area; a press opens the colour
// dialog from it, and the colour chosen (under the old alpha) goes out.
void AddColourControl(CInstCustom& module) {
  const CControlPins pins = AddControlPins(module, CT_COLOUR);
  const CControlView view = AddControlView(module);
  CInst* brush = Add(module, kSolidBrush, 18, 24);
  CInst* swatch = Add(module, kRectangle, 26, 28);
  LinkValue(module, pins.value, 0, brush, 0);
  module.LinkPins(view.gui, 0, swatch, 0);
  module.LinkPins(view.area, 0, swatch, 1);
  module.LinkPins(brush, 0, swatch, 2);
  CInst* press = AddPress(module, view);
  CInst* alpha = Add(module, kColourToArgb, 18, 34);
  CInst* dialog = Add(module, kColourDialog, 44, 20);
  LinkValue(module, pins.value, 0, alpha, 0);
  module.LinkPins(press, 0, dialog, 0);
  LinkValue(module, alpha, 0, dialog, 1);
  LinkValue(module, pins.value, 0, dialog, 2);
  module.LinkPins(dialog, 0, pins.chosen, 0);
}

// Push button (4002): a press anywhere in the area goes out as a trigger.
void AddButtonControl(CInstCustom& module) {
  const CControlPins pins = AddControlPins(module, CT_TRIGGER);
  const CControlView view = AddControlView(module);
  module.LinkPins(AddPress(module, view), 0, pins.chosen, 0);
}

// Font, pen and string format (4005-4007): the owner's value taken apart; one part
// shown and typed in an edit box, the value built again from it and the other parts.
void AddBuiltControl(CInstCustom& module, int valueType, int partsType, int builderType, int editedPart) {
  const CControlPins pins = AddControlPins(module, valueType);
  const CControlView view = AddControlView(module);
  CInst* parts = Add(module, partsType, 18, 6);
  CInst* builder = Add(module, builderType, 44, 6);
  CInst* edit = AddEditBox(module, view);
  module.LinkPins(pins.value, 0, parts, 0);
  module.LinkPins(parts, editedPart, edit, kEditText);
  for (int part = 0; part < 3; ++part)
    if (part != editedPart) LinkValue(module, parts, part, builder, part);
  module.LinkPins(edit, kEditOutText, builder, editedPart);
  module.LinkPins(builder, 0, pins.chosen, 0);
}

// Bitmap (4008): the owner's bitmap drawn over the area; a file named in the edit box
// is loaded and goes out.
void AddBitmapControl(CInstCustom& module) {
  const CControlPins pins = AddControlPins(module, CT_BITMAP);
  const CControlView view = AddControlView(module);
  CInst* shown = Add(module, kDrawBitmap, 26, 28);
  module.LinkPins(view.gui, 0, shown, 0);
  module.LinkPins(view.area, 0, shown, 1);
  LinkValue(module, pins.value, 0, shown, 2);
  CInst* edit = AddEditBox(module, view);
  CInst* file = Add(module, kBitmapFile, 44, 6);
  LinkValue(module, edit, kEditOutText, file, 0);
  module.LinkPins(edit, kEditOutText, file, 1);
  module.LinkPins(file, 0, pins.chosen, 0);
}

// Drop list (4004), the index selector's: a popup list over the area shows the
// selected option and opens with all of them; the row chosen goes out as the index.
// Module input 1 takes the selected index, input 2 the selected option's text (the
// selector's outputs 0 and 1), input 3 the options joined with ",", which the
// selector answers for the control.
void AddDropListControl(CInstCustom& module) {
  const CControlPins pins = AddControlPins(module, CT_INT);
  CInst* text = Add(module, kModuleInput, 2, 10);
  CInst* options = Add(module, kModuleInput, 2, 14);
  text->SetOutputType(0, CT_STRING);
  text->SetLabel("text");
  options->SetOutputType(0, CT_STRING);
  options->SetLabel("options");
  const CControlView view = AddControlView(module);
  CInst* list = Add(module, kPopupList, 26, 6);
  module.LinkPins(view.gui, 0, list, kListView);
  module.LinkPins(view.area, 0, list, kListArea);
  // Triggers pass: new options reparse the list, a new index selects its row, and
  // neither fires the list's outputs.
  module.LinkPins(options, 0, list, kListItems);
  module.LinkPins(pins.value, 0, list, kListSelect);
  module.LinkPins(list, kListOutIndex, pins.chosen, 0);
}

struct CControlKind {
  int resourceId;
  const char* label;
  void (*build)(CInstCustom& module);
};

const CControlKind kControls[] = {
    {4000, "editcontrol", &AddEditControl},
    {4001, "colourcontrol", &AddColourControl},
    {4002, "pushbutton", &AddButtonControl},
    {4003, "checkbox", &AddEditControl},
    {4004, "droplist", &AddDropListControl},
    {4005, "fontcontrol", [](CInstCustom& m) { AddBuiltControl(m, CT_FONT, kFontParts, kFontBuilder, 0); }},
    {4006, "pencontrol", [](CInstCustom& m) { AddBuiltControl(m, CT_PAINTTOOL, kPenParts, kPenBuilder, 1); }},
    {4007, "stringformatcontrol",
     [](CInstCustom& m) { AddBuiltControl(m, CT_STRINGFORMAT, kFormatParts, kFormatBuilder, 1); }},
    {4008, "bitmapcontrol", &AddBitmapControl},
};

}  // namespace

std::vector<int> PropertyControlModuleIds() {
  std::vector<int> ids;
  for (const CControlKind& kind : kControls) ids.push_back(kind.resourceId);
  return ids;
}

void AddEditControl(CInstCustom& module) {
  const CControlPins pins = AddControlPins(module, CT_STRING);
  const CControlView view = AddControlView(module);
  CInst* edit = AddEditBox(module, view);
  module.LinkPins(pins.value, 0, edit, kEditText);
  module.LinkPins(edit, kEditOutText, pins.chosen, 0);
  module.UpdatePinOrder();
}

std::vector<BYTE> BuildPropertyControlModule(int resourceId) {
  CSynth engine;
  const float at[2] = {0, 0};
  CInstCustom module(1, nullptr, at, &engine);
  const CControlKind* kind = nullptr;
  for (const CControlKind& k : kControls)
    if (k.resourceId == resourceId) kind = &k;
  if (!kind) throw std::runtime_error("no control module " + std::to_string(resourceId));
  module.SetLabel(kind->label);
  kind->build(module);
  module.UpdatePinOrder();
  CMemFile body;
  {
    CArchive ar(&body, CArchive::store);
    module.Save(ar);
    ar.Flush();
  }
  const std::vector<BYTE> record = body.Data();
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << (int32_t)(record.size() + 2) << kArchiveVersion;
  ar.Write(record.data(), (UINT)record.size());
  ar.Flush();
  return file.Data();
}
