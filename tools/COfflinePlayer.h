// Plays a plug-in offline: loads it through the in-tree host, makes one instance,
// feeds a MIDI phrase (a standard MIDI file or the built-in chord) and a test tone
// to its inputs and collects every main output channel, block by block, as a host
// would; writes the result as a WAV file and measures its levels.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm::tools {

// One short MIDI message at a frame of the whole render.
struct CTimedMidi {
  long long frame = 0;
  uint8_t status = 0, data1 = 0, data2 = 0;
};

// A change of the host's transport at a frame of the whole render; a block plays
// with the state of the last change at or before its first frame.
struct CTransportChange {
  long long frame = 0;
  bool playing = false;
};

struct CPlayOptions {
  double sampleRate = 48000.0;
  int blockSize = 512;
  double seconds = 2.0;
  double toneHz = 440.0;       // the sine at half scale on every audio input; 0: silence
  std::vector<CTimedMidi> midi;  // in frame order
  bool progress = false;         // report the render's progress on stderr
  // Host parameters set before the first block: index, value 0 to 1.
  std::vector<std::pair<int, float>> parameters;
  // The transport as hosts run it: stopped for the first block, playing from the
  // second on; further changes (a stop in the middle, playing again) may be added.
  std::vector<CTransportChange> transport = {{0, false}, {1, true}};
};

// The path made absolute against the working folder (as it stands when that fails):
// the dynamic linker searches its own path for a name without a slash.
std::string AbsolutePath(const std::string& path);

// Whether the transport plays at `frame`.
bool TransportPlaysAt(const std::vector<CTransportChange>& transport, long long frame);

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

// One loaded plug-in instance, rendered block by block by the player.
class COfflinePlayer {
 public:
  COfflinePlayer();
  ~COfflinePlayer();
  COfflinePlayer(const COfflinePlayer&) = delete;
  COfflinePlayer& operator=(const COfflinePlayer&) = delete;

  // Loads the plug-in and prepares it for `options`; false with a reason when the
  // library does not load or the plug-in refuses a step.
  bool Open(const std::string& plugin, const CPlayOptions& options, std::string& error);
  // Renders the next `frames` frames (at most the block size) with the phrase's
  // messages that fall into them, appending them to `out`.
  bool RenderBlock(int frames, CRenderedAudio& out, std::string& error);
  int OutputChannels() const;
  void Close();

  class CInstance;

 private:
  std::unique_ptr<CInstance> m_instance;
  CPlayOptions m_options;
  long long m_done = 0;
  size_t m_nextMidi = 0;
  bool m_playing = false;
  long long m_songPosition = 0;
};

// Open, render the whole length, close.
bool PlayBundleOffline(const std::string& plugin, const CPlayOptions& options, CRenderedAudio& out,
                       std::string& error);

CLevels MeasureLevels(const CRenderedAudio& audio, int firstFrame = 0, int endFrame = -1);

// A 32-bit float WAV file; false with a reason when it cannot be written.
bool WriteWavFile(const std::string& path, const CRenderedAudio& audio, std::string& error);

}  // namespace qm::tools
