// What the edit actions share: the wireless re-binding and settling steps, the
// mapping of item handles into a synchronised copy, and keeping a link's place in
// its module's link list across a detach and a re-attach.
#pragma once
#include <vector>

#include "editor/items/CSchematicItemRef.h"
#include "editor/links/CLinkRef.h"

class CInst;
class CInstCustom;
class CLink;

namespace qm::actions {

// A component whose wireless flags mark it as a wireless end.
bool IsWireless(const CSchematicItemRef& item);
// Whether every bit of `bits` is set in the item's wireless flags.
bool HasWirelessFlags(const CSchematicItemRef& item, int bits);
// The item's module re-binds its wireless partners, the item having had pin type
// `previousType` and label `previousLabel` before this step.
void RebindWireless(const CSchematicItemRef& item, int previousType, const CString& previousLabel);
// The item's module re-binds its wireless partners for the item as it is now; a
// module's template pins take the types of their links.
void UpdateLinkTypes(const CSchematicItemRef& item);
// A module re-binds the wireless outputs inside it.
void RebindWirelessOutputs(const CSchematicItemRef& item);
// The component re-initialises with the engine held in its loading state.
void ReloadState(const CSchematicItemRef& item);
// A module's "Properties" sub-modules: while its properties panel shows, every property
// component of its tree builds its panel control again; the "Properties" wireless
// links match again.
void RefreshPropertiesModules(const CSchematicItemRef& item);
// A module's property panel laid out again from its GUI children.
void RefreshPropertyPanel(const CSchematicItemRef& item);
// ReloadState, then the module's property controls and panel built again.
void ReloadWithProperties(const CSchematicItemRef& item);
// The first output sends its value again with a new stamp.
void Resend(const CSchematicItemRef& item);
// The component re-reads its linked inputs.
void RefreshInputs(const CSchematicItemRef& item);
// The wireless inputs (static and dynamic) in the module's tree that listen to any
// wireless item of the set.
std::vector<CInst*> CollectDependentWirelessInputs(const CSchematicItemRef& module,
                                                   const std::vector<CSchematicItemRef>& items);
// The type of the item's first input (0 without one).
int FirstInputType(const CSchematicItemRef& item);

// The handle of the counterpart in `to`; an empty handle when there is none. The
// handle of `from` maps to `to`.
CSchematicItemRef MapItem(CInstCustom* from, const CSchematicItemRef& item, CInstCustom* to);
// All handles mapped; false when one has no counterpart.
bool MapItems(CInstCustom* from, const std::vector<CSchematicItemRef>& items, CInstCustom* to,
              std::vector<CSchematicItemRef>& mapped);
// The description with both ends mapped; false when an end has no counterpart.
bool MapLinkSpec(CInstCustom* from, const CLinkSpec& spec, CInstCustom* to, CLinkSpec& mapped);

// The order of a module's link list, kept across taking items out and putting them
// back (a link comes back at the end of the list otherwise, and the module's record
// would change).
struct CLinkOrder {
  CInstCustom* module = nullptr;
  std::vector<CLink*> links;
};
CLinkOrder SaveLinkOrder(CInstCustom* module);
// The saved links that are in the list again take their saved order, ahead of links
// made since.
void RestoreLinkOrder(const CLinkOrder& order);

// The link's place in its module's link list; -1 when it is not there.
int LinkPlaceInModule(const CLink* link);
// Puts a link that is in its module's list back at the place (clamped).
void MoveLinkToPlace(CLink* link, int place);

}  // namespace qm::actions
