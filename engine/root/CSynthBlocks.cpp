// The engine root's block entries: the host's plug-in blocks and the stand-alone
// drivers' callbacks, which lock, notify the block listeners (always under the lock,
// so that none is called once it has unregistered) and hand the block to the
// scheduler; and the processor-load meter of the drivers.
#include <cstring>

#include "engine/host/AudioPins.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "engine/EngineHooks.h"
#include "platform/clock.h"
#include "platform/thread_event.h"

namespace {

// Clears only the piece from offset to offset + count, so earlier pieces of the same buffers keep
// their samples. A null array, a null channel or a count of 0 or less is skipped.
void ZeroChannels(float** channels, int channelCount, int offset, int count) {
  if (!channels || count <= 0) return;
  for (int c = 0; c < channelCount; ++c)
    if (channels[c]) std::memset(channels[c] + offset, 0, sizeof(float) * (size_t)count);
}

// The pin component has one input for each output channel. Without a component the count is 0, and
// ZeroChannels then touches nothing.
int OutputChannelCount(IPluginAudioOutput* output) {
  CInst* pin = output->GetPinComponent();
  return pin ? pin->GetInputCount() : 0;
}

// A frequency of 0 gives 0.0 instead of a division by zero. For example, 480000 ticks at 10000000
// ticks per second are 0.048 s.
double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
  return frequency.QuadPart ? (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart : 0.0;
}

}  // namespace

// Keeps the reciprocal of the processor count, so that AddBlock only multiplies: 8 processors give
// 0.125. A reported count of 0 is taken as 1.
CCpuLoadMeter::CCpuLoadMeter() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  m_perProcessor = 1.0f / (float)(info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1);
}

// Sums both times and renews the load only once more than half a second of audio has gathered,
// which smooths out single slow blocks and keeps the divisor above zero. With blocks of 512
// samples at 44100 Hz (about 0.0116 s each) the 44th block passes the limit at about 0.511 s; if
// processing took a quarter of that on 8 processors, the load becomes 0.25 * 0.125 = 0.03125.
void CCpuLoadMeter::AddBlock(float processingSeconds, float audioSeconds) {
  m_processingSeconds += processingSeconds;
  m_audioSeconds += audioSeconds;
  if (m_audioSeconds > 0.5f) {
    m_load = m_processingSeconds * m_perProcessor / m_audioSeconds;
    m_processingSeconds = 0;
    m_audioSeconds = 0;
  }
}

void CSynth::ProcessBlock(float** inputs, float** outputs, int offset, int count, int mode) {
  CSingleLock lock(&GetGlobalEngineMutex());
  // Without a plug-in audio output the host buffers are not ours to touch.
  if (!m_host.m_vstOutput) return;
  IAudioOutputProcessing* processing = m_host.m_vstOutput->GetOutputProcessing();
  const bool rendering = GetMuteCount() == 0 && processing && processing->IsCodeBuilt();
  // Muting and unmuting are seams as well; the first sound ever made is none.
  if (rendering != m_sound.m_wasRendering && m_sound.m_renderedOnce) m_sound.m_declick.Arm();
  // Stored only after the comparison above, which needs the state of the previous call to notice a
  // change.
  m_sound.m_wasRendering = rendering;
  m_sound.m_renderedOnce = m_sound.m_renderedOnce || rendering;
  if (rendering) {
    // The input pin gets the host's buffers before the scheduler runs, so that this piece is
    // rendered from its own input and not from the previous one.
    if (m_host.m_vstInput) m_host.m_vstInput->SetInputBuffers(inputs, offset, count);
    NotifyBufferedInputs(count);
    m_scheduler->StartPluginBlock();
    m_scheduler->ProcessPluginBlock(outputs, offset, count, mode);
    NotifyEndPointsBlockEnd(count);
    return;
  }
  // Muted or not built: silence, and no events fire. Such blocks do not count as
  // audio activity, so the idle timer takes the events over a second later.
  const int channels = OutputChannelCount(m_host.m_vstOutput);
  ZeroChannels(outputs, channels, offset, count);
  // When rendering has just stopped, the declick was armed earlier in this same call. RunSamples
  // is not reached on this path, so the seam has to be treated here.
  if (mode == 1) m_sound.m_declick.Apply(outputs, channels, offset, count, GetSampleRate());
}

void CSynth::RunSamples(float** outputs, int offset, int count, int mode) {
  IPluginAudioOutput* output = m_host.m_vstOutput;
  if (!output) return;
  // Target and mode go in before rendering, because RenderSamples itself is given only the range
  // and the channel count.
  output->SetRenderTarget(outputs, mode);
  IAudioOutputProcessing* processing = output->GetOutputProcessing();
  if (!processing) return;
  const int channels = OutputChannelCount(output);
  processing->RenderSamples(offset, count, channels);
  // Added to the host's own signal (mode 0) the engine's part is not seen alone.
  if (mode == 1) m_sound.m_declick.Apply(outputs, channels, offset, count, GetSampleRate());
}

