// Our declarations of the part of JACK's C interface that the low-latency driver
// and the MIDI back end use (library soname libjack.so.0). Only types and signatures: the functions are
// looked up with dlsym, never linked.
#pragma once
#include <cstdint>

extern "C" {
// Never defined here, so clients and ports are handled only through pointers that the library
// hands out.
typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
typedef uint32_t jack_nframes_t;
typedef float jack_default_audio_sample_t;
// Single bits that combine with OR: JackNoStartServer | JackUseExactName is 0x03, passed as the
// int `options` of jack_client_open.
enum JackOptions { JackNullOption = 0x00, JackNoStartServer = 0x01, JackUseExactName = 0x02, JackServerName = 0x04 };
enum JackPortFlags { JackPortIsInput = 0x1, JackPortIsOutput = 0x2, JackPortIsPhysical = 0x4, JackPortCanMonitor = 0x8,
                     JackPortIsTerminal = 0x10 };
enum JackLatencyCallbackMode { JackCaptureLatency = 0, JackPlaybackLatency = 1 };
typedef int jack_status_t;
// JACK calls this on its real-time thread, so an implementation must not block or allocate.
typedef int (*JackProcessCallback)(jack_nframes_t nframes, void* arg);
typedef int (*JackBufferSizeCallback)(jack_nframes_t nframes, void* arg);
typedef void (*JackLatencyCallback)(JackLatencyCallbackMode mode, void* arg);

// No linker checks these signatures against the library, so a wrong parameter type shows only as a
// broken call at run time. The trailing arguments depend on `options`: with JackServerName set,
// the library reads a server name from them, so that bit needs one passed.
jack_client_t* jack_client_open(const char* name, int options, jack_status_t* status, ...);
int jack_client_close(jack_client_t* client);
jack_nframes_t jack_get_sample_rate(jack_client_t* client);
jack_nframes_t jack_get_buffer_size(jack_client_t* client);
jack_port_t* jack_port_register(jack_client_t* client, const char* name, const char* type, unsigned long flags,
                                unsigned long bufferSize);
int jack_port_unregister(jack_client_t* client, jack_port_t* port);
void* jack_port_get_buffer(jack_port_t* port, jack_nframes_t nframes);
int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* arg);
int jack_set_buffer_size_callback(jack_client_t* client, JackBufferSizeCallback callback, void* arg);
int jack_set_latency_callback(jack_client_t* client, JackLatencyCallback callback, void* arg);
int jack_activate(jack_client_t* client);
int jack_deactivate(jack_client_t* client);
const char* jack_port_name(const jack_port_t* port);
int jack_connect(jack_client_t* client, const char* source, const char* destination);
// Takes no client: the handler serves the whole process, not one connection.
void jack_set_error_function(void (*func)(const char*));
void jack_set_info_function(void (*func)(const char*));
}

#define QM_JACK_DEFAULT_AUDIO_TYPE "32 bit float mono audio"
