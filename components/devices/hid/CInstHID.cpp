/*
 * Shows one HID device through a component's inputs and outputs, leaving the device work to
 * m_device. Commands go from the input triggers straight to the driver, while received text comes
 * back by polling: the driver's reader thread stores it, and OnTick compares it with m_copy and
 * hands a new text to OnMessage. m_connected is the state shown on output 0 and can lag behind the
 * driver until a tick finds a failed read. An index means a place in the last enumeration, so
 * Enumerate has to run before Connect.
 */
#include "components/devices/hid/CInstHID.h"

#include <new>

#include "components/devices/PinReads.h"

using namespace qm::devices;

CInstHID::CInstHID(int typeId, CInstCustom* parent, const float* position)
    : CInstIOComponentTickerBase(typeId, parent, position) {
  AddToInitAfterLoad();
}

CInstHID::~CInstHID() { m_device.Close(); }

CInst* CInstHID::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstHID(typeId, parent, position);
}

void CInstHID::Initialise() {
  CInstIOComponentTickerBase::Initialise();
  m_device.Enumerate(m_products, m_makers, m_ids);
  for (int out = OUT_CONNECTED; out <= OUT_RECEIVED; ++out) Fire(this, out);
}

void CInstHID::Detach(CInst* context) {
  CInstIOComponentTickerBase::Detach(context);
  m_device.Close();
  m_connected = false;
  m_copy.Empty();
}

CString CInstHID::R2L_GetString(int, int out) { return out == OUT_RECEIVED ? m_copy : CString(); }

StringArrayRef CInstHID::R2L_GetStringArray(int, int out) {
  switch (out) {
    case OUT_PRODUCTS: return LendArray(m_products);
    case OUT_MAKERS: return LendArray(m_makers);
    case OUT_IDS: return LendArray(m_ids);
    default: return nullptr;
  }
}

void CInstHID::OnTick() {
  // Closing joins the reader thread, which cannot join itself, so a failed read is only flagged
  // there and acted on here. This must precede the IsOpen test, which would otherwise miss the
  // loss.
  m_device.CloseIfFailed();
  if (m_connected && !IsOpen()) {
    m_connected = false;
    Fire(this, OUT_CONNECTED);
    OnConnectionLost();
  }
  if (!IsOpen()) return;
  const CString received = GetReceived();
  // Compared by content: a device that sends 01AB twice in a row causes one OnMessage.
  if (received != m_copy) {
    m_copy = received;
    OnMessage(m_copy);
  }
  OnPoll();
}

void CInstHID::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_CONNECT: Connect(-1); break;
    case IN_DISCONNECT:
      Disconnect();
      Fire(this, OUT_RECEIVED);
      break;
    case IN_WRITE:
      if (IsOpen()) m_device.WriteNow(ReadText(this, IN_REPORT, stamp));
      break;
    case IN_REFRESH:
      m_device.Enumerate(m_products, m_makers, m_ids);
      for (int out : {OUT_PRODUCTS, OUT_MAKERS, OUT_IDS}) Fire(this, out);
      break;
    default: break;
  }
}

bool CInstHID::Connect(int index) {
  Disconnect();
  if (index == -1) index = ReadNumber(this, IN_INDEX, NextStamp());
  if (index < 0 || index >= (int)m_products.size()) return m_connected;
  m_device.Start(index);
  if (IsOpen()) {
    m_connected = true;
    Fire(this, OUT_CONNECTED);
  }
  return m_connected;
}

void CInstHID::Disconnect() {
  if (!IsOpen()) return;
  m_device.Close();
  m_connected = false;
  m_copy.Empty();
  Fire(this, OUT_CONNECTED);
}

void CInstHID::OnMessage(const CString&) { Fire(this, OUT_RECEIVED); }

bool CInstHID::QueueMessage(const CString& text) {
  if (!IsOpen()) return false;
  m_device.Queue(text);
  return true;
}
