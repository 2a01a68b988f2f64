// Our declarations of the part of hidapi's interface (soname libhidapi-hidraw.so.0)
// that the HID components use, and the table of its functions looked up at run time.
// Only types, numbers and signatures: nothing is linked.
#pragma once
#include <cwchar>

extern "C" {

struct hid_device_;
typedef hid_device_ hid_device;

// One entry of an enumeration, in the library's layout (later fields not used).
struct hid_device_info {
  char* path;
  unsigned short vendor_id;
  unsigned short product_id;
  wchar_t* serial_number;
  unsigned short release_number;
  wchar_t* manufacturer_string;
  wchar_t* product_string;
  unsigned short usage_page;
  unsigned short usage;
  int interface_number;
  hid_device_info* next;
};

int hid_init(void);
// Vendor and product 0 list every device.
hid_device_info* hid_enumerate(unsigned short vendor, unsigned short product);
void hid_free_enumeration(hid_device_info* devices);
hid_device* hid_open_path(const char* path);
void hid_close(hid_device* device);
// The first byte is the report id (0 for a device without numbered reports); answers
// the bytes written or -1.
int hid_write(hid_device* device, const unsigned char* data, size_t length);
// Answers the bytes read (an unnumbered report comes without its id byte), 0 when the
// time ran out, -1 on error.
int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds);
}

namespace qm {

struct HidApi {
  decltype(&hid_init) init = nullptr;
  decltype(&hid_enumerate) enumerate = nullptr;
  decltype(&hid_free_enumeration) free_enumeration = nullptr;
  decltype(&hid_open_path) open_path = nullptr;
  decltype(&hid_close) close = nullptr;
  decltype(&hid_write) write = nullptr;
  decltype(&hid_read_timeout) read_timeout = nullptr;
};

// The library's functions, or null while it cannot be loaded, lacks one of them or
// cannot be initialised; asked again after a failure. QM_HIDAPI_LIBRARY names another
// library file.
const HidApi* GetHidApi();

}  // namespace qm
