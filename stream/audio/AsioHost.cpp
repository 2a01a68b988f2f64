/*
 * Runs one ASIO driver for the whole process from a single static state that the free functions
 * share. A driver list must be set first; opening then queries the driver, creates its buffers and
 * allocates matching float buffers, and closing undoes this. Once started, the driver calls the
 * block switch on its own thread, which converts inputs to float, lets the recorded engine render,
 * and converts the result to the driver's sample types. The global engine mutex guards the
 * recorded engine and components. Suspends nest, and ownership passes between engines by stopping
 * one before starting the next.
 */
#include "stream/audio/AsioHost.h"

#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "engine/root/CSynth.h"
#include "platform/msgbox.h"

namespace {

constexpr int kMaxChannels = 32;

// Everything about the open driver lives here, including the tables whose addresses the driver is
// given, so they outlive each open call. The channel tables hold inputs first and outputs straight
// after them.
struct AsioHostState {
  qm::IAsioDriverList* list = nullptr;
  // True only for the list made by CreateAsioDriverList; a list handed in from outside is not
  // deleted here.
  bool ownsList = false;
  qm::IAsioDriver* driver = nullptr;
  int index = -1;
  HWND window = nullptr;
  int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  double rate = 0.0;
  int inputs = 0, outputs = 0;
  float* inputBuffers[kMaxChannels] = {};
  float* outputBuffers[kMaxChannels] = {};
  qm::AsioBufferInfo bufferInfos[2 * kMaxChannels] = {};
  qm::AsioChannelInfo channelInfos[2 * kMaxChannels] = {};
  qm::AsioCallbacks callbacks{};
  int suspendCount = 0;
  std::atomic<CSynth*> owner{nullptr};
  // What the running driver serves; changed and read under the global engine mutex.
  IAsioInput* recordedInput = nullptr;
  IAsioOutput* recordedOutput = nullptr;
  CSynth* recordedEngine = nullptr;
  // Atomic because the driver's thread raises it precisely when it failed to get the mutex.
  std::atomic<int> busyBlocks{0};
  std::atomic<int> blocks{0};
};

AsioHostState& Host() {
  static AsioHostState state;
  return state;
}

// The engine's driver start opens the driver under the engine mutex: the box is shown
// once the mutex is let go, never while it is held.
void ErrorBox(const char* text) { PostMessageBox(text, MB_OK | MB_ICONERROR); }

// A rate change the driver reports is dropped here; the stored rate is refreshed on open, on
// setting a rate and after the control panel.
void SampleRateDidChange(double) {}
void* BufferSwitchTimeInfo(void*, int32_t, int32_t) { return nullptr; }

// Works on a partly opened driver too: unallocated slots are null, which delete[] accepts, and
// clearing each pointer makes a second call harmless.
void FreeFloatBuffers() {
  AsioHostState& h = Host();
  for (int i = 0; i < kMaxChannels; ++i) {
    delete[] h.inputBuffers[i];
    h.inputBuffers[i] = nullptr;
    delete[] h.outputBuffers[i];
    h.outputBuffers[i] = nullptr;
  }
}

// Closes what a failed open has made, then tells the user.
bool FailOpen(const char* message) {
  AsioCloseDriver();
  ErrorBox(message);
  return false;
}

}  // namespace

// Keeps a list that is already set, so repeated calls build nothing new.
void CreateAsioDriverList() {
  AsioHostState& h = Host();
  if (h.list) return;
  h.list = qm::CreateJackAsioDriverList();
  h.ownsList = true;
}

void SetAsioDriverList(qm::IAsioDriverList* list) {
  AsioHostState& h = Host();
  // Must come before the list is replaced, since closing goes through the list that opened the
  // driver.
  AsioCloseDriver();
  if (h.ownsList) delete h.list;
  h.list = list;
  h.ownsList = false;
  h.window = nullptr;
  h.suspendCount = 0;
}

// Appends in list order; starting from an empty vector, a name's position is the index
// AsioOpenDriver takes.
void AsioGetDriverNames(std::vector<CString>& names) {
  AsioHostState& h = Host();
  if (!h.list) return;
  for (int i = 0; i < h.list->GetCount(); ++i) names.push_back(CString(h.list->GetName(i).c_str()));
}

