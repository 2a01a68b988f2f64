// The actions on a module's pins and on links.
#include "catalogue/ConnectorTypes.h"
#include "editor/CSchematicEditor.h"
#include "editor/actions/ActionSupport.h"
#include "editor/actions/SchematicEditActions.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::actions;

namespace {
constexpr int kBusType = 21;
// Edit components (11, 29, 88, 406) and the multi-line edit (236): linking a value
// into one overwrites what the user typed, so Add Link keeps it for its undo.
bool KeepsTypedValue(int typeId) {
  return typeId == 11 || typeId == 29 || typeId == 88 || typeId == 406 || typeId == 236;
}

// The last link into the target's input that comes from the source's output; the
// newest such link, which is the one a do just made.
CLink* FindNewestLink(const CLinkSpec& spec) {
  // The items and both indices are checked before a pin is fetched, so a spec whose ends are gone
  // gives null. The walk runs backwards: with links A, B, C, where A and C share the source
  // output, it returns C.
  CInst* target = spec.target.GetItem();
  CInst* source = spec.source.GetItem();
  if (!target || !source || !spec.target.IsValidInput(spec.inputIndex)) return nullptr;
  if (spec.outputIndex < 0 || spec.outputIndex >= source->GetOutputCount()) return nullptr;
  const CConnectorOut* output = source->GetOutput(spec.outputIndex);
  const auto& links = target->GetInput(spec.inputIndex)->GetLinks();
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    if ((*it)->GetSource() == output) return *it;
  return nullptr;
}

// Item-wide pin numbers count the inputs first and the outputs after them, so output 1 of an item
// with 3 inputs is pin 4.
int SourceFlat(const CLinkSpec& spec) { return spec.source.InputCount() + spec.outputIndex; }

// Takes the link out of its pins and its module (its place in the module's list kept).
void TakeOut(CLink* link, int& place) {
  // The place is read first, as the link has none in the module's list once it is detached.
  // PutBack needs both the link and this place, so the caller keeps them.
  place = LinkPlaceInModule(link);
  link->Detach(true);
}

void PutBack(CLink* link, int place) {
  link->Attach(true);
  MoveLinkToPlace(link, place);
}

// Re-targets the last link of the input `from` to the input `to`, keeping the link's
// place in its module's list.
bool MoveLastLinkEnd(const CSchematicItemRef& fromItem, int from, const CSchematicItemRef& toItem, int to) {
  // Both ends and the module are checked before the first change, so a false return leaves the
  // link where it was.
  CLink* link = fromItem.GetLastInputLink(from);
  if (!link || !toItem.IsValidInput(to)) return false;
  CInstCustom* module = toItem.GetItem()->GetParent();
  if (!module) return false;
  const int place = LinkPlaceInModule(link);
  link->DetachFromTarget(true);
  link->m_parent = module;
  link->SetTarget(toItem.GetItem()->GetInput(to));
  module->GetContents()->AddLink(link);
  link->m_targetDetached = false;
  link->m_sourceDetached = false;
  MoveLinkToPlace(link, place);
  link->GetTarget()->OnLinksChanged();
  if (link->GetSource()) link->GetSource()->OnLinksChanged();
  return true;
}

// Touches wireless ends alone and keeps their present label. The callers pass the type each pin
// had before the step that has just run, not the type it has now.
void RebindLinkEnds(const CLinkSpec& spec, int targetType, int sourceType) {
  if (IsWireless(spec.target)) RebindWireless(spec.target, targetType, spec.target.GetLabel());
  if (IsWireless(spec.source)) RebindWireless(spec.source, sourceType, spec.source.GetLabel());
}

// The source resends what it shows when it is a linked wireless sender; the target
// re-reads its inputs when it is a wireless receiver of a module.
void SettleLinkEnds(const CLinkSpec& spec) {
  CInst* source = spec.source.GetItem();
  if (source && HasWirelessFlags(spec.source, 0x11) && source->GetOutputCount() > 0 &&
      !source->GetOutput(0)->GetLinks().empty())
    Resend(spec.source);
  if (HasWirelessFlags(spec.target, 0x16)) RefreshInputs(spec.target);
}
}  // namespace

