// The LabJack exodriver (liblabjackusb), resolved by file name on first use: the
// handful of calls that open a U3 and exchange its low-level command packets.
#pragma once

namespace qm {

struct LabJackUsbApi {
  unsigned int (*get_dev_count)(unsigned long productId) = nullptr;
  void* (*open_device)(unsigned int devNum, unsigned int reserved, unsigned long productId) = nullptr;
  unsigned long (*write)(void* device, const unsigned char* buffer, unsigned long count) = nullptr;
  unsigned long (*read)(void* device, unsigned char* buffer, unsigned long count) = nullptr;
  void (*close_device)(void* device) = nullptr;
};

// The library's functions, or null while it cannot be loaded or lacks one of them;
// asked again after a failure, so that a library installed later is found.
// QM_LABJACK_LIBRARY names another library file.
const LabJackUsbApi* GetLabJackUsbApi();

}  // namespace qm
