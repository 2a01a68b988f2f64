/*
 * Exchanges 65-byte reports with the unit and turns its replies into state that callers poll. A
 * caller asks CanIssue, then calls a request method, which sends a command and sets a pending flag
 * or a phase. The reader thread started by Open passes incoming reports to HandleReport, which
 * clears the flag or moves m_sendPhase or m_receivePhase on, and the caller picks its next request
 * from that phase. Positive phases are steps under way, 0 is idle and negative ones are failures.
 * A separate list with its own lock lets other components find a unit by number.
 */
#include "components/devices/emacsys/CEmacsysUnit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/ErrorBoundary.h"
#include "platform/hidapi_flat.h"

namespace {

// One report id byte and 64 bytes of content.
constexpr int kReportSize = 65;
constexpr int kReadPeriodMs = 10;

// A decimal number of at most `digits` characters from p (atoi's reading).
int Decimal(const unsigned char* p, int digits) {
  // Eight zeroed bytes with at most seven copied leave a terminator for atoi. Reading stops at the
  // first non-digit, so "17," gives 17, and text without a leading number gives 0.
  char text[8] = {};
  std::memcpy(text, p, (size_t)std::min(digits, 7));
  return std::atoi(text);
}

// The text from p up to the first zero byte or `limit` bytes.
std::string TextAt(const unsigned char* p, int limit) {
  int n = 0;
  while (n < limit && p[n]) ++n;
  return std::string((const char*)p, (size_t)n);
}

// Adds no terminating zero; callers that need one push it themselves.
void Append(std::vector<unsigned char>& command, const std::string& text) {
  command.insert(command.end(), text.begin(), text.end());
}

}  // namespace

CEmacsysUnit::~CEmacsysUnit() { Close(); }

bool CEmacsysUnit::Open() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_open) {
    m_api = qm::GetHidApi();
    if (!m_api) return false;
    hid_device_info* devices = m_api->enumerate(kVendor, kProduct);
    // Units of the same vendor and product but another release are passed over. The path belongs
    // to the enumeration, so the device is opened before the list is freed.
    for (hid_device_info* d = devices; d && !m_device; d = d->next)
      if (d->vendor_id == kVendor && d->product_id == kProduct && d->release_number == kRelease && d->path)
        m_device = m_api->open_path(d->path);
    m_api->free_enumeration(devices);
    m_open = m_device != nullptr;
  }
  // The thread starts after m_device is set, since it reads from it without the lock. A second
  // call on an open unit finds the reader joinable and just returns true. m_stop has to be cleared
  // first because Close leaves it true.
  if (m_open && !m_reader.joinable()) {
    m_stop = false;
    m_reader = std::thread([this] { Reader(); });
    Send({'S'});
  }
  return m_open;
}

void CEmacsysUnit::Close() {
  // The reader waits in short periods without the lock, so it ends before the unit closes.
  m_stop = true;
  // Joined before the lock is taken: the reader needs the lock to handle a report, so waiting for
  // it while holding the lock could block both threads for good.
  if (m_reader.joinable()) m_reader.join();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_device) m_api->close(m_device);
  m_device = nullptr;
  m_open = m_readFailed = false;
  m_ioPending = m_statusPending = m_signalPending = false;
  m_sendPhase = m_receivePhase = 0;
  m_sendPart = m_receivePart = 0;
  m_registered = m_messageWaiting = false;
  m_gsmStatus = 0;
  m_waiting = 0;
  m_signal = kNoSignal;
}

void CEmacsysUnit::Reader() {
  unsigned char report[kReportSize];
  while (!m_stop) {
    // Clearing the buffer means that a reply shorter than the last one is followed by zeros, which
    // end the texts taken by TextAt.
    std::memset(report, 0, sizeof report);
    // An unnumbered report comes without its id byte: it goes back in front as 0.
    const int read = m_api->read_timeout(m_device, report + 1, kReportSize - 1, kReadPeriodMs);
    // Zero means that no report came within the period; going round again is what lets the loop
    // notice m_stop.
    if (read == 0) continue;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The thread cannot join itself, so it leaves a flag and ends. ExchangeIO sees the flag and
    // calls Close from the caller's thread.
    if (read < 0) {
      m_readFailed = true;
      return;
    }
    // One report per turn: one that fails a check is lost, the reading goes on.
    (void)CatchAtBoundary("Emacsys reader", [&] { HandleReport(report); });
    // Counted after the handling and under the same lock, so whoever sees the new count also sees
    // what the reply changed.
    ++m_replies;
  }
}

