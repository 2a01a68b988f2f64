// The font embedding: the engine loads the named files into its store and reports per
// component whether all loaded; a file that is no font leaves the output false.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "cmake/MissingDependency.h"
#include "components/gui/properties/CInstFontEmbed.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "drawing/CFontStore.h"
#include "drawing/GdiplusLibrary.h"
#include "components/gui/properties/tests/FontEmbedKit.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

// Wires lists of file names into embedding components that share one receiver and one engine font
// store. A trigger on one component starts the loading, and the outcome is read from the Boolean
// outputs, the receiver's trigger count and the store's embedded families. The same trigger is
// then repeated in plug-in mode, and the component's record is read back.
enum : int { kReceiverId = 798 };

class FontEmbed : public ProbedModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    SetRunMode(RUNMODE_AUTHORING);
    StartupGdiplus();
    MakeTypeDef(kFilesId, {}, {{CT_STRINGARRAY}});
    Start(kReceiverId, {CT_BOOLEAN});
  }
  // Each call adds a new list and a new component, both linked to the same receiver, so the
  // receiver's count sums the triggers of all the components made here.
  CInstFontEmbed* Embed(std::vector<CString> files) {
    auto* list = new FileList((uint16_t)kFilesId, module, nullptr);
    module->GetContents()->AddComponent(list);
    list->files = std::move(files);
    auto* embed = Make<CInstFontEmbed>(kEmbedId, module);
    Connect(module, list, 0, embed, 0);
    Connect(module, embed, 0, receiver, 0);
    return embed;
  }
};

TEST_F(FontEmbed, AFontFileLoadsAndAFileThatIsNoFontLeavesTheOutputFalse) {
  if (!std::ifstream(kFontFile)) QM_MISSING << "no Liberation Serif installed";
  const std::string notAFont = testing::TempDir() + "qm_not_a_font.ttf";
  std::ofstream(notAFont) << "plain text, no font tables";
  CInstFontEmbed* good = Embed({kFontFile});
  CInstFontEmbed* bad = Embed({notAFont.c_str()});
  receiver->calls.clear();
  // Only the good component is triggered, yet two triggers are expected below: the bad one must
  // also send when its files have been judged.
  good->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_TRUE(good->R2L_GetBoolean(engine->NextStamp(), 0));
  EXPECT_FALSE(bad->R2L_GetBoolean(engine->NextStamp(), 0));
  EXPECT_FALSE(good->R2L_GetBoolean(engine->NextStamp(), 1)) << "other indices";
  EXPECT_EQ(receiver->Count("trigger"), 2) << "each component hears its verdict";
  std::vector<CString> embedded;
  engine->GetFontStore().ListFamilies(embedded, CFontStore::kEmbedded);
  // The comparison is exact, so the text file must add no family.
  EXPECT_EQ(embedded, std::vector<CString>{"Liberation Serif"});

  // In a plug-in the stored state is sent again; the record keeps it.
  SetRunMode(RUNMODE_VST3);
  receiver->calls.clear();
  good->L2R_TriggerId(engine->NextStamp(), 1);
  // One trigger instead of two: in plug-in mode only the triggered component sends.
  EXPECT_EQ(receiver->Count("trigger"), 1);
  // Starts at 1 so that the check for 0 fails if the reader does not set it.
  unsigned long long left = 1;
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(good), 175, nullptr, &left);
  auto* copy = dynamic_cast<CInstFontEmbed*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(copy->GetState());
  std::remove(notAFont.c_str());
}

}  // namespace
