// Wireless outputs: registration, matching and re-matching, saved index paths, the
// pushes that leave through the matched inputs, pin types and labels.
#include "engine/wireless/CInstWirelessOut.h"

#include <algorithm>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeAliases.h"
#include "engine/detail/StoredConnectorType.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CInstCustom.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/links/CLink.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "engine/wireless/WirelessPaths.h"
#include "platform/msgbox.h"

namespace {

// Type ids by which ApplyPropertiesLabel recognises the component linked to pin 0.
constexpr int kPropertiesGuiId = 1192;
constexpr int kOldModuleGuiId = 400;

// Requires all the given bits, not just one of them, and answers false for null. IsWirelessOutput
// names no scope bit, so it accepts outputs of either scope, while the Int and Ext tests each add
// theirs.
bool HasBits(CInst* c, int bits) { return c && (c->GetWirelessFlags() & bits) == bits; }

}  // namespace

bool IsWirelessInput(CInst* c) { return HasBits(c, WF_RECEIVER | WF_WIRELESS); }
bool IsWirelessIntOutput(CInst* c) { return HasBits(c, WF_SENDER | WF_SCOPE_OWN | WF_WIRELESS); }
bool IsWirelessExtOutput(CInst* c) { return HasBits(c, WF_SENDER | WF_SCOPE_ENCLOSING | WF_WIRELESS); }
bool IsWirelessOutput(CInst* c) { return HasBits(c, WF_SENDER | WF_WIRELESS); }

// ---- pin type tests ----

bool CWirelessPinType::FloatStream() const {
  // True when the flag says so, or when the pin is not fixed and its type falls in the class. A
  // pin fixed to one particular stream type, without the flag, answers false here and true in
  // FixedFloat.
  return (flags & WTF_FLOAT_STREAM) || (!Fixed() && IsConnectorTypeInClass(type, CC_FLOAT_STREAM));
}
bool CWirelessPinType::BoolStream() const {
  return (flags & WTF_BOOL_STREAM) || (!Fixed() && IsConnectorTypeInClass(type, CC_BOOL_STREAM));
}
bool CWirelessPinType::DoubleStream() const {
  return (flags & WTF_DOUBLE_STREAM) || (!Fixed() && IsConnectorTypeInClass(type, CC_DOUBLE_STREAM));
}
// Counterpart of FloatStream: for a type in the float stream class exactly one of the two is true.
// The bool and double pairs work the same way.
bool CWirelessPinType::FixedFloat() const {
  return Fixed() && !(flags & WTF_FLOAT_STREAM) && IsConnectorTypeInClass(type, CC_FLOAT_STREAM);
}
bool CWirelessPinType::FixedBool() const {
  return Fixed() && !(flags & WTF_BOOL_STREAM) && IsConnectorTypeInClass(type, CC_BOOL_STREAM);
}
bool CWirelessPinType::FixedDouble() const {
  return Fixed() && !(flags & WTF_DOUBLE_STREAM) && IsConnectorTypeInClass(type, CC_DOUBLE_STREAM);
}

// ---- life ----

CInstWirelessOut::CInstWirelessOut(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)GetCurrentTypeId(typeId), parent, position), m_createdTypeId((uint16_t)typeId) {
  // The base class received the current form of the type id, while m_createdTypeId keeps the id as
  // given. ReadsNothing and LoadData depend on that original id.
  if (m_engine) m_engine->AddWirelessOutput(this);
  RegisterWithParent();
}

CInstWirelessOut::~CInstWirelessOut() {
  // While the engine closes, neither the engine's list nor any input is touched.
  if (IsEngineClosing()) return;
  if (m_engine) m_engine->RemoveWirelessOutput(this);
  // The matched inputs each hold a pointer to this output, so each must drop it before the object
  // is gone.
  auto inputs = m_matchedInputs.Take();
  for (CInstWirelessIn* input : *inputs) input->UnlinkOutput(this);
  // Detached inputs are no longer in the matched list but still list this output. Without this
  // loop they would keep a dangling pointer.
  for (CInstWirelessIn* input : m_heldByDetached) input->UnlinkOutput(this);
}

