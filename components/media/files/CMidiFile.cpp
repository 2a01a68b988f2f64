#include "components/media/files/CMidiFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/Paths.h"

namespace {

// A standard MIDI file of this size is no file anyone made: it is refused rather
// than read into memory.
constexpr off_t kMaxMidiFileBytes = off_t{1} << 30;

uint32_t Big32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint16_t Big16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t Little32(const uint8_t* p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

// A variable-length quantity of at most four bytes from p (left bytes there). Its
// byte count, or 0 when it runs out of bytes or a fourth byte still has bit 7 set.
int ReadQuantity(const uint8_t* p, size_t left, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if ((size_t)i >= left) return 0;
    value = value << 7 | (p[i] & 0x7F);
    if (!(p[i] & 0x80)) return i + 1;
  }
  return 0;
}

// The bytes of one event as the file holds them, with the remembered status put in
// front under running status.
struct CEventBytes {
  const uint8_t* p;
  size_t left;
  int status;  // -1: none put in front
  size_t Size() const { return left + (status >= 0); }
  uint8_t operator[](size_t i) const { return status < 0 ? p[i] : i == 0 ? (uint8_t)status : p[i - 1]; }
};

// The length of the event: a meta by its own length field, anything else by the
// message length rule. 0 when it cannot be measured; more than the bytes left when
// the chunk cuts the event short (a meta without its whole length field measures one
// byte more than is left).
size_t MeasureEvent(const CEventBytes& ev) {
  if (ev[0] == 0xFF) {
    if (ev.Size() < 3) return ev.Size() + 1;
    uint8_t field[4];
    size_t n = 0;
    for (; n < 4 && 2 + n < ev.Size(); ++n) field[n] = ev[2 + n];
    uint32_t length = 0;
    const int used = ReadQuantity(field, n, length);
    if (used == 0) return n == 4 ? 0 : ev.Size() + 1;  // a fifth length byte fails
    return 2 + (size_t)used + length;
  }
  if (ev.status < 0) return CMidiMessage::LengthByRule(ev.p, (uint32_t)std::min<size_t>(ev.left, UINT32_MAX));
  // Running status: the rule over the remembered byte and the bytes that follow it,
  // copied only as far as the message can reach.
  std::vector<uint8_t> bytes;
  bytes.push_back((uint8_t)ev.status);
  const bool sysex = ev.status == 0xF0 || ev.status == 0xF7;
  for (size_t i = 0; i < ev.left && (sysex || i < 2); ++i) {
    bytes.push_back(ev.p[i]);
    if (sysex && ev.p[i] == 0xF7) break;
  }
  return CMidiMessage::LengthByRule(bytes.data(), (uint32_t)std::min<size_t>(bytes.size(), UINT32_MAX));
}

bool IsSystemExclusive(uint8_t first) { return first == 0xF0 || first == 0xF7; }

// Whether the event's bytes end where the event does: system exclusive needs its end
// byte after the first, everything else the length it measured.
bool EventIsWhole(const CEventBytes& ev, size_t measured) {
  if (measured > ev.Size()) return false;
  if (!IsSystemExclusive(ev[0])) return true;
  return measured >= 2 && ev[measured - 1] == 0xF7;
}

bool ParseMidiTrack(CMidiFile& file, const uint8_t* data, size_t length) {
  if (!file.m_headerSeen) return false;
  file.m_tracks.push_back(std::make_unique<CMidiBuffer>());
  file.m_trackNames.emplace_back();
  CMidiBuffer& track = *file.m_tracks.back();
  double time = 0.0;
  int remembered = -1;
  size_t at = 0;
  while (at < length) {
    uint32_t delta = 0;
    const int used = ReadQuantity(data + at, length - at, delta);
    if (used == 0) return false;
    at += (size_t)used;
    if (at == length) break;
    const bool running = remembered >= 0 && data[at] < 0x80;
    const CEventBytes ev{data + at, length - at, running ? remembered : -1};
    const size_t measured = MeasureEvent(ev);
    if (measured == 0) return false;
    const size_t take = std::min(measured, ev.Size());
    // A data byte that the remembered status does not take would never be consumed.
    if (take <= (running ? 1u : 0u)) return false;
    remembered = ev[0];
    // An event that the chunk cuts short is its last. Kept as it stands, it would take
    // the bytes of whatever follows it once written back; system exclusive is ended
    // with its end byte, anything else is left out.
    const bool whole = EventIsWhole(ev, measured);
    if (!whole && !IsSystemExclusive(ev[0])) break;
    const size_t size = take + (whole ? 0 : 1);
    BYTE* bytes = new BYTE[size];
    for (size_t i = 0; i < take; ++i) bytes[i] = ev[i];
    if (!whole) bytes[take] = 0xF7;
    auto* message = new CMidiMessage(CMidiMessage::FromBytes(bytes, (uint32_t)size, false));
    if (ev[0] == 0xFF && take >= 2 && ev[1] == 0x03) file.m_trackNames.back() = message->GetMetaText();
    at += take - (running ? 1 : 0);
    time += (double)delta * file.m_tickLength;
    track.AddEntry(new CMidiBuffer::CEntry(time, message));
  }
  track.CloseOpenNotes(track.GetLength());
  return true;
}

bool ParseMidiChunks(CMidiFile& file, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (size - at >= 8) {
    const uint8_t* id = data + at;
    const size_t length = Big32(data + at + 4);
    if (length > size - at - 8) return false;
    const uint8_t* body = data + at + 8;
    if (std::memcmp(id, "MThd", 4) == 0) {
      if (length < 6) return false;
      file.m_format = Big16(body);
      file.m_trackCount = Big16(body + 2);
      file.m_division = Big16(body + 4);
      file.m_headerSeen = true;
      if (file.m_division & 0x8000) {
        const int framesPerSecond = -(int)(int8_t)(file.m_division >> 8);
        const int ticksPerFrame = file.m_division & 0xFF;
        // Seconds become quarter notes at 120 beats per minute.
        file.m_tickLength = 1.0 / (ticksPerFrame * framesPerSecond * 0.5);
      } else {
        file.m_tickLength = 1.0 / file.m_division;
      }
      // A division of 0 ticks would put every event at an infinite time: refused.
      if (!std::isfinite(file.m_tickLength) || !(file.m_tickLength > 0)) return false;
    } else if (std::memcmp(id, "MTrk", 4) == 0) {
      if (!ParseMidiTrack(file, body, length)) return false;
    }
    at += 8 + length;
  }
  return file.m_headerSeen && file.m_trackCount != 0 && !file.m_tracks.empty();
}

// Appends the quantity from its 7-bit group at bit 21 down; false for 2^28 or more,
// which would lose its high bits.
bool PutQuantity(std::vector<uint8_t>& out, double ticks) {
  if (!(ticks < 268435456.0) || !(ticks >= 0)) return false;
  const uint32_t value = (uint32_t)ticks;
  bool started = false;
  for (int shift = 21; shift > 0; shift -= 7) {
    const uint8_t group = (uint8_t)(value >> shift & 0x7F);
    if (group || started) {
      out.push_back(group | 0x80);
      started = true;
    }
  }
  out.push_back((uint8_t)(value & 0x7F));
  return true;
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back((uint8_t)(value >> (8 * i)));
}

}  // namespace

