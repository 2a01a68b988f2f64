// The interface between the host and an external component module, as a module
// author sees it. A module is an ELF shared object named after the module with the
// extension ".qm64" that exports one C function, QmSdkMain. Every record below has a
// fixed layout (64-bit: pointers and instance handles are 8 bytes wide); the
// assertions at the end hold the offsets that modules are built against.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Opcodes of QmSdkMain.
enum : int32_t {
  QMSDK_PROBE = 0,           // data null: answer true to be used
  QMSDK_UNLOAD = 1,          // data null: release everything (only after a true probe)
  QMSDK_DESCRIBE = 2,        // QmSdkInfo, zeroed by the host
  QMSDK_DESCRIBE_PINS = 3,   // QmSdkPinTables: input and output connector records, zeroed
  QMSDK_CREATE = 4,          // QmSdkInstanceRequest
  QMSDK_DESTROY = 5,         // the instance handle itself as the data value
  QMSDK_STATE_SIZE = 6,      // QmSdkStateSize
  QMSDK_STATE_BYTES = 7,     // QmSdkStateBytes
  QMSDK_EVENT = 8,           // QmSdkHost (event code inside)
  QMSDK_PROCESS_BLOCK = 9,   // QmSdkStream
};

// Event codes of QmSdkHost::eventCode besides input indices (0 or more: a trigger
// arrived at that input).
enum : int32_t {
  QMSDK_EVENT_TIMER = -1,
  QMSDK_EVENT_INITIALISE = -2,
  QMSDK_EVENT_INITIALISE_TREE = -3,
  QMSDK_EVENT_REFRESH = -4,  // sample rate, tempo, time signature, offline or playing changed
};

typedef int64_t QmSdkHandle;
typedef uint8_t (*QmSdkMainFunc)(int32_t opcode, void* data);

struct QmSdkInfo {
  uint32_t reserved0;
  // How an export carries the module: 0 in memory (loaded from the payload's bytes),
  // 2 not at all (it must be installed beside the plug-in), any other value as a
  // ".qm64" file written out beside the plug-in.
  int32_t exportKind;
  char name[128];
  char description[256];
  char title[32];
  uint32_t inputCount;
  uint32_t outputCount;
  uint32_t timerMilliseconds;  // 0: no timer
  uint8_t reserved1[256];
};

struct QmSdkConnector {
  int32_t type;        // connector type code
  char name[16];
  char help[64];       // empty: the name becomes the help text and the pin is unnamed
  uint8_t linked;      // inputs only: the input counts as linked
  uint8_t reserved[259];
};

struct QmSdkPinTables {
  QmSdkConnector* inputs;   // null when there are no inputs
  QmSdkConnector* outputs;  // null when there are no outputs
};

struct QmSdkInstanceRequest {
  QmSdkHandle instance;     // out
  int32_t stateSize;        // 0: a new instance
  const uint8_t* state;     // null when there is no state
};

struct QmSdkStateSize {
  QmSdkHandle instance;
  int32_t size;             // out
};

struct QmSdkStateBytes {
  QmSdkHandle instance;
  uint8_t* buffer;          // of the size the module answered to QMSDK_STATE_SIZE
};

#pragma pack(push, 1)
struct QmSdkHostInfo {
  float sampleRate;
  float tempo;
  float numerator;
  float denominator;
  uint8_t playing;
  uint8_t offline;
};
#pragma pack(pop)

// Value forms by connector type: 1 String: zero-terminated text; 2 Float: float;
// 3 Int: int32; 15 Boolean: one byte 0 or 1; 52 Point: QmSdkPoint; 8 Area: QmSdkArea;
// 13 Colour: uint32 ARGB; 16 Bitmap: QmSdkBitmap; 23, 24, 29, 33: the arrays; 6, 9, 28,
// 31: no value (the input callback answers null; an output set only fires).
struct QmSdkPoint {
  float x, y;
};
struct QmSdkArea {
  float x, y, width, height;
};
struct QmSdkBitmap {
  int32_t width;
  int32_t height;
  int32_t stride;           // bytes per row
  uint8_t* pixels;          // height x stride bytes of 32-bit ARGB, rows from the top
};
struct QmSdkFloatArray {
  int32_t count;
  float* values;
};
struct QmSdkIntArray {
  int32_t count;
  int32_t* values;
};
struct QmSdkPointArray {
  int32_t count;
  QmSdkPoint* values;
};
struct QmSdkStringArray {
  int32_t count;
  char** values;
};

