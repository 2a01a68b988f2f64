// The process-wide table of media file types that the sequencer's track kinds deal
// with: a constant table, built into the library.
#pragma once
#include <cstdint>
#include <span>

struct MediaFileType {
  int kind;  // the track kind: 0 audio, 1 MIDI, 2 automation
  const char* extension;
  const char* filterText;
  uint8_t readable;
  uint8_t writable;
};

std::span<const MediaFileType> GetMediaFileTypes();
