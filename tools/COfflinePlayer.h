// Plays a VST 3 bundle offline: loads it through the in-tree host, makes one
// instance, feeds a test tone to every audio input and collects every main output
// channel, block by block, as a host would; writes the result as a WAV file.
#pragma once
#include <string>
#include <vector>

namespace qm::tools {

struct CPlayOptions {
  double sampleRate = 48000.0;
  int blockSize = 512;
  double seconds = 2.0;
  double toneHz = 440.0;     // the test tone on the inputs, at half scale
};

struct CRenderedAudio {
  int channels = 0;
  double sampleRate = 0.0;
  std::vector<float> samples;  // interleaved
  int Frames() const { return channels ? (int)(samples.size() / (size_t)channels) : 0; }
};

// False with a reason when the bundle does not load or the plug-in refuses a step.
bool PlayBundleOffline(const std::string& bundle, const CPlayOptions& options, CRenderedAudio& out,
                       std::string& error);

// A 32-bit float WAV file; false with a reason when it cannot be written.
bool WriteWavFile(const std::string& path, const CRenderedAudio& audio, std::string& error);

}  // namespace qm::tools