// Asking again for the same index and window keeps the driver open as it is. Any other request
// closes the current driver first, so a failed open leaves none open.
bool AsioOpenDriver(int index, HWND window) {
  AsioHostState& h = Host();
  if (!h.list) return false;
  if (h.driver && h.index == index && h.window == window) return true;
  AsioCloseDriver();
  h.window = window;
  qm::IAsioDriver* driver = index >= 0 && index < h.list->GetCount() ? h.list->Open(index) : nullptr;
  if (!driver) {
    ErrorBox("ASIO Error: Couldn't open driver");
    return false;
  }
  // Stored before init so that FailOpen can close the driver: AsioCloseDriver returns at once when
  // no driver is recorded.
  h.driver = driver;
  h.index = index;
  if (!driver->init(window)) return FailOpen("ASIO Error: Couldn't initialise driver");
  int32_t inputs = 0, outputs = 0;
  if (driver->getChannels(&inputs, &outputs) != qm::kAsioOk) return FailOpen("ASIO Error: getChannels call failed");
  // The clamp keeps later loops inside the fixed arrays; a driver with 64 inputs is used with its
  // first 32.
  h.inputs = std::clamp(inputs, 0, kMaxChannels);
  h.outputs = std::clamp(outputs, 0, kMaxChannels);
  if (driver->getBufferSize(&h.minimum, &h.maximum, &h.preferred, &h.granularity) != qm::kAsioOk)
    return FailOpen("ASIO Error: getBufferSize call failed");
  if (driver->getSampleRate(&h.rate) != qm::kAsioOk) return FailOpen("ASIO Error: getSampleRate call failed");
  // The components' channel slots hold kAsioMaxPeriod frames: a longer period would
  // overrun them, so such a driver is refused here.
  if (h.preferred <= 0 || h.preferred > kAsioMaxPeriod) return FailOpen("ASIO Error: Failed to create buffers");
  h.callbacks = {&AsioBufferSwitch, &SampleRateDidChange, &AsioMessageCallback, &BufferSwitchTimeInfo};
  const int count = h.inputs + h.outputs;
  // Inputs fill the front and outputs follow, numbered from 0 again. With 2 inputs and 2 outputs,
  // k = 2 is output channel 0. The block switch relies on this order.
  for (int k = 0; k < count; ++k) {
    const bool input = k < h.inputs;
    h.bufferInfos[k] = {input ? 1 : 0, input ? k : k - h.inputs, {nullptr, nullptr}};
  }
  if (driver->createBuffers(h.bufferInfos, count, h.preferred, &h.callbacks) != qm::kAsioOk)
    return FailOpen("ASIO Error: Failed to create buffers");
  for (int k = 0; k < count; ++k) {
    h.channelInfos[k] = {};
    h.channelInfos[k].channel = h.bufferInfos[k].channelNum;
    h.channelInfos[k].isInput = h.bufferInfos[k].isInput;
    if (driver->getChannelInfo(&h.channelInfos[k]) != qm::kAsioOk) return FailOpen("ASIO Error: Failed to create buffers");
  }
  // The trailing parentheses zero the samples, so the buffers start silent. Their length is the
  // period passed to createBuffers, the same count the block switch processes.
  for (int i = 0; i < h.inputs; ++i) h.inputBuffers[i] = new float[(size_t)h.preferred]();
  for (int i = 0; i < h.outputs; ++i) h.outputBuffers[i] = new float[(size_t)h.preferred]();
  return true;
}

// Stops the driver before its buffers and the float buffers go, because the block switch uses
// both. The index is reset last as the list needs it to close the driver. Buffer sizes and rate
// keep their last values.
void AsioCloseDriver() {
  AsioHostState& h = Host();
  if (!h.driver) return;
  h.driver->stop();
  h.driver->disposeBuffers();
  FreeFloatBuffers();
  if (h.list) h.list->Close(h.index);
  h.driver = nullptr;
  h.index = -1;
  h.inputs = h.outputs = 0;
}

// While suspended this reports success without starting anything.
bool AsioStart() {
  AsioHostState& h = Host();
  if (!h.driver) return false;
  if (h.suspendCount != 0) return true;  // the last resume starts it
  if (h.driver->start() != qm::kAsioOk) {
    ErrorBox("ASIO Error : Couldn't start audio stream");
    return false;
  }
  return true;
}

// Only the outermost suspend stops the driver. After two suspends the first resume lowers the
// count to 1 and the second restarts the driver.
void AsioSuspend() {
  AsioHostState& h = Host();
  if (h.suspendCount++ == 0 && h.driver) h.driver->stop();
}

void AsioResume() {
  AsioHostState& h = Host();
  // A resume without a matching suspend is ignored, so the count cannot go negative.
  if (h.suspendCount <= 0) return;
  if (h.suspendCount-- == 1 && h.driver && h.driver->start() != qm::kAsioOk)
    ErrorBox("ASIO Error : Couldn't start audio stream");
}

// With no driver open the rate is just stored and the call succeeds. Otherwise the rate is read
// back from the driver, so a refused request does not leave the requested value standing as the
// current one.
bool AsioSetSampleRate(int rate) {
  AsioHostState& h = Host();
  h.rate = (double)rate;
  if (!h.driver) return true;
  const bool ok = h.driver->setSampleRate((double)rate) == qm::kAsioOk;
  h.driver->getSampleRate(&h.rate);
  return ok;
}

