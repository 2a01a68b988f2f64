// The low-latency driver over a JACK server. The library is resolved by soname on
// first use, so a plug-in on a machine without it loads and plays and lists no
// driver. Ports are 32-bit float (type 19); every buffer size is the server's period
// and only the server's rate can be had. The server's process thread hands each
// period to the block switch through two halves of our own per channel.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/asio_driver.h"
#include "platform/jack_api.h"
#include "platform/jack_flat.h"
#include "platform/jack_log.h"
#include "platform/log.h"
#include "platform/turn_boundary.h"

namespace qm {

// Fills the table once: the function-local static runs the lambda on the first call, and later
// calls return the same result, so a failed load is not tried again in this process. The library
// handle is never closed, which keeps the stored function pointers valid.
const JackApi& GetJackApi() {
  static JackApi api = [] {
    JackApi a;
    // RTLD_NOW binds the library's symbols here, so an unresolved one shows up as a null handle
    // now and not in the middle of a later call.
    void* lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      OutputDebugString("Low-latency audio is off: libjack.so.0 could not be loaded\n");
      return a;
    }
    RouteJackMessagesToLog(lib);
    bool ok = true;
    // One missing name turns ok false for good, while the remaining lookups still run.
    // decltype(fn) is a reference to the pointer member, so the reference is stripped before the
    // cast.
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      ok = ok && fn;
    };
    get(a.client_open, "jack_client_open");
    get(a.client_close, "jack_client_close");
    get(a.get_sample_rate, "jack_get_sample_rate");
    get(a.get_buffer_size, "jack_get_buffer_size");
    get(a.port_register, "jack_port_register");
    get(a.port_unregister, "jack_port_unregister");
    get(a.port_get_buffer, "jack_port_get_buffer");
    get(a.set_process_callback, "jack_set_process_callback");
    get(a.set_buffer_size_callback, "jack_set_buffer_size_callback");
    get(a.set_latency_callback, "jack_set_latency_callback");
    get(a.activate, "jack_activate");
    get(a.deactivate, "jack_deactivate");
    // The MIDI functions are asked for on their own: audio does without them.
    a.midi_get_event_count =
        reinterpret_cast<decltype(a.midi_get_event_count)>(dlsym(lib, "jack_midi_get_event_count"));
    // Neither MIDI lookup touches ok, so loaded can be true while these two pointers are null.
    a.midi_event_get = reinterpret_cast<decltype(a.midi_event_get)>(dlsym(lib, "jack_midi_event_get"));
    if (!ok) OutputDebugString("Low-latency audio is off: libjack.so.0 lacks an expected function\n");
    // The driver and its list test this flag before they call through the table.
    a.loaded = ok;
    return a;
  }();
  return api;
}

namespace {

const JackApi& Api() { return GetJackApi(); }

// How many ports of each direction the driver offers: QM_JACK_CHANNELS (1 to 32), else 2.
int ConfiguredChannels() {
  // atoi gives 0 for text that is no number, so "abc", "0" and "-4" all yield 2; "8" yields 8 and
  // "50" is cut to 32.
  const char* text = std::getenv("QM_JACK_CHANNELS");
  const int n = text ? std::atoi(text) : 2;
  return n < 1 ? 2 : n > 32 ? 32 : n;
}

// jack_client_open's status bit for "could not connect to the server".
constexpr jack_status_t kJackServerFailed = 0x10;

// One JACK client from init to destruction. The process thread reads the ports, callbacks and
// buffer size without a lock, so they may change only while the client is inactive; createBuffers
// and disposeBuffers therefore go through stop first.
class CJackAsioDriver : public IAsioDriver {
 public:
  // Ports belong to the client, so they are unregistered before it is closed. After a failed init
  // m_client is null and both steps do nothing.
  ~CJackAsioDriver() override {
    disposeBuffers();
    if (m_client) Api().client_close(m_client);
  }

