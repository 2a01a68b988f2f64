#include "tools/COfflinePlayer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/Vst3Host.h"

namespace qm::tools {

using namespace vst3;

namespace {

// Releases a face when the player is done with it.
template <class T>
struct CHeld {
  T* p = nullptr;
  ~CHeld() {
    if (p) p->release();
  }
};

struct CBusBuffers {
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
  AudioBusBuffers bus{};
};

void MakeBuses(IComponent* component, int32 dir, int blockSize, std::vector<CBusBuffers>& buses) {
  const int32 count = component->getBusCount(kAudio, dir);
  buses.resize((size_t)std::max(count, 0));
  for (int32 b = 0; b < count; ++b) {
    BusInfo info{};
    component->getBusInfo(kAudio, dir, b, &info);
    CBusBuffers& bus = buses[(size_t)b];
    bus.channels.assign((size_t)std::max(info.channelCount, 0), std::vector<float>((size_t)blockSize, 0.0f));
    for (auto& channel : bus.channels) bus.pointers.push_back(channel.data());
    bus.bus.numChannels = (int32)bus.channels.size();
    bus.bus.channelBuffers32 = bus.pointers.data();
    component->activateBus(kAudio, dir, b, 1);
  }
}

}  // namespace

bool PlayBundleOffline(const std::string& bundle, const CPlayOptions& options, CRenderedAudio& out,
                       std::string& error) {
  CVst3Library library;
  if (!library.Load(bundle, error)) return false;
  CHeld<IPluginFactory> factory{library.GetFactory()};
  if (!factory.p || factory.p->countClasses() < 1) {
    error = bundle + ": the library offers no plug-in class";
    return false;
  }
  PClassInfo info{};
  factory.p->getClassInfo(0, &info);
  CHeld<IComponent> component;
  if (factory.p->createInstance(reinterpret_cast<const char*>(info.cid),
                                reinterpret_cast<const char*>(kIComponentIid.bytes),
                                reinterpret_cast<void**>(&component.p)) != kResultOk ||
      !component.p) {
    error = bundle + ": the plug-in could not be created (see the log above)";
    return false;
  }
  CHostApplication host(u"qm_play");
  if (component.p->initialize(&host) != kResultOk) {
    error = bundle + ": the plug-in refused to initialise";
    return false;
  }
  CHeld<IAudioProcessor> processor{Query<IAudioProcessor>(component.p, kIAudioProcessorIid)};
  if (!processor.p) {
    error = bundle + ": the plug-in has no audio processor";
    component.p->terminate();
    return false;
  }
  ProcessSetup setup{kOffline, kSample32, options.blockSize, options.sampleRate};
  processor.p->setupProcessing(&setup);
  std::vector<CBusBuffers> inputs, outputs;
  MakeBuses(component.p, kInput, options.blockSize, inputs);
  MakeBuses(component.p, kOutput, options.blockSize, outputs);
  component.p->setActive(1);
  processor.p->setProcessing(1);

  std::vector<AudioBusBuffers> inBus, outBus;
  for (auto& b : inputs) inBus.push_back(b.bus);
  for (auto& b : outputs) outBus.push_back(b.bus);
  out.channels = 0;
  for (auto& b : outputs) out.channels += b.bus.numChannels;
  out.sampleRate = options.sampleRate;
  const long long total = std::llround(options.seconds * options.sampleRate);
  out.samples.clear();
  out.samples.reserve((size_t)(total * std::max(out.channels, 1)));
  CEventList inEvents, outEvents;
  const double step = 2.0 * M_PI * options.toneHz / options.sampleRate;
  for (long long done = 0; done < total;) {
    const int n = (int)std::min<long long>(options.blockSize, total - done);
    for (auto& b : inputs)
      for (auto& channel : b.channels)
        for (int i = 0; i < n; ++i) channel[(size_t)i] = 0.5f * (float)std::sin(step * (double)(done + i));
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = n;
    data.numInputs = (int32)inBus.size();
    data.numOutputs = (int32)outBus.size();
    data.inputs = inBus.empty() ? nullptr : inBus.data();
    data.outputs = outBus.empty() ? nullptr : outBus.data();
    data.inputEvents = &inEvents;
    data.outputEvents = &outEvents;
    if (processor.p->process(&data) != kResultOk) {
      error = bundle + ": the plug-in refused a block";
      break;
    }
    outEvents.events.clear();
    for (int i = 0; i < n; ++i)
      for (auto& b : outputs)
        for (auto& channel : b.channels) out.samples.push_back(channel[(size_t)i]);
    done += n;
  }
  processor.p->setProcessing(0);
  component.p->setActive(0);
  component.p->terminate();
  return error.empty();
}

bool WriteWavFile(const std::string& path, const CRenderedAudio& audio, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  auto u32 = [&](uint32_t v) {
    const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                (unsigned char)(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    const unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  const uint16_t channels = (uint16_t)std::max(audio.channels, 1);
  const uint32_t rate = (uint32_t)std::lround(audio.sampleRate);
  const uint32_t dataBytes = (uint32_t)(audio.samples.size() * 4);
  std::fwrite("RIFF", 1, 4, f);
  u32(4 + 26 + 12 + 8 + dataBytes);
  std::fwrite("WAVE", 1, 4, f);
  std::fwrite("fmt ", 1, 4, f);
  u32(18);
  u16(3);  // IEEE float samples
  u16(channels);
  u32(rate);
  u32(rate * channels * 4);
  u16((uint16_t)(channels * 4));
  u16(32);
  u16(0);
  std::fwrite("fact", 1, 4, f);
  u32(4);
  u32((uint32_t)audio.Frames());
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (float s : audio.samples) {
    uint32_t bits;
    std::memcpy(&bits, &s, 4);
    u32(bits);
  }
  const bool ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !ok) {
    error = path + ": could not write the file";
    return false;
  }
  return true;
}

}  // namespace qm::tools