// The actions' NeedsRecompile asks this about the pin types involved; a yes makes the refresh
// phase pass 1 instead of 0 to the engine's OnStructureChange. kBusType is tested by itself,
// beside the types of class CC_STREAM.
bool IsStreamRelevantType(int type) { return type == kBusType || IsConnectorTypeInClass(type, CC_STREAM); }

// ---- Add Connector ----

CSchematicActionAddConnector::CSchematicActionAddConnector(CSchematicEditor* editor, const CSchematicItemRef& module,
                                                           int index)
    : CSchematicAction(editor), m_module(module), m_index(index) {}

// A pin is held here between an undo and the next redo, when it is out of the module and belongs
// to the action. Redo sets the pointer back to null, so a pin that is in the module again is not
// deleted.
CSchematicActionAddConnector::~CSchematicActionAddConnector() {
  delete m_input;
  delete m_output;
}

void CSchematicActionAddConnector::Do() {
  // After an undo of phase 0 alone (the live preview), do puts back what undo took.
  if (m_input || m_output) return Redo();
  // m_index names the pin after which the new one goes, in the numbering that puts inputs first.
  // In a module with 2 inputs and 1 output, -1 inserts before the first input, 1 adds an input as
  // pin 2, and 2 adds an output as pin 3. Undo therefore looks one past m_index.
  if (m_index == -1 || m_module.IsValidInput(m_index))
    m_module.InsertInputPin(m_index);
  else
    m_module.InsertOutputPin(m_index);
}

void CSchematicActionAddConnector::Undo() {
  const int at = m_index + 1;
  if (m_module.IsValidInput(at))
    m_input = m_module.RemoveInputPin(at);
  else
    m_output = m_module.RemoveOutputPin(at);
}

void CSchematicActionAddConnector::Redo() {
  // Do and Redo call each other without looping: Do comes here only with a pin held, and this
  // calls Do only with none held.
  if (m_input) {
    m_module.RestoreInputPin(m_input);
    m_input = nullptr;
  } else if (m_output) {
    m_module.RestoreOutputPin(m_output);
    m_output = nullptr;
  } else {
    Do();
  }
}

std::unique_ptr<CSchematicAction> CSchematicActionAddConnector::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef module = MapItem(from, m_module, to);
  if (module.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionAddConnector>(from, to, module, m_index);
}

// ---- Delete Connector ----

CSchematicActionDeleteConnector::CSchematicActionDeleteConnector(CSchematicEditor* editor,
                                                                 const CSchematicItemRef& module, int index)
    : CSchematicAction(editor), m_module(module), m_index(index) {}

// The removed pin belongs to the action while the deletion stands, so dropping an applied action
// frees the pin for good.
CSchematicActionDeleteConnector::~CSchematicActionDeleteConnector() {
  delete m_input;
  delete m_output;
}

// An index that is not a valid input is taken as an output's. Redo is inherited and runs this
// again, so it depends on Undo having put the pin back and cleared both pointers.
void CSchematicActionDeleteConnector::Do() {
  if (m_module.IsValidInput(m_index))
    m_input = m_module.RemoveInputPin(m_index);
  else
    m_output = m_module.RemoveOutputPin(m_index);
}

// Both pointers are cleared because the module has the restored pin again and the destructor must
// not delete it.
void CSchematicActionDeleteConnector::Undo() {
  if (m_input) m_module.RestoreInputPin(m_input);
  if (m_output) m_module.RestoreOutputPin(m_output);
  m_input = nullptr;
  m_output = nullptr;
}

std::unique_ptr<CSchematicAction> CSchematicActionDeleteConnector::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef module = MapItem(from, m_module, to);
  if (module.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionDeleteConnector>(from, to, module, m_index);
}

// ---- Move Connector ----

CSchematicActionMoveConnector::CSchematicActionMoveConnector(CSchematicEditor* editor, const CSchematicItemRef& module,
                                                             int index, bool up)
    : CSchematicAction(editor), m_module(module), m_index(index), m_up(up) {}