// Components created under these two ids have no data of this class in the archive; LoadData sets
// their pin type from the id instead.
bool CInstWirelessOut::ReadsNothing() const { return m_createdTypeId == 187 || m_createdTypeId == 202; }

int CInstWirelessOut::GetPinType() {
  CConnectorIn* pin = GetInput(0);
  return pin ? pin->GetType() : 0;
}

CWirelessPinType CInstWirelessOut::PinType() { return {GetPinType(), m_typeFlags}; }

template <class F>
void CInstWirelessOut::ForEachTarget(F&& f) {
  // Walks a snapshot, so a push that leads to a re-match does not change the list under the loop.
  // Inputs without an output pin are skipped.
  auto inputs = m_matchedInputs.Get();
  for (CInstWirelessIn* input : *inputs)
    if (CConnectorOut* pin = input->GetOutput(0)) f(pin);
}

// ---- matching ----

bool CInstWirelessOut::MatchesWirelessLabel(int type, const CString& text) {
  // Both type and label must be equal, so outputs of two different types can use one label without
  // reaching each other's inputs. Two empty labels also count as equal.
  return type == GetPinType() && text == GetWirelessLabel();
}

bool CInstWirelessOut::MatchesWirelessOutput(CInstWirelessOut* other) {
  return other && MatchesWirelessLabel(other->GetPinType(), other->GetWirelessLabel());
}

bool CInstWirelessOut::MatchesWirelessInput(CInstWirelessIn* input) {
  return input && MatchesWirelessLabel(input->GetPinType(), input->GetWirelessLabel());
}

bool CInstWirelessOut::TryMatchInput(CInstWirelessIn* input) {
  if (!MatchesWirelessInput(input)) return false;
  // During Rematch the match goes into its local list, which is published later in one step.
  // Otherwise a new list with the input appended is published at once. This method does not link
  // the input back; that is left to the caller, as Rematch does it.
  if (m_collecting)
    m_collecting->push_back(input);
  else
    m_matchedInputs.Update([&](auto& list) { list.push_back(input); });
  return true;
}

// Readers on other threads keep walking the list they took while the new one is
// built; it is published whole at the end.
void CInstWirelessOut::Rematch() {
  CInstCustom* scope = GetScopeModule();
  // Without a scope module there is nowhere to search, so existing matches are dropped on both
  // sides.
  if (!scope) {
    UnlinkAllInputs();
    return;
  }
  auto before = m_matchedInputs.Get();
  // Starts as the old matches; those found again are struck out and the rest is unlinked. With A
  // and B before and B and C found, B is kept, C is linked and A is unlinked.
  std::vector<CInstWirelessIn*> left(before->begin(), before->end());
  std::vector<CInstWirelessIn*> found;
  // Redirects TryMatchInput into found for the length of the search. It must be reset right after,
  // since it points to a local variable.
  m_collecting = &found;
  scope->FindWirelessTargets(this);
  m_collecting = nullptr;

  // Only inputs that hold this output in turn stay matched.
  std::erase_if(found, [&](CInstWirelessIn* input) {
    auto it = std::find(left.begin(), left.end(), input);
    // Only a newly found input is linked. LinkOutput appends, so calling it for one that is
    // already linked would list this output twice there. If it refuses, the input is dropped from
    // found.
    if (it == left.end()) return !input->LinkOutput(this);
    left.erase(it);
    return false;
  });
  for (CInstWirelessIn* input : left) input->UnlinkOutput(this);

  if (GetPinType() == CT_VIEW) {
    // The order of View links decides drawing and mouse order; equal keys keep
    // the order in which the search found them.
    std::stable_sort(found.begin(), found.end(),
                     [](const CInstWirelessIn* a, const CInstWirelessIn* b) { return a->m_order < b->m_order; });
    // Keys are renumbered from 0 after sorting, capped at the largest int16_t value. Keys 20000, 3
    // and 20000 become 1, 0 and 2. A new input starts with 20000 and so sorts behind those with
    // lower numbers.
    for (size_t i = 0; i < found.size(); ++i) found[i]->m_order = (int16_t)std::min<size_t>(i, 32767);
  }
  // Up to this point readers see the old list, so they never meet one that is half built or not
  // yet sorted.
  m_matchedInputs.Set(std::move(found));
}