// Serves the engine that owns the recorded ASIO output, which need not be this one; this engine
// stands in when the pin component is missing or has no engine. Without a recorded output the
// block is silence and neither transport nor listeners hear of it.
void CSynth::DriverCallback(float** inputs, float** outputs, int count, int inputChannels, int outputChannels) {
  IAudioDriverHost* host = GetAudioDriverHost();
  IAsioOutput* output = host ? host->GetRecordedAsioOutput() : nullptr;
  if (!output) {
    ZeroChannels(outputs, outputChannels, 0, count);
    return;
  }
  LARGE_INTEGER begin, end, frequency;
  QueryPerformanceCounter(&begin);
  QueryPerformanceFrequency(&frequency);
  CInst* pin = output->GetPinComponent();
  CSynth* engine = pin && pin->GetEngine() ? pin->GetEngine() : this;
  if (engine->m_seqTransport) engine->m_seqTransport->BeginBlock(count);
  engine->NotifyBufferedInputs(count);
  // Read once, so that input and rendering follow the same answer for the whole block even if the
  // driver state changes meanwhile.
  const bool running = host->GetDriverState() == AUDIO_DRIVER_ASIO;
  if (IAsioInput* input = host->GetRecordedAsioInput(); input && running) input->ReceiveInput(inputs, count, inputChannels);
  if (running) {
    CSingleLock lock(&GetGlobalEngineMutex());
    engine->m_scheduler->ProcessDriverBlock(outputs, count, outputChannels);
    // The scheduler is called even while muted, and its output is cleared afterwards. The count is
    // read under the same lock as the rendering.
    if (engine->GetMuteCount() > 0) ZeroChannels(outputs, outputChannels, 0, count);
  } else {
    ZeroChannels(outputs, outputChannels, 0, count);
  }
  engine->NotifyEndPointsBlockEnd(count);
  if (engine->m_seqTransport) engine->m_seqTransport->EndBlock();
  QueryPerformanceCounter(&end);
  // The measured time runs from before the transport's BeginBlock to after its EndBlock, waiting
  // for the mutex included. The audio time is the block's length: 441 samples at 44100 Hz are 0.01
  // s.
  m_cpuMeter.AddBlock((float)Seconds(begin, end, frequency), (float)count / engine->GetSampleRate());
}

void CSynth::DirectSoundInputBlock(const int16_t* samples, int count) {
  IAudioDriverHost* host = GetAudioDriverHost();
  if (!host || host->GetDriverState() != AUDIO_DRIVER_DIRECTSOUND) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  if (m_host.m_directSoundInput && m_host.m_directSoundInput->GetSelectedIndex() >= 0) m_host.m_directSoundInput->ReceiveInput(samples, count);
}

// While muted, or without a selected output, the buffer is only cleared: transport, listeners and
// load meter are left out of such blocks.
void CSynth::DirectSoundOutputBlock(int16_t* buffer, int count) {
  CSingleLock lock(&GetGlobalEngineMutex());
  if (GetMuteCount() == 0 && m_host.m_directSoundOutput && m_host.m_directSoundOutput->GetSelectedIndex() >= 0) {
    lock.Unlock();
    LARGE_INTEGER begin, end, frequency;
    QueryPerformanceCounter(&begin);
    QueryPerformanceFrequency(&frequency);
    if (m_seqTransport) m_seqTransport->BeginBlock(count);
    NotifyBufferedInputs(count);
    IAudioDriverHost* host = GetAudioDriverHost();
    IDirectSoundOutput* output = m_host.m_directSoundOutput;
    IAudioOutputProcessing* processing = output ? output->GetOutputProcessing() : nullptr;
    if (output && host && host->GetDriverState() == AUDIO_DRIVER_DIRECTSOUND && processing && processing->IsCodeBuilt()) {
      CSingleLock render(&GetGlobalEngineMutex());
      m_scheduler->ProcessDirectSoundBlock(buffer, count);
      // A mute may have begun since the check at the top, so the count is read again under the
      // lock. A frame is two 16-bit samples, 4 bytes, so 480 frames clear 1920 bytes.
      if (GetMuteCount() > 0 && count > 0) std::memset(buffer, 0, (size_t)count * 4);
    } else if (count > 0) {
      std::memset(buffer, 0, (size_t)count * 4);
    }
    NotifyEndPointsBlockEnd(count);
    if (m_seqTransport) m_seqTransport->EndBlock();
    QueryPerformanceCounter(&end);
    m_cpuMeter.AddBlock((float)Seconds(begin, end, frequency), (float)count / GetSampleRate());
    return;
  }
  if (count > 0 && buffer) std::memset(buffer, 0, (size_t)count * 4);
}