// m_index is state, not just an argument: moving pin 2 up leaves it at 1, and Undo then moves pin
// 1 down and sets the index back to 2.
void CSchematicActionMoveConnector::Do() {
  // The index follows the pin only when it moved, so a refused move cannot make the
  // undo move another pin.
  if (m_module.MovePin(m_index, m_up)) m_index += m_up ? -1 : 1;
}

void CSchematicActionMoveConnector::Undo() {
  if (m_module.MovePin(m_index, !m_up)) m_index += m_up ? 1 : -1;
}

std::unique_ptr<CSchematicAction> CSchematicActionMoveConnector::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef module = MapItem(from, m_module, to);
  if (module.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionMoveConnector>(from, to, module, m_index, m_up);
}

// ---- Rename Connector ----

CSchematicActionRenameConnector::CSchematicActionRenameConnector(CSchematicEditor* editor,
                                                                 const CSchematicItemRef& item, int index,
                                                                 const CString& label)
    : CSchematicAction(editor), m_item(item), m_index(index), m_new(label), m_old(item.GetPinLabel(index)) {}

void CSchematicActionRenameConnector::Do() { m_item.RenamePin(m_index, m_new); }
void CSchematicActionRenameConnector::Undo() { m_item.RenamePin(m_index, m_old); }

std::unique_ptr<CSchematicAction> CSchematicActionRenameConnector::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef item = MapItem(from, m_item, to);
  if (item.IsNull()) return nullptr;
  auto copy = MakeCopy<CSchematicActionRenameConnector>(from, to, item, m_index, m_new);
  // The constructor read the old label from the copy's own pin. The original's label replaces it,
  // so undo leaves both pins with the same text.
  copy->m_old = m_old;
  return copy;
}

// ---- Change Connector Type ----

CSchematicActionChangeConnectorType::CSchematicActionChangeConnectorType(CSchematicEditor* editor,
                                                                         const CSchematicItemRef& item, int index,
                                                                         int type)
    : CSchematicAction(editor), m_item(item), m_index(index), m_new(type), m_old(item.GetPinDataType(index)) {
  // A template pin shows the type it adopted; its undo makes it a template again,
  // not a pin fixed to that type.
  if (CInst* inst = item.GetItem()) {
    if (item.IsValidInput(index) && inst->IsInputTemplate(index)) m_old = CT_TEMPLATE;
    if (item.IsValidOutput(index) && inst->IsOutputTemplate(index - item.InputCount())) m_old = CT_TEMPLATE;
  }
  // The editor keeps a label and a pin type for wireless items, and Do changes that type, so both
  // are saved here, before the first do.
  if (editor && IsWireless(item)) {
    m_defaultLabel = editor->GetWirelessLabel();
    m_defaultType = editor->GetWirelessPinType();
  }
}

bool CSchematicActionChangeConnectorType::NeedsRecompile() const {
  return IsStreamRelevantType(m_old) || IsStreamRelevantType(m_new);
}

void CSchematicActionChangeConnectorType::Do() {
  m_item.SetPinType(m_index, m_new);
  if (GetEditor() && IsWireless(m_item)) GetEditor()->SetWirelessPinType(m_new);
}

void CSchematicActionChangeConnectorType::Undo() {
  m_item.SetPinType(m_index, m_old);
  if (GetEditor() && IsWireless(m_item)) {
    GetEditor()->SetWirelessLabel(m_defaultLabel);
    GetEditor()->SetWirelessPinType(m_defaultType);
  }
}

// Runs in phase 1, when the pin already has its new type, and hands over the type it had just
// before: m_old after do or redo, m_new after undo.
void CSchematicActionChangeConnectorType::Relink(int type) {
  if (IsWireless(m_item)) RebindWireless(m_item, type == kActionUndo ? m_new : m_old, m_item.GetLabel());
}

void CSchematicActionChangeConnectorType::Finish(int) {
  if (IsWireless(m_item)) ReloadState(m_item);
}

std::unique_ptr<CSchematicAction> CSchematicActionChangeConnectorType::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef item = MapItem(from, m_item, to);
  if (item.IsNull()) return nullptr;
  auto copy = MakeCopy<CSchematicActionChangeConnectorType>(from, to, item, m_index, m_new);
  // m_old stays what the constructor read from the copy's own pin. The editor's values are shared
  // by the whole group, so the copy carries the original's, and undo ends with the same ones
  // whichever action runs last.
  copy->m_defaultLabel = m_defaultLabel;
  copy->m_defaultType = m_defaultType;
  return copy;
}