void CInstWirelessOut::UnlinkAllInputs() {
  // The list is emptied first, then each input that was in it drops this output.
  auto inputs = m_matchedInputs.Take();
  for (CInstWirelessIn* input : *inputs) input->UnlinkOutput(this);
}

bool CInstWirelessOut::InsertInputAt(CInstWirelessIn* input, int position) {
  // Tested again because label or type may have changed since the position was noted.
  if (!MatchesWirelessInput(input)) return false;
  m_matchedInputs.Update([&](auto& list) {
    // A negative position means the front and one past the end means the end: position 7 in a list
    // of three inserts at 3.
    const size_t at = position < 0 ? 0 : std::min((size_t)position, list.size());
    list.insert(list.begin() + (ptrdiff_t)at, input);
  });
  return true;
}

void CInstWirelessOut::RemoveInput(CInstWirelessIn* input) {
  m_matchedInputs.Update([&](auto& list) {
    // Takes out the first occurrence; an absent input is no error.
    auto it = std::find(list.begin(), list.end(), input);
    if (it != list.end()) list.erase(it);
  });
}

void CInstWirelessOut::DetachInput(CInstWirelessIn* input) {
  // The input leaves the matched list but keeps this output in its own. Remembering it in
  // m_heldByDetached, once, lets the destructor still tell it.
  RemoveInput(input);
  if (std::find(m_heldByDetached.begin(), m_heldByDetached.end(), input) == m_heldByDetached.end())
    m_heldByDetached.push_back(input);
}

void CInstWirelessOut::ReattachInput(CInstWirelessIn* input, int position) {
  // An input that no longer matches stays held, as before its Attach.
  if (InsertInputAt(input, position)) std::erase(m_heldByDetached, input);
}

void CInstWirelessOut::ForgetInput(CInstWirelessIn* input) {
  // Clears the input from both lists, so that the destructor does not call into it later.
  RemoveInput(input);
  std::erase(m_heldByDetached, input);
}

void CInstWirelessOut::AppendLinkedInputs(std::vector<CInstWirelessIn*>& list) {
  auto inputs = m_matchedInputs.Get();
  // Adds to what the list already holds, so a caller can collect from several outputs.
  list.insert(list.end(), inputs->begin(), inputs->end());
}

void CInstWirelessOut::ResolveSavedPaths() {
  // Without saved paths the matches are found by type and label.
  if (m_savedPaths.empty()) {
    Rematch();
    return;
  }
  std::vector<std::vector<int>> paths;
  // Emptied before use, so the paths are resolved once, and a later SaveData writes the live
  // matches instead of the stored paths.
  paths.swap(m_savedPaths);
  CInstCustom* scope = GetScopeModule();
  bool failed = !scope;
  for (const std::vector<int>& path : paths) {
    if (failed) break;
    CInst* item = FollowWirelessIndexPath(scope, path);
    if (!item) {
      failed = true;
      break;
    }
    // The flags are tested before the cast; an item that fails either test gives null and ends the
    // loop as a failure.
    auto* input = IsWirelessInput(item) ? dynamic_cast<CInstWirelessIn*>(item) : nullptr;
    if (!input) {
      // The message box appears in authoring mode alone; in other modes the fallback below runs
      // without a word.
      if (GetRunMode() == RUNMODE_AUTHORING) {
        CString text;
        text.Format("Error: loading wireless - found non wireless in (Type: %d, Path: %s)", item->GetTypeId(),
                    (const char*)GetModulePathText(item));
        AfxMessageBox(text, MB_OK);
      }
      failed = true;
      break;
    }
    // Only an input that holds this output in turn is listed, so that its
    // deletion takes it out again.
    if (input->LinkOutput(this)) m_matchedInputs.Update([&](auto& list) { list.push_back(input); });
  }
  // One bad path discards the whole approach in favour of a full search. Inputs already linked
  // above are in the matched list by then, so Rematch recognises them and does not link them
  // twice.
  if (failed) Rematch();
}

// ---- component slots ----

void CInstWirelessOut::Detach(CInst*) {
  if (!m_engine) return;
  // Unregisters and breaks the matches on both sides. Attach only registers again; it does not
  // restore the matches itself.
  m_engine->RemoveWirelessOutput(this);
  UnlinkAllInputs();
}

