// The plug-in test kit is shared by both shells' tests; what follows is the VST 3
// host's own part.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "marvik/CMarvikPlugin.h"
#include "tools/Vst3Host.h"
#include "tools/tests/PluginTestKit.h"

namespace qm::test {

// A host's queue of one parameter's points in a block, as the SDK hands it over.
class CPointQueue final : public qm::tools::CHostObject<vst3::IParamValueQueue> {
 public:
  CPointQueue(vst3::ParamID id, std::vector<std::pair<vst3::int32, double>> points)
      : m_id(id), m_points(std::move(points)) {}
  vst3::ParamID getParameterId() override { return m_id; }
  vst3::int32 getPointCount() override { return (vst3::int32)m_points.size(); }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32* offset, vst3::ParamValue* value) override {
    if (index < 0 || index >= (vst3::int32)m_points.size()) return vst3::kInvalidArgument;
    *offset = m_points[(size_t)index].first;
    *value = m_points[(size_t)index].second;
    return vst3::kResultOk;
  }
  vst3::tresult addPoint(vst3::int32, vst3::ParamValue, vst3::int32*) override { return vst3::kResultFalse; }

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIParamValueQueueIid; }
  vst3::ParamID m_id;
  std::vector<std::pair<vst3::int32, double>> m_points;
};

// A block's parameter changes: one queue a parameter.
class CParameterChanges : public qm::tools::CHostObject<vst3::IParameterChanges> {
 public:
  vst3::int32 getParameterCount() override { return (vst3::int32)queues.size(); }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override {
    return index >= 0 && index < (vst3::int32)queues.size() ? queues[(size_t)index].get() : nullptr;
  }
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID*, vst3::int32*) override { return nullptr; }
  std::vector<std::unique_ptr<CPointQueue>> queues;

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIParameterChangesIid; }
};

// A plug-in object a test makes in this process from the schematic it installs;
// the object ends, and the header in force comes back, with the test.
class MarvikPluginTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    m_savedEntry.Save();
  }
  void TearDown() override {
    if (m_plugin) {
      m_plugin->terminate();
      static_cast<vst3::IComponent*>(m_plugin)->release();
    }
    m_savedEntry.Restore();
    ModuleTest::TearDown();
  }

  CSavedPluginEntry m_savedEntry;
  CMarvikPlugin* m_plugin = nullptr;
};

// A note on (velocity 0.8) or off at `offset` in its block.
inline vst3::Event NoteEvent(bool on, vst3::int32 offset, int pitch) {
  vst3::Event e{};
  e.sampleOffset = offset;
  if (on) {
    e.type = vst3::Event::kNoteOnEvent;
    e.noteOn = {0, (vst3::int16)pitch, 0.0f, 0.8f, 0, -1};
  } else {
    e.type = vst3::Event::kNoteOffEvent;
    e.noteOff = {0, (vst3::int16)pitch, 0.0f, -1, 0.0f};
  }
  return e;
}

// One block of `frames` stereo frames from the plug-in into `left` and `right`, with the
// events, parameter changes and output events given (each may be null).
inline vst3::tresult ProcessStereo(CMarvikPlugin* plugin, float* left, float* right, int frames,
                                   vst3::IEventList* in, vst3::IParameterChanges* changes = nullptr,
                                   vst3::IEventList* outEvents = nullptr) {
  float* outs[] = {left, right};
  vst3::AudioBusBuffers out{2, 0, {outs}};
  vst3::ProcessData data{};
  data.numSamples = frames;
  data.numOutputs = 1;
  data.outputs = &out;
  data.inputEvents = in;
  data.outputEvents = outEvents;
  data.inputParameterChanges = changes;
  return plugin->process(&data);
}

}  // namespace qm::test
