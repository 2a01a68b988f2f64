// The fixture of a dialog test on a virtual display of its own: the display, the
// drawing library and the screen kit's connection, each a reason to skip when it is
// missing; the settings object as it was before the test comes back after it. A
// test's own SetUp calls this one first and returns when it skipped; its TearDown
// calls this one.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/AppSettings.h"
#include "cmake/MissingDependency.h"
#include "drawing/GdiplusLibrary.h"
#include "tools/tests/PluginTestKit.h"
#include "tools/tests/DialogScreen.h"

namespace qm::test {

class CDialogScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display.Started()) QM_MISSING << "Xvfb is not installed";
    setenv("DISPLAY", display.Name().c_str(), 1);
    StartupGdiplus();
    if (!IsGdiplusStarted()) QM_MISSING << "no drawing library";
    if (!screen.Open(display.Name())) QM_MISSING << "the virtual display " << display.Name() << " does not answer";
    saved = GetAppSettings();
  }
  void TearDown() override {
    if (screen.Get()) GetAppSettings() = saved;
  }

  CVirtualDisplay display;
  CDialogScreen screen;
  CAppSettings saved;
};

}  // namespace qm::test
