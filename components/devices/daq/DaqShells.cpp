/*
 * Expands the component list into one Create factory per listed class, answering null when the
 * allocation fails.
 */
#include "components/devices/daq/DaqShells.h"

#include <new>

#define DAQ_SHELL(name, base)                                                    \
  CInst* name::Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) name(typeId, parent, position);                   \
  }
#include "components/devices/data/daq_shells.def"
#undef DAQ_SHELL