// ---- Add Link ----

CSchematicActionAddLink::CSchematicActionAddLink(CSchematicEditor* editor, const CLinkSpec& link, bool quiet)
    : CSchematicAction(editor),
      m_spec(link),
      m_quiet(quiet),
      m_targetTypeBefore(link.target.GetInputDataType(link.inputIndex)),
      m_sourceTypeBefore(link.source.GetOutputDataType(SourceFlat(link))) {
  // The action owns this record. It has to be taken in the constructor, as the first do may
  // already overwrite the typed value.
  if (CInst* target = link.target.GetItem(); target && KeepsTypedValue(target->GetTypeId()))
    m_targetData.reset(target->GetData());
}

CSchematicActionAddLink::~CSchematicActionAddLink() {
  if (m_link) m_link->Destroy();
}

bool CSchematicActionAddLink::NeedsRecompile() const {
  if (!m_spec.target.IsValidInput(m_spec.inputIndex) || !m_spec.source.IsValidOutput(SourceFlat(m_spec)) ||
      m_spec.outputIndex < 0)
    return true;
  return IsStreamRelevantType(m_spec.source.GetOutputDataType(SourceFlat(m_spec))) ||
         IsStreamRelevantType(m_spec.target.GetInputDataType(m_spec.inputIndex));
}

void CSchematicActionAddLink::Do() {
  if (m_link) return Redo();
  CInst* source = m_spec.source.GetItem();
  CInst* target = m_spec.target.GetItem();
  CInstCustom* module = target ? target->GetParent() : nullptr;
  if (!module || !source || !m_spec.target.IsValidInput(m_spec.inputIndex) || m_spec.outputIndex < 0 ||
      m_spec.outputIndex >= source->GetOutputCount())
    return;
  module->LinkPins(source, m_spec.outputIndex, target, m_spec.inputIndex);
  // Read again after linking, because a template pin may have adopted a type from the link. Relink
  // needs these after an undo.
  m_targetTypeAfter = m_spec.target.GetInputDataType(m_spec.inputIndex);
  m_sourceTypeAfter = m_spec.source.GetOutputDataType(SourceFlat(m_spec));
}

void CSchematicActionAddLink::Undo() {
  // The link is looked up by its ends instead of being remembered from Do. This relies on later
  // links between the same two pins having been undone first.
  if (CLink* link = FindNewestLink(m_spec)) {
    TakeOut(link, m_linkPlace);
    m_link = link;
  }
  if (m_targetData)
    if (CInst* target = m_spec.target.GetItem()) target->SetData(m_targetData.get());
}

void CSchematicActionAddLink::Redo() {
  if (!m_link) return Do();
  PutBack(m_link, m_linkPlace);
  // The link is in the module again; a pointer left here would make the destructor destroy it
  // while in use.
  m_link = nullptr;
}

void CSchematicActionAddLink::Relink(int type) {
  // Before an undo the pins had the types read at the end of Do; before a do or redo they had
  // those read in the constructor.
  if (type == kActionUndo)
    RebindLinkEnds(m_spec, m_targetTypeAfter, m_sourceTypeAfter);
  else
    RebindLinkEnds(m_spec, m_targetTypeBefore, m_sourceTypeBefore);
}

void CSchematicActionAddLink::Finish(int) { SettleLinkEnds(m_spec); }

std::unique_ptr<CSchematicAction> CSchematicActionAddLink::Clone(CInstCustom* from, CInstCustom* to) const {
  CLinkSpec spec;
  if (!MapLinkSpec(from, m_spec, to, spec)) return nullptr;
  return MakeCopy<CSchematicActionAddLink>(from, to, spec, m_quiet);
}

// ---- Delete Link ----

CSchematicActionDeleteLink::CSchematicActionDeleteLink(CSchematicEditor* editor, const CLinkSpec& link)
    : CSchematicAction(editor),
      m_spec(link),
      m_targetTypeBefore(link.target.GetInputDataType(link.inputIndex)),
      m_sourceTypeBefore(link.source.GetOutputDataType(SourceFlat(link))) {}

