// The claw peripherals that report: the accelerometer (1083) and gyroscope (1086), which
// may share an I2C bus; the capacitive buttons (1077), proximity sensor (1082) and
// infrared thermometer (1076), which need their bus alone; the RFID reader (1087), the
// speech module (1084) and the balance module (1088, which also takes a drive and a
// level). Each decodes the claw data the board keeps for its claw.
#pragma once
#include <cmath>

#include "components/devices/robot/VorkOutputs.h"

class CInstVorkAccel : public CInstVorkBase {
 public:
  // The last argument is the claw type that the reports carry, here 7.
  CInstVorkAccel(int typeId, CInstCustom* parent, const float* position) : CInstVorkBase(typeId, parent, position, 7) {}
  QM_VORK_CREATE(CInstVorkAccel)
  void ReadClaw(int stamp) override;
  void ResetValues() override;
  float R2L_GetFloat(int stamp, int out) override;

 private:
  // Bytes as reported, 0 to 255. The reset value 0 is read as -1, not as the midpoint 128.
  int m_raw[3] = {};
};

class CInstVorkGyro : public CInstVorkBase {
 public:
  CInstVorkGyro(int typeId, CInstCustom* parent, const float* position) : CInstVorkBase(typeId, parent, position, 10) {}
  QM_VORK_CREATE(CInstVorkGyro)
  void ReadClaw(int stamp) override;
  void ResetValues() override;
  // The axes are given out unscaled, from -32767 to 32767.
  int R2L_GetInt(int stamp, int out) override { return out >= 1 && out <= 3 ? m_axes[out - 1] : 0; }

 private:
  int m_axes[3] = {};
};

class CInstVorkCapSense : public CInstVorkBase {
 public:
  CInstVorkCapSense(int typeId, CInstCustom* parent, const float* position)
      : CInstVorkBase(typeId, parent, position, 2) {}
  QM_VORK_CREATE(CInstVorkCapSense)
  void ReadClaw(int stamp) override;
  void ResetValues() override;
  // Outputs 1 and 2 are the buttons; other numbers go to the base class, which answers for output
  // 0.
  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override { return out == 3 ? m_level : 0; }

 private:
  bool m_buttons[2] = {};
  int m_level = 0;
};

class CInstVorkProximity : public CInstVorkBase {
 public:
  CInstVorkProximity(int typeId, CInstCustom* parent, const float* position)
      : CInstVorkBase(typeId, parent, position, 4) {}
  QM_VORK_CREATE(CInstVorkProximity)
  void ReadClaw(int stamp) override;
  void ResetValues() override { m_value = 0; }
  float R2L_GetFloat(int stamp, int out) override {
    // Squeezes the 16-bit reading into 0 to about 0.96: 99 gives 0.2 * log10(100) = 0.4. The added
    // 1 keeps a reading of 0 at 0 instead of minus infinity.
    return out == 1 ? 0.2f * (float)std::log10((double)m_value + 1) : 0.0f;
  }

 private:
  int m_value = 0;
};

class CInstVorkTempIR : public CInstVorkBase {
 public:
  CInstVorkTempIR(int typeId, CInstCustom* parent, const float* position) : CInstVorkBase(typeId, parent, position, 5) {}
  QM_VORK_CREATE(CInstVorkTempIR)
  void ReadClaw(int stamp) override;
  void ResetValues() override;
  float R2L_GetFloat(int stamp, int out) override { return out == 1 || out == 2 ? m_values[out - 1] : 0.0f; }

 private:
  // In output order, which is the reverse of the order in the claw data.
  float m_values[2] = {};
};

class CInstVorkRFID : public CInstVorkBase {
 public:
  CInstVorkRFID(int typeId, CInstCustom* parent, const float* position) : CInstVorkBase(typeId, parent, position, 11) {}
  QM_VORK_CREATE(CInstVorkRFID)
  void ReadClaw(int stamp) override;
  void ResetValues() override { m_tag.Empty(); }
  CString R2L_GetString(int stamp, int out) override { return out == 1 ? m_tag : CString(); }

 private:
  // Eight hex digits once a tag was read, empty before that and after a reset.
  CString m_tag;
};

class CInstVorkSpeakup : public CInstVorkBase {
 public:
  CInstVorkSpeakup(int typeId, CInstCustom* parent, const float* position)
      : CInstVorkBase(typeId, parent, position, 9) {}
  QM_VORK_CREATE(CInstVorkSpeakup)
  void ReadClaw(int stamp) override;
  // -1 stands for no reply yet, since a reply is a 16-bit value from 0 up.
  void ResetValues() override { m_value = -1; }
  int R2L_GetInt(int stamp, int out) override { return out == 1 ? m_value : -1; }

 private:
  int m_value = -1;
};

class CInstVorkSegway : public CInstVorkBase {
 public:
  // Inputs 8 and 10 store a value; any of 11 to 13 sends both values.
  enum { IN_DRIVE = 8, IN_LEVEL = 10, IN_FIRST_SEND = 11, IN_LAST_SEND = 13 };
  CInstVorkSegway(int typeId, CInstCustom* parent, const float* position)
      : CInstVorkBase(typeId, parent, position, 12) {}
  QM_VORK_CREATE(CInstVorkSegway)
  void L2R_TriggerId(int stamp, int in) override;
  void ReadClaw(int stamp) override;
  // Drive and level are kept: they come from the inputs, not from the claw.
  void ResetValues() override { m_tilt = 0; }
  void ResendInputs() override;
  float R2L_GetFloat(int stamp, int out) override { return out == 1 ? m_tilt : 0.0f; }

 private:
  // Both inputs are clamped when read, drive to 0 to 1 and level to 0 to 255, so they fit the two
  // bytes and one byte of the command.
  float m_drive = 0;
  int m_level = 0;
  float m_tilt = 0;
};
