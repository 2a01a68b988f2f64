// The plain I/O Phidgets boards: six interface kits (digital outputs written from their
// inputs, digital inputs and analog sensors reported on their outputs), the text LCD and
// the four-channel analog output board.
#pragma once
#include "components/devices/phidgets/CInstPhidgets.h"

// One class per interface kit, each with its layout from data/phidgets_ifkits.def.
#define PHIDGETS_IFKIT(name, ...)                                               \
  class name : public CInstPhidgetsIfKit {                                      \
   public:                                                                      \
    name(int typeId, CInstCustom* parent, const float* position);               \
    ~name() override { ShutDown(); }                                            \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position); \
  };
#include "components/devices/data/phidgets_ifkits.def"
#undef PHIDGETS_IFKIT

// The text LCD (any device kind): text laid out on 1, 2 or 4 rows or one character at a
// position, cursor, backlight, contrast, brightness, screen and screen size.
class CInstPhidgets8_8_8LCD : public CInstPhidgets {
 public:
  enum {
    IN_TEXT = 2, IN_POSITION, IN_CURSOR, IN_BACKLIGHT, IN_CONTRAST, IN_BRIGHTNESS, IN_SCREEN, IN_SCREEN_SIZE
  };
  static constexpr int kDefaultSizeCode = 7;  // 2 rows of 20 characters

  CInstPhidgets8_8_8LCD(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgets8_8_8LCD() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  bool IsExpectedDevice(int) override { return true; }
  void L2R_TriggerId(int stamp, int in) override;

  // Writes the text over the whole screen (position -1) or its first character at the
  // position.
  void WriteText(CString text, int position);
  // The code of a "<rows>x<columns>" text, or -1 when it names no screen size.
  static int ParseScreenSize(CString text);
  // Rows and columns of a screen-size code (2 rows of 20 for an unknown code).
  static void GetScreenLayout(int code, int& rows, int& columns);
  int GetSizeCode() const { return m_sizeCode; }

 protected:
  // Screen and size first, so the text is laid out on the right screen.
  void ResendSettings() override;

 private:
  int m_sizeCode = kDefaultSizeCode;
};

// The analog output board: per channel an enable flag and a voltage within ±10 V.
class CInstPhidgetsAnalog : public CInstPhidgets {
 public:
  static constexpr int kDeviceId = 55;
  static constexpr float kMaxVolts = 10.0f;

  CInstPhidgetsAnalog(int typeId, CInstCustom* parent, const float* position);
  ~CInstPhidgetsAnalog() override { ShutDown(); }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void CreateHandle() override;
  bool IsExpectedDevice(int deviceId) override { return deviceId == kDeviceId; }
  void L2R_TriggerId(int stamp, int in) override;
};