void CInstWirelessOut::Attach(CInst*) {
  if (m_engine) m_engine->AddWirelessOutput(this);
}

void CInstWirelessOut::Initialise() {
  // A pin fixed to one particular stream type has to announce it to its source, which
  // L2R_LinkChanged does for such pins.
  if (m_engine && PinType().AnyFixedStream()) L2R_LinkChanged(NextStamp(), 0);
}

// Values carried wirelessly reach their receivers once at start-up.
void CInstWirelessOut::InitialiseTree() {
  CInst::InitialiseTree();
  const int type = GetPinType();
  // Streams, views, triggers and presets are left out. For a trigger pin the push would itself be
  // the event and not the announcement of a value.
  if (m_matchedInputs.Empty() || IsConnectorTypeInClass(type, CC_STREAM) || type == CT_VIEW ||
      type == CT_TRIGGER || type == CT_PRESET)
    return;
  // Lives to the end of the function and so covers the pushes below.
  CRedrawSuspension suspended(m_engine ? &m_engine->GetWindowState() : nullptr);
  // One stamp for the whole round, so a component reached through several receivers can recognise
  // the repeat.
  const int stamp = NextStamp();
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_TriggerId(stamp); });
}

// As a module output's label.
CRectF CInstWirelessOut::GetLabelRect(const CPointF& position) {
  const float width = m_typeDef ? m_typeDef->body.w : 6.0f;
  // At position (10, 10) without a type definition this is x 10, y 8.5, width 5 and height 2.
  return CRectF{position.x, position.y - 1.5f, width - 1, 2};
}

void CInstWirelessOut::LoadData(CArchive& ar, int version) {
  // Returns before touching the archive. Reading here would consume bytes that belong to whatever
  // follows.
  if (ReadsNothing()) {
    if (CConnectorIn* pin = GetInput(0)) pin->SetType(m_createdTypeId == 187 ? CT_VIEW : CT_PRESET);
    return;
  }
  int type = 0;
  BYTE flags = 0;
  ar >> type >> flags;
  if (CConnectorIn* pin = GetInput(0)) pin->SetType(qm::detail::ReadStoredConnectorType(ar, type));
  // Before version 60 a non-zero byte meant no more than fixed, so whatever its bits are it
  // becomes WTF_FIXED. From 60 on the bits are taken as they stand.
  m_typeFlags = (version < 60 && flags) ? (BYTE)WTF_FIXED : flags;
  m_savedPaths.clear();
  // Archives up to version 100 carry no paths, so their matches are found by the search.
  if (version > 100) {
    int count = 0;
    ar >> count;
    for (int i = 0; i < count; ++i) {
      int length = 0;
      ar >> length;
      // A length the rest of the archive cannot hold is damage, not a path.
      if (length > 0 && (ULONGLONG)length * 4 > ar.Remaining()) ar.ThrowException(3);
      std::vector<int> path;
      for (int k = 0; k < length; ++k) {
        int index = 0;
        ar >> index;
        path.push_back(index);
      }
      // Empty paths, which SaveData writes for inputs it could not locate, are dropped. If none is
      // left, ResolveSavedPaths falls back to the search.
      if (!path.empty()) m_savedPaths.push_back(std::move(path));
    }
  }
  if (m_engine && PinType().AnyFixedStream()) AddToInitAfterLoad();
}

void CInstWirelessOut::SaveData(CArchive& ar) {
  ar << (int)GetPinType() << (BYTE)m_typeFlags;
  auto inputs = m_matchedInputs.Get();
  if (inputs->empty() && !m_savedPaths.empty()) {
    // Saved before the engine resolved the paths read: they are written as read,
    // so that the matches survive.
    ar << (int)m_savedPaths.size();
    for (const std::vector<int>& path : m_savedPaths) {
      ar << (int)path.size();
      for (int index : path) ar << index;
    }
    return;
  }
  // The count covers each matched input, so an input without a path must still write its length of
  // 0 below to keep the archive readable.
  ar << (int)inputs->size();
  CInstCustom* scope = GetScopeModule();
  for (CInstWirelessIn* input : *inputs) {
    std::vector<int> path;
    // Cleared on failure because the path may have been partly filled.
    if (!scope || !MakeWirelessIndexPath(scope, input, path)) path.clear();
    ar << (int)path.size();
    for (int index : path) ar << index;
  }
}

