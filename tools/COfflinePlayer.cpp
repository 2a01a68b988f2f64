/*
 * Renders a plug-in's output into interleaved float samples. PlayBundleOffline opens a player,
 * asks it for block after block until the requested length is reached, then closes it. The player
 * derives each block's tone, MIDI messages and transport state from its count of frames done, and
 * that count advances only after the instance has processed the block. Open must succeed before
 * RenderBlock can.
 */
#include "tools/COfflinePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "tools/detail/PlayerInstance.h"

namespace qm::tools {

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec || path.empty() ? path : absolute.string();
}

bool TransportPlaysAt(const std::vector<CTransportChange>& transport, long long frame) {
  bool playing = false;
  // The list need not be sorted: the greatest frame not after `frame` wins, and among equal frames
  // the later entry. With the default changes and 512-frame blocks, the block at 0 is stopped and
  // the block at 512 plays.
  long long latest = -1;
  for (const CTransportChange& change : transport)
    if (change.frame <= frame && change.frame >= latest) {
      latest = change.frame;
      playing = change.playing;
    }
  return playing;
}

COfflinePlayer::COfflinePlayer() = default;
COfflinePlayer::~COfflinePlayer() { Close(); }

bool COfflinePlayer::Open(const std::string& plugin, const CPlayOptions& options, std::string& error) {
  Close();
  m_options = options;
  m_options.blockSize = std::max(options.blockSize, 1);
  // RenderBlock walks the messages once, forward, so they must be in frame order; a stable sort
  // keeps messages of the same frame in the order given.
  std::stable_sort(m_options.midi.begin(), m_options.midi.end(),
                   [](const CTimedMidi& a, const CTimedMidi& b) { return a.frame < b.frame; });
  const std::string path = AbsolutePath(plugin);
  m_instance = CInstance::Make(path);
  if (!m_instance->Open(path, m_options, error)) {
    m_instance.reset();
    return false;
  }
  m_done = 0;
  m_nextMidi = 0;
  m_playing = false;
  m_songPosition = 0;
  return true;
}

int COfflinePlayer::OutputChannels() const { return m_instance ? m_instance->OutputChannels() : 0; }

bool COfflinePlayer::RenderBlock(int frames, CRenderedAudio& out, std::string& error) {
  if (!m_instance) {
    error = "no plug-in is open";
    return false;
  }
  frames = std::clamp(frames, 0, m_options.blockSize);
  const double step = 2.0 * M_PI * m_options.toneHz / m_options.sampleRate;
  float* const* inputs = m_instance->Inputs();
  // The phase comes from the absolute frame, so the sine continues without a jump between blocks.
  for (int c = 0; c < m_instance->InputChannels(); ++c)
    for (int i = 0; i < frames; ++i)
      inputs[c][i] = m_options.toneHz > 0 ? 0.5f * (float)std::sin(step * (double)(m_done + i)) : 0.0f;
  std::vector<CTimedMidi> block;
  // Frames become offsets into the block: with 512-frame blocks, a message at 700 goes into the
  // second block at 188. A negative frame becomes 0.
  while (m_nextMidi < m_options.midi.size() && m_options.midi[m_nextMidi].frame < m_done + frames) {
    CTimedMidi m = m_options.midi[m_nextMidi++];
    m.frame = std::max(m.frame - m_done, 0LL);
    block.push_back(m);
  }
  const bool playing = TransportPlaysAt(m_options.transport, m_done);
  const CTransport transport{m_songPosition, playing, playing != m_playing || m_done == 0};
  m_playing = playing;
  if (!m_instance->Process(frames, block, transport, error)) return false;
  // The song position moves only while the transport plays.
  if (playing) m_songPosition += frames;
  const int channels = m_instance->OutputChannels();
  float* const* outputs = m_instance->Outputs();
  out.channels = channels;
  out.sampleRate = m_options.sampleRate;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) out.samples.push_back(outputs[c][i]);
  m_done += frames;
  return true;
}

void COfflinePlayer::Close() {
  if (m_instance) m_instance->Close();
  m_instance.reset();
}

bool PlayBundleOffline(const std::string& plugin, const CPlayOptions& options, CRenderedAudio& out,
                       std::string& error) {
  COfflinePlayer player;
  if (!player.Open(plugin, options, error)) return false;
  const long long total = std::llround(options.seconds * options.sampleRate);
  out.samples.clear();
  out.channels = player.OutputChannels();
  out.sampleRate = options.sampleRate;
  out.samples.reserve((size_t)(total * std::max(out.channels, 1)));
  const long long tenth = std::max(total / 10, 1LL);
  for (long long done = 0; done < total;) {
    // The same lower limit as in Open, so RenderBlock does not shorten `n` and `done` matches the
    // frames rendered. 96000 frames make 187 blocks of 512 and one of 256.
    const int n = (int)std::min<long long>(std::max(options.blockSize, 1), total - done);
    if (!player.RenderBlock(n, out, error)) return false;
    if (options.progress && (done + n) / tenth != done / tenth)
      std::fprintf(stderr, "rendered %lld%%\n", (done + n) * 100 / total);
    done += n;
  }
  player.Close();
  return true;
}

}  // namespace qm::tools