// Callers hold the lock. Byte 0 stays 0 as the report id, the rest is padded with zeros, and a
// command longer than 64 bytes is cut.
void CEmacsysUnit::Send(const std::vector<unsigned char>& command) {
  if (!m_device) return;
  unsigned char report[kReportSize] = {};
  std::memcpy(report + 1, command.data(), std::min(command.size(), (size_t)kReportSize - 1));
  m_api->write(m_device, report, sizeof report);
}

// Byte 1 tells a reply ('R') from an error ('E'); bytes 2 and 3 repeat the two letters of the
// command it answers. The reader already holds the lock here, which is why the mutex is recursive.
void CEmacsysUnit::HandleReport(const unsigned char* r) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned char kind = r[1], a = r[2], b = r[3];
  if (kind == 'R') {
    if (a == 'B' && b == 'B') {
      // Byte 5 carries inputs 0 to 7 and byte 4 inputs 8 to 15, lowest bit first: 0x81 in byte 4
      // sets inputs 8 and 15.
      for (int i = 0; i < 8; ++i) {
        m_digital[i] = (r[5] >> i) & 1;
        m_digital[8 + i] = (r[4] >> i) & 1;
      }
      // High byte first, two bytes a channel from byte 8, so channel 7 lies in bytes 22 and 23.
      for (int i = 0; i < 8; ++i) m_analogue[i] = (unsigned)r[8 + 2 * i] << 8 | r[9 + 2 * i];
      m_ioPending = false;
    } else if ((a == 'K' || a == 0) && b == 'D') {
      m_sendPhase = 3;
    } else if (a == 'K') {
      switch (b) {
        case 'A':
          m_signal = Decimal(r + 4, 3);
          m_signalPending = false;
          break;
        case 'B':
          m_registered = r[4] == '1';
          // The status digits stop at the comma in byte 11, so the flag in byte 12 is not read as
          // part of the number.
          m_gsmStatus = Decimal(r + 10, 7);
          m_messageWaiting = r[12] == '1';
          m_statusPending = false;
          break;
        case 'C':
          m_messageWaiting = false;
          m_receivePhase = 0;
          break;
        case 'M':
          // Moves the offset of the next part on by 50. The 'T' reply below leads to the same
          // phase without counting, as no part has gone out yet.
          ++m_sendPart;
          m_sendPhase = 5;
          break;
        case 'T': m_sendPhase = 5; break;
        case 'N': {
          // The message text begins after the second comma: "+CMGR: 1,x,HELLO" yields "HELLO".
          // With fewer than two commas the part is empty, which ends the message.
          const std::string text = TextAt(r + 4, kReportSize - 4);
          size_t at = text.find(',');
          at = at == std::string::npos ? at : text.find(',', at + 1);
          const std::string part = at == std::string::npos ? std::string() : text.substr(at + 1, 40);
          m_receivedText += part;
          // A full 40 characters may have more behind them, so phase 2 asks for another part. A
          // shorter part, or the fourth one (index 3), ends the text at no more than 160
          // characters and phase 3 asks for the sender.
          if (part.size() == 40 && m_receivePart != 3) {
            ++m_receivePart;
            m_receivePhase = 2;
          } else {
            m_receivePhase = 3;
          }
          break;
        }
        case 'P':
          m_sender = TextAt(r + 4, kReportSize - 4);
          m_receivePhase = 1111;
          break;
        case 'S': m_sendPhase = 1111; break;
        default: break;
      }
    }
  } else if (kind == 'E') {
    // An error also ends the wait for its request. The input values and signal level keep what the
    // last good reply gave.
    if (a == 'B' && b == 'B') m_ioPending = false;
    if (a == 'K') {
      if (b == 'A') m_signalPending = false;
      if (b == 'B') m_statusPending = false;
      if (b == 'C' || b == 'N' || b == 'P') m_receivePhase = -1;
      if (b == 'D' || b == 'M' || b == 'S' || b == 'T') m_sendPhase = -1;
    }
  }
}

