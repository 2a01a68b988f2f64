// The driver of an Emacsys I/O unit (a USB HID device, vendor 04D8, product FD37,
// release 1000, reached through hidapi): its report commands, the replies its reader
// thread takes apart, and the rule that lets one request be outstanding at a time, with
// time-outs counted in calls. Every field is guarded by one lock: the reader writes them
// while the user-interface thread reads them.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct hid_device_;
namespace qm {
struct HidApi;
}

class CEmacsysUnit {
 public:
  enum Kind { kIO = 1, kStatus = 2, kSignal = 3, kSending = 4, kReceiving = 5 };
  static constexpr unsigned short kVendor = 0x04d8, kProduct = 0xfd37, kRelease = 0x1000;
  static constexpr int kNoSignal = 99;

  CEmacsysUnit() = default;
  ~CEmacsysUnit();
  CEmacsysUnit(const CEmacsysUnit&) = delete;
  CEmacsysUnit& operator=(const CEmacsysUnit&) = delete;

  // Finds and opens the first unit; when open, starts the reader and sends 'S'.
  bool Open();
  // Ends the reader, then closes the unit; the texts and input values stay.
  void Close();
  bool CanIssue(int kind);
  void ExchangeIO(uint16_t mask);
  void RequestSignal();
  void RequestStatus();
  void ReadFirstPart();
  void ReadPart();
  void RequestSender();
  void AcknowledgeMessage();
  void BeginSend();
  void Prepare(const std::string& text, const std::string& recipient);
  void SendPart();
  void FinishSend();
  // Takes a reply apart (the reader's work; a report of 65 bytes, byte 0 the id).
  void HandleReport(const unsigned char* report);

  // Reads of the state, each under the lock.
  bool IsOpen();
  bool IsReadFailed();
  bool IsRegistered();
  bool IsMessageWaiting();
  bool IsSignalPending();
  bool IsStatusPending();
  int GetSignalLevel();
  int GetGsmStatus();
  int GetSendPhase();
  int GetReceivePhase();
  void SetSendPhase(int phase);
  void SetReceivePhase(int phase);
  bool GetDigital(int i);
  unsigned GetAnalogue(int i);
  std::string GetReceivedText();
  std::string GetSender();
  bool HasOutgoingText();
  // Replies taken apart so far (tests wait on it).
  int GetReplyCount();

 private:
  void Reader();
  void Send(const std::vector<unsigned char>& command);
  void ReadPartLocked();
  void SetRecipientLocked(const std::string& recipient);

  std::recursive_mutex m_mutex;
  const qm::HidApi* m_api = nullptr;
  hid_device_* m_device = nullptr;
  std::thread m_reader;
  std::atomic<bool> m_stop{false};
  bool m_open = false, m_readFailed = false;
  bool m_ioPending = false, m_statusPending = false, m_signalPending = false;
  int m_sendPhase = 0, m_receivePhase = 0;
  int m_lastKind = 0, m_waiting = 0;
  bool m_digital[16] = {};
  unsigned m_analogue[8] = {};
  int m_signal = kNoSignal;
  bool m_registered = false, m_messageWaiting = false;
  int m_gsmStatus = 0;
  std::string m_receivedText, m_sender, m_outgoingText;
  int m_receivePart = 0, m_sendPart = 0;
  int m_replies = 0;
};

// The process-wide list of open units, in registration order, each with the number it
// was given (the list's size when it registered).
namespace qm::emacsys {
int RegisterUnit(CEmacsysUnit* unit);
void UnregisterUnit(CEmacsysUnit* unit);
// The unit that was given this number, or null.
CEmacsysUnit* FindUnit(int number);
}  // namespace qm::emacsys
