/*
 * Turns what a socket's threads report into sync events queued for its owner, so no report calls
 * the owner directly. Received blocks and connection events go through the owner's PostSyncEvent.
 * News of a connect step goes through a counted handle instead, because that step can outlast both
 * socket and owner. Without an owner every delivery returns early.
 */
#include "components/devices/network/CSyncSocket.h"

#include <algorithm>

template class SyncEvent<CSyncSocket::EventData>;

namespace {

// Keeps the owner's sync handle for a connect step that may outlive the owner: posts
// through the handle reach the owner only while it exists.
struct CHandleRef {
  explicit CHandleRef(CSyncHandle* handle) : m_handle(handle->AddRef()) {}
  ~CHandleRef() { m_handle->Release(); }
  CHandleRef(const CHandleRef&) = delete;
  CHandleRef& operator=(const CHandleRef&) = delete;
  void Post(SyncEventBase* event) {
    event->m_handle = m_handle->AddRef();
    CSyncEventQueue::Instance().Push(event);
  }
  CSyncHandle* m_handle;
};

}  // namespace

CSyncSocket::~CSyncSocket() {
  // The receive thread calls this class's deliveries: it ends before they go.
  Close();
}

CString CSyncSocket::EventText(uint32_t code, bool serverRole) {
  switch (code) {
    case kEventAccepted: return "Client connection established";
    case kEventAcceptFailed: return "Failed to connect";
    case kEventEnded: return serverRole ? "Client connection terminated" : "Connection with server terminated";
    case kEventTooSmall: return "Message too small";
    default: return CString();
  }
}

CString CSyncSocket::ToHex(const BYTE* data, int length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text((size_t)length * 2, '0');
  for (int i = 0; i < length; ++i) {
    // High half first: byte 0x3F gives index 3, then 15, so "3F".
    text[(size_t)i * 2] = kDigits[data[i] >> 4];
    text[(size_t)i * 2 + 1] = kDigits[data[i] & 15];
  }
  return CString(std::move(text));
}

CSocketComm::ConnectPoster CSyncSocket::MakeConnectPoster() {
  if (!m_owner) return {};
  // Shared because std::function needs a copyable callable and CHandleRef forbids copying; the
  // last copy of the poster releases the handle.
  auto ref = std::make_shared<CHandleRef>(m_owner->m_handle);
  return [ref](int kind, const CString& text) {
    if (kind == kConnected)
      ref->Post(new SyncEventBase(kind, nullptr));
    else
      ref->Post(new TextEvent(text, kind));
  };
}

void CSyncSocket::DeliverData(const BYTE* data, int length) {
  if (!m_owner) return;
  if (IsPrefixMode()) {
    // Drops the 16-byte sender address: a block of 20 leaves 4 bytes of payload, and one of 16 or
    // fewer leaves nothing to post.
    length = std::min(length, kReceiveBufferSize + kAddressSize) - kAddressSize;
    data += kAddressSize;
  }
  if (length <= 0) return;
  CString text = m_hexMode.load(std::memory_order_acquire) ? ToHex(data, length) : CString((const char*)data, length);
  m_owner->PostSyncEvent(new TextEvent(text, kData));
}

void CSyncSocket::DeliverEvent(uint32_t code, const sockaddr_in*) {
  if (!m_owner) return;
  m_owner->PostSyncEvent(new TextEvent(EventText(code, IsServerRole()), kStatus));
  EventData data;
  data.code = code;
  data.socket = this;
  // Taken at delivery, so the owner can compare it with the current generation when the event
  // arrives.
  data.generation = GetGeneration();
  m_owner->PostSyncEvent(new ConnectionEvent(data, kConnectionEvent));
}