float AsioGetSampleRate() { return (float)Host().rate; }

void AsioShowControlPanel() {
  AsioHostState& h = Host();
  if (!h.driver) {
    ErrorBox("ASIO Error: No driver open");
    return;
  }
  h.driver->controlPanel();
  // The user may have changed the rate in the panel, so it is read again.
  h.driver->getSampleRate(&h.rate);
}

int AsioGetInputCount() { return Host().driver ? Host().inputs : 0; }
int AsioGetOutputCount() { return Host().driver ? Host().outputs : 0; }

namespace {

// The driver's name of a channel; empty without a driver or for a channel it lacks.
CString ChannelName(bool input, int channel) {
  AsioHostState& h = Host();
  if (!h.driver || channel < 0 || channel >= (input ? h.inputs : h.outputs)) return CString();
  qm::AsioChannelInfo info{};
  info.channel = channel;
  info.isInput = input ? 1 : 0;
  if (h.driver->getChannelInfo(&info) != qm::kAsioOk) return CString();
  // Ends the text inside the array even if the driver filled every character.
  info.name[sizeof info.name - 1] = 0;
  return CString(info.name);
}

}  // namespace

CString AsioGetInputName(int channel) { return ChannelName(true, channel); }
CString AsioGetOutputName(int channel) { return ChannelName(false, channel); }

int AsioMinBufferSize() { return Host().minimum; }
int AsioMaxBufferSize() { return Host().maximum; }
int AsioPreferredBufferSize() { return Host().preferred; }
int AsioBufferGranularity() { return Host().granularity; }
bool AsioIsOpen() { return Host().driver != nullptr; }
int AsioGetSuspendCount() { return Host().suspendCount; }
CSynth* AsioGetOwner() { return Host().owner.load(); }
void AsioSetOwner(CSynth* engine) { Host().owner.store(engine); }

// The old owner stops before the new one starts, as both share the one driver. A null engine just
// stops the owner and leaves none.
void AsioActivateSynth(CSynth* engine) {
  AsioHostState& h = Host();
  CSynth* owner = h.owner.load();
  if (owner == engine) return;
  if (owner) owner->StopAsio(false);
  if (engine && engine->IsAsioDriverSelected()) engine->StartAsio(false);
  h.owner.store(engine);
}

// An engine that is not the owner changes nothing, so it cannot stop another engine's audio.
void AsioReleaseSynth(CSynth* engine) {
  AsioHostState& h = Host();
  if (!engine || h.owner.load() != engine) return;
  engine->StopAsio(false);
  h.owner.store(nullptr);
}

// All three change under one lock, so a block sees a matching set. The block switch holds the same
// mutex while rendering, so this waits for a running block to end.
void AsioRecordComponents(IAsioInput* input, IAsioOutput* output, CSynth* engine) {
  CSingleLock lock(&GetGlobalEngineMutex());
  AsioHostState& h = Host();
  h.recordedInput = input;
  h.recordedOutput = output;
  h.recordedEngine = engine;
}

IAsioInput* AsioGetRecordedInput() { return Host().recordedInput; }
IAsioOutput* AsioGetRecordedOutput() { return Host().recordedOutput; }

// Compares raw addresses, so the caller must pass the component's interface pointer: with multiple
// inheritance the address of the whole object can differ and would not match.
void AsioForgetComponent(const void* component) {
  CSingleLock lock(&GetGlobalEngineMutex());
  AsioHostState& h = Host();
  if (static_cast<const void*>(h.recordedInput) == component) h.recordedInput = nullptr;
  if (static_cast<const void*>(h.recordedOutput) == component) h.recordedOutput = nullptr;
}

int AsioGetBusyBlockCount() { return Host().busyBlocks.load(); }
int AsioGetBlockCount() { return Host().blocks.load(); }

void AsioBufferSwitch(int32_t half, int32_t) {
  AsioHostState& h = Host();
  const int frames = h.preferred;
  // Keeps the index within the driver's two buffers per channel.
  half &= 1;
  // The driver's thread never waits: when another thread holds the engine, this
  // block is silent and counted.
  CCriticalSection& mutex = GetGlobalEngineMutex();
  const bool locked = mutex.TryLock();
  // Read only with the mutex held. Without a recorded engine the block is silent too, but it is
  // not counted as busy.
  CSynth* engine = locked ? h.recordedEngine : nullptr;
  if (engine) {
    for (int i = 0; i < h.inputs; ++i)
      AsioConvertToFloat(h.inputBuffers[i], h.bufferInfos[i].buffers[half], h.channelInfos[i].type, frames);
    engine->DriverCallback(h.inputBuffers, h.outputBuffers, frames, h.inputs, h.outputs);
  } else {
    if (!locked) h.busyBlocks.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < h.outputs; ++i) std::memset(h.outputBuffers[i], 0, sizeof(float) * (size_t)frames);
  }
  for (int i = 0; i < h.outputs; ++i) {
    const int k = h.inputs + i;
    AsioConvertFromFloat(h.outputBuffers[i], h.bufferInfos[k].buffers[half], h.channelInfos[k].type, frames);
  }
  // Held until the outputs are converted, so the engine cannot be changed halfway through a block.
  if (locked) mutex.Unlock();
  h.blocks.fetch_add(1, std::memory_order_relaxed);
  if (h.driver) h.driver->outputReady();
}

