// The MIDI back end over RtMidi's C interface and its JACK API. The library is
// resolved by soname on first use, so a plug-in without it (or without JACK) loads
// and plays with no MIDI ports; without a JACK server there are no ports either.
// A JACK client of ours exists only while a port is open, or for the moment a list
// of ports is taken: a client left open stays in the user's JACK graph after the
// last plug-in instance is gone, and breaks the server's cycle when the host exits.
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/jack_flat.h"
#include "platform/jack_log.h"
#include "platform/log.h"
#include "platform/midi_backend.h"
#include "platform/rtmidi_flat.h"
#include "platform/turn_boundary.h"

namespace qm {
namespace {

struct RtMidiApi {
  bool loaded = false;
  decltype(&rtmidi_in_create) in_create = nullptr;
  decltype(&rtmidi_in_free) in_free = nullptr;
  decltype(&rtmidi_in_set_callback) in_set_callback = nullptr;
  decltype(&rtmidi_in_cancel_callback) in_cancel_callback = nullptr;
  decltype(&rtmidi_in_ignore_types) in_ignore_types = nullptr;
  decltype(&rtmidi_out_create) out_create = nullptr;
  decltype(&rtmidi_out_free) out_free = nullptr;
  decltype(&rtmidi_out_send_message) out_send_message = nullptr;
  decltype(&rtmidi_open_port) open_port = nullptr;
  decltype(&rtmidi_close_port) close_port = nullptr;
  decltype(&rtmidi_get_port_count) get_port_count = nullptr;
  decltype(&rtmidi_get_port_name) get_port_name = nullptr;
};

const RtMidiApi& Api() {
  static RtMidiApi api = [] {
    RtMidiApi a;
    void* lib = dlopen("librtmidi.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      OutputDebugString("MIDI devices are off: librtmidi.so.6 could not be loaded\n");
      return a;
    }
    bool ok = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      ok = ok && fn;
    };
    get(a.in_create, "rtmidi_in_create");
    get(a.in_free, "rtmidi_in_free");
    get(a.in_set_callback, "rtmidi_in_set_callback");
    get(a.in_cancel_callback, "rtmidi_in_cancel_callback");
    get(a.in_ignore_types, "rtmidi_in_ignore_types");
    get(a.out_create, "rtmidi_out_create");
    get(a.out_free, "rtmidi_out_free");
    get(a.out_send_message, "rtmidi_out_send_message");
    get(a.open_port, "rtmidi_open_port");
    get(a.close_port, "rtmidi_close_port");
    get(a.get_port_count, "rtmidi_get_port_count");
    get(a.get_port_name, "rtmidi_get_port_name");
    if (!ok) OutputDebugString("MIDI devices are off: librtmidi.so.6 lacks an expected function\n");
    a.loaded = ok;
    return a;
  }();
  return api;
}

struct JackApi {
  decltype(&jack_client_open) client_open = nullptr;
  decltype(&jack_client_close) client_close = nullptr;
};

const JackApi& Jack() {
  static JackApi api = [] {
    JackApi a;
    void* lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return a;
    RouteJackMessagesToLog(lib);
    a.client_open = reinterpret_cast<decltype(&jack_client_open)>(dlsym(lib, "jack_client_open"));
    a.client_close = reinterpret_cast<decltype(&jack_client_close)>(dlsym(lib, "jack_client_close"));
    return a;
  }();
  return api;
}

// Asked before each client of RtMidi's: without a server RtMidi prints its own
// warning on standard error, and a server is never started for us. Its complaints
// that none runs are not logged: the plug-in then simply has no MIDI ports.
bool JackServerRuns() {
  const JackApi& api = Jack();
  if (!api.client_open || !api.client_close) return false;
  jack_status_t status = 0;
  jack_client_t* client = nullptr;
  {
    CQuietJackMessages quiet;
    client = api.client_open("Quillmere", JackNoStartServer, &status);
  }
  if (!client) return false;
  api.client_close(client);
  return true;
}

std::string ErrorOf(RtMidiPtr p) { return p && p->msg ? p->msg : "MIDI port error"; }

std::string PortName(RtMidiPtr p, unsigned index) {
  const RtMidiApi& api = Api();
  if (!p) return std::string();
  int length = 0;
  api.get_port_name(p, index, nullptr, &length);
  if (!p->ok || length <= 0) return std::string();
  std::vector<char> buffer((size_t)length + 1, 0);
  api.get_port_name(p, index, buffer.data(), &length);
  if (!p->ok) return std::string();
  return std::string(buffer.data());
}

// The port object is whole before its JACK client exists: the client's thread
// reaches it through the callback's user pointer, handed over inside the MIDI and
// JACK libraries where no synchronisation of ours is seen.
class CRtMidiInput : public IMidiInputPort {
 public:
  explicit CRtMidiInput(IMidiPortSink* sink) : m_sink(sink) {}
  ~CRtMidiInput() override {
    if (!m_port) return;
    // Freeing the client closes it with JACK, which waits for its process callback.
    Api().in_cancel_callback(m_port);
    Api().close_port(m_port);
    Api().in_free(m_port);
  }
  // Takes the client over (the opening thread only).
  void Own(RtMidiPtr p) { m_port = p; }
  static void Callback(double, const unsigned char* message, size_t size, void* user) {
    auto* self = static_cast<CRtMidiInput*>(user);
    // One message per turn of the MIDI library's thread: one that fails a check is lost.
    if (size) (void)CatchTurn("MIDI input", [&] { self->m_sink->OnPortMessage(message, size); });
  }

