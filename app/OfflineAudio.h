// Offline audio shared by the program runtime and the tools: rendered frames, the MIDI
// messages played into them (from a standard MIDI file or the built-in chord), the
// levels of a render and its WAV file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// One short MIDI message at a frame of the whole render.
struct CTimedMidi {
  long long frame = 0;
  uint8_t status = 0, data1 = 0, data2 = 0;
};

struct CRenderedAudio {
  int channels = 0;
  double sampleRate = 0.0;
  std::vector<float> samples;  // interleaved
  int Frames() const { return channels ? (int)(samples.size() / (size_t)channels) : 0; }
};

struct CLevels {
  double peak = 0.0;  // absolute, full scale 1.0
  double rms = 0.0;
  static double Decibels(double level);  // -inf for silence
};

// The built-in phrase: a four-note chord (A minor) at velocity 100 from `onSeconds`,
// released at `offSeconds`.
std::vector<CTimedMidi> ChordPhrase(double sampleRate, double onSeconds, double offSeconds);

// A standard MIDI file's channel messages (its tracks merged, tempo changes honoured) at
// the frames of `sampleRate`; false with a reason when the file cannot be read.
bool ReadMidiFile(const std::string& path, double sampleRate, std::vector<CTimedMidi>& out, std::string& error);
// The messages as a standard MIDI file of one track that ReadMidiFile reads back at
// the same frames; false with a reason when it cannot be written.
bool WriteMidiFile(const std::string& path, const std::vector<CTimedMidi>& midi, double sampleRate,
                   std::string& error);

CLevels MeasureLevels(const CRenderedAudio& audio, int firstFrame = 0, int endFrame = -1);

// A 32-bit float WAV file; false with a reason when it cannot be written.
bool WriteWavFile(const std::string& path, const CRenderedAudio& audio, std::string& error);

}  // namespace qm
