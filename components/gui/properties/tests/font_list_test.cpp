// The font list: embedded families first, then the installed ones (the Liberation faces
// also under the names they stand for), made again after a refresh trigger or a
// fonts-changed event.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/gui/properties/CInstSystemFonts.h"
#include "drawing/CFontStore.h"
#include "drawing/GdiplusLibrary.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

enum : int { kFontListId = 445, kReceiverId = 798 };

class FontList : public ProbedModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartupGdiplus();
    Start(kReceiverId, {CT_STRINGARRAY});
  }
};

TEST_F(FontList, HoldsEmbeddedFamiliesFirstThenInstalledOnesAndRefreshes) {
  auto* list = Make<CInstSystemFonts>(kFontListId, module);
  ASSERT_NE(list, nullptr);
  Connect(module, list, 0, receiver, 0);
  receiver->calls.clear();
  list->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(receiver->Count("trigger"), 1);
  StringArrayRef families = list->R2L_GetStringArray(engine->NextStamp(), 0);
  ASSERT_NE(families, nullptr);
  std::vector<CString> expected;
  engine->GetFontStore().ListFamilies(expected, CFontStore::kEmbedded | CFontStore::kInstalled);
  EXPECT_EQ(*families, expected);
  for (const char* face : {"Arial", "Times New Roman", "Courier New"})
    EXPECT_NE(std::find(families->begin(), families->end(), CString(face)), families->end()) << face;
  receiver->calls.clear();
  engine->BroadcastSynthEvent(1, nullptr);
  EXPECT_EQ(receiver->Count("trigger"), 1) << "the fonts-changed event refreshes too";
}

}  // namespace