// ---- types ----

bool CInstWirelessOut::IsInputTemplate(int in) {
  // Pin 0 counts as a template as long as its type is not fixed, even while it carries a type
  // taken over from its link.
  return CInst::IsInputTemplate(in) || (in == 0 && !PinType().Fixed());
}
bool CInstWirelessOut::IsInputStream(int in) { return CInst::IsInputStream(in) || (in == 0 && PinType().FloatStream()); }
bool CInstWirelessOut::IsInputStreamBoolean(int in) {
  return CInst::IsInputStreamBoolean(in) || (in == 0 && PinType().BoolStream());
}
bool CInstWirelessOut::IsInputStreamDouble(int in) {
  return CInst::IsInputStreamDouble(in) || (in == 0 && PinType().DoubleStream());
}

std::vector<int> CInstWirelessOut::GetInputTypeChoices(int in) {
  return in == 0 ? GetConnectorTypeOrder() : std::vector<int>{};
}

CConnectorIn* CInstWirelessOut::SetInputType(int in, int type) {
  CConnectorIn* pin = GetInput(in);
  if (in != 0 || !pin) return CInst::SetInputType(in, type);
  // Set before the type changes, because PinType further down reads the flags. Choosing the
  // template releases the pin.
  m_typeFlags = type == CT_TEMPLATE ? 0 : WTF_FIXED;
  // A released pin with a link takes its source's type at once instead of staying a template.
  if (type == CT_TEMPLATE && pin->GetLinkCount() > 0) type = pin->GetLinkedSourceType();
  CInst::SetInputType(in, type);
  if (type == CT_STREAM || type == CT_STREAMBOOLEAN || type == CT_STREAMDOUBLE) {
    // The general stream types set a flag that marks the pin as still open within its kind, so
    // R2L_SetInOutType may later narrow it to a poly or mono type.
    m_typeFlags |= type == CT_STREAM ? WTF_FLOAT_STREAM : type == CT_STREAMBOOLEAN ? WTF_BOOL_STREAM : WTF_DOUBLE_STREAM;
    const int stamp = NextStamp();
    ForEachTarget([&](CConnectorOut* target) { target->L2R_LinkChanged(stamp); });
  } else if (PinType().AnyFixedStream()) {
    // A pin fixed to a particular stream type imposes it on its source; the receivers are not
    // notified here.
    pin->R2L_SetInOutType(NextStamp(), type);
  }
  return pin;
}

void CInstWirelessOut::InputLinkChanged(int in) {
  CConnectorIn* pin = GetInput(in);
  if (in != 0 || !pin) return;
  // An open pin adopts the source's type once that type is settled. An unfixed pin whose last link
  // is gone turns back into a template, while a fixed one keeps its type.
  if (pin->GetType() == CT_TEMPLATE) {
    const int source = pin->GetLinkedSourceType();
    if (source != CT_TEMPLATE && source != CT_NONE) pin->SetType(source);
  } else if (!PinType().Fixed() && pin->GetLinkCount() == 0) {
    pin->SetType(CT_TEMPLATE);
  }
  ApplyPropertiesLabel();
}

void CInstWirelessOut::R2L_SetInOutType(int stamp, int type, int) {
  CConnectorIn* pin = GetInput(0);
  if (!pin) return;
  const CWirelessPinType p = PinType();
  const int c = p.type;
  // The general stream types accept a new type in any case. A poly or mono type accepts one if the
  // pin is unfixed or carries the stream flag of its kind, so a mono float pin with WTF_FIXED
  // alone refuses.
  const bool taken = c == CT_STREAM ||
                     ((!p.Fixed() || (p.flags & WTF_FLOAT_STREAM)) && IsConnectorTypeInClass(c, CC_FLOAT_POLYMONO)) ||
                     c == CT_STREAMBOOLEAN ||
                     ((!p.Fixed() || p.BoolStream()) && IsConnectorTypeInClass(c, CC_BOOL_POLYMONO)) ||
                     c == CT_STREAMDOUBLE ||
                     ((!p.Fixed() || p.DoubleStream()) && IsConnectorTypeInClass(c, CC_DOUBLE_POLYMONO));
  if (!taken) return;
  // Set on the pin directly, not through SetInputType, which would rewrite m_typeFlags and fix the
  // pin.
  pin->SetType(type);
  pin->R2L_SetInOutType(stamp, type);
}

