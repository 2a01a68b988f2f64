// How the host's notes and controller parameters become engine MIDI: pure
// translations, used by the plug-in's process call on the audio thread (none of
// them allocates: short messages are kept inline).
#pragma once
#include "engine/CMidiMessage.h"
#include "platform/vst3/processor.h"

// The status with the channel in its low four bits; a system status (0xF0 or more)
// is returned unchanged.
int MakeChannelStatus(int status, int channel);

// A note-on or note-off event as a MIDI message; every other event type gives the
// empty message. Velocities are computed in single precision, as hosts send them.
CMidiMessage HostEventToMidi(const vst3::Event& event);

// The message a MIDI-controller parameter (0x200000 + channel * 130 + controller)
// stands for at a normalized value: channel pressure for 128, pitch bend for 129, a
// control change otherwise.
CMidiMessage ControllerParameterToMidi(vst3::ParamID id, double value);