 private:
  RtMidiPtr m_port = nullptr;
  IMidiPortSink* const m_sink;
};

class CRtMidiOutput : public IMidiOutputPort {
 public:
  explicit CRtMidiOutput(RtMidiPtr p) : m_port(p) {}
  ~CRtMidiOutput() override {
    Api().close_port(m_port);
    Api().out_free(m_port);
  }
  bool Send(const uint8_t* bytes, size_t count, std::string& error) override {
    std::lock_guard<std::mutex> lock(m_sendMutex);  // the wrapper's status is per client
    Api().out_send_message(m_port, bytes, (int)count);
    if (m_port->ok) return true;
    error = ErrorOf(m_port);
    return false;
  }

 private:
  RtMidiPtr m_port;
  std::mutex m_sendMutex;
};

class CRtMidiBackend : public IMidiBackend {
 public:
  // A count takes a snapshot of the names: the device numbers that callers keep
  // are positions in it, while JACK's own list changes as clients come and go.
  unsigned GetInputCount() override { return (unsigned)Snapshot(true).size(); }
  unsigned GetOutputCount() override { return (unsigned)Snapshot(false).size(); }
  std::string GetInputName(unsigned index) override { return NameAt(true, index); }
  std::string GetOutputName(unsigned index) override { return NameAt(false, index); }
  std::unique_ptr<IMidiInputPort> OpenInput(unsigned index, IMidiPortSink* sink, std::string& error) override {
    const RtMidiApi& api = Api();
    if (!api.loaded) return Fail(error, "MIDI is not available");
    auto port = std::make_unique<CRtMidiInput>(sink);
    RtMidiPtr p = NewClient(true, error);
    if (!p) return nullptr;
    port->Own(p);
    // Everything is passed on, system exclusive, timing and sensing included.
    api.in_ignore_types(p, false, false, false);
    api.in_set_callback(p, &CRtMidiInput::Callback, port.get());
    if (!OpenLivePort(p, true, index, "MIDI In", error)) return nullptr;
    return port;
  }
  std::unique_ptr<IMidiOutputPort> OpenOutput(unsigned index, std::string& error) override {
    const RtMidiApi& api = Api();
    if (!api.loaded) return Fail(error, "MIDI is not available");
    RtMidiPtr p = NewClient(false, error);
    if (!p) return nullptr;
    auto port = std::make_unique<CRtMidiOutput>(p);
    if (!OpenLivePort(p, false, index, "MIDI Out", error)) return nullptr;
    return port;
  }