// Grants a request when nothing is outstanding. Kinds above kStatus also need a registered modem;
// a status request must not, since its reply is what sets m_registered. Refused calls serve as the
// clock for time-outs, so a caller has to keep asking.
bool CEmacsysUnit::CanIssue(int kind) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const bool busy = !m_open || m_sendPhase != 0 || m_receivePhase != 0 || m_ioPending || m_statusPending ||
                    m_signalPending || (kind > kStatus && !m_registered);
  if (!busy) {
    m_waiting = 0;
    m_lastKind = kind;
    return true;
  }
  // Refusals count just for the kind granted last, so that other callers asking in between do not
  // shorten its time-out.
  if (!m_open || kind != m_lastKind) return false;
  ++m_waiting;
  // The call that gives up a request is still refused. For a status request, the sixth refusal
  // clears the flag and the seventh call is granted.
  if (m_sendPhase == 0 && m_receivePhase == 0) {
    if (m_ioPending && m_waiting > 10) m_ioPending = false;
    else if (m_statusPending && m_waiting > 5) m_statusPending = false;
    else if (m_signalPending && m_waiting > 10) m_signalPending = false;
  } else if (m_waiting > 100) {
    // After 101 refusals a running phase is marked failed. The caller must see the negative value
    // and set the phase back to 0 before anything else is granted.
    if (m_sendPhase > 0) m_sendPhase = -2;
    if (m_receivePhase > 0) m_receivePhase = -1;
  }
  return false;
}

void CEmacsysUnit::ExchangeIO(uint16_t mask) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_readFailed) {
      if (!CanIssue(kIO)) return;
      // Low byte first: mask 0x0104 goes out as 0x04, 0x01.
      Send({'B', 'B', (unsigned char)(mask & 0xFF), (unsigned char)(mask >> 8)});
      m_ioPending = true;
      return;
    }
  }
  // Reached after a read failure, once the scope above has released the lock.
  Close();
}

void CEmacsysUnit::RequestSignal() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_open) return;
  Send({'K', 'A'});
  // Set after sending but under the same lock, so even a quick reply is handled afterwards and its
  // clearing of the flag is not overwritten. The caller asks CanIssue beforehand; this method does
  // not.
  m_signalPending = true;
}

void CEmacsysUnit::RequestStatus() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_open) return;
  Send({'K', 'B'});
  m_statusPending = true;
}

void CEmacsysUnit::ReadFirstPart() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A read already under way keeps its text and part count.
  if (m_receivePhase >= 1) return;
  if (!m_open) {
    m_receivePhase = -1;
    return;
  }
  m_receivedText.clear();
  m_receivePart = 0;
  ReadPartLocked();
}

void CEmacsysUnit::ReadPart() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  ReadPartLocked();
}

void CEmacsysUnit::ReadPartLocked() {
  if (!m_open) {
    m_receivePhase = -1;
    return;
  }
  static const char* const kOffsets[] = {"0", "40", "80", "120"};
  std::vector<unsigned char> command = {'K', 'N'};
  // The part index picks the offset, so the third part asks with "KN80,40,". The 'N' reply moves
  // the index on.
  Append(command, kOffsets[std::min(m_receivePart, 3)]);
  Append(command, ",40,");
  Send(command);
  m_receivePhase = 1;
}

void CEmacsysUnit::RequestSender() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Send({'K', 'P'});
  m_receivePhase = 4;
}

void CEmacsysUnit::AcknowledgeMessage() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Leaves the phase alone; the 'C' reply sets it to 0 and clears the waiting flag.
  Send({'K', 'C', '1'});
}

void CEmacsysUnit::BeginSend() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Send({'K', 'D'});
  m_sendPhase = 2;
}

void CEmacsysUnit::Prepare(const std::string& text, const std::string& recipient) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_sendPart = 0;
  m_outgoingText = text;
  // Phase -1 reports the failure through the same path as an error reply.
  if (!m_open || recipient.empty()) {
    m_sendPhase = -1;
    return;
  }
  SetRecipientLocked(recipient);
}