CSchematicActionDeleteLink::~CSchematicActionDeleteLink() {
  // Set while the deletion stands: the link lives on in the action for undo, and goes for good
  // when an applied action is dropped.
  if (m_link) m_link->Destroy();
}

bool CSchematicActionDeleteLink::NeedsRecompile() const {
  return !m_spec.target.IsValidInput(m_spec.inputIndex) ||
         IsStreamRelevantType(m_spec.target.GetInputDataType(m_spec.inputIndex));
}

void CSchematicActionDeleteLink::Do() {
  // A second do would overwrite the held link and lose it. When FindLink finds nothing, m_link
  // stays null and Undo does nothing either.
  if (m_link) return;
  CLink* link = m_spec.FindLink();
  if (!link) return;
  TakeOut(link, m_linkPlace);
  m_link = link;
  m_targetTypeAfter = m_spec.target.GetInputDataType(m_spec.inputIndex);
  m_sourceTypeAfter = m_spec.source.GetOutputDataType(SourceFlat(m_spec));
}

void CSchematicActionDeleteLink::Undo() {
  if (!m_link) return;
  PutBack(m_link, m_linkPlace);
  m_link = nullptr;
}

void CSchematicActionDeleteLink::Relink(int type) {
  if (type == kActionUndo)
    RebindLinkEnds(m_spec, m_targetTypeAfter, m_sourceTypeAfter);
  else
    RebindLinkEnds(m_spec, m_targetTypeBefore, m_sourceTypeBefore);
}

void CSchematicActionDeleteLink::Finish(int) { SettleLinkEnds(m_spec); }

std::unique_ptr<CSchematicAction> CSchematicActionDeleteLink::Clone(CInstCustom* from, CInstCustom* to) const {
  CLinkSpec spec;
  if (!MapLinkSpec(from, m_spec, to, spec)) return nullptr;
  return MakeCopy<CSchematicActionDeleteLink>(from, to, spec);
}

// ---- Move Link ----

CSchematicActionMoveLink::CSchematicActionMoveLink(CSchematicEditor* editor, const CSchematicItemRef& from,
                                                   int fromInput, const CSchematicItemRef& to, int toInput)
    : CSchematicAction(editor), m_from(from), m_to(to), m_fromInput(fromInput), m_toInput(toInput) {}

bool CSchematicActionMoveLink::NeedsRecompile() const {
  return IsStreamRelevantType(m_from.GetInputDataType(m_fromInput)) ||
         IsStreamRelevantType(m_to.GetInputDataType(m_toInput));
}

void CSchematicActionMoveLink::Do() {
  // Moving a link onto its own input changes just its order there: the link at place -1 goes to
  // place 0, and Undo swaps the two arguments. Otherwise the last link of the from input is given
  // the to input as its target.
  if (m_from == m_to && m_fromInput == m_toInput)
    m_from.MoveInputLink(m_fromInput, -1, 0);
  else
    MoveLastLinkEnd(m_from, m_fromInput, m_to, m_toInput);
}

void CSchematicActionMoveLink::Undo() {
  // The other branch takes the last link of the destination input, which relies on later links to
  // that input having been undone before.
  if (m_from == m_to && m_fromInput == m_toInput)
    m_from.MoveInputLink(m_fromInput, 0, -1);
  else
    MoveLastLinkEnd(m_to, m_toInput, m_from, m_fromInput);
}

void CSchematicActionMoveLink::Relink(int) {
  if (IsWireless(m_from)) UpdateLinkTypes(m_from);
  if (!(m_to == m_from) && IsWireless(m_to)) UpdateLinkTypes(m_to);
}

void CSchematicActionMoveLink::Finish(int) {
  if (HasWirelessFlags(m_from, 0x16)) RefreshInputs(m_from);
  if (!(m_to == m_from) && HasWirelessFlags(m_to, 0x16)) RefreshInputs(m_to);
}

