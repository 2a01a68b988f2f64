#include "components/media/midi/detail/MidiHexText.h"

namespace qm::midi {

// The message value carries both text forms; these keep the components' names.
CString MidiToHexText(const CMidiMessage& message) { return message.ToHexText("", ""); }

CMidiMessage MidiFromHexText(const CString& text) { return CMidiMessage::FromHexText(text); }

}  // namespace qm::midi
