// The bases of the hardware device components. Each marks its component as an I/O
// component (or a serial-port component) and keeps its engine's live count of them
// as the component is made, detached and attached; the ticker base also
// polls on the shared 10 ms ticker until the component is detached, the engine
// announces that it closes, or the component goes. A component without an engine
// changes no count.
#pragma once
#include "components/green/logic/Timers.h"
#include "engine/root/SyncEvents.h"

class CInstIOComponentBase : public CInstSync {
 public:
  CInstIOComponentBase(int typeId, CInstCustom* parent, const float* position);
  bool IsIOComponent() override { return true; }
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;

 private:
  bool m_counted = false;
};

class CInstComPortBase : public CInstSync {
 public:
  CInstComPortBase(int typeId, CInstCustom* parent, const float* position);
  bool IsComPort() override { return true; }
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;

 private:
  bool m_counted = false;
};

class CInstIOComponentTickerBase : public CInstTicker10 {
 public:
  CInstIOComponentTickerBase(int typeId, CInstCustom* parent, const float* position);
  bool IsIOComponent() override { return true; }
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;

 private:
  bool m_counted = false;
};
