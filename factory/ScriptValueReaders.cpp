#include "factory/ScriptValueReaders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/CMidiMessage.h"
#include "engine/EngineHooks.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/TimedEvents.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyFrame.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/ScriptClasses.h"
#include "stream/endpoints/ScriptFrame.h"

using namespace qm::ruby;
using qm::stream::CFrameExchange;

namespace {

// Samples a reader copies of one value at most: more than any stream ring holds.
constexpr long kCopyLimit = 1L << 16;

// Runs the work on the interpreter thread (at once when called there); false when
// it did not run.
bool OnInterpreterThread(std::function<void()> work) {
  return CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "ReadValue", std::move(work), false));
}

// A recorder's Frame object: the collector root that keeps it and the exchange it
// stands for, which the recorder withdraws when it goes.
struct SRecorderFrame {
  VALUE object = 0;  // registered with the collector
  std::mutex mutex;
  CFrameExchange* exchange = nullptr;
};

struct SRecorderFrames {
  std::mutex mutex;
  std::unordered_map<VALUE, std::shared_ptr<SRecorderFrame>> byObject;
};

SRecorderFrames& RecorderFrames() {
  static auto* frames = new SRecorderFrames;
  return *frames;
}

// What a reader thread copied of the last value it asked about.
struct SCopy {
  VALUE value = 0;
  bool isFrame = false, isArray = false;
  bool fresh = false;  // made by the GetFrame call just before
  std::vector<float> samples;
};
thread_local SCopy t_copy;

// Interpreter thread: the samples of a Frame or an array value (not an immediate).
void CopySamples(VALUE value, SCopy& made) {
  if (IsRubyObjectOfClass(value, "Frame")) {
    if (auto* frame = static_cast<SRubyFrame*>(RubyDataPointer(value))) {
      made.isFrame = true;
      const long n = std::clamp<long>(frame->size, 0, kCopyLimit);
      made.samples.assign(frame->samples, frame->samples + n);
    }
    return;
  }
  if (RubyType(value) != RT_ARRAY) return;
  made.isArray = true;
  const long n = std::min(ArrayLength(value), kCopyLimit);
  made.samples.assign((size_t)n, 0.0f);
  RunGuarded([&] {
    for (long i = 0; i < n; ++i) made.samples[(size_t)i] = RubyValueToFloat(Rb().rb_ary_entry(value, i));
  });
}

// The copy is made in a record of its own: a request that ran late finds it still.
void CopyValue(VALUE value) {
  SCopy& copy = t_copy;
  copy.value = value;
  copy.isFrame = copy.isArray = false;
  copy.samples.clear();
  if (IsSpecialConst(value)) return;
  auto made = std::make_shared<SCopy>();
  const bool ran = OnInterpreterThread([made, value] { CopySamples(value, *made); });
  if (!ran) return;
  copy.isFrame = made->isFrame;
  copy.isArray = made->isArray;
  copy.samples.swap(made->samples);
}

// Interpreter thread: an audio block's value whose samples go to the call's sink.
void WriteSamplesOfCall(SRubyAudioCall& call) {
  auto* sink = static_cast<qm::stream::IScriptSampleSink*>(call.target.get());
  if (!sink) return;
  SCopy made;
  CopySamples(call.value.ToRubyValue(), made);
  if (made.isFrame || made.isArray) sink->WriteSamples(made.samples.data(), (int)made.samples.size(), made.isFrame);
}