  bool init(void*) override {
    const JackApi& api = Api();
    if (!api.loaded) return false;
    jack_status_t status = 0;
    {
      // No server is the ordinary case of a machine without JACK: libjack's own lines
      // about the socket it could not reach are dropped, and one line says it here.
      const CQuietJackMessages quiet;
      // JackNoStartServer makes the open fail when no server runs, where libjack might otherwise
      // launch one. The status bits then choose between the two messages below.
      m_client = api.client_open("quillmere", JackNoStartServer, &status);
    }
    if (!m_client) {
      OutputDebugString((status & kJackServerFailed) != 0
                            ? "JACK: no JACK server is running, so the low-latency device \"JACK\" cannot open "
                              "(start a server, e.g. jackd -d alsa, and try again)\n"
                            : "JACK: the JACK server refused a client, so the low-latency device \"JACK\" cannot "
                              "open\n");
      return false;
    }
    m_channels = ConfiguredChannels();
    // The callbacks are set here because JACK accepts them only while the client is inactive, that
    // is before start. They are static functions, so this travels along as their argument.
    api.set_process_callback(m_client, &CJackAsioDriver::Process, this);
    api.set_buffer_size_callback(m_client, &CJackAsioDriver::BufferSizeChanged, this);
    api.set_latency_callback(m_client, &CJackAsioDriver::LatencyChanged, this);
    // Seeds the known period, so that a later callback reporting the same size does not count as a
    // change.
    m_period.store((int32_t)api.get_buffer_size(m_client));
    return true;
  }
  int32_t getChannels(int32_t* inputs, int32_t* outputs) override {
    if (!m_client) return kAsioNotPresent;
    *inputs = *outputs = m_channels;
    return kAsioOk;
  }
  // Minimum, maximum and preferred are equal, which leaves the host a single choice. The size is
  // asked of the server on each call, not taken from m_period.
  int32_t getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
    if (!m_client) return kAsioNotPresent;
    *minimum = *maximum = *preferred = (int32_t)Api().get_buffer_size(m_client);
    *granularity = 0;
    return kAsioOk;
  }
  int32_t getSampleRate(double* rate) override {
    if (!m_client) return kAsioNotPresent;
    *rate = (double)Api().get_sample_rate(m_client);
    return kAsioOk;
  }
  int32_t setSampleRate(double rate) override {
    if (!m_client) return kAsioNotPresent;
    // The server's rate is an integer, so the exact comparison holds: at 48000 a request for
    // 48000.0 succeeds and 44100.0 returns kAsioInvalidMode.
    return rate == (double)Api().get_sample_rate(m_client) ? kAsioOk : kAsioInvalidMode;
  }
  // Registers one port per entry of infos and hands back pointers into this driver's own halves.
  // The callbacks are copied, so the caller's struct need not outlive the call, but the pointer
  // must not be null.
  int32_t createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize, const AsioCallbacks* callbacks) override {
    if (!m_client || count < 0 || bufferSize <= 0) return kAsioInvalidMode;
    // Deactivates the client and drops the earlier ports, so no process cycle sees m_ports change
    // and the port names are free to register again.
    disposeBuffers();
    const JackApi& api = Api();
    m_bufferSize = bufferSize;
    m_callbacks = *callbacks;
    // Sized once for all entries: the host keeps pointers into the halves, which stay valid until
    // disposeBuffers clears this vector.
    m_ports.assign((size_t)count, Port{});
    for (int32_t k = 0; k < count; ++k) {
      Port& port = m_ports[(size_t)k];
      port.isInput = infos[k].isInput != 0;
      // Port names count from 1: input channel 0 becomes "in_1" and output channel 1 becomes
      // "out_2".
      const std::string name = std::string(port.isInput ? "in_" : "out_") + std::to_string(infos[k].channelNum + 1);
      port.port = api.port_register(m_client, name.c_str(), QM_JACK_DEFAULT_AUDIO_TYPE,
                                    port.isInput ? JackPortIsInput : JackPortIsOutput, 0);
      if (!port.port) {
        // Undoes the ports registered so far; entries not yet reached hold a null port and are
        // skipped. No buffer pointer already written to infos may be used after this.
        disposeBuffers();
        return kAsioNoMemory;
      }
      // Zero-filled, so an output half the host has not written yet plays as silence.
      port.halves[0].assign((size_t)bufferSize, 0.0f);
      port.halves[1].assign((size_t)bufferSize, 0.0f);
      infos[k].buffers[0] = port.halves[0].data();
      infos[k].buffers[1] = port.halves[1].data();
    }
    return kAsioOk;
  }
  int32_t getChannelInfo(AsioChannelInfo* info) override {
    if (!m_client) return kAsioNotPresent;
    info->isActive = 1;
    info->channelGroup = 0;
    info->type = kAsioFloat32;
    // The caller sets channel and isInput beforehand; input channel 0 gives "JACK In 1".
    std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "JACK In" : "JACK Out", info->channel + 1);
    return kAsioOk;
  }
  int32_t disposeBuffers() override {
    // Must come first: Process walks m_ports and copies through the halves freed below.
    stop();
    if (m_client)
      for (Port& port : m_ports)
        if (port.port) Api().port_unregister(m_client, port.port);
    m_ports.clear();
    return kAsioOk;
  }
  int32_t start() override {
    if (!m_client || m_ports.empty()) return kAsioNotPresent;
    if (m_active) return kAsioOk;
    // A refused activation leaves m_active false, so start can be called again.
    if (Api().activate(m_client) != 0) return kAsioNotPresent;
    m_active = true;
    return kAsioOk;
  }
  // The server returns from deactivation only once its process cycle with us ended.
  int32_t stop() override {
    if (!m_client || !m_active) return kAsioOk;
    Api().deactivate(m_client);
    m_active = false;
    return kAsioOk;
  }
  int32_t outputReady() override { return kAsioOk; }
  int32_t controlPanel() override {
    OutputDebugString("JACK: the period and the rate are the server's; change them in the server's own settings\n");
    return kAsioOk;
  }

 private:
  // The halves are separate storage because a pointer from port_get_buffer holds only for the
  // current cycle, while the host keeps its buffer addresses across cycles.
  struct Port {
    bool isInput = false;
    jack_port_t* port = nullptr;
    std::vector<float> halves[2];
  };

  // The server's process thread: never waits, never allocates.
  static int Process(jack_nframes_t frames, void* arg) {
    // One cycle copies the inputs into the current half, lets the host process that half, then
    // copies the same half to the outputs. What the host writes during the switch thus leaves in
    // the same period.
    auto* self = static_cast<CJackAsioDriver*>(arg);
    const JackApi& api = Api();
    // With halves of 256 samples, a period of 512 would overrun them. Such a cycle skips the
    // inputs and the block switch and writes zeros to the outputs.
    const bool fits = (int32_t)frames == self->m_bufferSize;
    const int half = self->m_half;
    for (Port& port : self->m_ports) {
      if (!port.isInput || !fits) continue;
      const void* source = api.port_get_buffer(port.port, frames);
      if (source) std::memcpy(port.halves[half].data(), source, sizeof(float) * frames);
    }
    if (fits && self->m_callbacks.bufferSwitch)
      (void)CatchTurn("JACK sound driver", [&] { self->m_callbacks.bufferSwitch(half, 1); });
    for (Port& port : self->m_ports) {
      if (port.isInput) continue;
      void* target = api.port_get_buffer(port.port, frames);
      if (!target) continue;
      if (fits)
        std::memcpy(target, port.halves[half].data(), sizeof(float) * frames);
      else
        std::memset(target, 0, sizeof(float) * frames);
    }
    // Alternates 0, 1, 0, and also moves on after a cycle whose size did not fit.
    self->m_half = half ^ 1;
    return 0;
  }
  // A new period needs new buffers: the host is asked to reset (message 3).
  static int BufferSizeChanged(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<CJackAsioDriver*>(arg);
    // Exchange stores the new period and yields the old one in a single step: going from 256 to
    // 512 sends the message, a second 512 does not. m_bufferSize stays as it is until the host
    // calls createBuffers again.
    const int32_t old = self->m_period.exchange((int32_t)frames);
    if (old != (int32_t)frames && self->m_callbacks.asioMessage && !self->m_ports.empty())
      (void)CatchTurn("JACK sound driver", [&] { self->m_callbacks.asioMessage(3, 0, nullptr, nullptr); });
    return 0;
  }
  static void LatencyChanged(JackLatencyCallbackMode, void* arg) {
    // The mode is ignored, so capture and playback changes send the same message, and only while
    // ports exist.
    auto* self = static_cast<CJackAsioDriver*>(arg);
    if (self->m_callbacks.asioMessage && !self->m_ports.empty())
      (void)CatchTurn("JACK sound driver", [&] { self->m_callbacks.asioMessage(6, 0, nullptr, nullptr); });
  }

  jack_client_t* m_client = nullptr;
  int m_channels = 2;
  int32_t m_bufferSize = 0;
  std::atomic<int32_t> m_period{0};
  AsioCallbacks m_callbacks{};
  std::vector<Port> m_ports;
  bool m_active = false;
  int m_half = 0;
};

class CJackAsioDriverList : public IAsioDriverList {
 public:
  ~CJackAsioDriverList() override { delete m_open; }
  int GetCount() override { return Api().loaded ? 1 : 0; }
  std::string GetName(int index) override { return index == 0 && Api().loaded ? "JACK" : std::string(); }
  IAsioDriver* Open(int index) override {
    // Only one driver can be open at a time; a second Open gives null until Close. The driver
    // comes back without init having been called.
    if (index != 0 || !Api().loaded || m_open) return nullptr;
    m_open = new CJackAsioDriver();
    return m_open;
  }
  void Close(int index) override {
    if (index != 0) return;
    // Deleting the driver stops it and closes its client, so the pointer from Open is dead
    // afterwards. With nothing open this does nothing.
    delete m_open;
    m_open = nullptr;
  }

 private:
  CJackAsioDriver* m_open = nullptr;
};

}  // namespace

IAsioDriverList* CreateJackAsioDriverList() { return new CJackAsioDriverList(); }

}  // namespace qm
