// The example synthesiser set up and played through the in-tree VST 3 host the way the
// many hosts built on the JUCE framework (pluginval among them) do it, which the player
// does not: a scan that enters and leaves the module first, set-up, activation and release on the message thread, blocks processed on a
// thread of their own, a process context that carries nothing but the sample rate (no
// play head), the event bus switched on when the plug-in is initialised and the audio
// buses at each set-up, and random values for random parameters every 32 samples, sent
// with the next block and to the controller on the message thread meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tests/ScratchFiles.h"
#include "tools/Vst3Host.h"
#include "tools/detail/PlayerInstance.h"
#include "tools/tests/ToolRun.h"

namespace {

using namespace vst3;
using qm::tools::CHostObject;
using qm::tools::Query;

Event Note(bool on, int32 offset, int16 channel, int16 pitch) {
  Event e{};
  e.sampleOffset = offset;
  if (on) {
    e.type = Event::kNoteOnEvent;
    e.noteOn = {channel, pitch, 0.0f, 1.0f, 0, -1};
  } else {
    e.type = Event::kNoteOffEvent;
    e.noteOff = {channel, pitch, 0.0f, -1, 0.0f};
  }
  return e;
}

// The plug-in as such a host holds it: made and set up on the calling thread (the
// message thread), processed on another.
class CFrameworkHost {
 public:
  ~CFrameworkHost() { Close(); }

  bool Open(const std::string& bundle, std::string& error) {
    if (!m_library.Load(bundle, error)) return false;
    IPluginFactory* factory = m_library.GetFactory();
    if (!factory) {
      error = "no factory";
      return false;
    }
    PClassInfo info{};
    factory->getClassInfo(0, &info);
    void* made = nullptr;
    factory->createInstance(reinterpret_cast<const char*>(info.cid), reinterpret_cast<const char*>(kIComponentIid.bytes),
                            &made);
    factory->release();
    m_component = static_cast<IComponent*>(made);
    if (!m_component || m_component->initialize(&m_application) != kResultOk) {
      error = "the plug-in was not made";
      return false;
    }
    m_processor = Query<IAudioProcessor>(m_component, kIAudioProcessorIid);
    m_controller = Query<IEditController>(m_component, kIEditControllerIid);
    if (!m_processor || !m_controller) {
      error = "no processor or controller";
      return false;
    }
    m_controller->setComponentHandler(&m_handler);
    // The framework switches every event bus on as it initialises the plug-in, before
    // any set-up.
    for (int32 b = 0; b < m_component->getBusCount(kEvent, kInput); ++b) m_component->activateBus(kEvent, kInput, b, 1);
    for (int32 i = 0; i < m_controller->getParameterCount(); ++i) {
      ParameterInfo p{};
      if (m_controller->getParameterInfo(i, &p) != kResultOk) continue;
      if ((p.flags & ParameterInfo::kCanAutomate) && !(p.flags & ParameterInfo::kIsBypass)) m_automatable.push_back(p.id);
    }
    return true;
  }

  // The framework's prepareToPlay: released first when active, then the set-up, the
  // layout, the audio buses, activation and processing.
  bool Prepare(double rate, int32 blockSize) {
    Release();
    ProcessSetup setup{kRealtime, kSample32, blockSize, rate};
    if (m_processor->setupProcessing(&setup) != kResultOk) return false;
    std::vector<uint64> ins, outs;
    for (int32 b = 0; b < m_component->getBusCount(kAudio, kInput); ++b) ins.push_back(Arrangement(kInput, b));
    for (int32 b = 0; b < m_component->getBusCount(kAudio, kOutput); ++b) outs.push_back(Arrangement(kOutput, b));
    m_processor->setBusArrangements(ins.data(), (int32)ins.size(), outs.data(), (int32)outs.size());
    qm::tools::MakeAudioBuses(*m_component, kInput, blockSize, m_inputs, m_inBuses);
    qm::tools::MakeAudioBuses(*m_component, kOutput, blockSize, m_outputs, m_outBuses);
    m_rate = rate;
    if (m_component->setActive(1) != kResultOk) return false;
    m_processor->setProcessing(1);
    m_active = true;
    return true;
  }

