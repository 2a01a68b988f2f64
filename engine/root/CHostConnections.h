// How an engine reaches the world outside: the plug-in interface of the shell, the
// host's audio pins and the stand-alone drivers' components. The engine root sets
// the pins and components under the global engine mutex; the block runs read them.
#pragma once
#include <atomic>
#include <cstdint>

class IAsioInput;
class IAsioOutput;
class IDirectSoundInput;
class IDirectSoundOutput;
class IPluginAudioInput;
class IPluginAudioOutput;
class IVstPlugin;

class CHostConnections {
 public:
  CHostConnections() = default;
  CHostConnections(const CHostConnections&) = delete;
  CHostConnections& operator=(const CHostConnections&) = delete;

  IVstPlugin* m_plugin = nullptr;         // the shell's callbacks; not owned
  IVstPlugin* m_programFrame = nullptr;   // stands in for the plug-in interface
  IPluginAudioInput* m_vstInput = nullptr;
  IPluginAudioOutput* m_vstOutput = nullptr;
  IAsioInput* m_asioInput = nullptr;
  IAsioOutput* m_asioOutput = nullptr;
  IDirectSoundInput* m_directSoundInput = nullptr;
  IDirectSoundOutput* m_directSoundOutput = nullptr;
  std::atomic<int32_t> m_hostSamplePosition{0};
  std::atomic<int> m_ioComponentCount{0};
  std::atomic<int> m_comPortComponentCount{0};
};
