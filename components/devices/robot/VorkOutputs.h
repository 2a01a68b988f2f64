// The claw peripherals the schematic drives: the seven-segment display (1079), the 8x8
// LED matrix (1081), the relays (1078), the LED strip (1089), the digital I/O claw
// (1075, which also reports its three inputs) and the buzzer (1080, one per board, on
// claws 3 or 4 of a revision-0 board). Each turns its inputs into "#C" commands.
#pragma once
#include <new>

#include "components/devices/robot/CInstVorkBase.h"

// Each class's factory.
#define QM_VORK_CREATE(cls)                                                        \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls(typeId, parent, position);                     \
  }

class CInstVork7SegLED : public CInstVorkBase {
 public:
  CInstVork7SegLED(int typeId, CInstCustom* parent, const float* position) : CInstVorkBase(typeId, parent, position, 0) {}
  QM_VORK_CREATE(CInstVork7SegLED)
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstVork8x8LED : public CInstVorkBase {
 public:
  static constexpr int kMaxText = 60, kHexDigitsMode = 2, kCharacterMode = 1;
  CInstVork8x8LED(int typeId, CInstCustom* parent, const float* position) : CInstVorkBase(typeId, parent, position, 3) {}
  QM_VORK_CREATE(CInstVork8x8LED)
  void L2R_TriggerId(int stamp, int in) override;
  void ResendInputs() override {}
};

// Inputs 1 to 4 (the relays 1 and 2) set the bits of one mask byte.
class CInstVorkMaskBase : public CInstVorkBase {
 public:
  CInstVorkMaskBase(int typeId, CInstCustom* parent, const float* position, int type, int bits)
      : CInstVorkBase(typeId, parent, position, type), m_bits(bits) {}
  void L2R_TriggerId(int stamp, int in) override;

 private:
  int m_bits;
  int m_mask = 0;
};

class CInstVorkRelay : public CInstVorkMaskBase {
 public:
  CInstVorkRelay(int typeId, CInstCustom* parent, const float* position)
      : CInstVorkMaskBase(typeId, parent, position, 6, 2) {}
  QM_VORK_CREATE(CInstVorkRelay)
};

class CInstVorkDigitalIO : public CInstVorkMaskBase {
 public:
  CInstVorkDigitalIO(int typeId, CInstCustom* parent, const float* position)
      : CInstVorkMaskBase(typeId, parent, position, 8, 4) {}
  QM_VORK_CREATE(CInstVorkDigitalIO)
  void ReadClaw(int stamp) override;
  void ResetValues() override;
  bool R2L_GetBoolean(int stamp, int out) override;

 private:
  bool m_inputs[3] = {};
};

class CInstVorkLEDStrip : public CInstVorkBase {
 public:
  CInstVorkLEDStrip(int typeId, CInstCustom* parent, const float* position)
      : CInstVorkBase(typeId, parent, position, 13) {}
  QM_VORK_CREATE(CInstVorkLEDStrip)
  void L2R_TriggerId(int stamp, int in) override;
  void ResendInputs() override {}
};

class CInstVorkBuzzer : public CInstVorkBase {
 public:
  enum { IN_HANDLE, IN_TONE, IN_SHORT_TONE, IN_PLAY_SHORT };
  CInstVorkBuzzer(int typeId, CInstCustom* parent, const float* position) : CInstVorkBase(typeId, parent, position, 1) {}
  QM_VORK_CREATE(CInstVorkBuzzer)
  bool CanAttach(CInstGripnode* board, int claw) override;
  void ShowWrongClawMessage() override;
  void L2R_TriggerId(int stamp, int in) override;
  void ReadClaw(int stamp) override;
  void Detached(CInstGripnode* board, int clawIndex) override;
  void ResetValues() override { m_state = false; }
  bool R2L_GetBoolean(int stamp, int out) override { return out == 0 && m_state; }

 private:
  bool m_state = false;
  bool m_secondBuzzer = false;  // why the last attach was refused
};