std::unique_ptr<CSchematicAction> CSchematicActionMoveLink::Clone(CInstCustom* from, CInstCustom* to) const {
  const CSchematicItemRef a = MapItem(from, m_from, to), b = MapItem(from, m_to, to);
  if (a.IsNull() || b.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionMoveLink>(from, to, a, m_fromInput, b, m_toInput);
}

// ---- the link's look ----

CSchematicLinkLookAction::CSchematicLinkLookAction(CSchematicEditor* editor, const CLinkRef& link)
    : CSchematicAction(editor), m_link(link) {}

CLinkRef CSchematicLinkLookAction::MapLink(CInstCustom* from, CInstCustom* to) const {
  // The copy's link is found through its two ends: the counterpart items and the same pin indices.
  // An end without a counterpart gives an empty reference, on which the derived actions' Clone
  // methods return null.
  const CSchematicItemRef target = MapItem(from, m_link.GetTargetItem(), to);
  const CSchematicItemRef source = MapItem(from, m_link.GetSourceItem(), to);
  if (target.IsNull() || source.IsNull()) return {};
  return CLinkRef(target.FindLinkToPin(m_link.GetTargetPinIndex(), source, m_link.GetSourcePinIndex()));
}

CSchematicActionChangeLinkPoints::CSchematicActionChangeLinkPoints(CSchematicEditor* editor, const CLinkRef& link,
                                                                   std::vector<CPointF> before,
                                                                   std::vector<CPointF> after)
    : CSchematicLinkLookAction(editor, link),
      m_before(std::move(before)),
      m_after(std::move(after)),
      m_scale(editor ? editor->GetViewScale() : 1) {}

// The scale is the view's when the action was made, so do and undo use the same one after the user
// has zoomed.
void CSchematicActionChangeLinkPoints::Do() { m_link.SetBendPoints(m_after, m_scale); }
void CSchematicActionChangeLinkPoints::Undo() { m_link.SetBendPoints(m_before, m_scale); }

std::unique_ptr<CSchematicAction> CSchematicActionChangeLinkPoints::Clone(CInstCustom* from, CInstCustom* to) const {
  const CLinkRef link = MapLink(from, to);
  if (link.IsNull()) return nullptr;
  auto copy = MakeCopy<CSchematicActionChangeLinkPoints>(from, to, link, m_before, m_after);
  // The constructor took the editor's present scale, but the points were recorded at the
  // original's.
  copy->m_scale = m_scale;
  return copy;
}

CSchematicActionChangeLinkForcedStraight::CSchematicActionChangeLinkForcedStraight(CSchematicEditor* editor,
                                                                                   const CLinkRef& link, bool straight)
    : CSchematicLinkLookAction(editor, link), m_flag(straight) {}

// Undo sets the opposite value and not a remembered one, so the action fits a link whose flag
// differs from the new value before do.
void CSchematicActionChangeLinkForcedStraight::Do() { m_link.SetForcedStraight(m_flag); }
void CSchematicActionChangeLinkForcedStraight::Undo() { m_link.SetForcedStraight(!m_flag); }

std::unique_ptr<CSchematicAction> CSchematicActionChangeLinkForcedStraight::Clone(CInstCustom* from,
                                                                                  CInstCustom* to) const {
  const CLinkRef link = MapLink(from, to);
  if (link.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionChangeLinkForcedStraight>(from, to, link, m_flag);
}

CSchematicActionChangeLinkBlockingTriggers::CSchematicActionChangeLinkBlockingTriggers(CSchematicEditor* editor,
                                                                                       const CLinkRef& link,
                                                                                       bool blocking)
    : CSchematicLinkLookAction(editor, link), m_flag(blocking) {}

void CSchematicActionChangeLinkBlockingTriggers::Do() { m_link.SetBlockingTrigger(m_flag); }
void CSchematicActionChangeLinkBlockingTriggers::Undo() { m_link.SetBlockingTrigger(!m_flag); }

std::unique_ptr<CSchematicAction> CSchematicActionChangeLinkBlockingTriggers::Clone(CInstCustom* from,
                                                                                    CInstCustom* to) const {
  const CLinkRef link = MapLink(from, to);
  if (link.IsNull()) return nullptr;
  return MakeCopy<CSchematicActionChangeLinkBlockingTriggers>(from, to, link, m_flag);
}
