// The interpreter's side of the engine's script services: script events are deleted
// on the interpreter thread. The library entry installs it.
#pragma once

void InstallRubyScriptHost();
