// The base of the robot board's claw peripherals (CInstVork*): input 0 takes a claw
// handle from one of the board's claw outputs (bits 0 to 15 the board number, bits 24
// to 31 the claw 1 to 4); the component attaches to that board and claw when the claw
// may take it, announces its peripheral type to the board ("#X"), sends its commands as
// "#C" messages and decodes the claw data the board keeps when the board sends the claw
// output. A refused claw shows the "! Click" badge; a click tells why. Saves nothing;
// user-interface thread only.
#pragma once
#include <vector>

#include "components/devices/robot/CInstGripnode.h"
#include "components/green/CInstOptionSelector.h"
#include "engine/CInst.h"

class CInstVorkBase : public CInst {
 public:
  // type: the peripheral type code; its I2C claim kind comes from the type table.
  CInstVorkBase(int typeId, CInstCustom* parent, const float* position, int type);

  // ---- operations behind CInst's ----
  virtual int GetClawType() { return m_type; }
  virtual void ReadClaw(int stamp) {}
  virtual void ResetOutputs();
  virtual void ResendInputs();
  virtual void ResetValues() {}
  virtual void Detached(CInstGripnode* board, int clawIndex) {}
  virtual void ShowWrongClawMessage();
  // Whether the claw may take this peripheral: the I2C peripherals claim their claw's bus.
  virtual bool CanAttach(CInstGripnode* board, int claw);

  void Initialise() override;
  // A peripheral that leaves the schematic lets its claw go (its claim with it); back
  // by an undo, it attaches again.
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  bool HasError() override { return m_wrongClaw; }
  bool IsInputLinked(int in) override;
  void InputLinkChanged(int in) override;
  bool R2L_GetBoolean(int stamp, int out) override { return out == 0 && m_board; }
  void L2R_TriggerId(int stamp, int in) override;
  void DrawErrorOutline(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void OnMouse(CGuiMouseEvent& event) override;

  CInstGripnode* GetBoard() const { return m_board; }
  int GetClawIndex() const { return m_clawIndex; }

 protected:
  // Queues "#C" with this claw, this type and the payload (hex text) on the board.
  void SendCommand(const CString& payload);
  // The board's data of this claw, as bytes; `digits` gets its length in hex digits.
  std::vector<int> ClawBytes(int* digits) const;
  // Sends the output with the stamp.
  void Send(int out, int stamp);
  // Stores a decoded value; sends its output when it changed.
  template <class T>
  void Update(T& field, T value, int out, int stamp) {
    if (field == value) return;
    field = value;
    Send(out, stamp);
  }

  CInstGripnode* m_board = nullptr;
  int m_clawIndex = 0;

 private:
  void AttachTo(int handle);
  void Announce();

  int m_type;
  bool m_announced = false;
  bool m_wrongClaw = false;
  COptionHitRecord m_badgeHit;
};
