// What the sequencer's transport hands its tracks for every audio block: the block's
// settings and the pieces the block is cut into at the loop end; and the length of a
// clip or medium in samples or beats.
#pragma once
#include <cstdint>

constexpr int kSeqMaxSegments = 64;
// Frames of four floats that the transport's scratch buffer holds (1 MiB).
constexpr uint32_t kSeqScratchFrames = 65536;

// One piece of a block: positions in samples, times in beats.
struct SeqSegment {
  int32_t length = 0;  // end - start
  uint64_t start = 0;
  uint64_t end = 0;
  int32_t offset = 0;  // the segment's first sample inside the block
  double startBeat = 0.0;
  double endBeat = 0.0;
  bool jumped = false;  // start differs from the end of the segment before it
};

// One per block, the same for every track call of the block.
struct SeqBlockInfo {
  double sampleRate = 44100.0;
  bool playing = false;  // the play flag as the block began
  bool looping = false;
  double samplesPerBeat = 0.0;
  int32_t length = 0;
  float* scratch = nullptr;  // kSeqScratchFrames frames of four floats, 16-byte aligned
};

// A length with its unit; the unit never changes after construction.
class CSeqLength {
 public:
  enum : int32_t { kSamples = 0, kBeats = 1 };
  explicit CSeqLength(int32_t unit = kBeats, double value = 0.0) : m_unit(unit), m_value(value) {}

  int32_t GetUnit() const { return m_unit; }
  double GetValue() const { return m_value; }
  double GetBeats(double spb) const;
  double GetSamples(double spb) const;
  // Whether the stored value changed.
  bool SetBeats(double beats, double spb);
  bool SetSamples(double samples, double spb);
  // A stored record's raw value in the record's unit.
  void SetRaw(double value) { m_value = value; }

 private:
  int32_t m_unit;
  double m_value;
};
