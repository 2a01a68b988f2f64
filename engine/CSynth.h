// The engine root of one plug-in instance. For now it holds what the component
// model asks of it: the propagation stamp counter, the closing flag, the
// init-after-load list, the fan-out depth, the array-combine mutex, the current
// module and a user-interface event list; the scheduler, listener registries and
// block processing join it later.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/sync.h"

class CProgressTracker;
class CSchematicWnd;

class CSynth {
 public:
  CSynth();
  virtual ~CSynth();
  CSynth(const CSynth&) = delete;
  CSynth& operator=(const CSynth&) = delete;

  // Increments the stamp counter and returns the new value. The counter is
  // unsigned and wraps modulo 2^32; stamps are its bits read as int.
  int NextStamp();
  int GetStampCounter() const { return (int)m_stampCounter.load(std::memory_order_relaxed); }

  bool IsClosing() const { return m_closing.load(std::memory_order_acquire); }

  // Calls Initialise of every component collected while loading, in list order.
  void InitInstsAfterLoad();

  // Drops what the engine keeps about a component that goes away.
  void ForgetInsts(CInst* inst);
  // Asks for a redraw of a component's area (null: all of it).
  void InvalidateViewArea(CInst* inst, const CRectF* area, bool now);

  double GetSchedulerTime() const { return m_schedulerTime; }
  // Takes ownership of the event; it fires on the user-interface side.
  void ScheduleGuiEvent(CTimedEventBase* event);
  // Fires and deletes every user-interface event due at the scheduler time, in
  // due-time then posting order.
  void DispatchGuiEvents();
  size_t PendingGuiEventCount() const;

  CInstCustom* GetRootModule() const { return m_rootModule; }
  CInstCustom* GetCurrentModule() const { return m_currentModule; }

  // Byte flags and counters of the engine that the component model reads.
  bool m_initAfterLoadFlag = false;
  std::vector<CInst*> m_initAfterLoad;
  CCriticalSection m_arrayMutex;           // an input's combined float or point array
  CInstCustom* m_rootModule = nullptr;     // owned
  CInstCustom* m_currentModule = nullptr;  // the module the window shows
  CSchematicWnd* m_schematicWnd = nullptr;
  CInst* m_mouseTargetGui = nullptr;       // the module GUI that took the last mouse event
  CProgressTracker* m_progressTracker = nullptr;
  double m_schedulerTime = 0.0;
  std::atomic<int> m_fanOutDepth{0};
  std::atomic<uint32_t> m_stampCounter{0};
  std::atomic<bool> m_closing{false};

 private:
  mutable CCriticalSection m_guiEventsMutex;
  std::vector<CTimedEventBase*> m_guiEvents;
};

// The process-wide engine mutex (recursive): held while sound is rendered or
// rebuilt, and around the pins' MIDI records.
CCriticalSection& GetGlobalEngineMutex();

// The schematic window takes a component's state record; installed by the window
// layer, absent in a build without it.
using RecordDataChangeFn = void (*)(CSchematicWnd* window, CInst* inst, CStateData* data);
void SetRecordDataChangeHook(RecordDataChangeFn fn);
RecordDataChangeFn GetRecordDataChangeHook();
