/*
 * Turns the bytes the board holds for a claw into output values and, for the balance module,
 * inputs into a command. A reading starts in ReadClaw, which takes the bytes from ClawBytes,
 * returns with the old values kept when too few arrived, and stores the result in a field. Values
 * that pass through Update are sent when they differ, while those followed by Send go out at each
 * reading. The R2L getters return the stored fields, and ResetValues puts the readings back to
 * their starting values.
 */
#include "components/devices/robot/VorkSensors.h"

#include <algorithm>

#include "components/devices/PinReads.h"
#include "components/devices/robot/RobotMessages.h"

using namespace qm::devices;
using namespace qm::robot;

namespace {

// High byte first: 0x01, 0x02 gives 0x0102. The caller has checked that at + 1 is inside.
int Word(const std::vector<int>& bytes, size_t at) { return (bytes[at] << 8) | bytes[at + 1]; }

// A two-byte value sent offset by 0x8000, back to its sign. The board's encoding is
// mirrored as it is: above 0x7FFF the value loses 0xFFFF (not 0x10000), so the reading
// runs from -32767 to 32767.
int Signed(int word) {
  // 0x0001 becomes 0x8001, which is 32769, and then -32766; both 0x7FFF and 0x8000 read as 0.
  const int value = word ^ 0x8000;
  return value > 0x7FFF ? value - 0xFFFF : value;
}

}  // namespace

void CInstVorkAccel::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits <= 5 || bytes.size() < 3) return;
  for (int axis = 0; axis < 3; ++axis) Update(m_raw[axis], bytes[(size_t)axis], 1 + axis, stamp);
}

void CInstVorkAccel::ResetValues() { std::fill(std::begin(m_raw), std::end(m_raw), 0); }

float CInstVorkAccel::R2L_GetFloat(int, int out) {
  if (out < 1 || out > 3) return 0.0f;
  const int r = m_raw[out - 1];
  // The two halves have their own divisors, so 0 gives -1, 128 gives 0 and 255 gives exactly 1.
  return (float)(r - 128) / (r <= 128 ? 128.0f : 127.0f);
}

void CInstVorkGyro::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits <= 11 || bytes.size() < 6) return;
  for (int axis = 0; axis < 3; ++axis) Update(m_axes[axis], Signed(Word(bytes, 2 * (size_t)axis)), 1 + axis, stamp);
}

void CInstVorkGyro::ResetValues() { std::fill(std::begin(m_axes), std::end(m_axes), 0); }

void CInstVorkCapSense::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits <= 3 || bytes.size() < 2) return;
  for (int bit = 0; bit < 2; ++bit) Update(m_buttons[bit], ((bytes[0] >> bit) & 1) != 0, 1 + bit, stamp);
  Update(m_level, bytes.back(), 3, stamp);
}

void CInstVorkCapSense::ResetValues() {
  m_buttons[0] = m_buttons[1] = false;
  m_level = 0;
}

bool CInstVorkCapSense::R2L_GetBoolean(int stamp, int out) {
  if (out == 1 || out == 2) return m_buttons[out - 1];
  return CInstVorkBase::R2L_GetBoolean(stamp, out);
}

void CInstVorkProximity::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits <= 3 || bytes.size() < 2) return;
  Update(m_value, std::max(0, Word(bytes, 0)), 1, stamp);
}

void CInstVorkTempIR::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits <= 7 || bytes.size() < 4) return;
  // The last word feeds output 1 and the first word output 2: 0B B8 09 C4 gives 25 and 30.
  Update(m_values[0], (float)Word(bytes, bytes.size() - 2) * 0.01f, 1, stamp);
  Update(m_values[1], (float)Word(bytes, 0) * 0.01f, 2, stamp);
}

void CInstVorkTempIR::ResetValues() { m_values[0] = m_values[1] = 0; }

void CInstVorkRFID::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits < 8) return;
  // Emptied first, because the loop below appends.
  m_tag.Empty();
  for (size_t i = 0; i < 4; ++i) m_tag += HexByte(bytes[i]);
  Send(1, stamp);
}

void CInstVorkSpeakup::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits <= 3 || bytes.size() < 2) return;
  m_value = Word(bytes, 0);
  Send(1, stamp);
}

void CInstVorkSegway::L2R_TriggerId(int stamp, int in) {
  CInstVorkBase::L2R_TriggerId(stamp, in);
  if (!m_board) return;
  // Drive and level are only stored here; inputs 11 to 13 send both. Full drive is 1000, sent as
  // 0x83E8.
  if (in == IN_DRIVE) m_drive = std::clamp(ReadFloat(this, IN_DRIVE, stamp), 0.0f, 1.0f);
  else if (in == IN_LEVEL) m_level = std::clamp(ReadNumber(this, IN_LEVEL, stamp), 0, 255);
  else if (in >= IN_FIRST_SEND && in <= IN_LAST_SEND)
    SendCommand(HexWord((int)(m_drive * 1000) ^ 0x8000) + HexByte(m_level));
}

void CInstVorkSegway::ReadClaw(int stamp) {
  int digits = 0;
  const std::vector<int> bytes = ClawBytes(&digits);
  if (digits <= 3 || bytes.size() < 2) return;
  m_tilt = (float)Signed(Word(bytes, 0)) * 0.001f;
  Send(1, stamp);
}

// The three send triggers are left out: a re-attached module is not driven unasked.
void CInstVorkSegway::ResendInputs() {
  const int stamp = NextStamp();
  for (int in = 1; in < IN_FIRST_SEND; ++in) L2R_TriggerId(stamp, in);
}
