// How engine code outside the Ruby layer reads script values: the stream end points
// (frames, arrays, integers) and the MIDI inside a value event. A script's objects
// are read only on the interpreter thread: a reader on another thread posts a
// request that copies what it needs, and reads the copy.
#pragma once

// Installs the stream end points' reader, the refresh of the recorders' frames and the
// value events' MIDI hook.
void InstallScriptValueReaders();