// An input value stays valid until the same input is read in a later event or the
// instance ends; the host copies every output value (bitmap pixels included).
typedef const void* (*QmSdkInputCallback)(void* context, uint32_t input);
typedef void (*QmSdkOutputCallback)(void* context, int32_t output, const void* value);
typedef QmSdkHostInfo* (*QmSdkHostInfoCallback)(void* context);

struct QmSdkHost {
  QmSdkHandle instance;
  void* context;
  QmSdkInputCallback input;
  QmSdkOutputCallback output;
  QmSdkHostInfoCallback hostInfo;
  int32_t eventCode;
};

// A ring holds 4 floats per sample (the stream's four lanes), sample n at float 4n;
// at most 16384 samples before the position wraps to 0.
struct QmSdkStream {
  QmSdkHandle instance;
  int32_t count;            // floats written into each ring since the last call
  float** inputRings;       // one per stream input, in pin order
  float** outputRings;      // one per stream output, in pin order
  QmSdkHostInfo* hostInfo;
  float* transport;         // ppq position, bar start position
};

}  // extern "C"

static_assert(sizeof(void*) == 8, "the module records are laid out for 64-bit builds");
static_assert(sizeof(QmSdkInfo) == 692 && offsetof(QmSdkInfo, exportKind) == 4 && offsetof(QmSdkInfo, name) == 8 &&
              offsetof(QmSdkInfo, description) == 136 &&
              offsetof(QmSdkInfo, title) == 392 && offsetof(QmSdkInfo, inputCount) == 424 &&
              offsetof(QmSdkInfo, outputCount) == 428 && offsetof(QmSdkInfo, timerMilliseconds) == 432);
static_assert(sizeof(QmSdkConnector) == 344 && offsetof(QmSdkConnector, name) == 4 &&
              offsetof(QmSdkConnector, help) == 20 && offsetof(QmSdkConnector, linked) == 84);
static_assert(sizeof(QmSdkInstanceRequest) == 24 && offsetof(QmSdkInstanceRequest, stateSize) == 8 &&
              offsetof(QmSdkInstanceRequest, state) == 16);
static_assert(sizeof(QmSdkStateSize) == 16 && offsetof(QmSdkStateSize, size) == 8);
static_assert(sizeof(QmSdkStateBytes) == 16 && offsetof(QmSdkStateBytes, buffer) == 8);
static_assert(sizeof(QmSdkHostInfo) == 18 && offsetof(QmSdkHostInfo, playing) == 16);
static_assert(sizeof(QmSdkHost) == 48 && offsetof(QmSdkHost, context) == 8 && offsetof(QmSdkHost, input) == 16 &&
              offsetof(QmSdkHost, output) == 24 && offsetof(QmSdkHost, hostInfo) == 32 &&
              offsetof(QmSdkHost, eventCode) == 40);
static_assert(sizeof(QmSdkStream) == 48 && offsetof(QmSdkStream, count) == 8 &&
              offsetof(QmSdkStream, inputRings) == 16 && offsetof(QmSdkStream, outputRings) == 24 &&
              offsetof(QmSdkStream, hostInfo) == 32 && offsetof(QmSdkStream, transport) == 40);
static_assert(sizeof(QmSdkBitmap) == 24 && offsetof(QmSdkBitmap, pixels) == 16);
static_assert(sizeof(QmSdkFloatArray) == 16 && offsetof(QmSdkFloatArray, values) == 8);
static_assert(sizeof(QmSdkPoint) == 8 && sizeof(QmSdkArea) == 16);
