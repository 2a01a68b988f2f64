/*
 * Sizes a track component's label by its type's body graphic and has the sequencer view redrawn
 * when the label changes.
 */
#include "components/media/sequencer/SeqComponentLabels.h"

#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "components/media/sequencer/ISeqIO.h"
#include "engine/CInst.h"

CRectF SeqComponentLabelRect(const CInst* inst, const CPointF& position) {
  float w = 6.0f;
  if (const CInstTypeDef* def = inst->GetTypeDef())
    for (CGraphicsObj* element : def->guiElements)
      if (dynamic_cast<CGOPrimitiveBackground*>(element)) {
        w = element->GetRect().w - 1.0f;
        break;
      }
  return CRectF{position.x, position.y - 1.5f, w, 2.0f};
}

void SetSeqComponentLabel(CInst* inst, ISeqIO* io, const CString& text) {
  if (text == inst->GetLabel()) return;
  // The qualified call runs CInst's own SetLabel, so an override can call this function without
  // recursing.
  inst->CInst::SetLabel(text);
  io->NotifyNameChanged();
}
