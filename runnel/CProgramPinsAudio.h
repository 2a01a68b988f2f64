// The live sound of a program whose schematic chose no audio device: the module's own
// pins played through a JACK client of their own, as a plug-in host plays them. Its
// ports are the module's audio outputs ("out_1" ...) and inputs ("in_1" ...) and a
// MIDI input ("midi_in") whose messages reach the module at their own samples.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "app/CPluginChannels.h"

class CSynth;
struct _jack_client;
struct _jack_port;

class CProgramPinsAudio {
 public:
  CProgramPinsAudio(CSynth& engine, int inputs, int outputs);
  ~CProgramPinsAudio();
  CProgramPinsAudio(const CProgramPinsAudio&) = delete;
  CProgramPinsAudio& operator=(const CProgramPinsAudio&) = delete;

  // Opens the client on the running server, at its rate, and starts it; false with the
  // reason when there is no library or no server.
  bool Start(std::string& why);
  // Returns once no period runs.
  void Stop();

 private:
  static int Process(unsigned frames, void* self);
  void Render(int first, int count);

  CSynth& m_engine;
  const int m_inputCount, m_outputCount;
  _jack_client* m_client = nullptr;
  std::vector<_jack_port*> m_inputs, m_outputs;
  _jack_port* m_midi = nullptr;
  // The period's port buffers, filled by the server's thread.
  std::vector<float*> m_in, m_out;
  CPluginChannels m_channels;
};
