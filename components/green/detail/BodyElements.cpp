/*
 * Sets the type's background rectangle to the given width and height and its title to the same
 * width with height 0, passing over whatever the type lacks.
 */
#include "components/green/detail/BodyElements.h"

#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "engine/CInst.h"

namespace qm::green::detail {

void FitBodyElements(CInst* inst, float width, float height) {
  CInstTypeDef* def = inst->GetTypeDef();
  if (!def) return;
  if (CGraphicsObj* background = def->FindGuiElement(GO_STD_BACKGROUND)) background->SetRect(CRectF{0, 0, width, height});
  if (CGraphicsObj* title = def->FindGuiElement(GO_STD_TITLE)) title->SetRect(CRectF{0, 0, width, 0});
}

}  // namespace qm::green::detail
