// The HID driver of the HID components (hidapi, loaded at run time): lists the USB HID
// devices with their product and maker strings and hardware ids, opens one, writes
// 65-byte reports made from hexadecimal text, and keeps the last report read by its
// reader thread as text. Queued texts go out one per report received.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CString.h"

struct hid_device_;
namespace qm {
struct HidApi;
}

class CHidDevice {
 public:
  static constexpr int kReportSize = 65;  // the report id byte and 64 data bytes
  // How long one read waits before the reader looks whether it should end.
  static constexpr int kReadPeriodMs = 10;

  CHidDevice() = default;
  ~CHidDevice();
  CHidDevice(const CHidDevice&) = delete;
  CHidDevice& operator=(const CHidDevice&) = delete;

  // Lists the devices that can be opened: product, maker and hardware id
  // ("vid_%04x&pid_%04x&rev_%04x") per device, in enumeration order.
  void Enumerate(std::vector<CString>& products, std::vector<CString>& makers, std::vector<CString>& ids);
  // Opens the device recorded at that place of the last enumeration.
  bool Open(int index);
  // Opens when not open, then starts the reader; whether the device is open.
  bool Start(int index);
  // Ends the reader, then closes the device and forgets its state and queue.
  void Close();
  void CloseIfFailed();
  // Writes the report of the text at once, unless a reply to the last report is
  // awaited; whether it was written.
  bool WriteNow(const CString& text);
  void Queue(const CString& text);
  // Removes every queued text that contains the given text.
  void RemoveQueued(const CString& text);
  // Removes every queued text the test answers true for.
  void RemoveQueuedWhere(const std::function<bool(const CString&)>& matches);
  // The texts still queued, in order.
  std::vector<CString> GetQueued();
  // The next user-interface check closes the device as after a failed read (a device
  // that stopped answering).
  void MarkReadFailed() { m_readFailed = true; }
  CString GetReceived();
  int GetReadCount();
  bool IsOpen() const { return m_open; }

  // The 65-byte report of a hexadecimal text: byte 0 (the report id) 0, then one byte
  // per pair of the first 128 characters.
  static std::vector<unsigned char> BuildReport(const CString& text);

 private:
  void Reader();
  bool WriteReport(const CString& text);

  const qm::HidApi* m_api = nullptr;
  hid_device_* m_device = nullptr;
  std::thread m_reader;
  std::atomic<bool> m_stop{false};
  // Written by both threads.
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_readFailed{false};
  std::atomic<bool> m_awaitingReply{false};
  std::vector<std::string> m_paths;  // per listed device
  std::mutex m_writeMutex;           // both threads write reports through one device
  std::mutex m_receivedMutex;
  CString m_received;
  std::mutex m_queueMutex;
  std::vector<CString> m_queue;
  std::mutex m_readCountMutex;
  int m_readCount = 0;
};
