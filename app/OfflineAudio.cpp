/*
 * Turns rendered float audio into level figures and WAV files, and timed MIDI messages into
 * standard MIDI files and back. Positions are held in frames of the render's sample rate and
 * become quarter notes or seconds only at the MIDI file boundary. The WAV stream is used as Open,
 * then Write for each block, then Finish: Open writes a header of fixed length with zero sizes,
 * Write counts frames, and Finish overwrites that header with the real sizes. Until Finish
 * succeeds, a failure or destruction deletes the partial file.
 */
#include "app/OfflineAudio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "components/media/files/CMidiFile.h"
#include "platform/codepage.h"

namespace qm {

double CLevels::Decibels(double level) {
  // Half of full scale, 0.5, gives about -6.02 dB. The test keeps zero away from the logarithm.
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
  // Entry times are in quarter notes: frame 22050 at 44100 Hz is 0.5 s, so 1.0 quarter note.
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
  std::error_code ec;
  // The error_code overloads report a failed lookup through `ec` instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path + (std::filesystem::exists(path, ec) ? ": not a file" : ": no such file");
    return false;
  }
  const std::unique_ptr<CMidiFile> file = ::ReadMidiFile(CString(Utf8ToCp1252(path).c_str()));
  if (!file) {
    error = path + ": not a standard MIDI file";
    return false;
  }
  std::vector<const CMidiBuffer*> tracks;
  for (const auto& track : file->m_tracks) tracks.push_back(track.get());
  // Tempo events in one track govern the notes of the others, so the tracks must be walked as one
  // sequence in time order.
  const CMidiBuffer merged(tracks, nullptr);
  // Quarter notes become seconds at 120 beats a minute until a tempo event says
  // otherwise; a time-code division is in seconds already and ignores tempo events.
  const bool timeCode = (file->m_division & 0x8000) != 0;
  double seconds = 0, beat = 0, secondsPerBeat = 0.5;
  // Cleared only once the file has been read, so a failed call leaves the caller's list as it was.
  out.clear();
  for (const CMidiBuffer::CEntry* e : merged.GetEntries()) {
    // Time advances at the old tempo before this entry can change it. With a tempo event at beat 4
    // setting 1 s a beat, the event falls at 2 s and a note at beat 6 at 4 s.
    seconds += (e->m_time - beat) * secondsPerBeat;
    beat = e->m_time;
    const CMidiMessage& m = *e->m_message;
    // A tempo event is FF 51 03 and three bytes, high byte first, of microseconds per quarter
    // note: 07 A1 20 is 500000, or 0.5 s.
    if (m.GetStatus() == 0xFF && m.GetByte(1) == 0x51 && m.GetLength() == 6 && !timeCode)
      secondsPerBeat = (m.GetByte(3) << 16 | m.GetByte(4) << 8 | m.GetByte(5)) / 1e6;
    if (m.GetStatus() >= 0xF0) continue;  // only channel messages are played
    out.push_back({std::llround(seconds * sampleRate), m.GetByte(0), m.GetByte(1), m.GetByte(2)});
  }
  return true;
}

void CLevelMeter::Add(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const double s = samples[i];
    m_peak = std::max(m_peak, std::fabs(s));
    m_sum += s * s;
  }
  m_count += count;
}

CLevels CLevelMeter::Levels() const {
  CLevels levels;
  levels.peak = m_peak;
  // Without samples the RMS is 0 rather than 0/0. Samples 0.5 and -1.0 sum to 1.25 in squares,
  // giving about 0.79.
  levels.rms = m_count ? std::sqrt(m_sum / (double)m_count) : 0.0;
  return levels;
}

CLevels MeasureLevels(const CRenderedAudio& audio, long long firstFrame, long long endFrame) {
  const long long frames = audio.Frames();
  // A negative or too large end means the end of the audio. It is settled first because it is the
  // upper bound of the clamp below; a start past it leaves an empty range and zero levels.
  if (endFrame < 0 || endFrame > frames) endFrame = frames;
  firstFrame = std::clamp(firstFrame, 0LL, endFrame);
  CLevelMeter meter;
  const size_t first = (size_t)firstFrame * (size_t)audio.channels;
  meter.Add(audio.samples.data() + first, (size_t)endFrame * (size_t)audio.channels - first);
  return meter.Levels();
}

namespace {

// What follows "WAVE" in a RIFF file before the samples: "fmt " (8 + 18), "fact"
// (8 + 4) and the "data" chunk's head (8).
constexpr uint64_t kRiffBodyHead = 4 + 26 + 12 + 8;
constexpr uint64_t kDs64Chunk = 8 + 28;

// Low byte first, as RIFF stores numbers; the wider writers build on this one.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
  Put32(b, (uint32_t)v);
  Put32(b, (uint32_t)(v >> 32));
}
// Byte by byte: GCC 12 takes a four-byte insert into a vector that grows for an overflow.
void PutId(std::vector<uint8_t>& b, const char* id) {
  for (int k = 0; k < 4; ++k) b.push_back((uint8_t)id[k]);
}

bool NeedsRf64(int channels, uint64_t frames) {
  const uint64_t frameBytes = 4 * (uint64_t)std::max(channels, 1);
  // Dividing the limit avoids overflow from multiplying a huge frame count. In stereo a frame is 8
  // bytes, so up to 536870905 frames still fit RIFF.
  return frames > (UINT32_MAX - kRiffBodyHead) / frameBytes;
}

