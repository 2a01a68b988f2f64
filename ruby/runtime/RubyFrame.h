// The record inside a script's Frame object: a counted array of float samples. The
// class's methods come with the script classes; the interpreter registers the class
// and its free routine at start-up, since the stream-to-Ruby bridge asks for frames.
#pragma once
#include <cstdint>

#include "engine/ScriptValue.h"

namespace qm::ruby {

struct SRubyFrame {
  int32_t size = 0;          // 0 or below: no samples
  float* samples = nullptr;  // owned
};

// The collector's free routine of a Frame object: frees the samples and the record.
void FreeRubyFrame(void* record);
// A new Frame object holding an empty record (interpreter thread).
VALUE NewRubyFrame();

// Frames that stand for a source outside the script layer (a stream recorder's
// blocks) take the source's samples before a script receives them: the layer that
// knows the sources installs the routine. `stamp` is the posting number of the event
// that brought the value (kNoStamp without one: the source's last frame). False when
// the source dropped the event's frame; the script is then not called for it.
// Interpreter thread; other values are left alone.
inline constexpr int64_t kNoStamp = -1;
using FrameRefresher = bool (*)(VALUE frame, int64_t stamp);
void SetFrameRefresher(FrameRefresher refresher);
bool RefreshFrame(VALUE value, int64_t stamp);

}  // namespace qm::ruby
