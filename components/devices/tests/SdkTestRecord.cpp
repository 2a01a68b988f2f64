// The function the test modules report to: a test program that loads them links
// this file and exports its symbols.
#include "components/devices/tests/SdkTestKit.h"

extern "C" __attribute__((visibility("default"))) void QmSdkTestRecord(const char* copy, int opcode, int code,
                                                                       const void* value) {
  qm::sdktest::Recorder::Instance().Add(copy, opcode, code, value);
}
