/*
 * Carries a module GUI's rectangle out to the panel's coordinates through the chain of transforms,
 * and back in through the same chain reversed. Without a GUI, reads give empty or false and writes
 * do nothing.
 */
#include "engine/gui/CGuiItemPath.h"

#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"

CRectF CGuiItemPath::GetRect() const {
  if (!gui) return {};
  CRectF r = gui->GetArea();
  for (IGuiItemTransform* t : transforms)
    if (t) r = t->MapRectOut(r);
  return r;
}

void CGuiItemPath::SetRect(const CRectF& rect) const {
  if (!gui) return;
  CRectF r = rect;
  // With transforms A and B, GetRect applies A then B, so the way back undoes B first.
  for (auto it = transforms.rbegin(); it != transforms.rend(); ++it)
    if (*it) r = (*it)->MapRectIn(r);
  gui->SetArea(false, r);
}

CString CGuiItemPath::GetName() const {
  return gui && gui->GetParent() ? gui->GetParent()->GetLabel() : CString();
}

bool CGuiItemPath::HasAlignment(uint8_t edges) const { return gui && gui->HasEdgeFlag(edges); }

void CGuiItemPath::SetAlignment(uint8_t edges, bool on) const {
  if (gui) gui->SetEdgeFlags(true, edges, on);
}
