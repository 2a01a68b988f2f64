// Starts the drawing library for the whole test program, as the library's entry
// does before anything draws: pins make GDI+ brushes of colours.
#include <gtest/gtest.h>

#include "drawing/GdiplusLibrary.h"

namespace {

class DrawingStarted : public ::testing::Environment {
 public:
  void SetUp() override { StartupGdiplus(); }
};

const auto* const g_drawing = ::testing::AddGlobalTestEnvironment(new DrawingStarted);

}  // namespace
