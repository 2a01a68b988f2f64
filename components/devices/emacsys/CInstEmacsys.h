// The Emacsys I/O unit (CInstEmacsys 604): opens the unit, writes its 16 output bits and
// reads its 16 digital and 8 analogue inputs every 10 ms, and publishes the unit's
// number; CInstEmacsysGSM (1005), linked to that number, runs the unit's modem on each
// of the unit's ticks: it sends queued text messages in parts and lists the messages
// received with their senders. Neither saves anything.
#pragma once
#include <vector>

#include "components/devices/bases/IOBases.h"
#include "components/devices/emacsys/CEmacsysUnit.h"

class CInstEmacsys : public CInstIOComponentTickerBase {
 public:
  enum { IN_CONNECT = 0, IN_FIRST_BIT = 1, IN_LAST_BIT = 16 };
  enum { OUT_CONNECTED = 0, OUT_FIRST_DIGITAL = 1, OUT_FIRST_ANALOGUE = 17, OUT_NUMBER = 25 };

  CInstEmacsys(int typeId, CInstCustom* parent, const float* position);
  ~CInstEmacsys() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void Detach(CInst* context) override;
  void OnTick() override;
  bool IsInputLinked(int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  CEmacsysUnit& GetUnit() { return m_unit; }
  uint16_t GetOutputMask() const { return m_mask; }

 private:
  void Unregister();

  CEmacsysUnit m_unit;
  bool m_connected = false;
  int m_number = 0;
  uint16_t m_mask = 0;
  bool m_digital[16] = {};
  unsigned m_analogue[8] = {};
};

class CInstEmacsysGSM : public CInst {
 public:
  enum { IN_UNIT, IN_TEXT, IN_NUMBER, IN_QUEUE, IN_REMOVE_OLDEST, IN_REMOVE_ALL };
  enum { OUT_STATE, OUT_SIGNAL, OUT_SEND_STATE, OUT_QUEUED, OUT_MESSAGES, OUT_SENDERS };

  CInstEmacsysGSM(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void InputLinkChanged(int in) override;
  bool IsInputLinked(int in) override;
  int R2L_GetInt(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  int GetSendDelay() const { return m_sendDelay; }

 private:
  void FindUnit(int stamp);
  void ReceiveStep();
  void SendStep();
  void StatusStep();
  void SetSendState(int state);

  CEmacsysUnit* m_unit = nullptr;
  int m_state = 0;
  int m_signal = CEmacsysUnit::kNoSignal;
  int m_sendState = 0;
  std::vector<CString> m_messages, m_senders;
  std::vector<CString> m_outTexts, m_outNumbers;
  int m_statusPolls = 0, m_signalPolls = 0, m_sendDelay = 0;
};
