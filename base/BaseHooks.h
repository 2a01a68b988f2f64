// Every service that layers above the base install for it, in one place. Each is
// optional: without it the base does the least that keeps its own work sound.
#pragma once

// What RunProcess calls between pieces of output when asked to keep the user
// interface alive; the user-interface layer installs its message pump.
void SetMessagePumpHook(void (*pump)());
