// The classes the system defines for scripts, registered once on the interpreter
// thread at start-up: RubyEdit (the script object of a Ruby component, with its
// Ruby prelude), RubyEditConnector, CustomModule and LineFormat.
#pragma once
#include <vector>

#include "editor/HighlightRanges.h"
#include "engine/ScriptValue.h"

class CInstRubyEdit;
class CMidiMessage;

namespace qm::ruby {

// ConsoleOut and the start-up definitions (`$stdout` a ConsoleOut, `console`); first
// of all, before the other classes.
void RegisterConsole();
// The global functions (alert, showCursor, messageBox, playSound, extractGoalData,
// schematicLocation, playbackInfo), before the start-up text runs.
void RegisterGlobalFunctions();
// The message-box style that messageBox's options text names (its words in any case).
UINT MessageBoxStyleOf(const CString& options);
// In the order the classes build on each other.
void RegisterScriptClasses();
// Defines every script class in the interpreter, each native method through an entry
// point that runs the code of the library owning the call (ScriptMethods.h), and
// lists this library in the process's rendezvous (interpreter thread, at set-up).
void DefineScriptClasses();
// Another library of the process defined the classes in the shared interpreter:
// this library runs the same registration with the interpreter's definition
// functions and Ruby texts left out, which takes the class handles and hooks into
// its own statics and records its native methods for the defining library's entry
// points (interpreter thread).
void AdoptScriptClasses();
// Set while AdoptScriptClasses runs: the definition texts are not evaluated again.
bool IsAdoptingScriptClasses();
// A new RubyEdit object wrapping the component; its free routine hands a retired
// component back for deletion. 0 before the class is registered.
VALUE NewRubyEditObject(CInstRubyEdit* component);
// A LineFormat object over a parser's lines, which stay the parser's; nil before the
// class is registered.
VALUE NewLineFormat(std::vector<HighlightLine>* lines);
// Adds input, output, scheduleMethod, time, clearEvents, setTimeout, timeout and
// watch to RubyEdit, each also as a global function.
void DefineRubyEditFlowMethods(VALUE klass);
// Adds the front-panel methods (redraw, the mouse capture, the view's place, size and
// pass-through, isKeyPressed, createEdit, createDropList), each also global.
void DefineRubyEditViewMethods(VALUE klass);
// Midi, PlaybackInfo and Frame, in that order.
void RegisterValueClasses();
// Registry and DropListItems, after the value classes.
void RegisterServiceClasses();
// The message a Midi object holds; null for any other value.
const CMidiMessage* RubyMidiMessage(VALUE value);
// A new Midi object holding a copy of the message; nil before the class exists.
VALUE NewRubyMidi(const CMidiMessage& message);
// The Ruby component a RubyEdit object (or, for any other receiver, the running
// request) acts for, while it is alive.
CInstRubyEdit* ScriptComponentOf(VALUE receiver);

}  // namespace qm::ruby
