// Shared by the module inputs and outputs: the upkeep of the module's partner and
// outer pin lists, the label and type flag rules of the partners' pins, the report
// of an unbound partner and the empty result of a slot handed to a missing pin.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "platform/CString.h"
#include "platform/msgbox.h"

class CInst;

namespace qm::detail {

// An operation on a module input or output that is not bound to a module pin.
// The forwarding operations also run on the audio thread: the box goes to the
// non-modal recorder and never waits for an answer.
inline void ReportUnboundPartner(const char* className, const char* operation, const char* indexName) {
  CString text = FormatString("%s::%s> %s==-1", className, operation, indexName);
  AfxMessageBox(text.GetString(), MB_OK);
}

// What a forwarded slot answers when the pin it goes to is missing: nothing,
// zero, false, null or the empty value.
template <class Result>
Result EmptyResult() {
  return Result();
}

// ---- the partner lists ----
// A module keeps its partners (m_inputList, m_outputList) and its outer pins
// (m_inputs, m_outputs) in step: entry i of both belongs to outer pin i.

// A new partner gets a new outer pin at the end, at x offset x, with the given type.
template <class Pin, class Partner>
int AppendPartner(CInst* module, std::vector<Partner*>& partners, std::vector<Pin*>& pins, Partner* partner, int x,
                  int type) {
  const int index = (int)partners.size();
  auto* pin = new Pin(module, index, x, 2 * index + 2);
  pin->SetType(type);
  pins.push_back(pin);
  partners.push_back(partner);
  return index;
}

// A partner that goes takes its outer pin with it; the pins after it are renumbered.
template <class Partner, class Pin>
void RemovePartner(std::vector<Partner*>& partners, std::vector<Pin*>& pins, Partner* partner,
                   void (Partner::*setIndex)(int)) {
  auto it = std::find(partners.begin(), partners.end(), partner);
  if (it == partners.end()) return;
  const size_t at = (size_t)(it - partners.begin());
  partners.erase(it);
  if (at < pins.size()) {
    Pin* pin = pins[at];
    pins.erase(pins.begin() + (ptrdiff_t)at);
    delete pin;
  }
  for (size_t i = at; i < partners.size() && i < pins.size(); ++i) {
    (partners[i]->*setIndex)((int)i);
    pins[i]->SetIndex((int)i);
  }
}

// A detached partner's outer pin leaves the list (kept by the partner for Attach).
template <class Partner, class Pin>
void ErasePartnerAt(std::vector<Partner*>& partners, std::vector<Pin*>& pins, int index) {
  pins.erase(pins.begin() + index);
  if (index < (int)partners.size()) partners.erase(partners.begin() + index);
}

// An attached partner and its kept pin go back at their index, or at the end of a
// shorter list.
template <class Partner, class Pin>
void InsertPartnerAt(std::vector<Partner*>& partners, std::vector<Pin*>& pins, int index, Partner* partner,
                     Pin* pin) {
  pins.insert(pins.begin() + (ptrdiff_t)std::min((size_t)index, pins.size()), pin);
  partners.insert(partners.begin() + (ptrdiff_t)std::min((size_t)index, partners.size()), partner);
}

// ---- labels and type flags ----

// Text typed as a partner's label: what stands before the two characters
// backslash and n (as typed; a line feed does not split) is the label, the rest
// the pin's description ("<0>" when nothing follows). Without them the whole
// text is the label and the description is empty.
struct CPartnerLabel {
  CString label;
  CString description;
};
inline CPartnerLabel SplitPartnerLabel(const CString& text) {
  const int at = text.Find("\\n");
  if (at < 0) return {text, CString()};
  CPartnerLabel parts{text.Left(at), text.Mid(at + 2)};
  if (parts.description.IsEmpty()) parts.description = "<0>";
  return parts;
}

// Type flags of a partner's pin: bit 0 fixed, bits 1-3 a generic Stream,
// StreamBoolean or StreamDouble pin (or a Template pin that adopted such a type
// through a link). The partners take the names in (CInstAllIn::kFixed ...).
enum CPartnerTypeFlag : uint8_t { kFixed = 1, kFloatStream = 2, kBoolStream = 4, kDoubleStream = 8 };

// The flags of a pin set to one of the generic stream types.
inline uint8_t GenericStreamFlags(int type) {
  return (uint8_t)(kFixed | (type == CT_STREAM           ? kFloatStream
                            : type == CT_STREAMBOOLEAN ? kBoolStream
                                                       : kDoubleStream));
}

// Flags stored before version 60 held only the fixed mark.
inline uint8_t StoredTypeFlags(uint8_t flags, int version) {
  return version < 60 ? (flags ? kFixed : 0) : flags;
}

// A fixed pin of a concrete type of the class (poly or mono) that was not set
// from the generic stream type of that class: it sends its type upstream.
inline bool IsFixedStreamOfClass(uint8_t flags, uint8_t streamFlag, int type, int connectorClass) {
  return (flags & kFixed) && !(flags & streamFlag) && IsConnectorTypeInClass(type, connectorClass);
}

// The flag a Template pin adds when it adopts a stream type through a link.
inline uint8_t AdoptedStreamFlag(int type) {
  if (IsConnectorTypeInClass(type, CC_FLOAT_STREAM)) return kFloatStream;
  if (IsConnectorTypeInClass(type, CC_BOOL_STREAM)) return kBoolStream;
  if (IsConnectorTypeInClass(type, CC_DOUBLE_STREAM)) return kDoubleStream;
  return 0;
}

inline bool IsGenericStreamType(int type) {
  return type == CT_STREAM || type == CT_STREAMBOOLEAN || type == CT_STREAMDOUBLE;
}

}  // namespace qm::detail
