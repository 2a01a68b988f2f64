// A host that opens an exported plug-in with dlopen, as hosts do, prepares it and
// plays a few silent blocks on its own thread, then hands the audio to a thread that
// has never called the plug-in and plays the first note there. It replaces the
// process's allocator with the counting one and prints how many allocator calls the
// new audio thread made in that block (the C library's own for the thread's first
// touch of the plug-in's thread-locals among them).
//
//   first_note_host --vst3 BUNDLE | --vst2 LIBRARY
//
// Exit status 0 when the block ran without an allocator call, 1 when it called the
// allocator, 2 when the plug-in did not open or play, or the note made no sound.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/CountingAllocator.h"
#include "platform/vst2/abi.h"
#include "tools/Vst3Host.h"

namespace {

constexpr int kFrames = 256;
constexpr double kRate = 48000.0;
constexpr int kSilentBlocks = 4;

struct Buffers {
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
  float Peak() const {
    float peak = 0;
    for (const auto& c : channels)
      for (float v : c) peak = std::max(peak, std::fabs(v));
    return peak;
  }
  void Resize(int count) {
    channels.assign((size_t)count, std::vector<float>(kFrames, 0.0f));
    pointers.clear();
    for (auto& c : channels) pointers.push_back(c.data());
  }
};

// The block on a thread of its own: its allocator calls.
template <class Block>
size_t OnANewThread(Block block) {
  size_t calls = 0;
  std::thread audio([&] {
    qm::test::CCountAllocations count;
    block();
    calls = count.Calls();
  });
  audio.join();
  return calls;
}

// ---- VST 2 ----

vst2::intptr Vst2Host(vst2::AEffect*, int32_t opcode, int32_t, vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? vst2::kVstVersion : 0;
}

int PlayVst2(const char* path, size_t& calls, float& peak) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s: %s\n", path, dlerror());
    return 2;
  }
  auto entry = reinterpret_cast<vst2::AEffect* (*)(vst2::HostCallback)>(dlsym(library, "VSTPluginMain"));
  vst2::AEffect* effect = entry ? entry(&Vst2Host) : nullptr;
  if (!effect || effect->magic != vst2::kEffectMagic) {
    std::fprintf(stderr, "%s: no plug-in\n", path);
    return 2;
  }
  auto call = [&](int32_t opcode, vst2::intptr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
  };
  call(vst2::effOpen);
  call(vst2::effSetSampleRate, 0, nullptr, (float)kRate);
  call(vst2::effSetBlockSize, kFrames);
  call(vst2::effMainsChanged, 1);
  Buffers in, out;
  in.Resize(effect->numInputs);
  out.Resize(effect->numOutputs);
  for (int b = 0; b < kSilentBlocks; ++b) effect->processReplacing(effect, in.pointers.data(), out.pointers.data(), kFrames);
  vst2::VstMidiEvent note{};
  note.type = vst2::kVstMidiType;
  note.byteSize = sizeof note;
  note.midiData[0] = (char)0x90;
  note.midiData[1] = 60;
  note.midiData[2] = 100;
  vst2::VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<vst2::VstEvent*>(&note);
  calls = OnANewThread([&] {
    call(vst2::effProcessEvents, 0, &events);
    effect->processReplacing(effect, in.pointers.data(), out.pointers.data(), kFrames);
  });
  peak = out.Peak();
  for (int b = 0; b < kSilentBlocks; ++b) {
    effect->processReplacing(effect, in.pointers.data(), out.pointers.data(), kFrames);
    peak = std::max(peak, out.Peak());
  }
  call(vst2::effMainsChanged, 0);
  call(vst2::effClose);
  return 0;
}

// ---- VST 3 ----

int PlayVst3(const char* path, size_t& calls, float& peak) {
  using namespace vst3;
  qm::tools::CVst3Library library;
  std::string error;
  if (!library.Load(path, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  IPluginFactory* factory = library.GetFactory();
  PClassInfo info{};
  void* made = nullptr;
  if (!factory || factory->getClassInfo(0, &info) != kResultOk ||
      factory->createInstance(reinterpret_cast<const char*>(info.cid), reinterpret_cast<const char*>(kIComponentIid.bytes),
                              &made) != kResultOk ||
      !made) {
    if (factory) factory->release();
    std::fprintf(stderr, "%s: no plug-in\n", path);
    return 2;
  }
  factory->release();
  auto* component = static_cast<IComponent*>(made);
  qm::tools::CHostApplication host(u"first_note_host");
  IAudioProcessor* processor = nullptr;
  if (component->initialize(&host) != kResultOk ||
      !(processor = qm::tools::Query<IAudioProcessor>(component, kIAudioProcessorIid))) {
    std::fprintf(stderr, "%s: the plug-in does not play\n", path);
    return 2;
  }
  ProcessSetup setup{kRealtime, kSample32, kFrames, kRate};
  processor->setupProcessing(&setup);
  for (int32 b = 0; b < component->getBusCount(kEvent, kInput); ++b) component->activateBus(kEvent, kInput, b, 1);
  component->setActive(1);
  processor->setProcessing(1);
  Buffers out;
  out.Resize(2);
  AudioBusBuffers bus{2, 0, {out.pointers.data()}};
  qm::tools::CEventList none, chord;
  Event e{};
  e.type = Event::kNoteOnEvent;
  e.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
  chord.events.push_back(e);
  ProcessData data{};
  data.numSamples = kFrames;
  data.numOutputs = component->getBusCount(kAudio, kOutput) > 0 ? 1 : 0;
  data.outputs = &bus;
  data.inputEvents = &none;
  for (int b = 0; b < kSilentBlocks; ++b) processor->process(&data);
  data.inputEvents = &chord;
  calls = OnANewThread([&] { processor->process(&data); });
  peak = out.Peak();
  data.inputEvents = &none;
  for (int b = 0; b < kSilentBlocks; ++b) {
    processor->process(&data);
    peak = std::max(peak, out.Peak());
  }
  processor->setProcessing(0);
  component->setActive(0);
  processor->release();
  component->terminate();
  component->release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--vst3") != 0 && std::strcmp(argv[1], "--vst2") != 0)) {
    std::fprintf(stderr, "usage: first_note_host --vst3 BUNDLE | --vst2 LIBRARY\n");
    return 2;
  }
  size_t calls = 0;
  float peak = 0;
  const int status =
      std::strcmp(argv[1], "--vst3") == 0 ? PlayVst3(argv[2], calls, peak) : PlayVst2(argv[2], calls, peak);
  if (status != 0) return status;
  std::printf("allocator calls on the new audio thread: %zu, peak after the note %g\n", calls, peak);
  if (!(peak > 0.0f)) return 2;
  return calls == 0 ? 0 : 1;
}
