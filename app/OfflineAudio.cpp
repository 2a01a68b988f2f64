#include "app/OfflineAudio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "components/media/files/CMidiFile.h"
#include "platform/codepage.h"

namespace qm {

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

}  // namespace qm