  void Release() {
    if (!m_active) return;
    m_processor->setProcessing(0);
    m_component->setActive(0);
    m_active = false;
  }

  // One piece of `frames` samples at `first` in the block's buffers, as the framework
  // hands a sub-block over: the buses point into the block, the context has only the
  // rate.
  void Process(int32 first, int32 frames, qm::tools::CBlockChanges* changes, std::vector<Event> events) {
    std::vector<std::vector<float*>> inPointers, outPointers;
    std::vector<AudioBusBuffers> ins = Slice(m_inBuses, first, inPointers);
    std::vector<AudioBusBuffers> outs = Slice(m_outBuses, first, outPointers);
    qm::tools::CEventList in, out;
    in.events = std::move(events);
    ProcessContext context{};
    context.sampleRate = m_rate;
    ProcessData data = qm::tools::BlockData(kRealtime, frames, ins, outs);
    data.inputParameterChanges = changes;
    data.inputEvents = &in;
    data.outputEvents = &out;
    data.processContext = &context;
    m_processor->process(&data);
  }

  // The block's output samples that are not numbers.
  size_t NotNumbers(int32 frames) const {
    size_t n = 0;
    for (const std::vector<float>& channel : m_outputs.channels)
      for (int32 i = 0; i < frames; ++i) n += std::isfinite(channel[(size_t)i]) ? 0 : 1;
    return n;
  }
  float Peak(int32 frames) const {
    float peak = 0;
    for (const std::vector<float>& channel : m_outputs.channels)
      for (int32 i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(channel[(size_t)i]));
    return peak;
  }

  IEditController* Controller() { return m_controller; }
  const std::vector<ParamID>& Automatable() const { return m_automatable; }

  void Close() {
    Release();
    if (m_controller) {
      m_controller->setComponentHandler(nullptr);
      m_controller->release();
    }
    if (m_processor) m_processor->release();
    if (m_component) {
      m_component->terminate();
      m_component->release();
    }
    m_controller = nullptr;
    m_processor = nullptr;
    m_component = nullptr;
  }

 private:
  uint64 Arrangement(int32 dir, int32 index) {
    uint64 arrangement = kSpeakerEmpty;
    m_processor->getBusArrangement(dir, index, &arrangement);
    return arrangement;
  }
  static std::vector<AudioBusBuffers> Slice(const std::vector<AudioBusBuffers>& buses, int32 first,
                                            std::vector<std::vector<float*>>& pointers) {
    std::vector<AudioBusBuffers> sliced = buses;
    pointers.resize(buses.size());
    for (size_t b = 0; b < buses.size(); ++b) {
      for (int32 c = 0; c < buses[b].numChannels; ++c) pointers[b].push_back(buses[b].channelBuffers32[c] + first);
      sliced[b].channelBuffers32 = pointers[b].data();
    }
    return sliced;
  }

  qm::tools::CVst3Library m_library;
  qm::tools::CHostApplication m_application{u"framework host"};
  qm::tools::CRecordingHandler m_handler;
  IComponent* m_component = nullptr;
  IAudioProcessor* m_processor = nullptr;
  IEditController* m_controller = nullptr;
  std::vector<ParamID> m_automatable;
  qm::tools::CChannelBuffers m_inputs, m_outputs;
  std::vector<AudioBusBuffers> m_inBuses, m_outBuses;
  double m_rate = 48000;
  bool m_active = false;
};

// Values the audio side chose, handed to the controller on the message thread as the
// framework's parameter dispatcher does.
class CValueHandOver {
 public:
  void Push(ParamID id, double value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.emplace_back(id, value);
  }
  void Deliver(IEditController& controller) {
    std::vector<std::pair<ParamID, double>> values;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      values.swap(m_values);
    }
    for (const auto& [id, value] : values) controller.setParamNormalized(id, value);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<ParamID, double>> m_values;
};

class FrameworkHostSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string document = m_dir / "synth.qms";
    const qm::test::CToolRun written = qm::test::RunTool(QM_EXAMPLE_TOOL, {"--document", document});
    ASSERT_EQ(written.status, 0) << written.output;
    const qm::test::CToolRun exported = qm::test::RunTool(
        QM_EXPORT_TOOL, {"--vst3", "--name", "Sequenced", "--vendor", "Quillmere", "--sub-category", "Instrument|Synth",
                         "--folder", m_dir.Path(), "--ruby-libraries", "none", document});
    ASSERT_EQ(exported.status, 0) << exported.output;
    std::string error;
    {
      // The framework's scan first: the module entered, an instance made and released,
      // the module left.
      CFrameworkHost scanner;
      ASSERT_TRUE(scanner.Open(m_dir / "Sequenced.vst3", error)) << error;
    }
    ASSERT_TRUE(m_host.Open(m_dir / "Sequenced.vst3", error)) << error;
    ASSERT_FALSE(m_host.Automatable().empty());
  }

  // Runs `play` on a thread of its own while this thread, the message thread, hands
  // the values it chose over to the controller.
  template <class Play>
  void OnAudioThread(Play play) {
    std::atomic<bool> done{false};
    std::thread audio([&] {
      play();
      done.store(true);
    });
    while (!done.load()) {
      m_values.Deliver(*m_host.Controller());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    audio.join();
    m_values.Deliver(*m_host.Controller());
  }

  qm::test::ScratchFolder m_dir{"qm-host-sequence"};
  CFrameworkHost m_host;
  CValueHandOver m_values;
};

