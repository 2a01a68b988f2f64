// What a rendered or recorded sound holds: WAV files read back (16, 24 and 32-bit
// integer or 32-bit float samples, any channel count), the pitch of a stretch of one
// channel and its peak.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qm::test {

struct CSound {
  int channels = 0;
  double rate = 0;
  std::vector<float> samples;  // interleaved
  int Frames() const { return channels ? (int)(samples.size() / (size_t)channels) : 0; }
  float At(int frame, int channel = 0) const { return samples[(size_t)frame * (size_t)channels + (size_t)channel]; }
};

// The WAV file's samples; false when it is not a WAV file of a kind read here.
inline bool ReadWav(const std::string& path, CSound& sound) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto u16 = [&](size_t at) { return (uint32_t)(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return false;
  uint32_t format = 0, bits = 0;
  sound = CSound{};
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8, end = std::min(b.size(), body + size);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = u16(body);
      sound.channels = (int)u16(body + 2);
      sound.rate = u32(body + 4);
      bits = u16(body + 14);
      if (format == 0xFFFE && size >= 26) format = u16(body + 24);  // the extensible form's sub-format
    } else if (std::memcmp(b.data() + at, "data", 4) == 0 && sound.channels > 0) {
      const size_t width = bits / 8;
      if (width == 0 || (format != 1 && format != 3)) return false;
      for (size_t s = body; s + width <= end; s += width) {
        float v = 0;
        if (format == 3 && bits == 32) {
          const uint32_t word = u32(s);
          std::memcpy(&v, &word, 4);
        } else if (bits == 16) {
          v = (float)(int16_t)u16(s) / 32768.0f;
        } else if (bits == 24) {
          v = (float)((int32_t)((uint32_t)b[s] << 8 | (uint32_t)b[s + 1] << 16 | (uint32_t)b[s + 2] << 24) >> 8) / 8388608.0f;
        } else if (bits == 32) {
          v = (float)((double)(int32_t)u32(s) / 2147483648.0);
        } else {
          return false;
        }
        sound.samples.push_back(v);
      }
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

inline double PeakOf(const CSound& sound, double fromSeconds, double toSeconds) {
  const int from = std::clamp((int)(fromSeconds * sound.rate), 0, sound.Frames());
  const int to = std::clamp((int)(toSeconds * sound.rate), from, sound.Frames());
  double peak = 0;
  for (int i = from; i < to; ++i)
    for (int c = 0; c < sound.channels; ++c) peak = std::max(peak, (double)std::fabs(sound.At(i, c)));
  return peak;
}

// The strongest frequency between 40 Hz and 2 kHz of the first channel from
// `fromSeconds` to `toSeconds` (Hann window; a 1 Hz search refined to 0.01 Hz).
inline double PitchOf(const CSound& sound, double fromSeconds, double toSeconds) {
  const int from = std::clamp((int)(fromSeconds * sound.rate), 0, sound.Frames());
  const int to = std::clamp((int)(toSeconds * sound.rate), from, sound.Frames());
  const int n = to - from;
  if (n < 16) return 0;
  std::vector<double> x((size_t)n);
  for (int i = 0; i < n; ++i) x[(size_t)i] = sound.At(from + i) * (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
  auto power = [&](double hz) {
    const double w = 2 * M_PI * hz / sound.rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
      const double s0 = v + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  };
  auto strongest = [&](double low, double high, double step) {
    double best = low, bestPower = -1;
    for (double hz = low; hz <= high; hz += step)
      if (const double p = power(hz); p > bestPower) {
        bestPower = p;
        best = hz;
      }
    return best;
  };
  const double coarse = strongest(40, 2000, 1.0);
  return strongest(coarse - 1.0, coarse + 1.0, 0.01);
}

// Equal temperament, A 440 Hz at note 69.
inline double NoteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace qm::test
