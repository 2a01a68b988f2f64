// The font embedding: the engine loads the named files into its store and reports per
// component whether all loaded; a file that is no font leaves the output false.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "components/gui/properties/CInstFontEmbed.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "drawing/CFontStore.h"
#include "drawing/GdiplusLibrary.h"
#include "app/export/SchematicDocument.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

enum : int { kEmbedId = 692, kReceiverId = 798, kFilesId = 797 };
const char* const kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// A list of file names on output 0.
class FileList : public CInst {
 public:
  using CInst::CInst;
  StringArrayRef R2L_GetStringArray(int, int) override { return LendArray(files); }
  std::vector<CString> files;
};

class FontEmbed : public ProbedModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    SetRunMode(RUNMODE_AUTHORING);
    StartupGdiplus();
    MakeTypeDef(kFilesId, {}, {{CT_STRINGARRAY}});
    Start(kReceiverId, {CT_BOOLEAN});
  }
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
  if (!std::ifstream(kFontFile)) GTEST_SKIP() << "no Liberation Serif installed";
  const std::string notAFont = testing::TempDir() + "qm_not_a_font.ttf";
  std::ofstream(notAFont) << "plain text, no font tables";
  CInstFontEmbed* good = Embed({kFontFile});
  CInstFontEmbed* bad = Embed({notAFont.c_str()});
  receiver->calls.clear();
  good->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_TRUE(good->R2L_GetBoolean(engine->NextStamp(), 0));
  EXPECT_FALSE(bad->R2L_GetBoolean(engine->NextStamp(), 0));
  EXPECT_FALSE(good->R2L_GetBoolean(engine->NextStamp(), 1)) << "other indices";
  EXPECT_EQ(receiver->Count("trigger"), 2) << "each component hears its verdict";
  std::vector<CString> embedded;
  engine->GetFontStore().ListFamilies(embedded, CFontStore::kEmbedded);
  EXPECT_EQ(embedded, std::vector<CString>{"Liberation Serif"});

  // In a plug-in the stored state is sent again; the record keeps it.
  SetRunMode(RUNMODE_VST3);
  receiver->calls.clear();
  good->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_EQ(receiver->Count("trigger"), 1);
  unsigned long long left = 1;
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(good), 175, nullptr, &left);
  auto* copy = dynamic_cast<CInstFontEmbed*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(copy->GetState());
  std::remove(notAFont.c_str());
}

// The other process of the test below: a plug-in that reads the schematic document
// named by QM_FONT_DOCUMENT and finds the embedded family in its engine's store.
// Disabled in the suite's own runs.
TEST(FontEmbedReader, DISABLED_ReadsTheEmbeddedFamilyFromTheDocument) {
  const char* document = std::getenv("QM_FONT_DOCUMENT");
  if (!document) GTEST_SKIP() << "run by the embedding test in a process of its own";
  SetRunMode(RUNMODE_VST3);
  InitCatalogue();
  StartupGdiplus();
  CSynth engine;
  ASSERT_NE(LoadSchematicDocument(engine, document), nullptr);
  std::vector<CString> embedded;
  engine.GetFontStore().ListFamilies(embedded, CFontStore::kEmbedded);
  EXPECT_EQ(embedded, std::vector<CString>{"Liberation Serif"});
  std::unique_ptr<Gdiplus::FontFamily> family(engine.GetFontStore().FindFamily("Liberation Serif", CFontStore::kEmbedded));
  ASSERT_NE(family, nullptr);
  Gdiplus::Font font(family.get(), 12.0f);
  EXPECT_TRUE(font.Native() != nullptr) << "the family makes a font";
}

TEST_F(FontEmbed, AnEmbeddedFontTravelsInTheSavedSchematicToAnotherProcess) {
  if (!std::ifstream(kFontFile)) GTEST_SKIP() << "no Liberation Serif installed";
  // A copy that is gone before the other process reads the document.
  const std::string copy = testing::TempDir() + "qm_embedded_copy.ttf";
  const std::string document = testing::TempDir() + "qm_embedded_font.qms";
  {
    std::ifstream in(kFontFile, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  }
  CInstFontEmbed* embed = Embed({copy.c_str()});
  embed->L2R_TriggerId(engine->NextStamp(), 1);
  ASSERT_TRUE(embed->R2L_GetBoolean(engine->NextStamp(), 0));
  auto* top = Make<CInstCustom>(1, module);
  ASSERT_NE(top, nullptr);
  SaveSchematicDocument(*top, document.c_str());
  std::remove(copy.c_str());

  std::string self(4096, '\0');
  self.resize((size_t)std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size())));
  const std::string variable = "QM_FONT_DOCUMENT=" + document;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char filter[] = "--gtest_filter=FontEmbedReader.*";
  char disabled[] = "--gtest_also_run_disabled_tests";
  char* args[] = {self.data(), filter, disabled, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, args, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process found the family";
  std::remove(document.c_str());
}

}  // namespace
