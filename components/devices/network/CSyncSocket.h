// The socket of a network component: turns the socket's news into sync events for
// its owner, so that every reaction to the network runs on the user-interface thread.
// Kinds: 0 connected, 2 data (text, hexadecimal in hex mode), 3 status text,
// 4 connection event, 5 "Trying to connect...".
#pragma once
#include <atomic>

#include "components/devices/network/CSocketComm.h"
#include "engine/root/SyncEvents.h"

class CSyncSocket : public CSocketComm {
 public:
  enum : int { kConnected = 0, kData = 2, kStatus = 3, kConnectionEvent = 4, kTrying = 5 };

  // A connection event. Carried by value, so that an event dropped with its owner
  // frees nothing. The generation tells an event of an earlier opening of the socket
  // from one of the current opening.
  struct EventData {
    uint32_t code = 0;
    CSyncSocket* socket = nullptr;
    uint32_t generation = 0;
  };
  using ConnectionEvent = SyncEvent<EventData>;
  using TextEvent = SyncEvent<CString>;

  CSyncSocket() = default;
  ~CSyncSocket() override;

  // The status text of an event code ("" for an unknown code).
  static CString EventText(uint32_t code, bool serverRole);
  // Each byte as two upper-case hexadecimal digits.
  static CString ToHex(const BYTE* data, int length);

  // Bumped by the owner whenever it opens the socket anew.
  uint32_t NextGeneration() { return ++m_generation; }
  uint32_t GetGeneration() const { return m_generation.load(std::memory_order_acquire); }

  // Set by the owning component; null: nothing is posted and a connect runs at once.
  CInstSync* m_owner = nullptr;
  std::atomic<bool> m_hexMode{false};

 protected:
  ConnectPoster MakeConnectPoster() override;
  void DeliverData(const BYTE* data, int length) override;
  void DeliverEvent(uint32_t code, const sockaddr_in* address) override;

 private:
  std::atomic<uint32_t> m_generation{0};
};
