// Timers on the user-interface thread: CInstCustomTimer (327) ticks every n ms
// between its start and stop triggers; CInstFloatSlide (328) moves its value towards
// a target one step per period; CInstTicker25 (459) and CInstTicker40 (181) tick for
// as long as they exist, every ticker of one period sharing one timer. All of them
// stop when the plug-in closes.
#pragma once
#include <memory>

#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"
#include "engine/root/WindowTimers.h"

// A window timer that a component owns: running while it holds a record.
class CComponentTimer {
 public:
  ~CComponentTimer() { Stop(); }
  void Start(UINT milliseconds, IWindowsTimer* owner);
  void Stop();
  bool IsRunning() const { return m_record != nullptr; }

 private:
  std::unique_ptr<CTimerRecord> m_record;
};

class CInstCustomTimer : public CInst, public IWindowsTimer, public IAboutToCloseListener {
 public:
  CInstCustomTimer(int typeId, CInstCustom* parent, const float* position);
  ~CInstCustomTimer() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }
  void OnTimer(CTimerRecord* record) override;
  void OnAboutToClose() override { m_timer.Stop(); }
  bool IsStillBusy() override { return false; }

  bool IsActive() const { return m_active; }
  bool IsRunning() const { return m_timer.IsRunning(); }

 private:
  bool m_active = false;
  CComponentTimer m_timer;
};

class CInstFloatSlide : public CInst, public IWindowsTimer, public IAboutToCloseListener {
 public:
  CInstFloatSlide(int typeId, CInstCustom* parent, const float* position);
  ~CInstFloatSlide() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void InputLinkChanged(int in) override;
  float R2L_GetFloat(int stamp, int out) override { return m_value; }
  void L2R_TriggerId(int stamp, int in) override;
  void OnTimer(CTimerRecord* record) override;
  void OnAboutToClose() override { m_timer.Stop(); }
  bool IsStillBusy() override { return false; }

  bool IsRunning() const { return m_timer.IsRunning(); }

 private:
  void StartIfNeeded();
  bool m_hasValue = false;
  float m_value = 0;
  float m_target = 0;
  float m_step = 0;
  int m_interval = 0;
  CComponentTimer m_timer;
};

template <int N>
class CInstTickerBase : public CInst, public IWindowsTicker<N>, public IAboutToCloseListener {
 public:
  CInstTickerBase(int typeId, CInstCustom* parent, const float* position);
  ~CInstTickerBase() override;

  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void OnTick() override;
  void OnAboutToClose() override { IWindowsTicker<N>::Unregister(this); }
  bool IsStillBusy() override { return false; }
};

class CInstTicker25 : public CInstTickerBase<25> {
 public:
  using CInstTickerBase<25>::CInstTickerBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};

class CInstTicker40 : public CInstTickerBase<40> {
 public:
  using CInstTickerBase<40>::CInstTickerBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};

extern template class CInstTickerBase<25>;
extern template class CInstTickerBase<40>;
extern template class CInstTickerBase<100>;
