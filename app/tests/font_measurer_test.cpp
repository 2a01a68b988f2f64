// Descriptor layouts measure with real faces in the authoring run mode only.
#include <gtest/gtest.h>

#include "app/CFontTextMeasurer.h"
#include "base/RunMode.h"
#include "base/tests/RunModeScope.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "drawing/GdiplusLibrary.h"

namespace {

using qm::test::RunModeScope;

// Lays out a small definition with whichever text measurer is installed and returns the body's
// width. The other pins have empty labels, so a difference between two calls comes from the label
// passed in.
float LaidOutWidth(const char* label) {
  CMeasuringContext context;
  CInstTypeDef def(500);
  def.AddStdBackgroundAndTitle("", 1);
  def.AddInputWithLabel(1, CT_FLOAT, label, "In", 0);
  def.AddInputWithLabel(2, CT_FLOAT, "", "", 0);
  def.AddInputWithLabel(3, CT_FLOAT, "", "", 0);
  def.AddOutputWithLabel(1, CT_FLOAT, "", "", 0);
  LayoutTypeDef(&context, &def);
  return def.body.w;
}

TEST(FontTextMeasurer, InstalledInTheAuthoringModeOnly) {
  // Started before any measuring, since real faces need the drawing library.
  StartupGdiplus();
  {
    RunModeScope mode(RUNMODE_VST3);
    InstallFontTextMeasurer();
    // The cast gives null both for another kind of measurer and for none at all, and either is
    // accepted here.
    EXPECT_EQ(dynamic_cast<const CFontTextMeasurer*>(GetTextMeasurer()), nullptr);
  }
  RunModeScope mode(RUNMODE_AUTHORING);
  InstallFontTextMeasurer();
  // An ASSERT, because the next lines call through the pointer.
  ASSERT_NE(dynamic_cast<const CFontTextMeasurer*>(GetTextMeasurer()), nullptr);
  const float f = GetTextMeasurer()->TextWidth("F", TextRole::PinLabel);
  const float frequency = GetTextMeasurer()->TextWidth("Frequency", TextRole::PinLabel);
  EXPECT_GT(f, 0);
  EXPECT_GT(frequency, f);
  EXPECT_GT(LaidOutWidth("Frequency"), LaidOutWidth("F"));
  // The measurer is shared by the whole process, so it is taken out again before other tests lay
  // anything out.
  RemoveFontTextMeasurer();
  EXPECT_EQ(dynamic_cast<const CFontTextMeasurer*>(GetTextMeasurer()), nullptr);
}

}  // namespace
