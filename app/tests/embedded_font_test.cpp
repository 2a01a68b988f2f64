// A font file named in the font-embedding component travels in the saved schematic
// document: a plug-in process of its own reads the document after the file is gone and
// finds the family among its engine's embedded fonts.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/export/SchematicDocument.h"
#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "cmake/MissingDependency.h"
#include "components/gui/properties/CInstFontEmbed.h"
#include "drawing/CFontStore.h"
#include "drawing/GdiplusLibrary.h"
#include "components/gui/properties/tests/FontEmbedKit.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

// The other process of the test below, disabled in the suite's own runs: a plug-in
// that reads the document named by QM_FONT_DOCUMENT.
TEST(EmbeddedFontReader, DISABLED_FindsTheEmbeddedFamilyInTheDocument) {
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

class EmbeddedFont : public ModuleTest {};

TEST_F(EmbeddedFont, TravelsInTheSavedSchematicToAnotherProcess) {
  if (!std::ifstream(kFontFile)) QM_MISSING << "no Liberation Serif installed";
  SetRunMode(RUNMODE_AUTHORING);
  StartupGdiplus();
  MakeTypeDef(kFilesId, {}, {{CT_STRINGARRAY}});
  // A copy that is gone before the other process reads the document.
  const std::string copy = testing::TempDir() + "qm_embedded_copy.ttf";
  const std::string document = testing::TempDir() + "qm_embedded_font.qms";
  {
    std::ifstream in(kFontFile, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  }
  auto engine = std::make_unique<CSynth>();
  CInstCustom* root = engine->GetRootModule();
  auto* list = new FileList((uint16_t)kFilesId, root, nullptr);
  root->GetContents()->AddComponent(list);
  list->files = {copy.c_str()};
  auto* embed = Make<CInstFontEmbed>(kEmbedId, root);
  ASSERT_NE(embed, nullptr);
  Connect(root, list, 0, embed, 0);
  embed->L2R_TriggerId(engine->NextStamp(), 1);
  ASSERT_TRUE(embed->R2L_GetBoolean(engine->NextStamp(), 0));
  auto* top = Make<CInstCustom>(1, root);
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
  char filter[] = "--gtest_filter=EmbeddedFontReader.*";
  char disabled[] = "--gtest_also_run_disabled_tests";
  char* args[] = {self.data(), filter, disabled, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, args, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process found the family";
  std::remove(document.c_str());
  engine.reset();
}

}  // namespace
