// The ASIO components' channel pins follow the open driver. Pins beyond the
// driver's channels are parked rather than deleted, since links may still point at
// them, and they come back first when the channels grow again.
#pragma once
#include <vector>

#include "catalogue/ConnectorTypes.h"

// Call under the global engine mutex: the rendering thread reads the pins.
template <class Pin>
void ParkPinsBeyond(std::vector<Pin*>& pins, std::vector<Pin*>& spare, int wanted) {
  while ((int)pins.size() > wanted) {
    spare.push_back(pins.back());
    pins.pop_back();
  }
}

// Grows pins to wanted Mono pins, parked ones first; make(index) builds a new one and
// label(pin, index) names each pin that joins.
template <class Pin, class Make, class Label>
void GrowPins(std::vector<Pin*>& pins, std::vector<Pin*>& spare, int wanted, Make make, Label label) {
  while ((int)pins.size() < wanted) {
    const int index = (int)pins.size();
    Pin* pin;
    if (!spare.empty()) {
      pin = spare.back();
      spare.pop_back();
    } else {
      pin = make(index);
    }
    pin->SetType(CT_MONO);
    pin->SetIndex(index);
    label(*pin, index);
    pins.push_back(pin);
  }
}
