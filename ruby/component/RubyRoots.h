// The Ruby values that engine objects keep beyond one request. The collector finds
// them through one registered object that marks every listed record, so that a
// record joins and leaves the list on any thread under a lock of its own, while the
// collector runs on the interpreter's threads. The values themselves are written on
// the interpreter thread only.
#pragma once
#include "engine/ScriptValue.h"

struct SRubyRoots {
  VALUE self = 0;  // the script object
  VALUE in = 0;    // @in
  VALUE ins = 0;   // @ins
  VALUE outs = 0;  // @outs
  VALUE kept = 0;  // the keep-alive hash
};

// Adds the record to the marked list / takes it off; any thread. A record taken off
// is no longer read by the collector once the call returns.
void AddRubyRoots(SRubyRoots* roots);
void RemoveRubyRoots(SRubyRoots* roots);
// Interpreter thread, at start-up: registers the one object that marks the list.
void RegisterRubyRootMarker();
