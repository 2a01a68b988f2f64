#include "components/devices/hid/CHidDevice.h"

#include <cstdio>
#include <string>

#include "base/ErrorBoundary.h"
#include "components/devices/HexBytes.h"
#include "platform/codepage.h"
#include "platform/hidapi_flat.h"

namespace {

CString FromWide(const wchar_t* text) {
  std::u16string wide;
  for (const wchar_t* p = text; p && *p; ++p) wide.push_back(*p <= 0xFFFF ? (char16_t)*p : u'?');
  return CString(qm::Utf16ToCp1252(wide));
}

}  // namespace

CHidDevice::~CHidDevice() { Close(); }

void CHidDevice::Enumerate(std::vector<CString>& products, std::vector<CString>& makers, std::vector<CString>& ids) {
  products.clear();
  makers.clear();
  ids.clear();
  m_paths.clear();
  m_api = qm::GetHidApi();
  if (!m_api) return;
  hid_device_info* devices = m_api->enumerate(0, 0);
  for (hid_device_info* d = devices; d; d = d->next) {
    if (!d->path) continue;
    // A device that cannot be opened is left out.
    hid_device* probe = m_api->open_path(d->path);
    if (!probe) continue;
    m_api->close(probe);
    char id[64];
    std::snprintf(id, sizeof id, "vid_%04x&pid_%04x&rev_%04x", d->vendor_id, d->product_id, d->release_number);
    products.push_back(FromWide(d->product_string));
    makers.push_back(FromWide(d->manufacturer_string));
    ids.push_back(id);
    m_paths.push_back(d->path);
  }
  m_api->free_enumeration(devices);
}

bool CHidDevice::Open(int index) {
  if (index < 0 || index >= (int)m_paths.size() || !m_api) return false;
  m_device = m_api->open_path(m_paths[(size_t)index].c_str());
  m_open = m_device != nullptr;
  return m_open;
}

bool CHidDevice::Start(int index) {
  if (!m_open) Open(index);
  if (!m_open) return false;
  if (!m_reader.joinable()) {
    m_stop = false;
    m_reader = std::thread([this] { Reader(); });
  }
  return m_open;
}

void CHidDevice::Close() {
  // The reader's reads wait at most a read period, so it ends before the device closes.
  m_stop = true;
  if (m_reader.joinable()) m_reader.join();
  if (m_device) m_api->close(m_device);
  m_device = nullptr;
  m_open = false;
  m_readFailed = false;
  m_awaitingReply = false;
  {
    std::lock_guard<std::mutex> lock(m_receivedMutex);
    m_received.Empty();
  }
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queue.clear();
}

void CHidDevice::CloseIfFailed() {
  if (m_readFailed) Close();
}

std::vector<unsigned char> CHidDevice::BuildReport(const CString& text) {
  std::vector<unsigned char> report(kReportSize, 0);
  const std::vector<BYTE> bytes = qm::devices::HexPairsToBytes(text, text.GetLength(), kReportSize - 1);
  std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
  return report;
}

// Only one report is on its way at a time: whoever sets awaiting reply writes.
bool CHidDevice::WriteReport(const CString& text) {
  bool idle = false;
  if (!m_open || !m_awaitingReply.compare_exchange_strong(idle, true)) return false;
  const std::vector<unsigned char> report = BuildReport(text);
  std::lock_guard<std::mutex> lock(m_writeMutex);
  return m_device && m_api->write(m_device, report.data(), report.size()) >= 0;
}

bool CHidDevice::WriteNow(const CString& text) {
  CloseIfFailed();
  return WriteReport(text);
}

void CHidDevice::Queue(const CString& text) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queue.push_back(text);
}

void CHidDevice::RemoveQueued(const CString& text) {
  RemoveQueuedWhere([&](const CString& queued) { return queued.str().find(text.str()) != std::string::npos; });
}

void CHidDevice::RemoveQueuedWhere(const std::function<bool(const CString&)>& matches) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  std::erase_if(m_queue, matches);
}

std::vector<CString> CHidDevice::GetQueued() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queue;
}

CString CHidDevice::GetReceived() {
  std::lock_guard<std::mutex> lock(m_receivedMutex);
  return m_received;
}

int CHidDevice::GetReadCount() {
  std::lock_guard<std::mutex> lock(m_readCountMutex);
  return m_readCount;
}

void CHidDevice::Reader() {
  unsigned char buffer[kReportSize];
  while (!m_stop && !m_readFailed) {
    // One pass per turn: a text or a report that fails a check is lost, the reading goes on.
    (void)CatchAtBoundary("HID reader", [&] {
      // The next queued text. One that cannot be written now (a reply is awaited) stays
      // at the head of the queue for the next pass, so none is lost.
      {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        while (!m_queue.empty() && m_queue.front().IsEmpty()) m_queue.erase(m_queue.begin());
        if (!m_queue.empty() && m_open && !m_awaitingReply) {
          const CString text = m_queue.front();
          m_queue.erase(m_queue.begin());
          lock.unlock();
          WriteReport(text);
        }
      }
      // One report, waited for in short periods so that Close can end the wait. An
      // unnumbered report comes without its id byte: it goes back in front as 0.
      int read = 0;
      while (!m_stop && (read = m_api->read_timeout(m_device, buffer + 1, kReportSize - 1, kReadPeriodMs)) == 0) {}
      if (m_stop) return;
      if (read < 0) {
        // The user-interface thread's next check closes the device.
        m_readFailed = true;
      } else {
        buffer[0] = 0;
        CString text;
        for (int i = 1; i <= read; ++i) {
          char pair[3];
          std::snprintf(pair, sizeof pair, "%02X", buffer[i]);
          text += pair;
        }
        {
          std::lock_guard<std::mutex> lock(m_receivedMutex);
          m_received = text;
        }
        m_awaitingReply = false;
      }
      std::lock_guard<std::mutex> lock(m_readCountMutex);
      ++m_readCount;
    });
  }
}