class CRubyValueReader final : public qm::stream::IScriptValueReader {
 public:
  // The value reaches the interpreter behind the output that set it, which keeps it.
  bool WriteSamplesLater(VALUE value, const std::shared_ptr<qm::stream::IScriptSampleSink>& sink) override {
    if (!qm::engine::IsInAudioThreadScope()) return false;
    if (IsSpecialConst(value) || !sink) return true;  // no samples
    SRubyAudioCall call;
    call.run = &WriteSamplesOfCall;
    call.target = sink;
    call.value.SetRubyValue(value);
    // Not queued: the interpreter is off or a whole ring behind (counted).
    CRubyThread::Instance().PostAudioCall(call);
    return true;
  }
  bool GetFrame(VALUE value, const float*& data, int& count) override {
    CopyValue(value);
    t_copy.fresh = true;
    if (!t_copy.isFrame) return false;
    data = t_copy.samples.data();
    count = (int)t_copy.samples.size();
    return true;
  }
  bool GetArrayLength(VALUE value, long& length) override {
    if (!(t_copy.fresh && t_copy.value == value)) CopyValue(value);
    t_copy.fresh = false;
    if (!t_copy.isArray) return false;
    length = (long)t_copy.samples.size();
    return true;
  }
  float GetArrayElement(VALUE value, long i) override {
    if (t_copy.value != value || !t_copy.isArray || i < 0 || (size_t)i >= t_copy.samples.size()) return 0;
    return t_copy.samples[(size_t)i];
  }
  // Integers beyond the immediate range are no sample counts.
  bool GetInteger(VALUE value, long& n) override {
    if (!IsFixnum(value)) return false;
    n = FixnumValue(value);
    return true;
  }
  VALUE MakeInteger(long n) override { return FixnumFrom(n); }
  VALUE MakeFrame(CFrameExchange* exchange) override {
    auto link = std::make_shared<SRecorderFrame>();
    link->exchange = exchange;
    if (!OnInterpreterThread([link] {
          link->object = NewRubyFrame();
          Rb().rb_gc_register_address(&link->object);
        }) ||
        !link->object)
      return qm::kQnil;
    std::lock_guard<std::mutex> lock(RecorderFrames().mutex);
    RecorderFrames().byObject[link->object] = link;
    return link->object;
  }
  void ReleaseFrame(VALUE frame) override {
    std::shared_ptr<SRecorderFrame> link;
    {
      std::lock_guard<std::mutex> lock(RecorderFrames().mutex);
      auto it = RecorderFrames().byObject.find(frame);
      if (it == RecorderFrames().byObject.end()) return;
      link = std::move(it->second);
      RecorderFrames().byObject.erase(it);
    }
    {
      std::lock_guard<std::mutex> lock(link->mutex);
      link->exchange = nullptr;
    }
    // The object may live on in a script; only the root goes.
    OnInterpreterThread([link] { Rb().rb_gc_unregister_address(&link->object); });
  }
};

// The message of a Midi object that a value event carries, copied on the
// interpreter thread.
const CMidiMessage* MidiOfValueEvent(CTimedEventBase* event) {
  auto* valueEvent = dynamic_cast<CTimedEventValue*>(event);
  if (!valueEvent || IsSpecialConst(valueEvent->m_value)) return nullptr;
  thread_local CMidiMessage message;
  struct SFound {
    CMidiMessage message;
    bool found = false;
  };
  auto found = std::make_shared<SFound>();
  const VALUE value = valueEvent->m_value;
  const bool ran = OnInterpreterThread([found, value] {
    if (const CMidiMessage* m = RubyMidiMessage(value)) {
      found->message = *m;
      found->found = true;
    }
  });
  if (!ran || !found->found) return nullptr;
  message = found->message;
  return &message;
}

// A recorder's Frame takes the frame of the event that brought it, or the
// recorder's last frame without one (interpreter thread). False when the recorder
// dropped the event's frame.
bool RefreshRecorderFrame(VALUE value, int64_t stamp) {
  std::shared_ptr<SRecorderFrame> link;
  {
    std::lock_guard<std::mutex> lock(RecorderFrames().mutex);
    auto it = RecorderFrames().byObject.find(value);
    if (it == RecorderFrames().byObject.end()) return true;
    link = it->second;
  }
  auto* frame = static_cast<SRubyFrame*>(RubyDataPointer(value));
  if (!frame) return true;
  const auto store = [frame](const float* data, int count) {
    const int n = std::clamp(count, 0, qm::stream::kFrameCapacity);
    if (frame->size != n) {
      delete[] frame->samples;
      frame->samples = n > 0 ? new float[(size_t)n] : nullptr;
      frame->size = n;
    }
    if (n > 0) std::memcpy(frame->samples, data, sizeof(float) * (size_t)n);
  };
  std::lock_guard<std::mutex> lock(link->mutex);
  if (!link->exchange) return true;
  if (stamp < 0) {
    const CFrameExchange::View view = link->exchange->Acquire();
    store(view.data, view.count);
    link->exchange->Release();
    return true;
  }
  // A stamp of another event (a script passed the frame on) leaves the frame as it is.
  return link->exchange->TakeFrame((uint32_t)stamp, store) != CFrameExchange::ETaken::Dropped;
}

}  // namespace

void InstallScriptValueReaders() {
  static CRubyValueReader reader;
  qm::stream::SetScriptValueReader(&reader);
  SetFrameRefresher(&RefreshRecorderFrame);
  SetScriptValueMidiHook(&MidiOfValueEvent);
}
