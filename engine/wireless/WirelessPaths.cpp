#include "engine/wireless/WirelessPaths.h"

#include "engine/CInst.h"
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

}  // namespace

bool MakeWirelessIndexPath(CInstCustom* ancestor, CInst* item, std::vector<int>& path) {
  path.clear();
  if (!ancestor || !item) return false;
  if (item == ancestor) return true;
  CSynth* engine = ancestor->GetEngine();
  const bool exportMode = engine && engine->GetLoadState().m_exportSaveFlag;
  for (CInst* r = item;;) {
    CInstCustom* parent = r->GetParent();
    if (!parent) break;
    const int position = PositionIn(parent, r, exportMode);
    if (position < 0) break;
    path.push_back(position);
    if (parent == ancestor) return true;
    r = parent;
  }
  path.clear();
  return false;
}

CInst* FollowWirelessIndexPath(CInstCustom* start, const std::vector<int>& path) {
  CInst* m = start;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto* module = m && m->IsModule() ? dynamic_cast<CInstCustom*>(m) : nullptr;
    CModuleContents* contents = module ? module->GetContents() : nullptr;
    if (!contents) return nullptr;
    const int n = contents->GetChildCount();
    const int p = *it;
    if (p < 0) return nullptr;
    m = p < n ? contents->GetChild(p) : GetBuiltInWiringItem(module, p - n);
  }
  return m;
}

CString GetModulePathText(CInst* item) {
  if (!item) return CString();
  CString text = item->GetLabel();
  for (CInstCustom* p = item->GetParent(); p; p = p->GetParent()) {
    const CString name = p->GetLabel().IsEmpty() ? CString("[noname]") : p->GetLabel();
    text = name + "\\" + text;
  }
  return text;
}
