// What the routers (multiplexer, selector, modulation matrix) and the bus
// components share: their growing pins, parked rather than deleted while unused so
// that a pin that comes back is the same object, the checks on stored pin counts,
// the stream-type families they accept and the few engine calls they make.
#pragma once
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/green/allbase/detail/GrowingPins.h"
#include "engine/EngineTypes.h"
#include "platform/archive.h"

namespace qm::green::detail {

// Reads a stored i32 connector type through the legacy map; a code that names no
// type (damage) reads as 20, so the pins stay adaptive.
int ReadStoredType(CArchive& ar);

bool IsStreamType(int type);
// 5, 6, 28, 39.
bool IsFloatStreamType(int type);
// 25, 31, 44.
bool IsBooleanStreamType(int type);
// 45 to 48.
bool IsDoubleStreamType(int type);
// Float to float or boolean to boolean: the only stream retyping the routers take.
bool IsSameStreamFamily(int current, int wanted);

// The empty answer of a pull that is not routed: 0, false, an empty text, no object.
template <class Result>
Result Empty() {
  return Result();
}

// A pin taken out of its component but kept with its identity.
template <class Pin>
void SetPinPlace(Pin* pin, int index, int type) {
  pin->SetIndex(index);
  pin->SetType(type);
}

// A new pin for row `index` of a growing row, adaptive: an input at the left edge,
// an output at x (the right edge of the routers' bodies by default).
CConnectorIn* NewRowInput(CInst* inst, int index);
CConnectorOut* NewRowOutput(CInst* inst, int index, int x = 6);

// Redraws the component when the engine shows its module.
void RedrawIfShown(CInst* inst);
// Sends on the output with the global engine mutex held around that one send.
void ReLinkLocked(CConnectorOut* out, int stamp);
// Rebuilds the sound under the global engine mutex, unless the engine is loading.
void RecompileLocked(CInst* inst);
bool IsEngineLoading(CInst* inst);

// The shape of the routers: not resizable, the descriptor's width, at least three
// rows, a row per pin beyond two.
CRectF RouterRect(CInst* inst, float scale);

// The engine asks value by value whether a stream is active behind a component; a
// net with loops comes back with the same value and is told what the first ask
// found, or false while that ask is still under way.
template <class Ask>
bool AnswerOncePerValue(int value, int& askedValue, bool& answer, Ask ask) {
  if (value == askedValue) return answer;
  askedValue = value;
  answer = false;
  answer = ask();
  return answer;
}

// Whether a stream is active behind one of the outputs that `counts` accepts; the
// outputs are asked in order up to the first active one.
template <class Out, class Counts>
bool AnyStreamActive(const std::vector<Out*>& outs, int value, Counts counts) {
  for (Out* out : outs)
    if (counts(out) && out->L2R_StreamIsActive(value)) return true;
  return false;
}

template <class Pin>
bool AnyLinked(const std::vector<Pin*>& pins) {
  for (Pin* p : pins)
    if (p->GetLinkCount() > 0) return true;
  return false;
}

// The multiplexer's outputs and the selector's inputs: a stack of parked pins whose
// top (back) is the most recently parked, lowest former index.
template <class Pin, class MakePin>
void GrowFromStack(std::vector<Pin*>& pins, std::vector<Pin*>& parked, int adoptedType, MakePin makePin) {
  if (parked.empty()) {
    if (!pins.empty() && pins.back()->GetLinkCount() > 0 && (int)pins.size() < kGrowingPinLimit) {
      pins.back()->SetType(adoptedType);
      const int index = (int)pins.size();
      pins.push_back(makePin(index));
    }
    return;
  }
  // The linked ones at the bottom stay parked; the others come back, top first.
  size_t keep = 0;
  while (keep < parked.size() && parked[keep]->GetLinkCount() > 0) ++keep;
  while (parked.size() > keep) {
    Pin* pin = parked.back();
    parked.pop_back();
    SetPinPlace(pin, (int)pins.size(), adoptedType);
    pins.push_back(pin);
  }
}

// Parks the last pin while at least `keep` + 1 remain and the last two are unlinked.
template <class Pin>
void ParkOntoStack(std::vector<Pin*>& pins, std::vector<Pin*>& parked, size_t keep) {
  while (pins.size() > keep && pins.back()->GetLinkCount() == 0 && pins[pins.size() - 2]->GetLinkCount() == 0) {
    parked.push_back(pins.back());
    pins.pop_back();
  }
}

}  // namespace qm::green::detail
