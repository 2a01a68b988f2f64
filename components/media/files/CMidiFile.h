// Standard MIDI files ("MThd" and "MTrk" chunks, also inside a RIFF "RMID" file) read
// into one CMidiBuffer per track, and written back from them. Files are outside input:
// every length is checked against the bytes left, and a damaged file is refused whole.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "components/media/files/CMidiBuffer.h"
#include "platform/CString.h"

class CMidiFile {
 public:
  bool m_headerSeen = false;
  uint16_t m_format = 0;
  uint16_t m_trackCount = 0;
  uint16_t m_division = 0;
  double m_tickLength = 0.0;  // quarter notes per tick
  std::vector<CString> m_trackNames;
  std::vector<std::unique_ptr<CMidiBuffer>> m_tracks;
};

// Null when the file cannot be read or is not a well-formed standard MIDI file.
std::unique_ptr<CMidiFile> ReadMidiFile(const CString& path);
// The same from bytes in memory (the file's whole content).
std::unique_ptr<CMidiFile> ParseMidiFileBytes(const uint8_t* data, size_t size);
// false when the file cannot be written, the tick length is not above 0, or a delta
// does not fit the 28 bits of a variable-length quantity; no file is left then.
[[nodiscard]] bool WriteMidiFile(const CString& path, const CMidiFile& file);