// The properties wiring of a module is found by its label.
void CInstWirelessOut::ApplyPropertiesLabel() {
  CConnectorIn* pin = GetInput(0);
  // A label that is already set is never replaced.
  if (!pin || pin->GetLinkCount() == 0 || !GetWirelessLabel().IsEmpty()) return;
  CConnectorOut* source = pin->GetLink(0) ? pin->GetLink(0)->GetSource() : nullptr;
  CInst* other = source ? source->GetOwner() : nullptr;
  if (other && (other->GetTypeId() == kPropertiesGuiId || other->GetTypeId() == kOldModuleGuiId))
    SetWirelessLabel("Properties");
}

// ---- pushes ----

void CInstWirelessOut::L2R_TriggerId(int stamp, int) {
  // The stamp is passed on unchanged, so the push counts as one event on both sides of the
  // wireless step.
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_TriggerId(stamp); });
}
void CInstWirelessOut::L2R_BusTriggerId(const CString& name, int stamp, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_BusTriggerId(name, stamp); });
}
void CInstWirelessOut::L2R_Midi(int stamp, const CMidiMessage& message, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_Midi(stamp, message); });
}
void CInstWirelessOut::L2R_MidiAllNotesOff(int value, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_MidiAllNotesOff(value); });
}
void CInstWirelessOut::L2R_GetGuiItems(int stamp, CGuiItemList& items, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_GetGuiItems(stamp, items); });
}
void CInstWirelessOut::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                                DWORD flags, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_Draw(stamp, g, origin, scale, update, flags); });
}
void CInstWirelessOut::L2R_SetVstParameter(int parameter, float value, int flags, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_SetVstParameter(parameter, value, flags); });
}
void CInstWirelessOut::L2R_SetNProgs(int count, int, int value) {
  // The unnamed middle argument is not forwarded; the push goes on from the receiver's output 0.
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_SetNProgs(count, value); });
}
void CInstWirelessOut::L2R_SetCurrentProg(int program, int, int value) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_SetCurrentProg(program, value); });
}
void CInstWirelessOut::L2R_ClearCurrentProg(int, int value) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_ClearCurrentProg(value); });
}
void CInstWirelessOut::L2R_SaveCurrentProg(int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_SaveCurrentProg(); });
}
void CInstWirelessOut::L2R_SetLock(bool state, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_SetLock(state); });
}
void CInstWirelessOut::L2R_ReLink(int stamp, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_ReLink(stamp); });
}
void CInstWirelessOut::L2R_OffsetChange(int pass, CInst* component, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_OffsetChange(pass, component); });
}
void CInstWirelessOut::L2R_BusReLink(const CString& name, int stamp, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_BusReLink(name, stamp); });
}
void CInstWirelessOut::L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_BusOffsetChange(stamp, owner, name); });
}
void CInstWirelessOut::L2R_ViewAreaChanged(int stamp, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_ViewAreaChanged(stamp); });
}
void CInstWirelessOut::L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_BusRequest(name, stamp, kind, list); });
}

void CInstWirelessOut::T_Event(CTimedEventBase* event, int) {
  auto inputs = m_matchedInputs.Get();
  // A single receiver gets the event as it came, with no need to reset the text between receivers.
  if (inputs->size() == 1) {
    if (CConnectorOut* pin = (*inputs)[0]->GetOutput(0)) pin->T_Event(event);
    return;
  }
  // Every receiver starts from the payload the event was posted with.
  event->PrepareText();
  for (CInstWirelessIn* input : *inputs) {
    // Done before each receiver, including the first, so that changes made by one do not reach the
    // next.
    event->ReleaseText();
    if (CConnectorOut* pin = input->GetOutput(0)) pin->T_Event(event);
  }
}

