// LabJack U3 data acquisition (CInstLabJack 1013 for the high-voltage U3, whose lines
// 0 to 3 are analogue inputs only; CInstLabJackLV 1014 for the low-voltage U3, whose 20
// lines are all configurable). Lines become analogue inputs, digital inputs or outputs
// from a text, timers and counters take lines from an offset by a second text; the
// device is polled every 10 ms and each output fires when its value changes. The line
// pins are re-typed to show which side of each line is active. Saves nothing.
#pragma once
#include <array>

#include "components/devices/bases/IOBases.h"
#include "components/devices/daq/CLabJackU3.h"

class CInstLabJackBase : public CInstIOComponentTickerBase {
 public:
  enum Input {
    IN_OPEN, IN_DEVICE_ID, IN_LINES, IN_APPLY_LINES, IN_COUNTERS, IN_TIMERS, IN_OFFSET, IN_APPLY_TIMERS, IN_RESET,
    IN_DAC0, IN_DAC1, IN_FIRST_LINE
  };
  enum Output { OUT_OPENED, OUT_TEMPERATURE, OUT_FIRST_LINE };
  // Connector types the line pins take.
  enum PinType : int { PIN_FLOAT = 2, PIN_INT = 3, PIN_ACTIVE = 15, PIN_IDLE_FLOAT = 49, PIN_IDLE = 50 };

  CInstLabJackBase(int typeId, CInstCustom* parent, const float* position, bool highVoltage);
  ~CInstLabJackBase() override;

  int GetDllDependencies() override;
  bool IsInputLinked(int in) override;
  void Initialise() override;
  void Detach(CInst* context) override;
  void OnTick() override;
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;

  CLabJackU3& GetDevice() { return m_device; }
  bool IsOpened() const { return m_opened; }

  void ConfigureLines(const CString& text);
  void ConfigureTimersFromText(int counters, const CString& text, int offset);

 protected:
  // The first line with its own digital-output input (4 on the high-voltage U3).
  int FirstConfigurableLine() const { return m_device.IsHighVoltage() ? 4 : 0; }
  // The digital-output input of a line; -1 for the analogue-only lines.
  int LineInput(int line) const;
  int LineOutput(int line) const { return OUT_FIRST_LINE + line; }
  int LastLineInput() const;
  void SetPinTypes(int line, int inputType, int outputType);
  void UpdateLineLabels();
  void RequestRedraw(bool whole);

 private:
  bool m_opened = false;
  std::array<uint8_t, CLabJackU3::kLines> m_lastDigital{};
  std::array<float, CLabJackU3::kLines> m_lastAnalog{};
  std::array<int, 4> m_lastTimerCounter{};
  float m_lastTemperature = 0;
  CLabJackU3 m_device;
};

class CInstLabJack : public CInstLabJackBase {
 public:
  CInstLabJack(int typeId, CInstCustom* parent, const float* position)
      : CInstLabJackBase(typeId, parent, position, true) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};

class CInstLabJackLV : public CInstLabJackBase {
 public:
  CInstLabJackLV(int typeId, CInstCustom* parent, const float* position)
      : CInstLabJackBase(typeId, parent, position, false) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};
