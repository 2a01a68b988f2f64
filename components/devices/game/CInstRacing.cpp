#include "components/devices/game/CInstRacing.h"

#include <cstring>
#include <new>

#include "base/ErrorBoundary.h"
#include "components/devices/PinReads.h"

using namespace qm::devices;

namespace {

// What a worker hands the user-interface thread: its text, and which worker it was.
struct TelemetryPost {
  int generation;
  CString text;
};
using TelemetryEvent = SyncEvent<TelemetryPost>;

// This build's source: the simulator publishes its telemetry only on Windows.
class CAbsentTelemetrySource : public ITelemetrySource {
 public:
  bool WaitForData(int, uint8_t*, int) override { return false; }
  int GetSampleLength() override { return 0; }
  std::vector<CTelemetryVar> GetVars() override { return {}; }
  bool IsConnected() override { return false; }
  void Shutdown() override {}
};

std::mutex g_factoryMutex;
std::function<std::unique_ptr<ITelemetrySource>()> g_factory;

std::unique_ptr<ITelemetrySource> MakeSource() {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  if (g_factory) return g_factory();
  return std::make_unique<CAbsentTelemetrySource>();
}

// Bytes per element by type; 0 for a type this build does not know.
int ElementSize(int type) {
  switch (type) {
    case 0:
    case 1: return 1;
    case 2:
    case 3:
    case 4: return 4;
    case 5: return 8;
    default: return 0;
  }
}

template <class T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void AppendElement(CString& text, int type, const uint8_t* at) {
  switch (type) {
    case 1: text.AppendFormat("%d", (int)at[0]); break;
    case 2: text.AppendFormat("%d", Read<int32_t>(at)); break;
    case 3: text.AppendFormat("0x%08x", Read<uint32_t>(at)); break;
    case 4: text.AppendFormat("%0.2f", (double)Read<float>(at)); break;
    case 5: text.AppendFormat("%0.2f", Read<double>(at)); break;
    default: break;
  }
}

}  // namespace

namespace qm::devices {

CString FormatTelemetry(const uint8_t* sample, int length, const std::vector<CTelemetryVar>& vars) {
  CString text = "{\r\n";
  bool first = true;
  for (const CTelemetryVar& var : vars) {
    // The header comes from outside: a variable must lie wholly inside the sample.
    const int size = ElementSize(var.type);
    if (!size || var.offset < 0 || var.count < 0 || var.offset > length ||
        (int64_t)var.count * size > (int64_t)(length - var.offset))
      continue;
    if (!first) text += ",\r\n";
    first = false;
    text.AppendFormat("\"%s\"=>", var.name.c_str());
    const uint8_t* at = sample + var.offset;
    if (var.type == 0) {
      text += CString((const char*)at, (int)strnlen((const char*)at, (size_t)var.count));
      continue;
    }
    if (var.count > 1) text += "[";
    for (int i = 0; i < var.count; ++i) {
      if (i) text += ", ";
      AppendElement(text, var.type, at + (size_t)i * (size_t)size);
    }
    if (var.count > 1) text += "]";
  }
  text += "\r\n}\r\n";
  return text;
}

void SetTelemetrySourceFactory(std::function<std::unique_ptr<ITelemetrySource>()> factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_factory = std::move(factory);
}

}  // namespace qm::devices

CInstRacing::CInstRacing(int typeId, CInstCustom* parent, const float* position)
    : CInstSync((uint16_t)typeId, parent, position) {}

// Nothing is sent from a component that goes.
CInstRacing::~CInstRacing() { StopWorker(); }

CInst* CInstRacing::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstRacing(typeId, parent, position);
}

void CInstRacing::Detach(CInst* context) {
  CInstSync::Detach(context);
  Stop();
}

void CInstRacing::L2R_TriggerId(int stamp, int in) {
  if (in != IN_ENABLE) return;
  const bool enable = ReadFlag(this, IN_ENABLE, stamp);
  if (!enable && (m_connected || HasWorker())) Stop();
  else if (enable && !m_connected) Start();
}

void CInstRacing::Start() {
  std::lock_guard<std::mutex> lock(m_startStop);
  // A worker already waiting for its first sample is enough.
  if (m_worker.joinable()) return;
  m_stopRequest = false;
  const int generation = ++m_generation;
  m_worker = std::thread([this, generation] { Worker(generation); });
}

// The worker looks at the stop request at every pass of at most 16 ms, so the join is
// bounded and no thread is ever killed.
void CInstRacing::StopWorker() {
  std::lock_guard<std::mutex> lock(m_startStop);
  if (!m_worker.joinable()) return;
  m_stopRequest = true;
  m_worker.join();
}

void CInstRacing::Stop() {
  StopWorker();
  if (m_connected) {
    m_connected = false;
    Fire(this, OUT_CONNECTED);
  }
}

void CInstRacing::Worker(int generation) {
  std::unique_ptr<ITelemetrySource> source = MakeSource();
  m_sample.clear();
  while (!m_stopRequest) {
    if (source->WaitForData(kPassMs, m_sample.empty() ? nullptr : m_sample.data(), (int)m_sample.size())) {
      // One sample per turn: one that fails a check is skipped, the next is read.
      (void)CatchAtBoundary("Racing telemetry", [&] {
        const int length = source->GetSampleLength();
        if (!m_sample.empty() && (int)m_sample.size() == length)
          m_workerText = FormatTelemetry(m_sample.data(), length, source->GetVars());
        else
          m_sample.assign((size_t)std::max(0, length), 0);
        PostSyncEvent(new TelemetryEvent(TelemetryPost{generation, m_workerText}, EVENT_TEXT));
      });
    } else if (!source->IsConnected()) {
      m_sample.clear();
      source->Shutdown();
      PostSyncEvent(new TelemetryEvent(TelemetryPost{generation, CString()}, EVENT_GONE));
      return;
    }
  }
  m_sample.clear();
  source->Shutdown();
}

void CInstRacing::OnSyncEvent(SyncEventBase* event) {
  const TelemetryPost& post = static_cast<TelemetryEvent*>(event)->m_payload;
  // Events of a worker that has been stopped since are stale.
  if (post.generation != m_generation || !m_worker.joinable()) return;
  if (event->m_kind == EVENT_TEXT) {
    if (!m_connected) {
      m_connected = true;
      Fire(this, OUT_CONNECTED);
    }
    m_outputText = post.text;
    Fire(this, OUT_TEXT);
  } else if (event->m_kind == EVENT_GONE) {
    Stop();
  }
}
