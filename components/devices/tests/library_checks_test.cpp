// The optional-library checks: one message per family and process, messages every
// time without the once flag, a fake library found through the seam; and the
// export-time notices walked over a module tree with the "Hide DLL Warning" mask.
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "components/devices/bases/LibraryChecks.h"
#include "components/green/logic/tests/LogicTestKit.h"
#include "platform/msgbox.h"

namespace qm::logictest {
namespace {

// Checks the two ways a missing device library is reported: a message box when a check fails, and
// a notice when a module tree is walked before export. The warned marks, the check overrides and
// the hide mask belong to the process, so the fixture resets them around each test. A recorder
// collects the message texts, a presenter callback collects the notice templates, and the small
// Needs component supplies a dependency mask for the walk.
class LibraryChecks : public LogicBench {
 protected:
  // A mark left by an earlier test would suppress the first message that this test counts.
  LibraryChecks() { ResetLibraryCheckWarnings(); }
  // Puts back all three kinds of shared state, so that the order of the tests does not matter.
  ~LibraryChecks() override {
    for (LibraryCheck c : {LibraryCheck::Ftdi, LibraryCheck::Owl, LibraryCheck::OpenCv})
      OverrideLibraryCheck(c, nullptr);
    ResetLibraryCheckWarnings();
    GetAppSettings().m_hideDllWarning = 0;
  }
  qm::MessageBoxRecorder m_boxes;
};

// A component that needs the given library families.
class Needs : public CInst {
 public:
  Needs(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  // The mask is read at the time of the walk, so a test may set it after the component is already
  // in its module.
  int GetDllDependencies() override { return mask; }
  int mask = 0;
};

TEST_F(LibraryChecks, MissingLibraryShowsItsMessageOncePerProcess) {
  OverrideLibraryCheck(LibraryCheck::Ftdi, "");
  // Two components calling three times each.
  for (int component = 0; component < 2; ++component)
    for (int call = 0; call < 3; ++call) EXPECT_FALSE(IsFtdiAvailable(true, true));
  // Six failing calls, one text: the mark belongs to the family, not to the calling component.
  ASSERT_EQ(m_boxes.Texts().size(), 1u);
  EXPECT_EQ(m_boxes.Texts()[0], GetLibraryCheckMessage(LibraryCheck::Ftdi));
  EXPECT_EQ(GetLibraryCheckMessageId(LibraryCheck::Ftdi), 11210);
  EXPECT_EQ(m_boxes.Texts()[0],
            "To interface to a DMX device you need libftdi1 (libftdi1.so.2) installed on your system.");

  // Another family keeps its own mark.
  OverrideLibraryCheck(LibraryCheck::Owl, "");
  EXPECT_FALSE(IsOwlAvailable(true, true));
  EXPECT_FALSE(IsOwlAvailable(true, true));
  // The total covers both families: one text from the FTDI calls above and one from the two Owl
  // calls.
  EXPECT_EQ(m_boxes.Texts().size(), 2u);

  m_boxes.Clear();
  // The FTDI mark is already set by now, which shows that a call without the once flag ignores it.
  for (int call = 0; call < 3; ++call) EXPECT_FALSE(IsFtdiAvailable(true, false));
  EXPECT_EQ(m_boxes.Texts().size(), 3u) << "without the once flag it shows every time";
  m_boxes.Clear();
  EXPECT_FALSE(IsFtdiAvailable(false, false));
  EXPECT_TRUE(m_boxes.Texts().empty()) << "without the warn flag it shows nothing";
}

TEST_F(LibraryChecks, PresentLibraryAnswersTrueSilently) {
  OverrideLibraryCheck(LibraryCheck::Ftdi, QM_FAKE_DEVICE_LIBRARY);
  EXPECT_TRUE(IsFtdiAvailable(true, true));
  EXPECT_TRUE(m_boxes.Texts().empty());
  // Families without a Linux library always answer false.
  EXPECT_FALSE(IsZbDeviceAvailable(false, false));
  OverrideLibraryCheck(LibraryCheck::Owl, nullptr);
  EXPECT_FALSE(IsOwlAvailable(false, false));
}

TEST_F(LibraryChecks, ExportWalkWarnsOncePerFamilyInBitOrder) {
  auto* inner = Make<CInstCustom>(1);
  auto make = [&](CInstCustom* parent, int mask) {
    const float at[2] = {0, 0};
    auto* inst = new Needs(kSourceId, parent, at);
    parent->GetContents()->AddComponent(inst);
    inst->mask = mask;
  };
  // [OpenCV, OpenCV inside a module, Phidgets]
  make(Root(), DLL_OPENCV);
  make(inner, DLL_OPENCV);
  make(Root(), DLL_PHIDGETS);

  std::vector<int> shown;
  // The presenter's answer is the user's choice to hide the notice. It answers true for 7503 only,
  // so only that family's bit enters the mask.
  SetDllWarningPresenter([&](int templateId) {
    shown.push_back(templateId);
    return templateId == 7503;
  });
  EXPECT_TRUE(CheckSchematicLibraries(Root()));
  // Two components need OpenCV, one of them inside a module, yet 7503 appears once. It belongs to
  // bit 1 and 7505 to bit 2, hence the order.
  EXPECT_EQ(shown, (std::vector<int>{7503, 7505}));
  EXPECT_EQ(GetAppSettings().m_hideDllWarning, DLL_OPENCV);

  shown.clear();
  // OpenCV is now hidden and skipped, while Phidgets was not hidden and is shown again.
  EXPECT_TRUE(CheckSchematicLibraries(Root()));
  EXPECT_EQ(shown, (std::vector<int>{7505}));
  EXPECT_EQ(GetAppSettings().m_hideDllWarning, DLL_OPENCV);

  GetAppSettings().m_hideDllWarning = DLL_ALL_FAMILIES;
  shown.clear();
  // The result tells whether the tree needs a library, not whether a notice was shown, so it stays
  // true with every family hidden.
  EXPECT_TRUE(CheckSchematicLibraries(Root()));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(GetAppSettings().m_hideDllWarning, DLL_ALL_FAMILIES);
  // The presenter holds a reference to the local list, so it has to be removed before the test
  // returns.
  SetDllWarningPresenter(nullptr);
}

TEST_F(LibraryChecks, ModuleWithoutDeviceComponentsNeedsNothing) {
  const float at[2] = {0, 0};
  Root()->GetContents()->AddComponent(new Needs(kSourceId, Root(), at));
  std::vector<int> shown;
  // The comma expression records the template and then answers false, that is, do not hide.
  SetDllWarningPresenter([&](int templateId) { return shown.push_back(templateId), false; });
  EXPECT_FALSE(CheckSchematicLibraries(Root()));
  EXPECT_TRUE(shown.empty());
  SetDllWarningPresenter(nullptr);
}

TEST_F(LibraryChecks, EveryFamilyHasItsTemplate) {
  // The template numbers do not follow the bit order, so each pair is spelled out. 512 lies past
  // the last family and gives 0, no template.
  const std::pair<int, int> expected[] = {{1, 7503},  {2, 7505},  {4, 7507},   {8, 7506},  {16, 7501},
                                          {32, 7508}, {64, 7502}, {128, 7504}, {256, 7500}, {512, 0}};
  for (const auto& [bit, templateId] : expected) EXPECT_EQ(GetDllWarningTemplate(bit), templateId) << bit;
}

}  // namespace
}  // namespace qm::logictest
