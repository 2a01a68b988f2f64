// Our declarations of the part of RtMidi's C interface that the MIDI back end uses
// (library soname librtmidi.so.6). Only the types and signatures: the functions are
// looked up with dlsym, never linked.
#pragma once
#include <cstddef>

extern "C" {

// Every handle the interface returns; ok and msg report the last call.
struct RtMidiWrapper {
  void* ptr;
  void* data;
  bool ok;
  const char* msg;
};
typedef RtMidiWrapper* RtMidiPtr;

// The interface's API numbers, in its order.
enum RtMidiApi {
  RTMIDI_API_UNSPECIFIED = 0,
  RTMIDI_API_MACOSX_CORE = 1,
  RTMIDI_API_LINUX_ALSA = 2,
  RTMIDI_API_UNIX_JACK = 3,
  RTMIDI_API_WINDOWS_MM = 4,
  RTMIDI_API_RTMIDI_DUMMY = 5,
};

typedef void (*RtMidiCCallback)(double timeStamp, const unsigned char* message, size_t messageSize, void* userData);

void rtmidi_open_port(RtMidiPtr device, unsigned int portNumber, const char* portName);
void rtmidi_open_virtual_port(RtMidiPtr device, const char* portName);
void rtmidi_close_port(RtMidiPtr device);
unsigned int rtmidi_get_port_count(RtMidiPtr device);
// With a null buffer, stores the length the name needs.
int rtmidi_get_port_name(RtMidiPtr device, unsigned int portNumber, char* bufOut, int* bufLen);
RtMidiPtr rtmidi_in_create(RtMidiApi api, const char* clientName, unsigned int queueSizeLimit);
void rtmidi_in_free(RtMidiPtr device);
void rtmidi_in_set_callback(RtMidiPtr device, RtMidiCCallback callback, void* userData);
void rtmidi_in_cancel_callback(RtMidiPtr device);
void rtmidi_in_ignore_types(RtMidiPtr device, bool midiSysex, bool midiTime, bool midiSense);
RtMidiPtr rtmidi_out_create(RtMidiApi api, const char* clientName);
void rtmidi_out_free(RtMidiPtr device);
int rtmidi_out_send_message(RtMidiPtr device, const unsigned char* message, int length);
}
