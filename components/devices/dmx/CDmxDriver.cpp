#include "components/devices/dmx/CDmxDriver.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

#include "base/ErrorBoundary.h"
#include "platform/ftdi_flat.h"

namespace {
constexpr uint64_t kNsPerMs = 1000000;
}

CDmxDriver::CDmxDriver() { qm::detail::AddClockWaiter(this); }

CDmxDriver::~CDmxDriver() {
  Close();
  qm::detail::RemoveClockWaiter(this);
}

void CDmxDriver::OnClockChanged() {
  std::lock_guard<std::mutex> lock(m_waitMutex);
  m_wake.notify_all();
}

int CDmxDriver::Open(int deviceIndex) {
  if (m_open) return m_openedCount;
  m_api = qm::GetFtdiApi();
  if (!m_api || deviceIndex < 0) return 0;
  ftdi_context* device = m_api->new_context();
  if (!device) return 0;
  ftdi_device_list* list = nullptr;
  const int found = m_api->usb_find_all(device, &list, 0, 0);
  libusb_device* usb = nullptr;
  ftdi_device_list* entry = list;
  for (int i = 0; entry && i < deviceIndex; ++i) entry = entry->next;
  if (found > deviceIndex && entry) usb = entry->dev;
  const int opened = usb ? m_api->usb_open_dev(device, usb) : -1;
  if (list) m_api->list_free(&list);
  if (opened < 0) {
    m_api->free_context(device);
    return 0;
  }
  m_device = device;
  m_openedCount = 1;

  int refused = 0;
  if (m_api->usb_reset(device) < 0) refused = kResetFailed;
  else if (m_api->set_baudrate(device, kBaudRate) < 0) refused = kBaudRateFailed;
  else if (m_api->set_line_property(device, FTDI_BITS_8, FTDI_STOP_BITS_2, FTDI_PARITY_NONE) < 0)
    refused = kLinePropertiesFailed;
  else if (m_api->setflowctrl(device, SIO_DISABLE_FLOW_CTRL) < 0) refused = kFlowControlFailed;
  if (refused) {
    // Not left open behind a false open flag: nothing else would ever close it.
    CloseDevice();
    return refused;
  }
  m_api->setrts(device, 0);
  // The settle time counts from the last configuration step.
  const uint64_t settled = qm::MonotonicNs() + kSettleMs * kNsPerMs;
  m_api->usb_purge_buffers(device);
  {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    qm::detail::WaitUntilNs(m_wake, lock, settled, [] { return false; });
    m_stop = false;
  }
  m_startCode = 0;
  m_writer = std::thread([this] { Writer(); });
  // Real-time priority keeps the frames regular; without the right to it the writer
  // runs at normal priority.
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  pthread_setschedparam(m_writer.native_handle(), SCHED_FIFO, &param);
  m_open = true;
  return m_openedCount;
}

int CDmxDriver::SetChannels(const uint8_t* channels) {
  std::lock_guard<std::mutex> lock(m_channelsMutex);
  std::memcpy(m_channels.data(), channels, kChannels);
  return 0;
}

void CDmxDriver::Writer() {
  Frame frame;
  for (;;) {
    // The period counts from the start of a frame: about every 30 ms whatever the
    // writes take. Write errors are ignored; the next frame tries again.
    const uint64_t started = qm::MonotonicNs();
    // One frame per turn: a frame that fails a check is not sent, the next one is.
    (void)CatchAtBoundary("DMX writer", [&] {
      {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        frame = m_channels;
      }
      m_api->set_line_property2(m_device, FTDI_BITS_8, FTDI_STOP_BITS_2, FTDI_PARITY_NONE, FTDI_BREAK_ON);
      m_api->set_line_property2(m_device, FTDI_BITS_8, FTDI_STOP_BITS_2, FTDI_PARITY_NONE, FTDI_BREAK_OFF);
      m_api->write_data(m_device, &m_startCode, 1);
      m_api->write_data(m_device, frame.data(), kChannels);
    });
    std::unique_lock<std::mutex> lock(m_waitMutex);
    if (qm::detail::WaitUntilNs(m_wake, lock, started + kFramePeriodMs * kNsPerMs, [this] { return m_stop; }))
      return;
  }
}

void CDmxDriver::Close() {
  {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_stop = true;
  }
  m_wake.notify_all();
  // The writer must be done with the adapter before it is closed.
  if (m_writer.joinable()) m_writer.join();
  CloseDevice();
  m_open = false;
}

void CDmxDriver::CloseDevice() {
  if (m_device) {
    m_api->usb_close(m_device);
    m_api->free_context(m_device);
    m_device = nullptr;
  }
  m_openedCount = 0;
}