struct Setting {
  double rate;
  int32 blockSize;
};
constexpr Setting kSettings[] = {{44100, 64}, {44100, 512}, {48000, 512}, {48000, 1024}, {96000, 128}, {96000, 1024}};

TEST_F(FrameworkHostSequence, BlocksAfterASetUpOnTheMessageThreadSoundWithoutNaN) {
  std::mt19937 random(0x87e18a);
  float loudest = 0;
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(testing::Message() << s.rate << " Hz, blocks of " << s.blockSize);
    ASSERT_TRUE(m_host.Prepare(s.rate, s.blockSize));
    const int16 pitch = (int16)(36 + random() % 60);
    size_t notNumbers = 0;
    OnAudioThread([&] {
      for (int block = 0; block < 30; ++block) {
        std::vector<Event> events;
        if (block == 0) events.push_back(Note(true, 0, 0, pitch));
        m_host.Process(0, s.blockSize, nullptr, events);
        notNumbers += m_host.NotNumbers(s.blockSize);
        loudest = std::max(loudest, m_host.Peak(s.blockSize));
      }
    });
    EXPECT_EQ(notNumbers, 0u);
  }
  EXPECT_GT(loudest, 0.001f) << "the notes sound";
}

TEST_F(FrameworkHostSequence, RandomAutomationEvery32SamplesGivesNoNaN) {
  std::mt19937 random(0x1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<ParamID>& parameters = m_host.Automatable();
  constexpr int32 kSubBlock = 32;
  for (int round = 0; round < 3; ++round) {
    for (const Setting& s : kSettings) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << s.rate << " Hz, blocks of " << s.blockSize);
      ASSERT_TRUE(m_host.Prepare(s.rate, s.blockSize));
      const int16 channel = (int16)(random() % 16), pitch = (int16)(random() % 128);
      size_t notNumbers = 0;
      OnAudioThread([&] {
        for (int block = 0; block < 8; ++block) {
          for (int32 done = 0; done < s.blockSize; done += kSubBlock) {
            qm::tools::CBlockChanges changes;
            for (int i = 0; i < std::min<int>(10, (int)parameters.size()); ++i) {
              const ParamID id = parameters[random() % parameters.size()];
              const double value = unit(random);
              changes.queues.push_back(std::make_unique<qm::tools::COnePointQueue>(id, value));
              m_values.Push(id, value);
            }
            const int32 frames = std::min(kSubBlock, s.blockSize - done);
            std::vector<Event> events;
            if (block == 0 && done == 0) events.push_back(Note(true, std::min(10, frames - 1), channel, pitch));
            if (block == 7 && s.blockSize - done <= kSubBlock)
              events.push_back(Note(false, std::min(10, frames - 1), channel, pitch));
            m_host.Process(done, frames, &changes, events);
          }
          notNumbers += m_host.NotNumbers(s.blockSize);
        }
      });
      EXPECT_EQ(notNumbers, 0u);
    }
  }
}

}  // namespace