std::unique_ptr<CMidiFile> ParseMidiFileBytes(const uint8_t* data, size_t size) {
  if (!data || size == 0) return nullptr;
  if (size >= 8 && std::memcmp(data, "RIFF", 4) == 0) {
    if (size < 20 || std::memcmp(data + 8, "RMIDdata", 8) != 0) return nullptr;
    size = std::min<size_t>(Little32(data + 16), size - 20);
    data += 20;
  }
  auto file = std::make_unique<CMidiFile>();
  if (!ParseMidiChunks(*file, data, size)) return nullptr;
  return file;
}

std::unique_ptr<CMidiFile> ReadMidiFile(const CString& path) {
  FILE* f = std::fopen(OsPathOf(path).c_str(), "rb");
  if (!f) return nullptr;
  // Sized by the file's own record, and only a regular file: a folder opens too and
  // answers a seek to its end with a size no buffer should take.
  struct stat info {};
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxMidiFileBytes) {
    std::fclose(f);
    return nullptr;
  }
  std::vector<uint8_t> bytes((size_t)info.st_size);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  std::fclose(f);
  return ParseMidiFileBytes(bytes.data(), bytes.size());
}

bool WriteMidiFile(const CString& path, const CMidiFile& file) {
  if (!(file.m_tickLength > 0) || !std::isfinite(file.m_tickLength)) return false;
  // Every track the file holds is written, and the header counts them: a damaged file
  // read back may hold more tracks than its header said. A missing buffer below the
  // header's count gives an empty track.
  const size_t tracks = std::max<size_t>(file.m_trackCount, file.m_tracks.size());
  if (tracks > UINT16_MAX) return false;
  // The whole file is encoded first, so that a delta that does not fit leaves no file.
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  PutBig(out, 6, 4);
  PutBig(out, file.m_format, 2);
  PutBig(out, (uint32_t)tracks, 2);
  PutBig(out, file.m_division, 2);
  std::vector<uint8_t> track;
  for (size_t t = 0; t < tracks; ++t) {
    track.clear();
    if (t < file.m_tracks.size() && file.m_tracks[t]) {
      // Each entry goes at the nearest tick of its own time and the deltas are taken
      // between those integers: a delta made from two times in quarter notes divides
      // to just below its whole tick often enough that cutting it off moved events
      // a tick earlier on every write.
      double previous = 0.0;
      // The buffer puts metas first among the events of one time, but readers stop at
      // the end of the track: it is written once, after everything else, at the latest
      // time any end of the track was given.
      const CMidiMessage* endOfTrack = nullptr;
      double endTime = 0.0;
      auto put = [&](double time, const CMidiMessage& m) {
        const double tick = std::nearbyint(std::max(0.0, time) / file.m_tickLength);
        if (!PutQuantity(track, std::max(0.0, tick - previous))) return false;
        previous = std::max(previous, tick);
        const BYTE* bytes = m.GetBytes();
        track.insert(track.end(), bytes, bytes + m.GetLength());
        return true;
      };
      for (const CMidiBuffer::CEntry* e : file.m_tracks[t]->GetEntries()) {
        if (!e->m_message) continue;
        if (e->m_message->GetLength() >= 2 && e->m_message->GetByte(0) == 0xFF && e->m_message->GetByte(1) == 0x2F) {
          endOfTrack = e->m_message.get();
          endTime = e->m_time;
          continue;
        }
        if (!put(e->m_time, *e->m_message)) return false;
      }
      if (endOfTrack && !put(endTime, *endOfTrack)) return false;
    }
    if (track.size() > UINT32_MAX) return false;
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBig(out, (uint32_t)track.size(), 4);
    out.insert(out.end(), track.begin(), track.end());
  }
  const std::string os = OsPathOf(path);
  FILE* f = std::fopen(os.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !written) {
    std::remove(os.c_str());
    return false;
  }
  return true;
}
