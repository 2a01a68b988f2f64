// Toolbox entries: what an entry answers the toolbox's filters and search, its key,
// and who owns its stored module or prototype.
#include "editor/toolbox/CGOToolboxItem.h"

#include <algorithm>

#include "catalogue/CInstTypeDef.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/CInst.h"
#include "engine/EngineHooks.h"

// The other constructors and MakeBorrowedCopy all end here. An item has a module or a prototype,
// not both, and the methods below test m_module first.
CGOToolboxItem::CGOToolboxItem(CToolbox* owner, CToolboxModule* module, CInst* prototype, bool borrowed)
    : CGOButton(CRectF{}, true), m_owner(owner), m_module(module), m_prototype(prototype), m_borrowed(borrowed) {}

// Ownership passes into the raw m_module pointer; with borrowed false, the destructor deletes it.
CGOToolboxItem::CGOToolboxItem(CToolbox* owner, std::unique_ptr<CToolboxModule> module)
    : CGOToolboxItem(owner, module.release(), nullptr, false) {}

CGOToolboxItem::CGOToolboxItem(CToolbox* owner, CInst* prototype) : CGOToolboxItem(owner, nullptr, prototype, false) {}

std::unique_ptr<CGOToolboxItem> CGOToolboxItem::MakeBorrowedCopy(const CGOToolboxItem& source) {
  // The constructor is private, out of reach of make_unique. The null owner also makes
  // GetSelectionState use the copy's own toggled byte.
  std::unique_ptr<CGOToolboxItem> copy(new CGOToolboxItem(nullptr, source.m_module, source.m_prototype, true));
  copy->m_favourite = source.m_favourite;
  copy->m_lastUse = source.m_lastUse;
  copy->m_insertions = source.m_insertions;
  copy->m_score = source.m_score;
  return copy;
}

CGOToolboxItem::~CGOToolboxItem() {
  // A borrowed copy shares its pointers with the source item, so freeing them here would free them
  // twice.
  if (m_borrowed) return;
  delete m_module;
  // A script component is handed back to its interpreter rather than destroyed here.
  DeleteComponent(m_prototype);
}

CGraphicsObj* CGOToolboxItem::HitTest(const CPointF& point) {
  if (!m_visible) return nullptr;
  // Left and top edges count as inside, right and bottom do not: with x = 10 and w = 12, 10 hits
  // and 22 misses. Touching rectangles therefore never both claim a point.
  auto inside = [&](const CRectF& r) { return point.x >= r.x && point.x < r.x + r.w && point.y >= r.y && point.y < r.y + r.h; };
  // The buttons are tested before the item, which would otherwise take the hits that fall on them.
  // Hidden parts are skipped, so such a point goes to the item itself.
  if (!m_parts.hidden && inside(m_parts.favouriteRect)) return &m_favouriteButton;
  if (!m_parts.hidden && inside(m_parts.addTagRect)) return &m_addTagButton;
  return CGOButton::HitTest(point);
}

// The star holds no state of its own; it reads the item each time, so the two cannot disagree.
bool CGOToolboxItemFavoriteBtn::IsChecked() const { return m_item->IsFavourite(); }

CToolboxItemKey CGOToolboxItem::GetKey() const {
  CToolboxItemKey key;
  if (m_module) {
    // All stored modules share type id -1, so the location is what tells them apart. A component's
    // key has its type id and leaves the location at its default.
    key.typeId = -1;
    key.location = m_module->GetLocation();
  } else {
    key.typeId = GetComponentTypeId();
  }
  return key;
}

int CGOToolboxItem::GetComponentTypeId() const { return m_prototype ? m_prototype->GetTypeId() : -1; }

CString CGOToolboxItem::GetLabel() const {
  if (m_module) return m_module->GetName();
  return m_prototype ? m_prototype->GetName() : CString();
}

CString CGOToolboxItem::GetSearchName() const {
  if (m_module) return m_module->GetName();
  if (!m_prototype) return CString();
  // Search uses the type descriptor's label where GetLabel shows the prototype's own name; the two
  // can differ. Without a descriptor both give the name.
  if (const CInstTypeDef* def = m_prototype->GetTypeDef()) return def->label;
  return m_prototype->GetName();
}

CString CGOToolboxItem::GetToolTipText() const { return m_module ? m_module->GetToolTipText() : CString(); }

CString CGOToolboxItem::GetDescription() const { return m_prototype ? m_prototype->GetDescription() : CString(); }

bool CGOToolboxItem::HasFrontPanel() const { return m_module && m_module->HasFrontPanel(); }

bool CGOToolboxItem::HasTypeDescriptor() const { return m_module || (m_prototype && m_prototype->GetTypeDef()); }

// A stored module has no prototype and so answers 0: HasDescriptorFlag is false for every bit,
// although HasTypeDescriptor is true.
int CGOToolboxItem::GetDescriptorFlags() const {
  const CInstTypeDef* def = m_prototype ? m_prototype->GetTypeDef() : nullptr;
  return def ? (int)def->flags : 0;
}

bool CGOToolboxItem::AcceptsConnectorType(int type) const {
  if (m_module) return m_module->AcceptsConnectorType(type);
  return m_prototype && m_prototype->UsesConnectorType(type);
}

bool CGOToolboxItem::HasTag(const CString& tag) const {
  if (m_module) {
    const std::vector<CString>& tags = m_module->GetTags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  }
  const CInstTypeDef* def = m_prototype ? m_prototype->GetTypeDef() : nullptr;
  return def && def->HasTag(tag);
}

std::vector<CString> CGOToolboxItem::GetTags() const {
  if (m_module) return m_module->GetTags();
  const CInstTypeDef* def = m_prototype ? m_prototype->GetTypeDef() : nullptr;
  return def ? def->tags : std::vector<CString>();
}

// A component's tags are written into its type descriptor, not into the item, so everything that
// reads that descriptor sees the change. With neither module nor descriptor the call does nothing.
void CGOToolboxItem::SetTags(const std::vector<CString>& tags) {
  if (m_module)
    m_module->SetTags(tags);
  else if (CInstTypeDef* def = m_prototype ? m_prototype->GetTypeDef() : nullptr)
    def->tags = tags;
}

// Null for a component, which the placement then identifies by GetTypeId; for a stored module it
// is the reverse, with a type id of -1.
IModuleData* CGOToolboxItem::CPlacement::GetModuleData() { return m_item->m_module; }
