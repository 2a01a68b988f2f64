// The Phidgets boards that drive indicators or exchange codes: the 64-LED driver, the
// RFID reader and the infrared transceiver.
#pragma once
#include "components/devices/phidgets/CInstPhidgets.h"

// The 64-LED driver: brightness of the LED chosen by input 2, the board's voltage and
// current-limit settings; the LED count and the selected LED's brightness on the outputs.
class CInstPhidgetsLED : public CInstPhidgets {
 public:
  enum { IN_LED = 2, IN_BRIGHTNESS, IN_VOLTAGE, IN_CURRENT_LIMIT };
  enum { OUT_COUNT = 1, OUT_BRIGHTNESS };
  // The library's voltage and current-limit codes run from 1 to 4; the inputs count from 0.
  static constexpr int kFirstCode = 1, kLastCode = 4;

  CInstPhidgetsLED(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsLED() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 74 || deviceId == 76; }

  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  int m_count = 0, m_selected = 0;
  double m_brightness = 0;
};

// The RFID reader: switches its antenna, LED and two digital outputs; shows the antenna
// state, whether a tag is present and the tag's bytes as hexadecimal text.
class CInstPhidgetsRFID : public CInstPhidgets {
 public:
  enum { IN_ANTENNA = 2, IN_LED, IN_OUTPUT0 };
  enum { OUT_ANTENNA = 1, OUT_TAG_PRESENT, OUT_TAG };
  static constexpr int kOutputs = 2, kTagBytes = 5;

  CInstPhidgetsRFID(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsRFID() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 48 || deviceId == 49; }
  // Library thread: a tag seen posts present and its text; a tag lost posts absent and no text.
  virtual void OnTag(const unsigned char* tag);
  virtual void OnTagLost();

  bool R2L_GetBoolean(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

 private:
  CString m_tag;
  bool m_antenna = false, m_present = false;
};

// The infrared transceiver: shows each received code as hexadecimal text and counts its
// repeats; shows a learned code as a text that, fed back to input 2, sends the same code
// when input 3 triggers. The learned text is the data's hexadecimal digits, then the
// code's description: eleven format integers, the repeat sequence (ended by "|" when
// shorter than 26), the minimum repeat, the toggle mask, the carrier frequency and the
// duty cycle, all separated by commas.
class CInstPhidgetsIR : public CInstPhidgets {
 public:
  enum { IN_CODE = 2, IN_SEND };
  enum { OUT_RECEIVED = 1, OUT_LEARNED, OUT_REPEATS };
  // Bounds the bytes a bit count can make the library read.
  static constexpr int kMaxCodeBits = 8 * 1024;

  CInstPhidgetsIR(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsIR() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  void SetHandlers() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == 77; }
  // Library thread: a received code (no description; repeat tells a repeat of the last
  // code) or a learned one (with its description).
  virtual void OnCode(const unsigned char* data, int length, const CPhidgetIR_CodeInfo* info, int repeat);

  CString R2L_GetString(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

  // The learned text of a code whose data reads as hex.
  static CString FormatLearned(const CString& hex, const CPhidgetIR_CodeInfo& info);
  // Fills a zeroed record from the description (the text after the data); false when
  // it has too few parts.
  static bool ParseCodeInfo(const CString& description, CPhidgetIR_CodeInfo& info);

 private:
  void Transmit(int stamp);
  CString m_received, m_learned;
  int m_repeats = 0;
};
