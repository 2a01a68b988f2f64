// How engine code outside the Ruby layer reads script values: the stream end points
// (frames, arrays, integers) and the MIDI inside a value event. A script's objects
// are read only on the interpreter thread: a reader on another thread posts a
// request that copies what it needs, and reads the copy.
#pragma once
#include "engine/ScriptValue.h"

// Installs the stream end points' reader and the value events' MIDI hook.
void InstallScriptValueReaders();

namespace qm::ruby {
// Interpreter thread: a Frame that stands for a stream recorder takes the recorder's
// last published frame (other values are left alone).
void RefreshStreamFrame(VALUE value);
}  // namespace qm::ruby
