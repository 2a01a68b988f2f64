// The native script methods of the libraries of ours that share the interpreter:
// each call runs the code of the library that owns it (see RubyRendezvous.cpp).
#pragma once
#include <functional>

namespace qm::ruby {

struct SRubyLibrary;

// Runs `body`, the registration of the script classes, on the interpreter thread and
// records, in order, the native methods it defines. Defining: each is defined in the
// interpreter as an entry point that runs the method of the library owning the call.
// Otherwise (another library defined the classes) the definitions are only recorded.
// Then this library is listed in the process's rendezvous table with its methods and
// `freeScriptObject`, the free routine of the script objects it makes.
void RegisterScriptMethods(bool defining, void (*freeScriptObject)(void*), const std::function<void()>& body);
// This library's entry (its methods are there once RegisterScriptMethods has run).
const SRubyLibrary* OwnRubyLibrary();
// Native methods that the defining library could give no entry point of their own
// (too many of a kind, or an argument count without entries); they run the defining
// library's code for every script.
int UndispatchedScriptMethods();

}  // namespace qm::ruby
