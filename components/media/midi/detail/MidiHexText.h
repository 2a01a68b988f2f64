// Hexadecimal text forms of MIDI messages used by the system-exclusive text
// components: the text of a message's bytes and a message read from such text.
#pragma once
#include "engine/CMidiMessage.h"
#include "platform/CString.h"

namespace qm::midi {

// Each byte as two upper-case digits, no separator: F0 7E F7 gives "F07EF7".
CString MidiToHexText(const CMidiMessage& message);
// Pairs of hexadecimal digits (an odd last character is ignored); text that starts
// with a data byte becomes system exclusive, and an open system-exclusive message
// is closed with F7; the bytes then take the length rule.
CMidiMessage MidiFromHexText(const CString& text);

}  // namespace qm::midi
