#include "tools/COfflinePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "components/media/files/CMidiFile.h"
#include "platform/codepage.h"
#include "tools/detail/PlayerInstance.h"

namespace qm::tools {

double CLevels::Decibels(double level) {
  return level > 0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

std::vector<CTimedMidi> ChordPhrase(double sampleRate, double onSeconds, double offSeconds) {
  static const uint8_t kChord[] = {57, 60, 64, 69};
  const long long on = std::llround(onSeconds * sampleRate), off = std::llround(offSeconds * sampleRate);
  std::vector<CTimedMidi> phrase;
  for (uint8_t note : kChord) phrase.push_back({on, 0x90, note, 100});
  for (uint8_t note : kChord) phrase.push_back({off, 0x80, note, 0});
  return phrase;
}

bool WriteMidiFile(const std::string& path, const std::vector<CTimedMidi>& midi, double sampleRate,
                   std::string& error) {
  // One track at 480 ticks a quarter note, 120 beats a minute: two quarter notes a second.
  CMidiFile file;
  file.m_format = 0;
  file.m_trackCount = 1;
  file.m_division = 480;
  file.m_tickLength = 1.0 / 480;
  auto track = std::make_unique<CMidiBuffer>();
  for (const CTimedMidi& m : midi)
    track->AddEntry(new CMidiBuffer::CEntry((double)m.frame / sampleRate * 2.0,
                                            new CMidiMessage(CMidiMessage::FromShortMessage(m.status, m.data1, m.data2))));
  file.m_tracks.push_back(std::move(track));
  if (!::WriteMidiFile(CString(Utf8ToCp1252(path).c_str()), file)) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

bool ReadMidiFile(const std::string& path, double sampleRate, std::vector<CTimedMidi>& out, std::string& error) {
  const std::unique_ptr<CMidiFile> file = ::ReadMidiFile(CString(Utf8ToCp1252(path).c_str()));
  if (!file) {
    error = path + ": not a standard MIDI file";
    return false;
  }
  std::vector<const CMidiBuffer*> tracks;
  for (const auto& track : file->m_tracks) tracks.push_back(track.get());
  const CMidiBuffer merged(tracks, nullptr);
  // Quarter notes become seconds at 120 beats a minute until a tempo event says
  // otherwise; a time-code division is in seconds already and ignores tempo events.
  const bool timeCode = (file->m_division & 0x8000) != 0;
  double seconds = 0, beat = 0, secondsPerBeat = 0.5;
  out.clear();
  for (const CMidiBuffer::CEntry* e : merged.GetEntries()) {
    seconds += (e->m_time - beat) * secondsPerBeat;
    beat = e->m_time;
    const CMidiMessage& m = *e->m_message;
    if (m.GetStatus() == 0xFF && m.GetByte(1) == 0x51 && m.GetLength() == 6 && !timeCode)
      secondsPerBeat = (m.GetByte(3) << 16 | m.GetByte(4) << 8 | m.GetByte(5)) / 1e6;
    if (m.GetStatus() >= 0xF0) continue;  // only channel messages are played
    out.push_back({std::llround(seconds * sampleRate), m.GetByte(0), m.GetByte(1), m.GetByte(2)});
  }
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec || path.empty() ? path : absolute.string();
}

bool TransportPlaysAt(const std::vector<CTransportChange>& transport, long long frame) {
  bool playing = false;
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
  for (int c = 0; c < m_instance->InputChannels(); ++c)
    for (int i = 0; i < frames; ++i)
      inputs[c][i] = m_options.toneHz > 0 ? 0.5f * (float)std::sin(step * (double)(m_done + i)) : 0.0f;
  std::vector<CTimedMidi> block;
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
    const int n = (int)std::min<long long>(std::max(options.blockSize, 1), total - done);
    if (!player.RenderBlock(n, out, error)) return false;
    if (options.progress && (done + n) / tenth != done / tenth)
      std::fprintf(stderr, "rendered %lld%%\n", (done + n) * 100 / total);
    done += n;
  }
  player.Close();
  return true;
}

CLevels MeasureLevels(const CRenderedAudio& audio, int firstFrame, int endFrame) {
  CLevels levels;
  const int frames = audio.Frames();
  if (endFrame < 0 || endFrame > frames) endFrame = frames;
  firstFrame = std::clamp(firstFrame, 0, endFrame);
  double sum = 0;
  size_t count = 0;
  for (size_t i = (size_t)firstFrame * (size_t)audio.channels; i < (size_t)endFrame * (size_t)audio.channels; ++i) {
    const double s = audio.samples[i];
    levels.peak = std::max(levels.peak, std::fabs(s));
    sum += s * s;
    ++count;
  }
  levels.rms = count ? std::sqrt(sum / (double)count) : 0.0;
  return levels;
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