// Mouse events go to the inputs drawn last first, as along links.
void CInstWirelessOut::L2R_Mouse(int stamp, CGuiMouseEvent& event, int) {
  auto inputs = m_matchedInputs.Get();
  // Runs backwards, which ForEachTarget cannot do: for a list A, B, C the order is C, B, A. For
  // View pins Rematch has put the list in drawing order.
  for (auto it = inputs->rbegin(); it != inputs->rend(); ++it)
    if (CConnectorOut* pin = (*it)->GetOutput(0)) pin->L2R_Mouse(stamp, event);
}

CMousePositionInfo* CInstWirelessOut::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int) {
  auto inputs = m_matchedInputs.Get();
  for (auto it = inputs->rbegin(); it != inputs->rend(); ++it)
    if (CConnectorOut* pin = (*it)->GetOutput(0))
      if (CMousePositionInfo* info = pin->L2R_GetMousePositionInfo(stamp, point)) return info;
  return nullptr;
}

CRuleSlot* CInstWirelessOut::L2R_GetRule(int value, int) {
  auto inputs = m_matchedInputs.Get();
  if (inputs->empty()) return nullptr;
  // Only the first match is asked; the others are not tried if it has no rule.
  CConnectorOut* pin = inputs->front()->GetOutput(0);
  return pin ? pin->L2R_GetRule(value) : nullptr;
}

bool CInstWirelessOut::L2R_StreamIsActive(int value, int) {
  auto inputs = m_matchedInputs.Get();
  // One active receiver is enough, and the search stops there.
  for (CInstWirelessIn* input : *inputs)
    if (CConnectorOut* pin = input->GetOutput(0); pin && pin->L2R_StreamIsActive(value)) return true;
  return false;
}

void CInstWirelessOut::L2R_Request(int stamp, int kind, CRequestList& list, int) {
  // For this kind the output adds itself to the list and does not forward the request. The stamp
  // keeps it from being listed twice when it is reached along several ways.
  if (kind == 3) {
    if (stamp == m_wirelessStamp) return;
    m_wirelessStamp = stamp;
    list.push_back(this);
    return;
  }
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_Request(stamp, kind, list); });
}

void CInstWirelessOut::L2R_LinkChanged(int stamp, int) {
  const CWirelessPinType p = PinType();
  if (p.AnyFixedStream()) {
    // m_wirelessStamp is shared with L2R_Request, so the two must not be run under the same stamp.
    if (stamp == m_wirelessStamp) return;
    m_wirelessStamp = stamp;
    // A pin fixed to a stream type answers a link change by sending its type back upstream. A
    // fresh stamp is used because components on the way may already have seen the incoming one.
    if (CConnectorIn* pin = GetInput(0)) pin->R2L_SetInOutType(NextStamp(), p.type);
    return;
  }
  ForEachTarget([&](CConnectorOut* pin) { pin->L2R_LinkChanged(stamp); });
}

// ---- dynamic labels ----

void CInstWirelessOutDynamic::LoadData(CArchive& ar, int version) {
  // The label stands before the base data, and SaveData must write it in the same order.
  ar >> m_wirelessLabel;
  CInstWirelessOut::LoadData(ar, version);
}

void CInstWirelessOutDynamic::SaveData(CArchive& ar) {
  ar << m_wirelessLabel;
  CInstWirelessOut::SaveData(ar);
}

void CInstWirelessOutDynamic::L2R_TriggerId(int stamp, int in) {
  // Pin 1 carries the label; a trigger on another pin is an ordinary value push.
  if (in != 1) {
    CInstWirelessOut::L2R_TriggerId(stamp, in);
    return;
  }
  CConnectorIn* labelPin = GetInput(1);
  if (!labelPin) return;
  const CString label = labelPin->R2L_GetString(stamp);
  // An unchanged label ends here, which spares a re-match for each repeated trigger.
  if (label == m_wirelessLabel) return;
  // Kept because RelinkWireless also needs the label that was valid before.
  const CString oldLabel = m_wirelessLabel;
  m_wirelessLabel = label;
  // Taken before the re-match, since the receivers that are about to be lost cannot be found
  // afterwards.
  auto before = m_matchedInputs.Get();
  if (m_parent) m_parent->RelinkWireless(this, GetPinType(), oldLabel);
  if (m_engine) m_engine->OnStructureChange(2);
  auto after = m_matchedInputs.Get();
  const int next = NextStamp();
  // Receivers lost and gained must both read again. With A and B before and B and C after, the
  // pushes go to A, B, B and C, under one stamp.
  for (const auto& list : {before, after})
    for (CInstWirelessIn* input : *list)
      if (CConnectorOut* pin = input->GetOutput(0)) pin->L2R_TriggerId(next);
}

