// The base of the Phidgets board components: one library handle per component, opened
// by serial number or through the vendor's network server (input 0 opens, input 1 holds
// the address text), the attach and detach notifications handed to the user-interface
// thread as sync events (output 0 tells attached), the device kind checked on attach,
// and the linked settings written again after every attach. The interface-kit boards
// go through CInstPhidgetsIfKit.
//
// The library calls its handlers on threads of its own. Each handler gets the address
// of the self slot as context, reads the slot, and does nothing when it is empty; all
// component state changes on the user-interface thread in OnSyncEvent. Every final
// class calls ShutDown first in its destructor, so that no handler reaches a component
// whose own parts are already gone.
#pragma once
#include <atomic>
#include <vector>

#include "components/devices/bases/IOBases.h"
#include "platform/phidget21_flat.h"

class CInstPhidgets : public CInstIOComponentBase {
 public:
  enum { IN_OPEN, IN_ADDRESS };
  enum { OUT_ATTACHED };
  enum { EVENT_DETACHED = -1, EVENT_ATTACHED = 0 };

  CInstPhidgets(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgets() override;

  void Initialise() override;
  int GetDllDependencies() override;
  bool IsInputLinked(int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;
  void Detach(CInst* context) override;

  virtual void CreateDevice();
  virtual void CreateHandle() {}
  virtual void SetHandlers();
  // Library thread: post the bare events.
  virtual void OnDetach();
  virtual void OnAttach();
  virtual bool IsExpectedDevice(int deviceId) { return false; }

  bool IsAttached() const { return m_attached; }
  // Library thread: the component behind a handler's context, or null once the slot is emptied.
  static CInstPhidgets* FromSlotForHandlers(void* context);

 protected:
  using Slot = std::atomic<CInstPhidgets*>;
  // The library's functions when it is present (the check's message shows at most once
  // per process), else null.
  static const qm::PhidgetsApi* Library();
  // Opens with the current address text after closing any earlier connection.
  void Open();
  // After an attach: every linked non-trigger input from 2 upward, in index order.
  virtual void ResendSettings();
  void ResendInput(int in);
  // Empties the self slot, closes and deletes the handle; later calls do nothing.
  void ShutDown();

  const qm::PhidgetsApi* m_api = nullptr;  // set with the handle
  CPhidgetHandle m_device = nullptr;
  Slot m_self;
  bool m_attached = false;
};

class CInstPhidgetsIfKit : public CInstPhidgets {
 public:
  // Where a board's pins sit: digital outputs on inputs 2 upward; sensors and digital
  // inputs on outputs from their first index (0: the board has none); device ids it drives.
  struct Layout {
    int digitalOutputs;
    int sensors, firstSensorOut;
    int digitalInputs, firstInputOut;
    std::vector<int> deviceIds;
  };
  static constexpr int kMaxSensors = 8, kMaxInputs = 16;

  CInstPhidgetsIfKit(int typeId, CInstCustom* parent, const float* position, const Layout& layout);

  void CreateHandle() override;
  void SetHandlers() override;
  // Library thread: sets the change trigger of every sensor, then posts the attach event.
  void OnAttach() override;
  bool IsExpectedDevice(int deviceId) override;
  // Library thread: a sensor or an input of the board's range posts its output's event.
  virtual void OnSensorChange(int index, int value);
  virtual void OnInputChange(int index, int state);

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 protected:
  const Layout& m_layout;
  bool m_inputs[kMaxInputs] = {};
  int m_sensors[kMaxSensors] = {};
};

namespace qm::devices {

// How an address text opens a device.
struct PhidgetsAddress {
  enum Kind { Local, Remote, RemoteIP } kind = Local;
  int serial = -1;
  CString server;  // server id or address
  int port = 0;
  CString password;
};
// Parts split at "," (line breaks count as ","), trimmed: none, any local device; one,
// that serial number; two, serial and server id; three, serial, dotted address and port,
// or serial, server id and password; four or more, serial, address, port and password.
PhidgetsAddress ParsePhidgetsAddress(const CString& text);
// A dotted address: its first "." at 1 or later, the next at 3 or later, the one after at 5 or later.
bool IsDottedAddress(const CString& text);
// A 64-bit count or position shown on an Int output: its low 32 bits.
inline int LowBits(long long value) { return (int)(unsigned)(unsigned long long)value; }

}  // namespace qm::devices
