// The user-interface side of a plug-in's engine while no editor window serves it:
// the plug-in's own UI thread fires the engine's due user-interface events (a
// script's Float output, for one), so that they reach what they are linked to in a
// host that never opens the editor. Once the editor's window exists, its own timer
// does this and the service stands by.
#pragma once
#include "app/CPluginUiThread.h"
#include "platform/types.h"

class CSchematicWnd;
class CSynth;

class CEngineUiService : public IPluginUiClient {
 public:
  // Serves from now on (the UI thread is started when it does not run).
  CEngineUiService(CSchematicWnd& window, CSynth& engine);
  // Serves no more once it returns; before the engine or the window goes.
  ~CEngineUiService() override;
  CEngineUiService(const CEngineUiService&) = delete;
  CEngineUiService& operator=(const CEngineUiService&) = delete;

  // IPluginUiClient: the due user-interface events, unless the window serves them.
  void OnUiTurn() override;

 private:
  static bool HasWork(void* service);
  bool WindowServes() const;

  CSchematicWnd& m_window;
  CSynth& m_engine;
  UINT_PTR m_timer = 0;  // the UI thread's timer that wakes it while the engine has work
};
