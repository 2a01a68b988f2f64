/*
 * Turns host note events and controller parameter values into short MIDI messages by arithmetic on
 * the arguments alone, keeping no state between calls.
 */
#include "marvik/HostMidi.h"

#include <algorithm>

namespace {
constexpr int kControllersPerChannel = 130;
constexpr vst3::ParamID kMidiParameterBase = 0x200000;
}  // namespace

int MakeChannelStatus(int status, int channel) {
  if (status >= 0xF0) return status;
  return (status & 0xF0) | (channel & 0x0F);
}

CMidiMessage HostEventToMidi(const vst3::Event& event) {
  switch (event.type) {
    case vst3::Event::kNoteOnEvent: {
      // Adding just under one half rounds to the nearest step: 0.8 gives 101.6, hence 102. A
      // velocity that rounds to 0 goes out as a note-off, since MIDI reads a note-on of velocity 0
      // that way.
      const int v = (int)(event.noteOn.velocity * 127.0f + 0.4999999f) & 0xFF;
      return CMidiMessage::FromShortMessage(MakeChannelStatus(v != 0 ? 0x90 : 0x80, event.noteOn.channel),
                                            event.noteOn.pitch & 0x7F, v);
    }
    case vst3::Event::kNoteOffEvent: {
      const int v = (int)(event.noteOff.velocity * 127.0f + 0.4999999f) & 0xFF;
      return CMidiMessage::FromShortMessage(0x80 | (event.noteOff.channel & 0x0F), event.noteOff.pitch & 0x7F, v);
    }
    default:
      return CMidiMessage();
  }
}

CMidiMessage ControllerParameterToMidi(vst3::ParamID id, double value) {
  // Clearing the base bit leaves channel * 130 + controller: 267 means channel 2, controller 7.
  const int k = (int)(id & ~kMidiParameterBase);
  const int controller = k % kControllersPerChannel;
  const int channel = std::min(k / kControllersPerChannel, 15);
  if (controller == 128) {
    const int v = std::clamp((int)(value * 128.0), 0, 127);
    return CMidiMessage::FromShortMessage(0xD0 | channel, v, 0);
  }
  if (controller == 129) {
    // 0.5 gives 8192, the bend's centre, sent as low bits 0 and high bits 64.
    const int v = std::clamp((int)(value * 16384.0), 0, 16383);
    return CMidiMessage::FromShortMessage(0xE0 | channel, v & 0x7F, (v >> 7) & 0x7F);
  }
  const int v = std::clamp((int)(value * 128.0), 0, 127);
  return CMidiMessage::FromShortMessage(0xB0 | channel, controller, v);
}
