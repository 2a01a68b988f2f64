/*
 * Turns the place of a component below an ancestor into a list of child indexes, leaf first, and
 * walks such a list back down to the component. Both directions treat a property panel as a level
 * below the component that owns it, although the panel's root module has no parent. Built-in
 * wiring items are numbered after the last child, so the child order must be the same when a path
 * is made and when it is followed.
 */
#include "engine/wireless/WirelessPaths.h"

#include "engine/CInst.h"
#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/modules/CInstAllProp.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"

namespace {

bool LeftOutOfExport(CInst* child) {
  auto* module = child && child->IsModule() ? dynamic_cast<CInstCustom*>(child) : nullptr;
  return module && module->m_skipOnSave;
}

// The item's position as the written schematic counts it: -1 when it is none.
int PositionIn(CInstCustom* parent, CInst* item, bool exportMode) {
  // On export, skipped modules take no number: with children A, B (skipped) and C, C is 1 instead
  // of 2, and B itself gives -1.
  CModuleContents* contents = parent->GetContents();
  if (!contents) return -1;
  int position = 0;
  for (CInst* child : contents->m_children) {
    if (child == item) return exportMode && LeftOutOfExport(item) ? -1 : position;
    if (!(exportMode && LeftOutOfExport(child))) ++position;
  }
  const int k = FindBuiltInWiringItem(parent, item);
  return k < 0 ? -1 : position + k;
}

// The panel module behind a property component; made when asked and missing.
CInstCustom* EnterPanel(CInst* component, bool create) {
  if (!component->IsPropertyEnabled()) return nullptr;
  CPropertyPanelLayout* layout = component->GetPropertyItem();
  if (!layout) return nullptr;
  if (!layout->GetModule() && create) {
    component->CreatePropertyControl();
    if (layout->GetModule()) layout->m_keepModule = true;
  }
  return layout->GetModule();
}

}  // namespace

CPropertyPanelLayout* GetPanelOfRoot(CInstCustom* root) {
  CModuleContents* contents = root ? root->GetContents() : nullptr;
  if (!contents) return nullptr;
  for (CInst* child : contents->m_children) {
    if (auto* in = dynamic_cast<CInstAllInProp*>(child)) return in->m_layout;
    if (auto* out = dynamic_cast<CInstAllOutProp*>(child)) return out->m_layout;
  }
  return nullptr;
}

// An empty path with true means the item is the ancestor itself; a failure also leaves the path
// empty, so callers must test the result.
bool MakeWirelessIndexPath(CInst* ancestor, CInst* item, std::vector<int>& path, bool exportAware) {
  path.clear();
  if (!ancestor || !item) return false;
  if (item == ancestor) return true;
  CSynth* engine = ancestor->GetEngine();
  const bool exportMode = exportAware && engine && engine->GetLoadState().m_exportSaveFlag;
  for (CInst* r = item;;) {
    CInstCustom* parent = r->GetParent();
    if (!parent) break;
    const int position = PositionIn(parent, r, exportMode);
    if (position < 0) break;
    path.push_back(position);
    if (parent == ancestor) return true;
    r = parent;
    // The panel root adds no index of its own; the next one pushed is the owner's position.
    if (r->GetParent()) continue;
    // A panel's root: on at the component that owns the panel.
    CPropertyPanelLayout* panel = GetPanelOfRoot(parent);
    if (!panel || !panel->GetOwner()) break;
    panel->m_keepModule = true;
    r = panel->GetOwner();
    if (r == ancestor) return true;
  }
  path.clear();
  return false;
}

// Reads from the back: {2, 5} takes child 5 of start, then child 2 of that. An empty path returns
// start.
CInst* FollowWirelessIndexPath(CInst* start, const std::vector<int>& path, bool createPanels) {
  CInst* m = start;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!m) return nullptr;
    // Entering a panel uses up no index, matching how the path was made.
    if (!m->HasChildren()) m = EnterPanel(m, createPanels);
    auto* module = m && m->IsModule() ? dynamic_cast<CInstCustom*>(m) : nullptr;
    CModuleContents* contents = module ? module->GetContents() : nullptr;
    if (!contents) return nullptr;
    const int n = contents->GetChildCount();
    const int p = *it;
    // Past n + 4 GetBuiltInWiringItem names nothing either.
    if (p < 0) return nullptr;
    // With 3 children, index 4 is built-in wiring item 1.
    m = p < n ? contents->GetChild(p) : GetBuiltInWiringItem(module, p - n);
  }
  return m;
}

// Only enclosing modules get the placeholder; an unlabelled item leaves the text ending in a
// backslash.
CString GetModulePathText(CInst* item) {
  if (!item) return CString();
  CString text = item->GetLabel();
  for (CInstCustom* p = item->GetParent(); p; p = p->GetParent()) {
    const CString name = p->GetLabel().IsEmpty() ? CString("[noname]") : p->GetLabel();
    text = name + "\\" + text;
  }
  return text;
}