void CEmacsysUnit::SetRecipientLocked(const std::string& recipient) {
  std::vector<unsigned char> command = {'K', 'T'};
  // Two letters, 61 characters and the zero fill the 64 bytes of a report exactly.
  Append(command, recipient.substr(0, 61));
  command.push_back(0);
  Send(command);
  m_sendPhase = 4;
}

void CEmacsysUnit::SendPart() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_open) {
    m_sendPhase = -1;
    return;
  }
  // Has an effect on the first part at most, as the text shrinks with every part taken.
  if (m_outgoingText.size() > 160) m_outgoingText.resize(160);
  std::string part;
  int length;
  if (m_outgoingText.size() >= 50) {
    part = m_outgoingText.substr(0, 50);
    m_outgoingText.erase(0, 50);
    length = 50;
  } else {
    // The terminating zero byte counts in the length.
    part = m_outgoingText;
    m_outgoingText.clear();
    length = (int)part.size() + 1;
  }
  std::vector<unsigned char> command = {'K', 'M'};
  // The offset comes from the parts acknowledged so far: a 120-character text goes out as "0,50,",
  // "50,50," and "100,21,".
  Append(command, std::to_string(m_sendPart * 50) + "," + std::to_string(length) + ",");
  Append(command, part);
  if (m_outgoingText.empty()) command.push_back(0);
  Send(command);
  m_sendPhase = 6;
}

void CEmacsysUnit::FinishSend() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Send({'K', 'S'});
  m_sendPhase = 9999;
}

// Strings are returned by value, so the caller's copy does not change when the reader takes the
// next reply apart.
#define QM_UNIT_GETTER(type, name, expression)         \
  type CEmacsysUnit::name() {                           \
    std::lock_guard<std::recursive_mutex> lock(m_mutex); \
    return expression;                                  \
  }
QM_UNIT_GETTER(bool, IsOpen, m_open)
QM_UNIT_GETTER(bool, IsReadFailed, m_readFailed)
QM_UNIT_GETTER(bool, IsRegistered, m_registered)
QM_UNIT_GETTER(bool, IsMessageWaiting, m_messageWaiting)
QM_UNIT_GETTER(bool, IsSignalPending, m_signalPending)
QM_UNIT_GETTER(bool, IsStatusPending, m_statusPending)
QM_UNIT_GETTER(int, GetSignalLevel, m_signal)
QM_UNIT_GETTER(int, GetGsmStatus, m_gsmStatus)
QM_UNIT_GETTER(int, GetSendPhase, m_sendPhase)
QM_UNIT_GETTER(int, GetReceivePhase, m_receivePhase)
QM_UNIT_GETTER(std::string, GetReceivedText, m_receivedText)
QM_UNIT_GETTER(std::string, GetSender, m_sender)
QM_UNIT_GETTER(bool, HasOutgoingText, !m_outgoingText.empty())
QM_UNIT_GETTER(int, GetReplyCount, m_replies)
#undef QM_UNIT_GETTER

void CEmacsysUnit::SetSendPhase(int phase) {
  // Lets the caller enter steps that no reply leads to, and return to idle after a result or
  // failure.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_sendPhase = phase;
}

void CEmacsysUnit::SetReceivePhase(int phase) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_receivePhase = phase;
}

bool CEmacsysUnit::GetDigital(int i) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return i >= 0 && i < 16 && m_digital[i];
}

unsigned CEmacsysUnit::GetAnalogue(int i) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return i >= 0 && i < 8 ? m_analogue[i] : 0;
}

namespace qm::emacsys {
namespace {
// The list does not own its units; one must be unregistered before it is destroyed.
struct Entry {
  CEmacsysUnit* unit;
  int number;
};
std::mutex g_listMutex;
std::vector<Entry> g_units;
}  // namespace

int RegisterUnit(CEmacsysUnit* unit) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  g_units.push_back({unit, (int)g_units.size() + 1});
  return g_units.back().number;
}

void UnregisterUnit(CEmacsysUnit* unit) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  // A unit that is not listed is no error, so this can be called repeatedly.
  std::erase_if(g_units, [&](const Entry& e) { return e.unit == unit; });
}

CEmacsysUnit* FindUnit(int number) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  for (const Entry& e : g_units)
    if (e.number == number) return e.unit;
  return nullptr;
}

}  // namespace qm::emacsys
