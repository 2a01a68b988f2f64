/*
 * Ties the unit driver to the component graph. CInstEmacsys opens the unit on its connect input,
 * then on every tick fires its number, exchanges outputs for inputs and fires the inputs that
 * changed. The number firing is the clock of a linked CInstEmacsysGSM, which looks the unit up
 * again and takes one step each of receiving, sending and status polling. Those steps do not
 * block: they read the phase the reader thread has reached and issue the next command.
 */
#include "components/devices/emacsys/CInstEmacsys.h"

#include <new>

#include "components/devices/PinReads.h"

using namespace qm::devices;

CInstEmacsys::CInstEmacsys(int typeId, CInstCustom* parent, const float* position)
    : CInstIOComponentTickerBase(typeId, parent, position) {
  AddToInitAfterLoad();
}

CInstEmacsys::~CInstEmacsys() {
  // The reader must have ended and the list must have dropped its raw pointer before m_unit is
  // destroyed.
  m_unit.Close();
  Unregister();
}

CInst* CInstEmacsys::Create(int typeId, CInstCustom* parent, const float* position) {
  // Returns null when memory runs out instead of throwing.
  return new (std::nothrow) CInstEmacsys(typeId, parent, position);
}

void CInstEmacsys::Unregister() {
  qm::emacsys::UnregisterUnit(&m_unit);
  // Numbers start at 1, so 0 finds no unit.
  m_number = 0;
}

void CInstEmacsys::Initialise() {
  CInstIOComponentTickerBase::Initialise();
  for (int out = OUT_CONNECTED; out <= OUT_NUMBER; ++out) Fire(this, out);
}

void CInstEmacsys::Detach(CInst* context) {
  CInstIOComponentTickerBase::Detach(context);
  m_mask = 0;
  m_unit.Close();
  // Set here directly, so the next tick sees no change and fires nothing.
  m_connected = false;
  Unregister();
}

// Answers for the output bits; the connect input is reported as unlinked.
bool CInstEmacsys::IsInputLinked(int in) { return in >= IN_FIRST_BIT && in <= IN_LAST_BIT && HasLink(this, in); }

bool CInstEmacsys::R2L_GetBoolean(int, int out) {
  if (out == OUT_CONNECTED) return m_connected;
  if (out >= OUT_FIRST_DIGITAL && out < OUT_FIRST_ANALOGUE) return m_digital[out - OUT_FIRST_DIGITAL];
  return false;
}

int CInstEmacsys::R2L_GetInt(int, int out) {
  if (out >= OUT_FIRST_ANALOGUE && out < OUT_NUMBER) return (int)m_analogue[out - OUT_FIRST_ANALOGUE];
  if (out == OUT_NUMBER) return m_number;
  return 0;
}

void CInstEmacsys::L2R_TriggerId(int stamp, int in) {
  if (in >= IN_FIRST_BIT && in <= IN_LAST_BIT) {
    const uint16_t bit = (uint16_t)(1u << (in - IN_FIRST_BIT));
    // Input 3 drives bit 2, so it sets or clears 0x04 and leaves the other bits as they are.
    m_mask = ReadFlag(this, in, stamp) ? (uint16_t)(m_mask | bit) : (uint16_t)(m_mask & ~bit);
    return;
  }
  // A connect trigger on an open unit is ignored.
  if (in != IN_CONNECT || m_unit.IsOpen()) return;
  m_unit.Close();
  if (!m_unit.Open()) return;
  m_connected = true;
  // After a read error the unit is closed but still listed, so the old entry has to go or a
  // reconnect would list it twice.
  Unregister();
  m_number = qm::emacsys::RegisterUnit(&m_unit);
  // The bits already set before the connect, each once.
  m_mask = 0;
  for (int i = IN_FIRST_BIT; i <= IN_LAST_BIT; ++i)
    if (ReadFlag(this, i, stamp)) m_mask |= (uint16_t)(1u << (i - IN_FIRST_BIT));
  // The new number is not fired here; the next tick does that.
  Fire(this, OUT_CONNECTED);
}

void CInstEmacsys::OnTick() {
  const bool open = m_unit.IsOpen();
  // Catches a unit that ExchangeIO closed on the previous tick. The number is fired one last time
  // so that linked GSM components run once more and show the closed state.
  if (open != m_connected) {
    m_connected = open;
    Fire(this, OUT_CONNECTED);
    if (!open) {
      Fire(this, OUT_NUMBER);
      return;
    }
  }
  if (!open) return;
  // Linked GSM components run their steps on this.
  Fire(this, OUT_NUMBER);
  // Comes after the number has been fired: with the exchange first, the GSM steps would tend to
  // find it pending and be refused. The inputs read below come from replies that have already
  // arrived, usually to an earlier exchange.
  m_unit.ExchangeIO(m_mask);
  for (int i = 0; i < 16; ++i) {
    const bool value = m_unit.GetDigital(i);
    if (value == m_digital[i]) continue;
    // Stored before firing, so that a component reading the output in response gets the new value.
    m_digital[i] = value;
    Fire(this, OUT_FIRST_DIGITAL + i);
  }
  for (int i = 0; i < 8; ++i) {
    const unsigned value = m_unit.GetAnalogue(i);
    if (value == m_analogue[i]) continue;
    m_analogue[i] = value;
    Fire(this, OUT_FIRST_ANALOGUE + i);
  }
}

