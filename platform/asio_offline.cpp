/*
 * Simulates a double-buffered sound driver whose answers come from a configuration. createBuffers
 * allocates two halves per channel and start raises m_started; from then on Pump on the caller's
 * thread, or a paced thread, runs RunBlock, which calls the host and flips the half. m_blockMutex
 * lets one block run at a time, and stop takes it too, so no block is running when stop returns.
 * The list at the end creates these drivers by index and owns them.
 */
#include "platform/asio_offline.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/turn_boundary.h"

namespace qm {

// The paced thread has to be joined before the members go, since destroying a joinable std::thread
// ends the program.
CAsioOfflineDriver::~CAsioOfflineDriver() { stop(); }

bool CAsioOfflineDriver::init(void* window) {
  m_window = window;
  return !m_config.initFails;
}

int32_t CAsioOfflineDriver::getChannels(int32_t* inputs, int32_t* outputs) {
  *inputs = m_config.inputs;
  *outputs = m_config.outputs;
  return kAsioOk;
}

int32_t CAsioOfflineDriver::getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                          int32_t* granularity) {
  *minimum = m_config.minimum;
  *maximum = m_config.maximum;
  *preferred = m_config.preferred;
  *granularity = m_config.granularity;
  return kAsioOk;
}

int32_t CAsioOfflineDriver::getSampleRate(double* rate) {
  *rate = m_config.rate;
  return kAsioOk;
}

int32_t CAsioOfflineDriver::setSampleRate(double rate) {
  if (m_config.rateFixed && rate != m_config.rate) return kAsioInvalidMode;
  m_config.rate = rate;
  return kAsioOk;
}

int CAsioOfflineDriver::SampleBytes(int type) const {
  switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 4: case 20: return 8;
    default: return 4;
  }
}

int32_t CAsioOfflineDriver::createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                          const AsioCallbacks* callbacks) {
  m_infos.assign(infos, infos + count);
  m_storage.clear();
  m_bufferSize = bufferSize;
  for (int32_t k = 0; k < count; ++k) {
    const int type = infos[k].isInput ? m_config.inputType : m_config.outputType;
    for (int h = 0; h < 2; ++h) {
      // Growing m_storage moves the inner vectors without moving their bytes, so pointers handed
      // out earlier stay valid. A block of 256 samples of type 17 takes 256 * 3 = 768 bytes.
      m_storage.emplace_back((size_t)bufferSize * (size_t)SampleBytes(type), 0);
      infos[k].buffers[h] = m_storage.back().data();
    }
    // Copied again now that the pointers are set, because GetBuffer reads them from m_infos.
    m_infos[(size_t)k] = infos[k];
  }
  m_callbacks = *callbacks;
  return kAsioOk;
}

int32_t CAsioOfflineDriver::getChannelInfo(AsioChannelInfo* info) {
  const bool input = info->isInput != 0;
  info->isActive = 1;
  info->channelGroup = 0;
  info->type = input ? m_config.inputType : m_config.outputType;
  // Names list the inputs first: with 2 inputs, output channel 1 is record 3. Past the end of the
  // list it is called "Out 2".
  const size_t record = (size_t)(input ? info->channel : m_config.inputs + info->channel);
  std::string name = record < m_config.channelNames.size()
                         ? m_config.channelNames[record]
                         : std::string(input ? "In " : "Out ") + std::to_string(info->channel + 1);
  std::snprintf(info->name, sizeof info->name, "%s", name.c_str());
  return kAsioOk;
}

int32_t CAsioOfflineDriver::disposeBuffers() {
  stop();
  m_infos.clear();
  m_storage.clear();
  return kAsioOk;
}

int32_t CAsioOfflineDriver::start() {
  if (m_config.startFails || m_infos.empty()) return kAsioNotPresent;
  // The exchange lets only the first of several starts count and create a thread.
  if (m_started.exchange(true)) return kAsioOk;
  ++m_starts;
  if (m_paced) {
    m_thread = std::thread([this] {
      const auto period = std::chrono::duration<double>((double)m_bufferSize / m_config.rate);
      auto next = std::chrono::steady_clock::now();
      while (m_started.load()) {
        RunBlock();
        // Deadlines add up from the start time, so the time a block takes does not build up as
        // drift; 256 samples at 48000 give about 5.33 ms each.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
      }
    });
  }
  return kAsioOk;
}

int32_t CAsioOfflineDriver::stop() {
  // The flag falls first so that the paced loop can end and be joined. Do not call stop from
  // inside a block switch: RunBlock holds the mutex taken below.
  const bool was = m_started.exchange(false);
  if (m_thread.joinable()) m_thread.join();
  // Waits out a block switch that a pumping thread is running.
  std::lock_guard<std::mutex> lock(m_blockMutex);
  if (was) ++m_stops;
  return kAsioOk;
}

void CAsioOfflineDriver::RunBlock() {
  std::lock_guard<std::mutex> lock(m_blockMutex);
  // Tested again under the lock, as stop may have run since the caller's own test.
  if (!m_started.load() || !m_callbacks.bufferSwitch) return;
  m_lastHalf = m_half;
  (void)CatchTurn("Offline sound driver", [&] { m_callbacks.bufferSwitch(m_half, 1); });
  m_half ^= 1;
  m_blocks.fetch_add(1);
}

int CAsioOfflineDriver::Pump(int n) {
  int run = 0;
  for (int i = 0; i < n && m_started.load(); ++i, ++run) RunBlock();
  return run;
}

int32_t CAsioOfflineDriver::SendMessage(int32_t selector, int32_t value) {
  return m_callbacks.asioMessage ? m_callbacks.asioMessage(selector, value, nullptr, nullptr) : 0;
}

// channelRecord is the position in the infos given to createBuffers, not a channel number.
void* CAsioOfflineDriver::GetBuffer(int channelRecord, int half) const {
  if (channelRecord < 0 || (size_t)channelRecord >= m_infos.size()) return nullptr;
  return m_infos[(size_t)channelRecord].buffers[half & 1];
}

CAsioOfflineDriverList::~CAsioOfflineDriverList() {
  for (CAsioOfflineDriver* d : m_open) delete d;
}

std::string CAsioOfflineDriverList::GetName(int index) {
  return index >= 0 && index < GetCount() ? m_configs[(size_t)index].name : std::string();
}

IAsioDriver* CAsioOfflineDriverList::Open(int index) {
  if (index < 0 || index >= GetCount() || m_open[(size_t)index]) return nullptr;
  ++m_opens;
  // The driver gets its own copy of the configuration, so a changed sample rate is lost when it is
  // closed.
  m_open[(size_t)index] = new CAsioOfflineDriver(m_configs[(size_t)index]);
  return m_open[(size_t)index];
}

void CAsioOfflineDriverList::Close(int index) {
  if (index < 0 || index >= GetCount()) return;
  delete m_open[(size_t)index];
  m_open[(size_t)index] = nullptr;
}

CAsioOfflineDriver* CAsioOfflineDriverList::GetOpen(int index) const {
  return index >= 0 && index < (int)m_open.size() ? m_open[(size_t)index] : nullptr;
}

}  // namespace qm
