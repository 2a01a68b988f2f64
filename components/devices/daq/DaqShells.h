// The Measurement Computing boards (CInstMCDAQ1208FS 1025, CInstMCDAQ1608FS 1031,
// CInstMCDAQUSBTEMP 1073, on the ticker base, whose tick is theirs) and the Netvox ZigBee
// components (CInstNetvoxUSB 1037 and the devices 1038 to 1041, on the I/O base) as the
// 64-bit build carries them: their pins and names only. They load and save like any
// component, count as I/O components, ignore their inputs and keep their outputs at the
// initial values; no vendor library is loaded. Listed in data/daq_shells.def.
#pragma once
#include "components/devices/bases/IOBases.h"

#define DAQ_SHELL(name, base)                                                     \
  class name : public base {                                                      \
   public:                                                                        \
    name(int typeId, CInstCustom* parent, const float* position)                  \
        : base(typeId, parent, position) {}                                       \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position); \
  };
#include "components/devices/data/daq_shells.def"
#undef DAQ_SHELL
