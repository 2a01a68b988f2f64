// Process-wide values read from the moment the library is loaded: the run mode, the
// schematic file-format versions, the library's own path and the loading flag. State
// only: the folders and files these lead to are found in SystemFolders and ExportPaths.
#pragma once
#include <atomic>

#include "platform/CString.h"

enum : int { RUNMODE_AUTHORING = 0, RUNMODE_PROGRAM = 1, RUNMODE_VST2 = 2, RUNMODE_VST3 = 3 };

// Set once by the module entry. Only the authoring mode reads or writes the user's
// settings store; the plug-in and program modes switch it off.
void SetRunMode(int mode);
int GetRunMode();

constexpr int kFileFormatVersion = 175;
constexpr int kMinFileFormatVersion = 78;
inline int GetFileFormatVersion() { return kFileFormatVersion; }
inline int GetMinFileFormatVersion() { return kMinFileFormatVersion; }

// The path the module entry recorded (FindOwnModulePath, SystemFolders.h).
void SetModulePath(const CString& path);
CString GetModulePath();

// Set while the shell loads a schematic and while the export dialogs run; window
// timer callbacks are ignored while it is set. It counts the loads under way (see
// CLoadingInProgress): instances may load on several threads at once, and the flag
// stays set until the last of them has ended.
extern std::atomic<int> LoadingInProgressFlag;

// Sets LoadingInProgressFlag for its lifetime.
class CLoadingInProgress {
 public:
  CLoadingInProgress() { LoadingInProgressFlag.fetch_add(1); }
  ~CLoadingInProgress() { LoadingInProgressFlag.fetch_sub(1); }
  CLoadingInProgress(const CLoadingInProgress&) = delete;
  CLoadingInProgress& operator=(const CLoadingInProgress&) = delete;
};

// Set while MIDI from devices, the host or a controller component is handled and
// while a host parameter value reaches a preset component; redraw components defer
// their redraws while it is set.
extern std::atomic<bool> MidiInProgressFlag;

// Sets MidiInProgressFlag for its lifetime and puts back what it was.
class CMidiInProgress {
 public:
  CMidiInProgress() : m_previous(MidiInProgressFlag.exchange(true)) {}
  ~CMidiInProgress() { MidiInProgressFlag.store(m_previous); }
  CMidiInProgress(const CMidiInProgress&) = delete;
  CMidiInProgress& operator=(const CMidiInProgress&) = delete;

 private:
  bool m_previous;
};

// Set at start: the schematic window may take the keyboard focus when the pointer
// moves over it from the toolbox. The export commands clear it while they export.
extern std::atomic<bool> SchematicWindowTakesFocus;

// Clears SchematicWindowTakesFocus for its lifetime and sets it again afterwards.
class CSchematicFocusHeld {
 public:
  CSchematicFocusHeld() { SchematicWindowTakesFocus.store(false); }
  ~CSchematicFocusHeld() { SchematicWindowTakesFocus.store(true); }
  CSchematicFocusHeld(const CSchematicFocusHeld&) = delete;
  CSchematicFocusHeld& operator=(const CSchematicFocusHeld&) = delete;
};
