// The registries that components join in an engine: listeners of each kind, the
// preset managers, wireless outputs, poly sections, and how many modules carry each
// synchronisation id. The engine root's Add/Remove calls are the way in.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/detail/ListenerList.h"
#include "engine/root/EngineListeners.h"

class CEngineRegistries {
 public:
  CEngineRegistries() = default;
  CEngineRegistries(const CEngineRegistries&) = delete;
  CEngineRegistries& operator=(const CEngineRegistries&) = delete;

  static constexpr int kSynthListenerGroups = 5;

  std::vector<IPresetManager*> m_presetManagers;
  qm::detail::CListenerList<IWirelessOutput> m_wirelessOutputs;
  std::set<IPolySection*> m_polySections;  // under the global engine mutex
  std::map<int16_t, int> m_syncRefs;       // user-interface thread
  int m_ioComponentCount = 0;               // live I/O components (user-interface thread)
  int m_comPortCount = 0;                   // live serial-port components (user-interface thread)
  std::vector<CInst*> m_editorOpenComponents;  // told when the plug-in editor opens or closes

  // Walked on the audio thread at each block: under the global engine mutex.
  qm::detail::CLockedListenerList<IBufferedInput> m_bufferedInputs;
  qm::detail::CListenerList<IPreCompileListener> m_preCompile;
  qm::detail::CListenerList<ISynthListener> m_synthListeners[kSynthListenerGroups];
  qm::detail::CListenerList<IAboutToCloseListener> m_aboutToClose;
  qm::detail::CListenerList<IAfterLoadListener> m_afterLoad;
  qm::detail::CListenerList<IEngineClosingListener> m_engineClosing;
  qm::detail::CListenerList<IFullScreenListener> m_fullScreen;
  qm::detail::CListenerList<IZoomListener> m_zoom;
  qm::detail::CListenerList<IKeyboardListener> m_keyboard;
  qm::detail::CListenerList<IAudioDeviceListener> m_audioDevice;
  qm::detail::CListenerList<ISampleRateListener> m_sampleRateListeners;
  qm::detail::CListenerList<IMainSoundProcessListener> m_mainSoundProcess;
  qm::detail::CLockedListenerList<IStreamEndPoint> m_streamEndPoints;  // as m_bufferedInputs
};
