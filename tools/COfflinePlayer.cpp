#include "tools/COfflinePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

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

namespace {

// Reads big-endian numbers and variable-length quantities; every read is checked
// against the end, so a damaged file stops the parse instead of running past it.
struct CMidiReader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      if (p >= end) {
        ok = false;
        return 0;
      }
      v = v << 8 | *p++;
    }
    return v;
  }
  uint32_t Vlq() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t b = Take(1);
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
};

struct CTickEvent {
  uint64_t tick;
  int order;  // file order among events of one tick
  bool tempo;
  uint32_t microsPerQuarter;
  CTimedMidi message;
};

}  // namespace

bool ReadMidiFile(const std::string& path, double sampleRate, std::vector<CTimedMidi>& out, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot open the file";
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CMidiReader r{bytes.data(), bytes.data() + bytes.size()};
  if (r.Take(4) != 0x4D546864 || r.Take(4) < 6) {  // "MThd"
    error = path + ": not a standard MIDI file";
    return false;
  }
  const uint32_t format = r.Take(2), tracks = r.Take(2), division = r.Take(2);
  if (!r.ok || format > 1 || division == 0 || (division & 0x8000)) {
    error = path + ": only formats 0 and 1 with a ticks-per-quarter division are read";
    return false;
  }
  std::vector<CTickEvent> events;
  for (uint32_t t = 0; t < tracks && r.ok && r.p < r.end; ++t) {
    const uint32_t id = r.Take(4);
    // A track cut short is read as far as it goes.
    const uint32_t stated = r.Take(4);
    const uint32_t length = std::min(stated, (uint32_t)(r.end - r.p));
    if (!r.ok) break;
    CMidiReader track{r.p, r.p + length};
    r.p += length;
    if (id != 0x4D54726B) continue;  // "MTrk"; other chunks are skipped
    uint64_t tick = 0;
    uint8_t running = 0;
    while (track.ok && track.p < track.end) {
      tick += track.Vlq();
      uint32_t status = track.Take(1);
      if (status == 0xFF) {
        const uint32_t type = track.Take(1), size = track.Vlq();
        if (!track.ok || size > (uint32_t)(track.end - track.p)) break;
        if (type == 0x51 && size == 3)
          events.push_back({tick, (int)events.size(), true, (uint32_t)(track.p[0] << 16 | track.p[1] << 8 | track.p[2]), {}});
        track.p += size;
        if (type == 0x2F) break;
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        const uint32_t size = track.Vlq();
        if (!track.ok || size > (uint32_t)(track.end - track.p)) break;
        track.p += size;
        continue;
      }
      uint32_t first;
      if (status & 0x80) {
        running = (uint8_t)status;
        first = track.Take(1);
      } else {
        if (!running) break;
        first = status;
        status = running;
      }
      const int kind = status & 0xF0;
      const uint32_t second = (kind == 0xC0 || kind == 0xD0) ? 0 : track.Take(1);
      if (!track.ok) break;
      events.push_back({tick, (int)events.size(), false, 0, {0, (uint8_t)status, (uint8_t)first, (uint8_t)second}});
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const CTickEvent& a, const CTickEvent& b) { return a.tick < b.tick; });
  double seconds = 0, secondsPerTick = 0.5 / division;  // 120 bpm until told otherwise
  uint64_t lastTick = 0;
  out.clear();
  for (const CTickEvent& e : events) {
    seconds += (double)(e.tick - lastTick) * secondsPerTick;
    lastTick = e.tick;
    if (e.tempo) {
      secondsPerTick = e.microsPerQuarter / 1e6 / division;
      continue;
    }
    CTimedMidi m = e.message;
    m.frame = std::llround(seconds * sampleRate);
    out.push_back(m);
  }
  return true;
}

COfflinePlayer::COfflinePlayer() = default;
COfflinePlayer::~COfflinePlayer() { Close(); }

bool COfflinePlayer::Open(const std::string& plugin, const CPlayOptions& options, std::string& error) {
  Close();
  m_options = options;
  m_options.blockSize = std::max(options.blockSize, 1);
  std::stable_sort(m_options.midi.begin(), m_options.midi.end(),
                   [](const CTimedMidi& a, const CTimedMidi& b) { return a.frame < b.frame; });
  m_instance = CInstance::Make(plugin);
  if (!m_instance->Open(plugin, m_options, error)) {
    m_instance.reset();
    return false;
  }
  m_done = 0;
  m_nextMidi = 0;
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
  if (!m_instance->Process(frames, block, error)) return false;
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
