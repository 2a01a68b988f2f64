/*
 * Implements registration for the engine-bound listener mix-ins by forwarding the object itself to
 * its engine's matching add or remove call. The bodies sit here because they need the full CSynth,
 * which the header only forward-declares.
 */
#include "engine/root/EngineListeners.h"

#include "engine/root/CSynth.h"

// Add and Remove are pasted as CSynth member names, so the IZoomListener line makes Register call
// m_boundEngine->AddZoomListener(this).
#define QM_LISTENER_REGISTRY(Interface, Add, Remove)   \
  void Interface::Register() {                         \
    if (m_boundEngine) m_boundEngine->Add(this);       \
  }                                                    \
  void Interface::Unregister() {                       \
    if (m_boundEngine) m_boundEngine->Remove(this);    \
  }

// Keep the add name before the remove name, since swapping them would make Register remove the
// listener.
QM_LISTENER_REGISTRY(IAboutToCloseListener, AddAboutToCloseListener, RemoveAboutToCloseListener)
QM_LISTENER_REGISTRY(IAfterLoadListener, AddAfterLoadListener, RemoveAfterLoadListener)
QM_LISTENER_REGISTRY(IAudioDeviceListener, AddAudioDeviceListener, RemoveAudioDeviceListener)
QM_LISTENER_REGISTRY(IBufferedInput, AddBufferedInput, RemoveBufferedInput)
QM_LISTENER_REGISTRY(IEngineClosingListener, AddEngineClosingListener, RemoveEngineClosingListener)
QM_LISTENER_REGISTRY(IFullScreenListener, AddFullScreenListener, RemoveFullScreenListener)
QM_LISTENER_REGISTRY(IKeyboardListener, AddKeyboardListener, RemoveKeyboardListener)
QM_LISTENER_REGISTRY(IMainSoundProcessListener, AddMainSoundProcessListener, RemoveMainSoundProcessListener)
QM_LISTENER_REGISTRY(IPreCompileListener, AddPreCompileListener, RemovePreCompileListener)
QM_LISTENER_REGISTRY(ISampleRateListener, AddSampleRateListener, RemoveSampleRateListener)
QM_LISTENER_REGISTRY(IStreamEndPoint, AddStreamEndPoint, RemoveStreamEndPoint)
QM_LISTENER_REGISTRY(IZoomListener, AddZoomListener, RemoveZoomListener)

#undef QM_LISTENER_REGISTRY

void ISynthListener::Register(int group) {
  if (m_boundEngine) m_boundEngine->AddSynthListener(this, group);
}
// The listener stores no group, so the caller must pass the one it registered with.
void ISynthListener::Unregister(int group) {
  if (m_boundEngine) m_boundEngine->RemoveSynthListener(this, group);
}
