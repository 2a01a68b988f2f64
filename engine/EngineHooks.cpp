/*
 * Holds the services that upper layers install, one atomic pointer each, so that setting and
 * getting take no lock. Each pointer starts null and a setter replaces the earlier value, so users
 * test for null first, as DeleteComponent does with the script host. Nothing here owns a host or
 * deletes it: whoever installs one keeps it alive while it can still be fetched.
 */
#include "engine/EngineHooks.h"

#include <atomic>

#include "engine/CInst.h"
#include "engine/root/TimedEvents.h"

namespace {
std::atomic<IScriptHost*> g_scriptHost{nullptr};
std::atomic<IAudioDriverHost*> g_driverHost{nullptr};
std::atomic<IEngineWindowHost*> g_windowHost{nullptr};
std::atomic<SeqTransportFactory> g_transportFactory{nullptr};
std::atomic<ComponentFactoryTableBuilder> g_factoryBuilder{nullptr};
std::atomic<ScriptValueMidiFn> g_scriptValueMidi{nullptr};
std::atomic<RecordDataChangeFn> g_recordDataChange{nullptr};
std::atomic<IMidiDeviceHost*> g_midiDeviceHost{nullptr};
}  // namespace

void SetScriptHost(IScriptHost* host) { g_scriptHost.store(host); }
IScriptHost* GetScriptHost() { return g_scriptHost.load(); }
void DeleteComponent(CInst* component) {
  if (!component) return;
  // Other components get a null host here and go straight to the delete below.
  IScriptHost* host = IsScriptComponent(component) ? GetScriptHost() : nullptr;
  // True means the host has taken the component over and deletes it later, so it must not be
  // touched again here; false, the interface's default answer, leads to the plain delete.
  if (host && host->RetireComponent(component)) return;
  delete component;
}
void SetAudioDriverHost(IAudioDriverHost* host) { g_driverHost.store(host); }
IAudioDriverHost* GetAudioDriverHost() { return g_driverHost.load(); }
void SetEngineWindowHost(IEngineWindowHost* host) { g_windowHost.store(host); }
IEngineWindowHost* GetEngineWindowHost() { return g_windowHost.load(); }
void SetSeqTransportFactory(SeqTransportFactory factory) { g_transportFactory.store(factory); }
SeqTransportFactory GetSeqTransportFactory() { return g_transportFactory.load(); }
void SetComponentFactoryBuilder(ComponentFactoryTableBuilder builder) { g_factoryBuilder.store(builder); }
ComponentFactoryTableBuilder GetComponentFactoryBuilder() { return g_factoryBuilder.load(); }
void SetScriptValueMidiHook(ScriptValueMidiFn fn) { g_scriptValueMidi.store(fn); }
ScriptValueMidiFn GetScriptValueMidiHook() { return g_scriptValueMidi.load(); }
void SetRecordDataChangeHook(RecordDataChangeFn fn) { g_recordDataChange.store(fn); }
RecordDataChangeFn GetRecordDataChangeHook() { return g_recordDataChange.load(); }
void SetMidiDeviceHost(IMidiDeviceHost* host) { g_midiDeviceHost.store(host); }
IMidiDeviceHost* GetMidiDeviceHost() { return g_midiDeviceHost.load(); }
