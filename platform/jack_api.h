// The JACK functions that our parts use, resolved from libjack.so.0 on first use (its
// messages routed to our log). `loaded` is false without the library or when one of
// the audio functions is missing; the MIDI ones may be null on their own.
#pragma once
#include <cstddef>

#include "platform/jack_flat.h"

extern "C" {
struct jack_midi_event_t {
  jack_nframes_t time;
  size_t size;
  unsigned char* buffer;
};
uint32_t jack_midi_get_event_count(void* portBuffer);
int jack_midi_event_get(jack_midi_event_t* event, void* portBuffer, uint32_t index);
}

#define QM_JACK_DEFAULT_MIDI_TYPE "8 bit raw midi"

namespace qm {

struct JackApi {
  bool loaded = false;
  decltype(&jack_client_open) client_open = nullptr;
  decltype(&jack_client_close) client_close = nullptr;
  decltype(&jack_get_sample_rate) get_sample_rate = nullptr;
  decltype(&jack_get_buffer_size) get_buffer_size = nullptr;
  decltype(&jack_port_register) port_register = nullptr;
  decltype(&jack_port_unregister) port_unregister = nullptr;
  decltype(&jack_port_get_buffer) port_get_buffer = nullptr;
  decltype(&jack_set_process_callback) set_process_callback = nullptr;
  decltype(&jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
  decltype(&jack_set_latency_callback) set_latency_callback = nullptr;
  decltype(&jack_activate) activate = nullptr;
  decltype(&jack_deactivate) deactivate = nullptr;
  decltype(&jack_midi_get_event_count) midi_get_event_count = nullptr;
  decltype(&jack_midi_event_get) midi_event_get = nullptr;
};

const JackApi& GetJackApi();

}  // namespace qm
