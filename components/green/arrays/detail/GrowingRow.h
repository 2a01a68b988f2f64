// The growing row of the array builder's inputs and the split's outputs: one
// unlinked spare at the end; pins taken off the end are parked, not deleted, and
// come back as the same objects (so an undo that restores a link finds its pin).
#pragma once
#include <vector>

#include "components/green/allbase/detail/GrowingPins.h"

namespace qm::green::detail {

// Brings parked pins back while one of them has links again (deepest first out of
// the way), then adds a spare behind a linked last pin: the last parked pin, else
// a new one from makePin(index). Every pin brought in gets its index and the type.
template <class Pin, class MakePin>
void EnsureSpare(std::vector<Pin*>& pins, std::vector<Pin*>& parked, int type, MakePin makePin) {
  auto bringBack = [&] {
    Pin* pin = parked.back();
    parked.pop_back();
    pin->SetIndex((int)pins.size());
    pin->SetType(type);
    pins.push_back(pin);
  };
  for (size_t i = 0; i < parked.size(); ++i) {
    if (parked[i]->GetLinkCount() == 0) continue;
    while (parked.size() > i) bringBack();
    break;
  }
  if (!pins.empty() && pins.back()->GetLinkCount() == 0) return;
  if ((int)pins.size() >= kGrowingPinLimit) return;
  if (!parked.empty()) {
    bringBack();
    return;
  }
  Pin* pin = makePin((int)pins.size());
  pin->SetType(type);
  pins.push_back(pin);
}

// Parks the last pin while at least two remain and neither of the last two is linked.
template <class Pin>
void TrimSpares(std::vector<Pin*>& pins, std::vector<Pin*>& parked) {
  while (pins.size() >= 2 && pins.back()->GetLinkCount() == 0 && pins[pins.size() - 2]->GetLinkCount() == 0) {
    parked.push_back(pins.back());
    pins.pop_back();
  }
}

}  // namespace qm::green::detail
