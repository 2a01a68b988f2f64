// Plays a plug-in offline: loads it through the in-tree host, makes one instance,
// feeds a MIDI phrase (a standard MIDI file or the built-in chord) and a test tone
// to its inputs and collects every main output channel, block by block, as a host
// would; writes the result as a WAV file and measures its levels.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/OfflineAudio.h"

namespace qm::tools {

using qm::ChordPhrase;
using qm::CLevels;
using qm::CRenderedAudio;
using qm::CTimedMidi;
using qm::MeasureLevels;
using qm::ReadMidiFile;
using qm::WriteMidiFile;
using qm::WriteWavFile;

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

}  // namespace qm::tools
