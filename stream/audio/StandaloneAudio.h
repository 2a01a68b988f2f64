// The stand-alone drivers as the engine sees them: the process-wide driver state and
// the start and stop of the low-latency (ASIO) and ring-buffer (DirectSound) hosts
// for an engine, taking the devices that its audio components select. The plug-in
// run modes never start either. Installed by the library entry.
#pragma once
#include "platform/timers.h"

class CSynth;

void InstallAudioDrivers();
// The window that driver reset requests are posted to (the application's main window).
void SetAudioMainWindow(HWND window);
HWND GetAudioMainWindow();
// 0 none, 1 DirectSound, 2 ASIO.
int GetAudioDriverState();