// ---- leaves ----

CInstWirelessOutStaticInt::CInstWirelessOutStaticInt(int typeId, CInstCustom* parent, const float* position)
    : CInstWirelessOutStatic(typeId, parent, position) {}
CInst* CInstWirelessOutStaticInt::Create(int typeId, CInstCustom* parent, const float* position) {
  // A failed allocation gives null, which the caller must test for.
  return new (std::nothrow) CInstWirelessOutStaticInt(typeId, parent, position);
}
// Matches are sought in the module that contains this output.
CInstCustom* CInstWirelessOutStaticInt::GetScopeModule() { return m_parent; }

CInstWirelessOutStaticExt::CInstWirelessOutStaticExt(int typeId, CInstCustom* parent, const float* position)
    : CInstWirelessOutStatic(typeId, parent, position) {}
CInst* CInstWirelessOutStaticExt::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWirelessOutStaticExt(typeId, parent, position);
}
// Matches are sought one level further out. Where there is no such module the result is null, and
// Rematch then drops the matches.
CInstCustom* CInstWirelessOutStaticExt::GetScopeModule() { return m_parent ? m_parent->GetParent() : nullptr; }

CInstWirelessOutDynamicInt::CInstWirelessOutDynamicInt(int typeId, CInstCustom* parent, const float* position)
    : CInstWirelessOutDynamic(typeId, parent, position) {}
CInst* CInstWirelessOutDynamicInt::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWirelessOutDynamicInt(typeId, parent, position);
}
CInstCustom* CInstWirelessOutDynamicInt::GetScopeModule() { return m_parent; }

CInstWirelessOutDynamicExt::CInstWirelessOutDynamicExt(int typeId, CInstCustom* parent, const float* position)
    : CInstWirelessOutDynamic(typeId, parent, position) {}
CInst* CInstWirelessOutDynamicExt::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWirelessOutDynamicExt(typeId, parent, position);
}
CInstCustom* CInstWirelessOutDynamicExt::GetScopeModule() { return m_parent ? m_parent->GetParent() : nullptr; }

// ---- the symbol ----

CWirelessSymbol GetWirelessSymbol(bool output, const CPointF& position, float zoom) {
  // At zoom 10 and position (0, 0) an output gets x 55, y 2.5, width 10 and height 15; an input
  // gets x -5 with the rest the same.
  const CRectF r{(position.x + (output ? 5.5f : -0.5f)) * zoom, (position.y + 0.25f) * zoom, 1.0f * zoom,
                 1.5f * zoom};
  CWirelessSymbol s{};
  s.penWidth = 0.2f * zoom;
  s.outerArc = r;
  // Derived from the height alone and used for both sides, so the dot stays round.
  const float dotSize = 0.3f * r.h;
  if (!output) {
    // Runs from 100 to 260 degrees, centred on 180, so the arc bulges to the left. The output's
    // runs from 280 to 440, centred on 360, and bulges to the right.
    s.outerStart = 100;
    s.outerSweep = 160;
    s.innerArc = CRectF{r.x + 0.4f * r.w, r.y + 0.2f * r.h, 0.5f * r.w, 0.6f * r.h};
    s.innerStart = 95;
    s.innerSweep = 170;
    s.dot = CRectF{r.x + 0.55f * r.w, r.y + 0.35f * r.h, dotSize, dotSize};
  } else {
    s.outerStart = 280;
    s.outerSweep = 160;
    // Mirror image of the input's inner arc: that one spans 0.4 to 0.9 of the width, this one 0.1
    // to 0.6.
    s.innerArc = CRectF{r.x + r.w - 0.5f * r.w - 0.4f * r.w, r.y + 0.2f * r.h, 0.5f * r.w, 0.6f * r.h};
    s.innerStart = 275;
    s.innerSweep = 170;
    s.dot = CRectF{r.x + r.w - dotSize - 0.55f * r.w, r.y + 0.35f * r.h, dotSize, dotSize};
  }
  return s;
}
