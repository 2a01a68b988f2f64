#include "components/devices/robot/CInstVorkBase.h"

#include "components/devices/HexBytes.h"
#include "components/devices/PinReads.h"
#include "components/devices/robot/ClickBadge.h"
#include "components/devices/robot/RobotMessages.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "platform/msgbox.h"

using namespace qm::devices;
using namespace qm::robot;

CInstVorkBase::CInstVorkBase(int typeId, CInstCustom* parent, const float* position, int type)
    : CInst((uint16_t)typeId, parent, position), m_type(type) {}

void CInstVorkBase::Initialise() {
  CInst::Initialise();
  const int stamp = NextStamp();
  for (int out = 0; out < GetOutputCount(); ++out) Send(out, stamp);
}

void CInstVorkBase::Send(int out, int stamp) {
  if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

void CInstVorkBase::ResetOutputs() {
  ResetValues();
  const int stamp = NextStamp();
  for (int out = 0; out < GetOutputCount(); ++out) Send(out, stamp);
}

void CInstVorkBase::ResendInputs() {
  const int stamp = NextStamp();
  for (int in = 1; in < GetInputCount(); ++in) L2R_TriggerId(stamp, in);
}

void CInstVorkBase::ShowWrongClawMessage() {
  if (ClawI2CKind(GetClawType()) < 0) {
    AfxMessageBox("This particular component cannot be connected on this claw");
    return;
  }
  AfxMessageBox(
      "There can only be one I2C claw (Accel, Proximity, Gyro, IR Thermo or CapSense) on each side of the Gripnode. So "
      "that's one I2C on claws 1 or 2 and one on claws 3 or 4. The only exception being that an Accel and a Gyro can "
      "be together.");
}

bool CInstVorkBase::CanAttach(CInstGripnode* board, int claw) {
  const int kind = ClawI2CKind(GetClawType());
  return kind < 0 || board->ClaimI2C(claw, kind);
}

bool CInstVorkBase::IsInputLinked(int in) { return in == 0 && HasLink(this, 0); }

void CInstVorkBase::InputLinkChanged(int in) {
  CInst::InputLinkChanged(in);
  if (in != 0) return;
  L2R_TriggerId(NextStamp(), 0);
  if (!HasLink(this, 0)) m_wrongClaw = false;
}

void CInstVorkBase::L2R_TriggerId(int stamp, int in) {
  if (in != 0) {
    Announce();
    return;
  }
  AttachTo(ReadNumber(this, 0, NextStamp()));
  Announce();
  if (m_board) ReadClaw(stamp);
}

void CInstVorkBase::Detach(CInst* context) {
  CInst::Detach(context);
  // An engine that closes takes its boards with it: nothing to tell them.
  if (IsEngineClosing()) m_board = nullptr;
  else AttachTo(0);
}

void CInstVorkBase::Attach(CInst* context) {
  CInst::Attach(context);
  L2R_TriggerId(NextStamp(), 0);
}

void CInstVorkBase::AttachTo(int handle) {
  CInstGripnode* const oldBoard = m_board;
  const int oldIndex = m_clawIndex;
  const bool wasWrong = m_wrongClaw;
  if (m_board) {
    // The claim goes first, so that a peripheral moving to the other claw of its bus
    // does not stand in its own way.
    if (IsListed(m_board)) {
      m_board->ReleaseI2C(m_clawIndex + 1);
      if (m_board->GetBuzzerClaw() == m_clawIndex + 1) m_board->SetBuzzerClaw(-1);
    }
    m_board = nullptr;
  }
  // The board is looked up by the number it was given, which it keeps while earlier
  // boards leave the list; a claw number outside 1 to 4 names no claw.
  const int claw = (handle >> 24) & 0xFF;
  CInstGripnode* candidate = (handle & 0xFFFF) ? FindBoard(handle & 0xFFFF) : nullptr;
  if (candidate && claw >= 1 && claw <= kClawCount) {
    if (!CanAttach(candidate, claw)) {
      m_wrongClaw = true;
      if (!wasWrong) Redraw(nullptr);
    } else {
      m_board = candidate;
      m_clawIndex = claw - 1;
      m_wrongClaw = false;
      if (wasWrong) Redraw(nullptr);
    }
  }
  // A peripheral that moved to another board or claw announces itself there.
  if (m_board != oldBoard || m_clawIndex != oldIndex) m_announced = false;
  if (!m_board) {
    m_clawIndex = 0;
    m_announced = false;
    Detached(oldBoard, oldIndex);
  }
  if (m_board == oldBoard) return;
  if (m_board) ResendInputs();
  else ResetOutputs();
}

void CInstVorkBase::Announce() {
  if (!IsListed(m_board) || m_announced) return;
  m_board->AddAnnouncement(AnnounceMessage(m_clawIndex + 1, GetClawType()));
  m_announced = true;
}

// The board is reached only while it is listed: a board that left the list may be gone.
void CInstVorkBase::SendCommand(const CString& payload) {
  if (IsListed(m_board)) m_board->QueueMessage(ClawCommand(m_clawIndex + 1, GetClawType(), payload));
}

std::vector<int> CInstVorkBase::ClawBytes(int* digits) const {
  const CString data = IsListed(m_board) ? m_board->GetClawData(m_clawIndex) : CString();
  if (digits) *digits = data.GetLength();
  std::vector<int> bytes;
  for (BYTE b : HexPairsToBytes(data.GetString(), data.GetLength(), data.GetLength() / 2)) bytes.push_back(b);
  return bytes;
}

void CInstVorkBase::DrawErrorOutline(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip,
                                     int flags) {
  DrawClickBadge(this, g, position, zoom, clip, flags);
}

CGraphicsObj* CInstVorkBase::HitTest(const CPointF& point) {
  return m_wrongClaw && IsOnClickBadge(this, point) ? &m_badgeHit : nullptr;
}

void CInstVorkBase::OnMouse(CGuiMouseEvent& event) {
  if (event.kind == CGuiMouseEvent::LeftDown) ShowWrongClawMessage();
}
