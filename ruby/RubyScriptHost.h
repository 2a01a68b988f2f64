// The interpreter's side of the engine's script services: switching a Ruby component
// off, retiring it instead of deleting it, deleting script events on the interpreter
// thread, and what the interpreter's requests ask of a component. The library entry
// installs it.
#pragma once

void InstallRubyScriptHost();