int32_t AsioMessageCallback(int32_t selector, int32_t value, void*, double*) {
  switch (selector) {
    // Answers 1 for just those other selectors that this switch handles itself.
    case 1: return value == 2 || value == 3 || value == 5 || value == 6 ? 1 : 0;
    case 2: return 2;
    case 3:
      // Posted rather than sent, so the driver's thread does not wait for the window to act.
      PostMessage(Host().window, WM_COMMAND, 2011, 0);
      return 1;
    case 5:
    case 6: return 1;
    default: return 0;
  }
}

// Integer samples are scaled by their full range, so the lowest value gives -1.0: for 16 bits,
// -32768 / 32768. Types not listed give silence.
void AsioConvertToFloat(float* destination, const void* source, int type, int count) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (int n = 0; n < count; ++n) {
    switch (type) {
      case qm::kAsioInt16: {
        int16_t v;
        std::memcpy(&v, bytes + 2 * n, 2);
        destination[n] = (float)v * (1.0f / 32768.0f);
        break;
      }
      case qm::kAsioInt24: {
        const uint8_t* p = bytes + 3 * n;
        // The three bytes go into the top of the word so that the sample's sign bit becomes the
        // word's. Bytes 00 00 40 give 0x40000000; dividing by 256 and then by 8388608 yields 0.5.
        const int32_t v = (int32_t)(((uint32_t)p[0] << 8) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 24));
        destination[n] = (float)v * (1.0f / 256.0f) * (1.0f / 8388608.0f);
        break;
      }
      case qm::kAsioInt32: {
        int32_t v;
        std::memcpy(&v, bytes + 4 * n, 4);
        destination[n] = (float)v * (1.0f / 2147483648.0f);
        break;
      }
      case qm::kAsioFloat32: std::memcpy(destination + n, bytes + 4 * n, 4); break;
      default: destination[n] = 0.0f; break;
    }
  }
}

// Scales and truncates toward zero without clamping, so callers keep samples within -1 to 1.
void AsioConvertFromFloat(const float* source, void* destination, int type, int count) {
  auto* bytes = static_cast<uint8_t*>(destination);
  switch (type) {
    case qm::kAsioInt16:
      for (int n = 0; n < count; ++n) {
        // 1.0 becomes 32767.49999 and truncates to 32767; -1.0 gives -32767.
        const int16_t v = (int16_t)(int32_t)((double)source[n] * 32767.49999);
        std::memcpy(bytes + 2 * n, &v, 2);
      }
      return;
    case qm::kAsioInt24:
      for (int n = 0; n < count; ++n) {
        const int32_t v = (int32_t)(source[n] * 8388607.0f);
        // Stored low byte first: 1.0 gives 8388607, written as FF FF 7F.
        bytes[3 * n] = (uint8_t)v;
        bytes[3 * n + 1] = (uint8_t)(v >> 8);
        bytes[3 * n + 2] = (uint8_t)(v >> 16);
      }
      return;
    case qm::kAsioInt32:
      for (int n = 0; n < count; ++n) {
        // Computed in double because a float cannot hold 2147483647 exactly and would round it up
        // past the int32 range.
        const int32_t v = (int32_t)((double)source[n] * 2147483647.49999);
        std::memcpy(bytes + 4 * n, &v, 4);
      }
      return;
    case qm::kAsioFloat32: std::memcpy(bytes, source, sizeof(float) * (size_t)count); return;
    // From here on types are not converted but silenced, grouped by bytes per sample: 512 frames
    // of type 1 clear 1536 bytes.
    case 0: std::memset(bytes, 0, 2 * (size_t)count); return;
    case 1: std::memset(bytes, 0, 3 * (size_t)count); return;
    case 4:
    case 20: std::memset(bytes, 0, 8 * (size_t)count); return;
    case 2: case 3: case 8: case 9: case 10: case 11: case 24: case 25: case 26: case 27:
      std::memset(bytes, 0, 4 * (size_t)count);
      return;
    default: return;  // formats this host cannot write: the buffer is left as it is
  }
}
