/*
 * Turns input changes of the claw peripherals into commands for the board, and decodes claw data
 * for those that report back. Each trigger handler calls the base first, which attaches on input 0
 * and announces the type on the others, and goes on only if a board is attached. When a peripheral
 * gains a board, the base triggers the inputs from 1 upwards again, so the new claw receives the
 * current values.
 */
#include "components/devices/robot/VorkOutputs.h"

#include <algorithm>

#include "components/devices/PinReads.h"
#include "components/devices/robot/RobotMessages.h"
#include "platform/msgbox.h"

using namespace qm::devices;
using namespace qm::robot;

void CInstVork7SegLED::L2R_TriggerId(int stamp, int in) {
  CInstVorkBase::L2R_TriggerId(stamp, in);
  if (!m_board || (in != 1 && in != 2)) return;
  // Either input sends both values, so the command carries the whole state: 5 with the flag on
  // gives "0501".
  SendCommand(HexByte(ReadNumber(this, 1, stamp)) + HexByte(ReadFlag(this, 2, stamp) ? 1 : 0));
}

void CInstVork8x8LED::L2R_TriggerId(int stamp, int in) {
  CInstVorkBase::L2R_TriggerId(stamp, in);
  if (!m_board || in != 3) return;
  const CString text = ReadText(this, 2, stamp).Left(kMaxText);
  if (text.IsEmpty()) return;
  const int mode = ReadNumber(this, 1, stamp);
  CString payload = HexByte(mode);
  // The payload's shape depends on the mode: one character, up to 16 hex digits passed on
  // unchanged, or a length byte and the characters, where "Hi" becomes "024869".
  if (mode == kCharacterMode) payload += HexByte((unsigned char)text[0]);
  else if (mode == kHexDigitsMode) payload += text.Left(16);  // the text is hex digits already
  else payload += HexByte(text.GetLength()) + HexText(text, text.GetLength());
  SendCommand(payload);
}

void CInstVorkMaskBase::L2R_TriggerId(int stamp, int in) {
  CInstVorkBase::L2R_TriggerId(stamp, in);
  if (!m_board || in < 1 || in > m_bits) return;
  const int bit = 1 << (in - 1);
  // Only the triggering input's bit changes, the others keep their last state: with mask 05,
  // switching input 2 on sends 07.
  m_mask = ReadFlag(this, in, stamp) ? (m_mask | bit) : (m_mask & ~bit);
  SendCommand(HexByte(m_mask));
}

void CInstVorkDigitalIO::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  // Fewer than two digits hold no whole byte, so the outputs keep their values.
  if (digits <= 1 || bytes.empty()) return;
  for (int bit = 0; bit < 3; ++bit) Update(m_inputs[bit], ((bytes[0] >> bit) & 1) != 0, 1 + bit, stamp);
}

// Sends nothing itself; the base's ResetOutputs calls it and then sends the outputs.
void CInstVorkDigitalIO::ResetValues() { std::fill(std::begin(m_inputs), std::end(m_inputs), false); }

bool CInstVorkDigitalIO::R2L_GetBoolean(int stamp, int out) {
  if (out >= 1 && out <= 3) return m_inputs[out - 1];
  return CInstVorkBase::R2L_GetBoolean(stamp, out);
}

void CInstVorkLEDStrip::L2R_TriggerId(int stamp, int in) {
  CInstVorkBase::L2R_TriggerId(stamp, in);
  // Inputs 1 to 5 only supply values; input 6 sends them together.
  if (!m_board || in != 6) return;
  SendCommand(HexByte(ReadNumber(this, 1, stamp)) + HexByte(ReadNumber(this, 2, stamp)) +
              HexByte(ReadNumber(this, 3, stamp)) + HexWord(ReadNumber(this, 4, stamp)) +
              HexByte(ReadNumber(this, 5, stamp)));
}

// One buzzer per board; a revision-0 board drives it only on claws 3 and 4 (a revision
// not reported yet, -1, counts as a later one).
bool CInstVorkBuzzer::CanAttach(CInstGripnode* board, int claw) {
  // Cleared on each attempt, so that the message box explains the latest refusal.
  m_secondBuzzer = false;
  const int holder = board->GetBuzzerClaw();
  if (holder != -1 && holder != claw) {
    m_secondBuzzer = true;
    return false;
  }
  board->SetBuzzerClaw(claw);
  if (board->GetRevision() != 0 || claw == 3 || claw == 4) return true;
  board->SetBuzzerClaw(-1);
  return false;
}

void CInstVorkBuzzer::ShowWrongClawMessage() {
  AfxMessageBox(m_secondBuzzer ? "You can only attach one buzzer claw to the board"
                               : "Revision 0 boards may only have the buzzer attached to claws 3 or 4");
}

void CInstVorkBuzzer::L2R_TriggerId(int stamp, int in) {
  CInstVorkBase::L2R_TriggerId(stamp, in);
  if (!m_board) return;
  if (in == IN_TONE) {
    const int tone = ReadNumber(this, IN_TONE, stamp);
    // Tones below 50 are sent as 0, while the short-play branch caps its value at 49, so the two
    // ranges do not overlap: 440 goes out as "01B8".
    SendCommand(HexWord(tone < 50 ? 0 : tone));
    Update(m_state, tone > 49, 0, stamp);
  } else if (in == IN_PLAY_SHORT) {
    SendCommand(HexWord(std::min(ReadNumber(this, IN_SHORT_TONE, stamp), 49)));
  }
}

void CInstVorkBuzzer::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits > 1 && !bytes.empty()) Update(m_state, bytes[0] == 1, 0, stamp);
}

// A buzzer that leaves its claw silences it.
void CInstVorkBuzzer::Detached(CInstGripnode* board, int clawIndex) {
  // The base has already cleared m_board, so SendCommand would send nothing; the old board and
  // claw come in as arguments instead.
  if (board && IsListed(board)) board->QueueMessage(ClawCommand(clawIndex + 1, GetClawType(), HexWord(0)));
}
