// What the engine root's small services need of components that later families
// build: teaching goals and the goal-progress display, font-embedding components, the
// background-colour component, and the per-module export settings of the export
// dialogs. Each family implements its face; the engine only keeps pointers.
#pragma once
#include <memory>
#include <vector>

#include "base/AppSettings.h"
#include "platform/CString.h"
#include "platform/types.h"

class CSchematicWnd;

// A teaching goal component (type 1071).
class ITeachingGoal {
 public:
  virtual ~ITeachingGoal() = default;
  virtual CString GetGoalLabel() const = 0;
  virtual bool IsGoalCompleted() const = 0;
  virtual void SetGoalCompleted(bool completed) = 0;
  // Seconds from the start of the session to the goal's completion.
  virtual int GetCompletionSeconds() const = 0;
};

// The goal-progress component (type 1072): recounts the goals and fires its outputs.
class IGoalProgress {
 public:
  virtual ~IGoalProgress() = default;
  virtual void UpdateCounts() = 0;
};

// What a stand-alone application host lets a schematic do to the program; the plug-in
// run modes never install one.
class IApplicationHost {
 public:
  virtual ~IApplicationHost() = default;
  virtual void Quit() = 0;
};

// A font-embedding component (type 692).
class IFontEmbedding {
 public:
  virtual ~IFontEmbedding() = default;
  // The component's font file paths, as its input holds them.
  virtual std::vector<CString> ReadFontPaths() = 0;
  // Stores the state and sends the component's output again.
  virtual void SetEmbedState(bool ok) = 0;
};

// The background-colour component (type 1055).
class IBackgroundColour {
 public:
  virtual ~IBackgroundColour() = default;
  virtual DWORD GetBackgroundColour() = 0;
};

// One module's settings of the export dialogs, as used at its last export: the
// program dialog keeps the pair of program records, the plug-in dialog the VST 2 and
// the VST 3 pairs ([0] the 32-bit target, [1] the 64-bit one).
class CExportSettings {
 public:
  virtual ~CExportSettings() = default;
  virtual std::unique_ptr<CExportSettings> Clone() const { return std::make_unique<CExportSettings>(*this); }

  CExeExportOptions m_exe[2];
  CVstExportOptions m_vst[2];
  CMarvikExportOptions m_vst3[2];
};

// What the services ask of the schematic window beyond drawing: keyboard focus, the
// pointer capture and the pump of pending notifications. Installed by the window
// layer; without it these do nothing.
class IWindowInputHost {
 public:
  virtual ~IWindowInputHost() = default;
  virtual void SetFocus(CSchematicWnd* window) = 0;
  virtual void SetCapture(CSchematicWnd* window) = 0;
  // Dispatches every pending WM_NOTIFY message of the calling thread.
  virtual void DispatchPendingNotifications() = 0;
};
void SetWindowInputHost(IWindowInputHost* host);
IWindowInputHost* GetWindowInputHost();