CInstEmacsysGSM::CInstEmacsysGSM(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstEmacsysGSM::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstEmacsysGSM(typeId, parent, position);
}

bool CInstEmacsysGSM::IsInputLinked(int in) { return in == IN_UNIT && HasLink(this, in); }

void CInstEmacsysGSM::InputLinkChanged(int in) {
  CInst::InputLinkChanged(in);
  FindUnit(NextStamp());
  Fire(this, OUT_STATE);
}

int CInstEmacsysGSM::R2L_GetInt(int, int out) {
  switch (out) {
    case OUT_STATE: return m_state;
    // The driver's 99 for an unknown level is shown as -1.
    case OUT_SIGNAL: return m_signal == CEmacsysUnit::kNoSignal ? -1 : m_signal;
    case OUT_SEND_STATE: return m_sendState;
    // A message leaves the queue when it is prepared, which needs a delay above 50. Adding 1 keeps
    // it counted until its result: an empty queue, send state 1 and delay 51 give 1.
    case OUT_QUEUED: return (int)m_outTexts.size() + (m_sendState == 1 && m_sendDelay > 50 ? 1 : 0);
    default: return 0;
  }
}

StringArrayRef CInstEmacsysGSM::R2L_GetStringArray(int, int out) {
  if (out == OUT_MESSAGES) return LendArray(m_messages);
  if (out == OUT_SENDERS) return LendArray(m_senders);
  return nullptr;
}

// Looked up by the number the unit was given, not by its place in the list, so that a
// unit keeps being reached after an earlier one leaves.
void CInstEmacsysGSM::FindUnit(int stamp) { m_unit = qm::emacsys::FindUnit(ReadNumber(this, IN_UNIT, stamp)); }

void CInstEmacsysGSM::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_UNIT: {
      // Looked up afresh on each trigger, so the steps below do not use a unit that has left the
      // list.
      FindUnit(stamp);
      // 0 is no unit or a closed one, 1 open, 2 open and registered. Closing also clears the
      // registration.
      const int state = m_unit ? (m_unit->IsOpen() ? 1 : 0) + (m_unit->IsRegistered() ? 1 : 0) : 0;
      if (state != m_state) {
        m_state = state;
        Fire(this, OUT_STATE);
      }
      if (!m_unit) return;
      // The order sets the priority: a waiting message claims the unit before a queued one, and
      // routine polling takes what is left.
      ReceiveStep();
      SendStep();
      StatusStep();
      break;
    }
    case IN_QUEUE: {
      const CString text = ReadText(this, IN_TEXT, stamp), number = ReadText(this, IN_NUMBER, stamp);
      // Text and number are added together, so equal positions in the two lists belong to one
      // message.
      if (m_unit && !text.IsEmpty() && !number.IsEmpty()) {
        m_outTexts.push_back(text);
        m_outNumbers.push_back(number);
      }
      Fire(this, OUT_QUEUED);
      break;
    }
    case IN_REMOVE_OLDEST:
    case IN_REMOVE_ALL:
      if (m_messages.empty()) break;
      if (in == IN_REMOVE_ALL) {
        m_messages.clear();
        m_senders.clear();
      } else {
        m_messages.erase(m_messages.begin());
        m_senders.erase(m_senders.begin());
      }
      Fire(this, OUT_MESSAGES);
      Fire(this, OUT_SENDERS);
      break;
    default: break;
  }
}

void CInstEmacsysGSM::ReceiveStep() {
  // Granted when the unit is idle, which starts the read. During the read CanIssue refuses, and
  // those refusals count towards the time-out.
  if (m_unit->IsMessageWaiting() && m_unit->CanIssue(CEmacsysUnit::kReceiving)) {
    m_unit->ReadFirstPart();
    return;
  }
  switch (m_unit->GetReceivePhase()) {
    case 2: m_unit->ReadPart(); break;
    case 3: m_unit->RequestSender(); break;
    case 1111:
      m_messages.push_back(CString(m_unit->GetReceivedText()));
      m_senders.push_back(CString(m_unit->GetSender()));
      Fire(this, OUT_MESSAGES);
      Fire(this, OUT_SENDERS);
      // Set before the acknowledgement goes out: a quick 'C' reply sets the phase to 0, and
      // writing 9999 afterwards would leave it stuck. It also keeps the next step from listing the
      // message twice.
      m_unit->SetReceivePhase(9999);
      m_unit->AcknowledgeMessage();
      break;
    case -1:
      // Whatever had arrived is listed with a mark. The waiting flag is left as it is, so a later
      // step can read the message again.
      m_messages.push_back(CString("ERROR:" + m_unit->GetReceivedText()));
      m_senders.push_back(CString("ERROR:" + m_unit->GetSender()));
      Fire(this, OUT_MESSAGES);
      Fire(this, OUT_SENDERS);
      m_unit->SetReceivePhase(0);
      break;
    default: break;
  }
}

