// Our declarations of the part of libcwiid's interface (soname libcwiid.so.1) that the Wii
// remote back end uses, and the table of its functions looked up at run time. Only types,
// numbers and signatures: nothing is linked.
#pragma once
#include <cstdint>
#include <ctime>

extern "C" {

struct wiimote;
typedef struct wiimote cwiid_wiimote_t;
struct cwiid_bdaddr {
  uint8_t b[6];  // all zero: the first remote that answers
};

enum : int { CWIID_FLAG_MESG_IFC = 0x01 };
enum : uint8_t {
  CWIID_RPT_STATUS = 0x01, CWIID_RPT_BTN = 0x02, CWIID_RPT_ACC = 0x04, CWIID_RPT_IR = 0x08,
  CWIID_RPT_NUNCHUK = 0x10, CWIID_RPT_CLASSIC = 0x20, CWIID_RPT_BALANCE = 0x40, CWIID_RPT_MOTIONPLUS = 0x80
};
enum : uint8_t { CWIID_NUNCHUK_BTN_Z = 0x01, CWIID_NUNCHUK_BTN_C = 0x02 };
enum { CWIID_IR_SRC_COUNT = 4, CWIID_IR_X_MAX = 1024, CWIID_IR_Y_MAX = 768 };

enum cwiid_mesg_type {
  CWIID_MESG_STATUS, CWIID_MESG_BTN, CWIID_MESG_ACC, CWIID_MESG_IR, CWIID_MESG_NUNCHUK, CWIID_MESG_CLASSIC,
  CWIID_MESG_BALANCE, CWIID_MESG_MOTIONPLUS, CWIID_MESG_ERROR, CWIID_MESG_UNKNOWN
};
enum cwiid_ext_type {
  CWIID_EXT_NONE, CWIID_EXT_NUNCHUK, CWIID_EXT_CLASSIC, CWIID_EXT_BALANCE, CWIID_EXT_MOTIONPLUS, CWIID_EXT_UNKNOWN
};
enum cwiid_error { CWIID_ERROR_NONE, CWIID_ERROR_DISCONNECT, CWIID_ERROR_COMM };

struct acc_cal {
  uint8_t zero[3];
  uint8_t one[3];
};
struct cwiid_ir_src {
  char valid;
  uint16_t pos[2];
  int8_t size;
};
struct cwiid_status_mesg {
  cwiid_mesg_type type;
  uint8_t battery;
  cwiid_ext_type ext_type;
};
struct cwiid_error_mesg {
  cwiid_mesg_type type;
  cwiid_error error;
};
// The largest message (the IR one) sets the union's size; only these members are read.
struct cwiid_ir_mesg {
  cwiid_mesg_type type;
  cwiid_ir_src src[CWIID_IR_SRC_COUNT];
};
union cwiid_mesg {
  cwiid_mesg_type type;
  cwiid_status_mesg status_mesg;
  cwiid_ir_mesg ir_mesg;
  cwiid_error_mesg error_mesg;
};

struct nunchuk_state {
  uint8_t stick[2];
  uint8_t acc[3];
  uint8_t buttons;
};
// The extension states share 10 bytes; the nunchuck is the one read.
union ext_state {
  nunchuk_state nunchuk;
  uint16_t space[5];
};
struct cwiid_state {
  uint8_t rpt_mode;
  uint8_t led;
  uint8_t rumble;
  uint8_t battery;
  uint16_t buttons;
  uint8_t acc[3];
  cwiid_ir_src ir_src[CWIID_IR_SRC_COUNT];
  cwiid_ext_type ext_type;
  ext_state ext;
  cwiid_error error;
};

typedef void cwiid_mesg_callback_t(cwiid_wiimote_t*, int, union cwiid_mesg[], struct timespec*);

cwiid_wiimote_t* cwiid_open(cwiid_bdaddr* bdaddr, int flags);
int cwiid_close(cwiid_wiimote_t* wiimote);
int cwiid_set_data(cwiid_wiimote_t* wiimote, const void* data);
const void* cwiid_get_data(cwiid_wiimote_t* wiimote);
int cwiid_enable(cwiid_wiimote_t* wiimote, int flags);
int cwiid_set_mesg_callback(cwiid_wiimote_t* wiimote, cwiid_mesg_callback_t* callback);
int cwiid_get_state(cwiid_wiimote_t* wiimote, cwiid_state* state);
int cwiid_get_acc_cal(cwiid_wiimote_t* wiimote, cwiid_ext_type extType, acc_cal* cal);
int cwiid_set_led(cwiid_wiimote_t* wiimote, uint8_t led);
int cwiid_set_rumble(cwiid_wiimote_t* wiimote, uint8_t rumble);
int cwiid_set_rpt_mode(cwiid_wiimote_t* wiimote, uint8_t mode);
}

namespace qm {

struct CwiidApi {
  decltype(&cwiid_open) open = nullptr;
  decltype(&cwiid_close) close = nullptr;
  decltype(&cwiid_set_data) set_data = nullptr;
  decltype(&cwiid_get_data) get_data = nullptr;
  decltype(&cwiid_enable) enable = nullptr;
  decltype(&cwiid_set_mesg_callback) set_mesg_callback = nullptr;
  decltype(&cwiid_get_state) get_state = nullptr;
  decltype(&cwiid_get_acc_cal) get_acc_cal = nullptr;
  decltype(&cwiid_set_led) set_led = nullptr;
  decltype(&cwiid_set_rumble) set_rumble = nullptr;
  decltype(&cwiid_set_rpt_mode) set_rpt_mode = nullptr;
};

// The library's functions, or null while it cannot be loaded or lacks one of them;
// asked again after a failure. QM_CWIID_LIBRARY names another library file.
const CwiidApi* GetCwiidApi();

}  // namespace qm
