// Offline audio shared by the program runtime and the tools: rendered frames, the MIDI
// messages played into them (from a standard MIDI file or the built-in chord), the
// levels of a render and its WAV file.
#pragma once
#include <cstdint>
#include <cstdio>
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
  long long Frames() const { return channels ? (long long)(samples.size() / (size_t)channels) : 0; }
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

// Peak and RMS of samples taken block by block.
class CLevelMeter {
 public:
  void Add(const float* samples, size_t count);
  CLevels Levels() const;

 private:
  double m_peak = 0.0, m_sum = 0.0;
  uint64_t m_count = 0;
};

CLevels MeasureLevels(const CRenderedAudio& audio, long long firstFrame = 0, long long endFrame = -1);

// The header of a 32-bit float WAV file of `frames` frames: RIFF ("fmt ", "fact",
// "data") while the data and the chunk sizes fit in 32 bits, else RF64 with its
// "ds64" chunk first, the 32-bit sizes all ones.
std::vector<uint8_t> WavHeader(int channels, double sampleRate, uint64_t frames);

// A 32-bit float WAV file written as its samples are made: the header is chosen for
// the length expected (RF64 past what a RIFF file holds) and completed with the
// frames written when it is finished. A file that is not finished is removed.
class CWavFileStream {
 public:
  ~CWavFileStream();
  bool Open(const std::string& path, int channels, double sampleRate, uint64_t expectedFrames, std::string& error);
  bool IsOpen() const { return m_file != nullptr; }
  bool Write(const float* interleaved, size_t frames, std::string& error);
  bool Finish(std::string& error);
  uint64_t Frames() const { return m_frames; }

 private:
  void Abandon();
  FILE* m_file = nullptr;
  std::string m_path;
  int m_channels = 0;
  double m_rate = 0.0;
  bool m_rf64 = false;
  uint64_t m_frames = 0;
};

// Why a render must not be written to `output` (empty when it may): it is one of
// the files the render reads ("OUT is the file IN itself").
std::string OutputIsAnInput(const std::string& output, const std::vector<std::string>& inputs);

// A 32-bit float WAV file; false with a reason when it cannot be written.
bool WriteWavFile(const std::string& path, const CRenderedAudio& audio, std::string& error);

}  // namespace qm
