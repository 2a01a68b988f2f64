/*
 * Plays the engine as a client of a JACK server, with numbered audio ports and, where the library
 * has the calls for it, one MIDI input. Start opens the client, registers the ports, gives the
 * engine the server's rate and activates last. From then on the server calls Process on its own
 * thread, which fetches the port buffers and has Render fill them in stretches cut at the MIDI
 * events. Stop closes the client before it clears the ports that Process reads, and the destructor
 * calls it too.
 */
#include "runnel/CProgramPinsAudio.h"

#include <algorithm>
#include <cstring>

#include "base/ErrorBoundary.h"
#include "engine/CMidiMessage.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "platform/jack_api.h"

// The buffer tables get their full size here from the clamped counts, so Process only overwrites
// their entries.
CProgramPinsAudio::CProgramPinsAudio(CSynth& engine, int inputs, int outputs)
    : m_engine(engine),
      m_inputCount(std::clamp(inputs, 0, CPluginChannels::kMaxChannels)),
      m_outputCount(std::clamp(outputs, 0, CPluginChannels::kMaxChannels)),
      m_in((size_t)m_inputCount, nullptr),
      m_out((size_t)m_outputCount, nullptr) {}

CProgramPinsAudio::~CProgramPinsAudio() { Stop(); }

bool CProgramPinsAudio::Start(std::string& why) {
  const qm::JackApi& api = qm::GetJackApi();
  if (!api.loaded) {
    why = "the JACK library could not be loaded";
    return false;
  }
  jack_status_t status = 0;
  // With JackNoStartServer the open fails when no server runs, instead of launching one.
  m_client = api.client_open("quillmere", JackNoStartServer, &status);
  if (!m_client) {
    why = "no JACK server is running";
    return false;
  }
  auto add = [&](std::vector<jack_port_t*>& ports, int count, const char* prefix, unsigned long flags) {
    for (int i = 0; i < count; ++i) {
      // Port numbers count from 1: two outputs become out_1 and out_2.
      const std::string name = prefix + std::to_string(i + 1);
      ports.push_back(api.port_register(m_client, name.c_str(), QM_JACK_DEFAULT_AUDIO_TYPE, flags, 0));
    }
  };
  add(m_outputs, m_outputCount, "out_", JackPortIsOutput);
  add(m_inputs, m_inputCount, "in_", JackPortIsInput);
  if (api.midi_get_event_count && api.midi_event_get)
    m_midi = api.port_register(m_client, "midi_in", QM_JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  // The engine plays at the server's rate, its events timed by the sound.
  m_engine.SetSampleRate((float)api.get_sample_rate(m_client), false);
  if (CTimedEventQueue* scheduler = m_engine.GetScheduler()) scheduler->SetAudioRunning(true);
  // JACK takes a process callback only while the client is inactive, so this comes before
  // activate.
  api.set_process_callback(m_client, &CProgramPinsAudio::Process, this);
  if (api.activate(m_client) != 0) {
    why = "the JACK server refused to start the program's client";
    // Closes the client and drops its ports again, so a later Start begins afresh.
    Stop();
    return false;
  }
  return true;
}

void CProgramPinsAudio::Stop() {
  if (!m_client) return;
  const qm::JackApi& api = qm::GetJackApi();
  // Closing deactivates first: no period runs once it returns.
  api.client_close(m_client);
  // A null client makes a repeated Stop, such as the destructor's, return at once.
  m_client = nullptr;
  m_inputs.clear();
  m_outputs.clear();
  m_midi = nullptr;
  if (CTimedEventQueue* scheduler = m_engine.GetScheduler()) scheduler->SetAudioRunning(false);
}

// On the server's thread: nothing here allocates or waits beyond the engine's mutex.
int CProgramPinsAudio::Process(unsigned frames, void* self) {
  auto* audio = static_cast<CProgramPinsAudio*>(self);
  const qm::JackApi& api = qm::GetJackApi();
  for (int i = 0; i < audio->m_outputCount; ++i)
    audio->m_out[(size_t)i] = static_cast<float*>(api.port_get_buffer(audio->m_outputs[(size_t)i], frames));
  for (int i = 0; i < audio->m_inputCount; ++i)
    audio->m_in[(size_t)i] = static_cast<float*>(api.port_get_buffer(audio->m_inputs[(size_t)i], frames));
  // One block per turn: a block that fails a check is sent silent, the next one plays.
  const bool ran = CatchAtBoundary("Program audio", [&] {
    int done = 0;
    if (audio->m_midi) {
      void* midi = api.port_get_buffer(audio->m_midi, frames);
      const uint32_t count = midi ? api.midi_get_event_count(midi) : 0;
      for (uint32_t e = 0; e < count; ++e) {
        jack_midi_event_t event{};
        if (api.midi_event_get(&event, midi, e) != 0 || event.size < 1 || event.size > 3 || event.buffer[0] < 0x80)
          continue;  // system exclusive and running status reach no host input either
        // Each message reaches the module at its own sample.
        const int at = std::clamp((int)event.time, done, (int)frames);
        // With 256 frames and two events at 64, the first renders frames 0 to 63, the second
        // renders none, and the call after the loop renders the other 192.
        audio->Render(done, at - done);
        done = at;
        const int data1 = event.size > 1 ? event.buffer[1] & 0x7F : 0;
        const int data2 = event.size > 2 ? event.buffer[2] & 0x7F : 0;
        audio->m_engine.GetMidiDevices().ReceiveHostMidi(CMidiMessage::FromShortMessage(event.buffer[0], data1, data2));
      }
    }
    audio->Render(done, (int)frames - done);
  });
  // After a failure the whole period is zeroed, including stretches already rendered.
  for (int i = 0; !ran && i < audio->m_outputCount; ++i)
    if (audio->m_out[(size_t)i]) std::memset(audio->m_out[(size_t)i], 0, sizeof(float) * frames);
  // A nonzero result would tell JACK that the client failed, so a silenced block still returns 0.
  return 0;
}

void CProgramPinsAudio::Render(int first, int count) {
  if (count <= 0) return;
  m_channels.Render(m_engine, m_in.data(), m_inputCount, m_inputCount, m_out.data(), m_outputCount, m_outputCount,
                    first, count, true);
}
