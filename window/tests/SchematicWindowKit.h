// The start every test of schematic windows on a virtual display shares: the display
// and its host window, the drawing library, the window's engine hooks, and no key or
// pointer left over from an earlier test.
#pragma once
#include "drawing/GdiplusLibrary.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"

#include "tools/tests/X11HostKit.h"

namespace qm::test {

class SchematicWindowTest : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    StartupGdiplus();
    InstallSchematicWindow();
    ResetKeyStates();
    CSchematicWnd::ForgetLastPointer();
  }
};

}  // namespace qm::test
