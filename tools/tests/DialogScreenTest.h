// The fixture of a dialog test on a virtual display of its own: the display, the
// drawing library and the screen kit's connection, each a reason to skip when it is
// missing. A test's own SetUp calls this one first and returns when it skipped.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "drawing/GdiplusLibrary.h"
#include "tools/tests/PluginTestKit.h"
#include "tools/tests/DialogScreen.h"

namespace qm::test {

class CDialogScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display.Started()) GTEST_SKIP() << "Xvfb is not installed";
    setenv("DISPLAY", display.Name().c_str(), 1);
    StartupGdiplus();
    if (!IsGdiplusStarted()) GTEST_SKIP() << "no drawing library";
    if (!screen.Open(display.Name())) GTEST_SKIP() << "the virtual display " << display.Name() << " does not answer";
  }

  CVirtualDisplay display;
  CDialogScreen screen;
};

}  // namespace qm::test