void CInstEmacsysGSM::SetSendState(int state) {
  if (state == m_sendState) return;
  m_sendState = state;
  Fire(this, OUT_SEND_STATE);
}

void CInstEmacsysGSM::SendStep() {
  // CanIssue stands before the state test, so it is also called while a queued message waits on a
  // send, and its refusals drive the time-out.
  if (!m_outTexts.empty() && !m_outNumbers.empty() && m_unit->CanIssue(CEmacsysUnit::kSending) && m_sendState != 1) {
    m_unit->SetSendPhase(1);
    m_sendDelay = 0;
    m_sendState = 1;
    Fire(this, OUT_SEND_STATE);
  }
  // A send that has just been granted falls into case 1 and issues its first command in this same
  // step.
  switch (m_unit->GetSendPhase()) {
    case 1: m_unit->BeginSend(); break;
    case 3:
      // The delay rises from 0 to 51 over 51 steps, and the 52nd takes the message from the queue.
      if (m_sendDelay > 50 && !m_outTexts.empty()) {
        const CString text = m_outTexts.front(), number = m_outNumbers.front();
        m_outTexts.erase(m_outTexts.begin());
        m_outNumbers.erase(m_outNumbers.begin());
        m_unit->Prepare(text.str(), number.str());
      } else {
        ++m_sendDelay;
      }
      break;
    case 5:
      // Reached after the recipient or a part was accepted; once no text is left the send is
      // completed.
      if (m_unit->HasOutgoingText()) {
        m_unit->SendPart();
      } else {
        SetSendState(1);
        m_unit->FinishSend();
      }
      break;
    case 1111:
      m_unit->SetSendPhase(2222);
      // Asked without CanIssue, which would refuse while the send phase is not 0. That same phase
      // keeps other requests out until the result is known.
      m_unit->RequestStatus();
      m_statusPolls = 0;
      break;
    case 2222:
      if (m_unit->IsStatusPending()) break;
      // Status 1 means still busy and is asked again; another value becomes the send state and
      // frees the unit.
      if (m_unit->GetGsmStatus() == 1) {
        m_unit->RequestStatus();
        m_statusPolls = 0;
      } else {
        SetSendState(m_unit->GetGsmStatus());
        m_unit->SetSendPhase(0);
        Fire(this, OUT_QUEUED);
      }
      break;
    case -1:
      // An error reply leaves send state 3 in place, while the time-out below sets 2 in any case.
      if (m_sendState != 3) SetSendState(2);
      m_unit->SetSendPhase(0);
      Fire(this, OUT_QUEUED);
      break;
    case -2:
      SetSendState(2);
      m_unit->SetSendPhase(0);
      Fire(this, OUT_QUEUED);
      break;
    default: break;
  }
}

void CInstEmacsysGSM::StatusStep() {
  bool statusDue = false;
  // A signal request is due after 200 steps, about two seconds at 10 ms a tick. While one is
  // pending, asking CanIssue on each step is what lets it time out.
  if (m_signalPolls >= 200 || m_unit->IsSignalPending()) {
    const bool wasPending = m_unit->IsSignalPending();
    if (m_unit->CanIssue(CEmacsysUnit::kSignal)) {
      m_unit->RequestSignal();
      m_signalPolls = 0;
    }
    // The request ended within this very step, so the interval restarts and a status request
    // follows at once instead of after 20 steps.
    if (wasPending && !m_unit->IsSignalPending()) {
      m_signalPolls = 0;
      statusDue = true;
    }
  }
  if ((m_statusPolls >= 20 || statusDue) && m_unit->CanIssue(CEmacsysUnit::kStatus)) {
    m_unit->RequestStatus();
    m_statusPolls = 0;
  }
  if (m_unit->GetGsmStatus() == 2 && m_sendState != 2) SetSendState(2);
  const int signal = m_unit->GetSignalLevel();
  if (signal != m_signal) {
    m_signal = signal;
    Fire(this, OUT_SIGNAL);
  }
  ++m_statusPolls;
  ++m_signalPolls;
}