// The length depends on `rf64` alone, 58 bytes or 94, which lets Finish rewrite the header without
// moving the samples.
std::vector<uint8_t> Header(int channels, double sampleRate, uint64_t frames, bool rf64) {
  const uint16_t ch = (uint16_t)std::max(channels, 1);
  const uint32_t rate = (uint32_t)std::lround(sampleRate);
  const uint64_t dataBytes = frames * ch * 4;
  std::vector<uint8_t> b;
  PutId(b, rf64 ? "RF64" : "RIFF");
  // The RIFF size leaves out the first 8 bytes: 100 stereo frames are 800 data bytes, so 850.
  Put32(b, rf64 ? UINT32_MAX : (uint32_t)(kRiffBodyHead + dataBytes));
  PutId(b, "WAVE");
  if (rf64) {
    PutId(b, "ds64");
    Put32(b, 28);
    Put64(b, kDs64Chunk + kRiffBodyHead + dataBytes);  // the RIFF size
    Put64(b, dataBytes);
    Put64(b, frames);  // the fact chunk's count
    Put32(b, 0);       // no table
  }
  PutId(b, "fmt ");
  Put32(b, 18);
  Put16(b, 3);  // IEEE float samples
  Put16(b, ch);
  Put32(b, rate);
  Put32(b, rate * ch * 4);
  Put16(b, (uint16_t)(ch * 4));
  Put16(b, 32);
  Put16(b, 0);
  PutId(b, "fact");
  Put32(b, 4);
  Put32(b, rf64 ? UINT32_MAX : (uint32_t)frames);
  PutId(b, "data");
  Put32(b, rf64 ? UINT32_MAX : (uint32_t)dataBytes);
  return b;
}

}  // namespace

std::vector<uint8_t> WavHeader(int channels, double sampleRate, uint64_t frames) {
  return Header(channels, sampleRate, frames, NeedsRf64(channels, frames));
}

CWavFileStream::~CWavFileStream() { Abandon(); }

void CWavFileStream::Abandon() {
  // A null `m_file` means nothing is unfinished, so a completed file is never removed here.
  if (!m_file) return;
  std::fclose(m_file);
  m_file = nullptr;
  std::remove(m_path.c_str());
}

bool CWavFileStream::Open(const std::string& path, int channels, double sampleRate, uint64_t expectedFrames,
                          std::string& error) {
  Abandon();
  m_path = path;
  m_channels = std::max(channels, 1);
  m_rate = sampleRate;
  m_frames = 0;
  m_rf64 = NeedsRf64(m_channels, expectedFrames);
  m_file = std::fopen(path.c_str(), "wb");
  if (!m_file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // The header's layout is fixed now; its sizes are filled in by Finish.
  const std::vector<uint8_t> head = Header(m_channels, m_rate, 0, m_rf64);
  if (std::fwrite(head.data(), 1, head.size(), m_file) != head.size()) {
    error = path + ": could not write the file";
    Abandon();
    return false;
  }
  return true;
}

bool CWavFileStream::Write(const float* interleaved, size_t frames, std::string& error) {
  if (!m_file) return false;
  const size_t count = frames * (size_t)m_channels;
  // Little-endian float bits, as the file holds them.
  static_assert(sizeof(float) == 4);
  uint8_t buffer[4096];
  // Goes out in pieces of up to 1024 samples, so memory use does not grow with the block.
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, sizeof buffer / 4);
    for (size_t i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, interleaved + done + i, 4);
      // Shifting puts the low byte first whatever the machine's own byte order.
      for (int k = 0; k < 4; ++k) buffer[i * 4 + (size_t)k] = (uint8_t)(bits >> (8 * k));
    }
    if (std::fwrite(buffer, 1, n * 4, m_file) != n * 4) {
      error = m_path + ": could not write the file";
      Abandon();
      return false;
    }
    done += n;
  }
  m_frames += frames;
  return true;
}

bool CWavFileStream::Finish(std::string& error) {
  if (!m_file) return false;
  // A RIFF header cannot become RF64 now, as the longer header would overwrite samples. The
  // reverse needs no check: RF64 holds short files too.
  if (!m_rf64 && NeedsRf64(m_channels, m_frames)) {
    error = m_path + ": longer than a WAV file of the length asked can hold";
    Abandon();
    return false;
  }
  const std::vector<uint8_t> head = Header(m_channels, m_rate, m_frames, m_rf64);
  const bool written = std::fseek(m_file, 0, SEEK_SET) == 0 &&
                       std::fwrite(head.data(), 1, head.size(), m_file) == head.size() && std::ferror(m_file) == 0;
  // Closing flushes buffered data and can fail itself, so it counts towards success, and it runs
  // even when the header write failed.
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (!written || !closed) {
    error = m_path + ": could not write the file";
    std::remove(m_path.c_str());
    return false;
  }
  return true;
}

std::string OutputIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    std::error_code ec;
    // Compares the files themselves, not the spelling, so a relative path or a link to an input is
    // caught. A lookup error, such as an output that does not exist yet, counts as no match.
    if (!input.empty() && std::filesystem::equivalent(input, output, ec) && !ec)
      return output + " is the file " + input + " itself";
  }
  return "";
}

bool WriteWavFile(const std::string& path, const CRenderedAudio& audio, std::string& error) {
  CWavFileStream stream;
  const uint64_t frames = (uint64_t)audio.Frames();
  // The first failing step ends the chain with its reason in `error`.
  return stream.Open(path, audio.channels, audio.sampleRate, frames, error) &&
         stream.Write(audio.samples.data(), (size_t)frames, error) && stream.Finish(error);
}

}  // namespace qm
