#include "components/devices/bases/IOBases.h"

#include "engine/root/CSynth.h"

namespace {

// Counted once while it is live: a detach the engine repeats (the component, then
// its module) does not count it out twice.
void Count(CInst* inst, bool& counted, bool live, void (CSynth::*adjust)(int)) {
  CSynth* engine = inst->GetEngine();
  if (!engine || counted == live) return;
  counted = live;
  (engine->*adjust)(live ? 1 : -1);
}

}  // namespace

CInstIOComponentBase::CInstIOComponentBase(int typeId, CInstCustom* parent, const float* position)
    : CInstSync((uint16_t)typeId, parent, position) {
  RegisterWithParent();
  Count(this, m_counted, true, &CSynth::AdjustIOComponentCount);
}

void CInstIOComponentBase::Detach(CInst* context) {
  CInstSync::Detach(context);
  Count(this, m_counted, false, &CSynth::AdjustIOComponentCount);
}

void CInstIOComponentBase::Attach(CInst* context) {
  CInstSync::Attach(context);
  Count(this, m_counted, true, &CSynth::AdjustIOComponentCount);
}

CInstComPortBase::CInstComPortBase(int typeId, CInstCustom* parent, const float* position)
    : CInstSync((uint16_t)typeId, parent, position) {
  RegisterWithParent();
  Count(this, m_counted, true, &CSynth::AdjustComPortCount);
}

void CInstComPortBase::Detach(CInst* context) {
  CInstSync::Detach(context);
  Count(this, m_counted, false, &CSynth::AdjustComPortCount);
}

void CInstComPortBase::Attach(CInst* context) {
  CInstSync::Attach(context);
  Count(this, m_counted, true, &CSynth::AdjustComPortCount);
}

// The ticker base joins the 10 ms ticker and the about-to-close list and registers
// with its parent in its own base's constructor.
CInstIOComponentTickerBase::CInstIOComponentTickerBase(int typeId, CInstCustom* parent, const float* position)
    : CInstTicker10(typeId, parent, position) {
  Count(this, m_counted, true, &CSynth::AdjustIOComponentCount);
}

void CInstIOComponentTickerBase::Detach(CInst* context) {
  CInstTicker10::Detach(context);
  Count(this, m_counted, false, &CSynth::AdjustIOComponentCount);
}

void CInstIOComponentTickerBase::Attach(CInst* context) {
  CInstTicker10::Attach(context);
  Count(this, m_counted, true, &CSynth::AdjustIOComponentCount);
}
