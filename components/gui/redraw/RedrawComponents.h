// The redraw components: invalidates (132 the whole view, 131 an area of it) that
// turn a trigger into a redraw request up their View input, a limiter (478) that
// lets one trigger through at once and merges the rest of a 10 ms tick into one, and
// a flag (477) that reads true while the schematic loads. While the engine delivers
// MIDI or a host parameter change (the deferral flag), a request only marks the
// component pending and the next tick of the shared 10 ms ticker redraws, so a
// burst of changes repaints once per tick.
#pragma once
#include <atomic>

#include "components/green/logic/Timers.h"
#include "components/gui/ViewPassThrough.h"

// Carries the view operations of the view base. The invalidates differ in their pins
// (the redraw trigger and the immediate switch) and in what they send up.
class CInstDrawRedraw : public TViewPassThrough<CInstTicker10> {
 public:
  CInstDrawRedraw(int typeId, CInstCustom* parent, const float* position, int redrawInput, int immediateInput);

  // The redraw itself, under the engine's window lock; the invalidates define it.
  virtual void Redraw() {}
  // Now, when nothing defers it; at the next tick while the deferral flag is set;
  // dropped while the engine loads.
  void RequestRedraw();
  void OnTick() override;
  bool IsPending() const { return m_pending.load(std::memory_order_acquire); }
  // The deferral flag: requests made while it is set wait for the tick.
  static bool Deferring();

  void Initialise() override;
  void InputLinkChanged(int in) override;
  // The immediate input re-reads the switch; the redraw input redraws.
  void L2R_TriggerId(int stamp, int in) override;

 protected:
  // A trigger at the redraw input that is not an immediate one.
  virtual void OnRedrawTrigger(int stamp) { RequestRedraw(); }
  std::atomic<bool> m_pending{false};

 private:
  const int m_redrawInput;
  const int m_immediateInput;
  bool m_immediate = false;
};

class CInstDrawInvalidate : public CInstDrawRedraw {
 public:
  static constexpr const char* kClassName = "CInstDrawInvalidate";
  CInstDrawInvalidate(int typeId, CInstCustom* parent, const float* position)
      : CInstDrawRedraw(typeId, parent, position, 1, 2) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Redraw() override;
};

class CInstDrawInvalidateArea : public CInstDrawRedraw {
 public:
  static constexpr const char* kClassName = "CInstDrawInvalidateArea";
  CInstDrawInvalidateArea(int typeId, CInstCustom* parent, const float* position)
      : CInstDrawRedraw(typeId, parent, position, 2, 3) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Redraw() override;

 protected:
  void OnRedrawTrigger(int stamp) override;

 private:
  // Written by a deferred request only while nothing is pending, read by the tick's
  // redraw before it clears the pending flag.
  CRectF m_area;
  bool m_areaStored = false;
};

class CInstRedrawLimiter : public CInstTicker10 {
 public:
  static constexpr const char* kClassName = "CInstRedrawLimiter";
  // Its tick has work only while a trigger is held back.
  CInstRedrawLimiter(int typeId, CInstCustom* parent, const float* position)
      : CInstTicker10(typeId, parent, position) {
    TickOnDemand();
  }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  void OnTick() override;

 private:
  void SendOn();
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_fireOnTick{false};
};

class CInstRedrawsSuspended : public CInst {
 public:
  static constexpr const char* kClassName = "CInstRedrawsSuspended";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  bool R2L_GetBoolean(int stamp, int out) override;
};
