// The type descriptor's pin creation: the catalogue's descriptors are below the
// engine, so the connectors they make are built here.
#include "catalogue/CInstTypeDef.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/detail/TextNumbers.h"

using qm::detail::TruncToInt;

void CInstTypeDef::CreateInputPins(CInst* owner, std::vector<CConnectorIn*>& connectors) const {
  connectors.reserve(connectors.size() + inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const CPinDef* def = inputs[i];
    auto* pin = new CConnectorIn(owner, (int)i, TruncToInt(def->x), TruncToInt(def->y));
    pin->SetSymbol(def->symbol);
    connectors.push_back(pin);
  }
}

void CInstTypeDef::CreateOutputPins(CInst* owner, std::vector<CConnectorOut*>& connectors) const {
  connectors.reserve(connectors.size() + outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    const CPinDef* def = outputs[i];
    auto* pin = new CConnectorOut(owner, (int)i, TruncToInt(def->x), TruncToInt(def->y));
    pin->SetSymbol(def->symbol);
    connectors.push_back(pin);
  }
}
