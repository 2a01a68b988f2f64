// Our declarations of the part of libftdi1's interface (soname libftdi1.so.2) that the
// DMX512 output uses, and the table of its functions looked up at run time. Only
// types, numbers and signatures: nothing is linked. Every call answers 0 (or a count)
// on success and a negative number on failure.
#pragma once

extern "C" {

struct ftdi_context;
struct libusb_device;
struct ftdi_device_list {
  ftdi_device_list* next;
  libusb_device* dev;
};

// The library's enumerations, by value (our own names, so that they clash with nothing).
enum ftdi_parity_type { FTDI_PARITY_NONE = 0 };
enum ftdi_stopbits_type { FTDI_STOP_BITS_2 = 2 };
enum ftdi_bits_type { FTDI_BITS_8 = 8 };
enum ftdi_break_type { FTDI_BREAK_OFF = 0, FTDI_BREAK_ON = 1 };
enum : int { SIO_DISABLE_FLOW_CTRL = 0x0 };

ftdi_context* ftdi_new(void);
void ftdi_free(ftdi_context* ftdi);
// Vendor and product 0 find the adapters of the library's default ids; answers the count.
int ftdi_usb_find_all(ftdi_context* ftdi, ftdi_device_list** list, int vendor, int product);
void ftdi_list_free(ftdi_device_list** list);
int ftdi_usb_open_dev(ftdi_context* ftdi, libusb_device* dev);
int ftdi_usb_close(ftdi_context* ftdi);
int ftdi_usb_reset(ftdi_context* ftdi);
int ftdi_set_baudrate(ftdi_context* ftdi, int baudrate);
int ftdi_set_line_property(ftdi_context* ftdi, ftdi_bits_type bits, ftdi_stopbits_type stopBits,
                           ftdi_parity_type parity);
// The same with the line's break condition: FTDI_BREAK_ON holds the line low until FTDI_BREAK_OFF.
int ftdi_set_line_property2(ftdi_context* ftdi, ftdi_bits_type bits, ftdi_stopbits_type stopBits,
                            ftdi_parity_type parity, ftdi_break_type breakType);
int ftdi_setflowctrl(ftdi_context* ftdi, int flowControl);
int ftdi_setrts(ftdi_context* ftdi, int state);
int ftdi_usb_purge_buffers(ftdi_context* ftdi);
// Answers the number of bytes written.
int ftdi_write_data(ftdi_context* ftdi, const unsigned char* bytes, int size);
}

namespace qm {

struct FtdiApi {
  decltype(&ftdi_new) new_context = nullptr;
  decltype(&ftdi_free) free_context = nullptr;
  decltype(&ftdi_usb_find_all) usb_find_all = nullptr;
  decltype(&ftdi_list_free) list_free = nullptr;
  decltype(&ftdi_usb_open_dev) usb_open_dev = nullptr;
  decltype(&ftdi_usb_close) usb_close = nullptr;
  decltype(&ftdi_usb_reset) usb_reset = nullptr;
  decltype(&ftdi_set_baudrate) set_baudrate = nullptr;
  decltype(&ftdi_set_line_property) set_line_property = nullptr;
  decltype(&ftdi_set_line_property2) set_line_property2 = nullptr;
  decltype(&ftdi_setflowctrl) setflowctrl = nullptr;
  decltype(&ftdi_setrts) setrts = nullptr;
  decltype(&ftdi_usb_purge_buffers) usb_purge_buffers = nullptr;
  decltype(&ftdi_write_data) write_data = nullptr;
};

// The library's functions, or null while it cannot be loaded or lacks one of them;
// asked again after a failure, so that a library installed later is found.
// QM_FTDI_LIBRARY names another library file.
const FtdiApi* GetFtdiApi();

}  // namespace qm