 private:
  // A client for one direction, or nullptr and the library's reason.
  static RtMidiPtr NewClient(bool input, std::string& error) {
    const RtMidiApi& api = Api();
    if (!JackServerRuns()) {
      error = "No JACK server is running.";
      return nullptr;
    }
    RtMidiPtr p = input ? api.in_create(RTMIDI_API_UNIX_JACK, "Quillmere", 100)
                        : api.out_create(RTMIDI_API_UNIX_JACK, "Quillmere");
    if (!p || !p->ok) {
      error = ErrorOf(p);
      if (p) input ? api.in_free(p) : api.out_free(p);
      return nullptr;
    }
    return p;
  }
  // The port list may have changed since the names were taken: open by the live index.
  bool OpenLivePort(RtMidiPtr p, bool input, unsigned index, const char* portName, std::string& error) {
    const int live = LiveIndex(input, index);
    if (live < 0) {
      Fail(error, "The MIDI port is no longer there.");
      return false;
    }
    Api().open_port(p, (unsigned)live, portName);
    if (!p->ok) {
      error = ErrorOf(p);
      return false;
    }
    return true;
  }
  static std::nullptr_t Fail(std::string& error, const char* text) {
    error = text;
    return nullptr;
  }
  // A client for one direction that lists the ports, closed again when the listing
  // is done.
  class CProbe {
   public:
    explicit CProbe(bool input) : m_input(input) {
      if (!Api().loaded) return;
      std::string ignored;
      m_port = NewClient(input, ignored);
    }
    ~CProbe() {
      if (m_port) m_input ? Api().in_free(m_port) : Api().out_free(m_port);
    }
    CProbe(const CProbe&) = delete;
    CProbe& operator=(const CProbe&) = delete;
    RtMidiPtr Get() const { return m_port; }

   private:
    bool m_input;
    RtMidiPtr m_port = nullptr;
  };
  std::vector<std::string> Snapshot(bool input) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CProbe probe(input);
    RtMidiPtr p = probe.Get();
    std::vector<std::string>& names = input ? m_inNames : m_outNames;
    names.clear();
    const unsigned count = p ? Api().get_port_count(p) : 0;
    for (unsigned i = 0; i < count; ++i) names.push_back(PortName(p, i));
    return names;
  }
  std::string NameAt(bool input, unsigned index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<std::string>& names = input ? m_inNames : m_outNames;
    return index < names.size() ? names[index] : std::string();
  }
  // Where the port of the snapshot's position is in JACK's list now; -1 when gone.
  int LiveIndex(bool input, unsigned index) {
    const std::string name = NameAt(input, index);
    std::lock_guard<std::mutex> lock(m_mutex);
    CProbe probe(input);
    RtMidiPtr p = probe.Get();
    const unsigned count = p ? Api().get_port_count(p) : 0;
    if (name.empty()) return index < count ? (int)index : -1;
    for (unsigned i = 0; i < count; ++i)
      if (PortName(p, i) == name) return (int)i;
    return -1;
  }

  std::mutex m_mutex;
  std::vector<std::string> m_inNames;
  std::vector<std::string> m_outNames;
};

std::atomic<IMidiBackend*> g_backend{nullptr};

}  // namespace

IMidiBackend* GetRtMidiBackend() {
  static CRtMidiBackend backend;
  return &backend;
}

IMidiBackend* GetMidiBackend() {
  IMidiBackend* b = g_backend.load(std::memory_order_acquire);
  return b ? b : GetRtMidiBackend();
}

void SetMidiBackend(IMidiBackend* backend) { g_backend.store(backend, std::memory_order_release); }

}  // namespace qm
