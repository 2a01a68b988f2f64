// The export dialogs driven as models (no display): enable rules, the exchange of
// folders, numbers and class ids, the ids a new page makes, the prefill order and
// the records remembered per module.
#include <gtest/gtest.h>

#include <set>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "base/TextHelpers.h"
#include "app/dialogs/ExportDialogs.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "engine/tests/EngineTestKit.h"
#include "factory/tests/ModuleTestKit.h"
#include "editor/tests/DialogScriptScope.h"

using namespace qm::test;

namespace {

// Type ids of source components without inputs and with a single output. SetUp must register them
// before a ProbeInst of that type is made.
constexpr int kStringOut = 1183, kIntOut = 1190, kBoolOut = 1192;
const float kAt[2] = {0, 0};

// Gives each test a bench with one module labelled "Pad" and export records at their defaults. The
// dialogs write to the global settings on export, so those are saved first and put back
// afterwards; otherwise one test's export would prefill the next one's dialog.
class ExportDialogs : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    MakeTypeDef(kStringOut, {}, {{CT_STRING}});
    MakeTypeDef(kIntOut, {}, {{CT_INT}});
    MakeTypeDef(kBoolOut, {}, {{CT_BOOLEAN}});
    // A full copy by value, taken before the records below are reset, so TearDown restores what
    // was there before the test.
    saved = GetAppSettings();
    // Global records as a fresh installation has them.
    CAppSettings& s = GetAppSettings();
    for (int i = 0; i < 2; ++i) {
      s.m_exeOptions[i] = CExeExportOptions();
      s.m_vstOptions[i] = CVstExportOptions();
      s.m_marvikOptions[i] = CMarvikExportOptions();
    }
    // The reopening test expects a VST 3 export to set this flag, which proves something only if
    // it starts off.
    s.m_exportedVst3Last = false;
    // Made once the catalogue is in place.
    benchHolder = std::make_unique<Bench>();
    module = Make<CInstCustom>(1, bench().module);
    // The label is more than decoration: it prefills the export name, and tests that type only a
    // folder need a name for the export button to be enabled.
    module->SetLabel("Pad");
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the bench was built on the catalogue, so it goes
    // before the base class tears that down.
    benchHolder.reset();
    GetAppSettings() = saved;
    ModuleTest::TearDown();
  }
  // A plug-in information component with its inputs fed by sources.
  CInst* MakePluginInfo() {
    CInst* info = Make(607, module);
    // Each call adds a new source to the module and wires its output 0 to the given input of the
    // information component.
    auto text = [&](int in, const char* value) {
      auto* source = new ProbeInst(kStringOut, module, kAt);
      module->GetContents()->AddComponent(source);
      source->stringValue = value;
      Connect(module, source, 0, info, in);
    };
    // The inputs used here are 0 for the category, 1 for the name, 2 for the vendor, 3 for the
    // version and 11 for the folder. The prefill test expects exactly these values back.
    text(0, "Instrument|Synth");
    text(1, "Lush");
    text(2, "Me");
    text(11, "/srv/x");
    // The version is a number, so it needs an integer source instead of the text helper.
    auto* version = new ProbeInst(kIntOut, module, kAt);
    module->GetContents()->AddComponent(version);
    version->intValue = 3;
    Connect(module, version, 0, info, 3);
    return info;
  }

  // Valid only between SetUp and TearDown; outside that the holder is empty.
  Bench& bench() { return *benchHolder; }
  std::unique_ptr<Bench> benchHolder;
  CInstCustom* module = nullptr;
  CAppSettings saved;
};

TEST_F(ExportDialogs, ExportButtonsNeedATickedTargetWithNameAndFolder) {
  // Each row: what the user does on the page, then whether the export button is on.
  struct Row {
    const char* what;
    bool tick64;
    const char* name;
    const char* folder64;
    bool enabled;
  };
  // Each of the first three rows lacks one condition and the last meets them all, so a wrong
  // result points at the rule that failed.
  const Row rows[] = {
      {"both targets off", false, "Pad", "/out", false},
      {"64-bit ticked, empty folder", true, "Pad", "", false},
      {"64-bit ticked, empty name", true, "", "/out", false},
      {"64-bit ticked with name and folder", true, "Pad", "/out", true},
  };
  struct Page {
    // The control ids that play the same part on both pages, so one loop can test either; x86
    // lists the 32-bit controls, which must stay disabled in every row.
    int page, tick, name, folder, button, x86[4];
  };
  const Page pages[] = {
      {1, IDC_VST2_EXPORT64, IDC_VST2_NAME, IDC_VST2_FOLDER64, IDC_VST2_EXPORT,
       {IDC_VST2_EXPORT32, IDC_VST2_FOLDER32, IDC_VST2_BROWSE32, IDC_VST2_HOST32}},
      {2, IDC_VST3_EXPORT64, IDC_VST3_NAME, IDC_VST3_FOLDER64, IDC_VST3_EXPORT,
       {IDC_VST3_EXPORT32, IDC_VST3_FOLDER32, IDC_VST3_BROWSE32, IDC_VST3_HOST32}},
  };
  for (const Page& p : pages) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "page " << p.page << ": " << r.what);
      ScriptScope script([&](CModalDialog& d) {
        // Pages count from 1 and tabs from 0, hence the subtraction.
        d.Choose(IDC_VST_TABS, p.page - 1);
        // A click toggles the box, so it is sent only when the current state differs from the
        // wanted one.
        if (d.IsDlgButtonChecked(p.tick) != r.tick64) d.Click(p.tick);
        d.Type(p.name, r.name);
        d.Type(p.folder, r.folder64);
        EXPECT_EQ(d.IsControlEnabled(p.button), r.enabled);
        for (int id : p.x86) EXPECT_FALSE(d.IsControlEnabled(id)) << id;
        // The folder field follows the tick alone: it is enabled in the ticked row with an empty
        // folder, where the export button is not.
        EXPECT_EQ(d.IsControlEnabled(p.folder), r.tick64);
        // This is the result of DoModal only as long as the script has not ended the dialog itself
        // through one of its buttons.
        return IDCANCEL;
      });
      CExportVst dialog(module);
      EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
  }
  // The same rows for the program dialog, where OK is the export button.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "program: " << r.what);
    ScriptScope script([&](CModalDialog& d) {
      if (d.IsDlgButtonChecked(IDC_EXE_EXPORT64) != r.tick64) d.Click(IDC_EXE_EXPORT64);
      d.Type(IDC_EXE_NAME, r.name);
      d.Type(IDC_EXE_FOLDER64, r.folder64);
      EXPECT_EQ(d.IsControlEnabled(IDOK), r.enabled);
      for (int id : {IDC_EXE_EXPORT32, IDC_EXE_FOLDER32, IDC_EXE_BROWSE32, IDC_EXE_CHOOSE_ICON32, IDC_EXE_RESET_ICON32,
                     IDC_EXE_RUN32})
        EXPECT_FALSE(d.IsControlEnabled(id)) << id;
      // OK while disabled does nothing.
      d.Click(IDOK);
      return IDCANCEL;
    });
    CExportExecutableDlg dialog(module);
    // The script returns IDCANCEL in every row, so IDOK can come only from the click on OK. That
    // happens in the last row alone, which shows that the disabled button ignored the others.
    EXPECT_EQ(dialog.DoModal(), r.enabled ? IDOK : IDCANCEL);
  }
}

TEST_F(ExportDialogs, FoldersLoseOneTrailingSeparatorAndNumbersReadDecimal) {
  // Each pair is the typed folder and the stored one. Either kind of separator is cut, and "/"
  // stays because without it no folder would be left.
  const std::pair<const char*, const char*> folders[] = {
      {"/home/u/out/", "/home/u/out"}, {"C:\\out\\", "C:\\out"}, {"/home/u/out", "/home/u/out"}, {"/", "/"}};
  for (const auto& row : folders) {
    const char *typed = row.first, *stored = row.second;
    SCOPED_TRACE(typed);
    // Focus leaving the field already cuts it.
    ScriptScope script([&](CModalDialog& d) {
      d.Choose(IDC_VST_TABS, 1);
      // From the second row on the box is already ticked: the export before it stored its records
      // for this module. A plain click would switch the target off.
      if (!d.IsDlgButtonChecked(IDC_VST3_EXPORT64)) d.Click(IDC_VST3_EXPORT64);
      d.Type(IDC_VST3_FOLDER64, typed);
      d.Leave(IDC_VST3_FOLDER64);
      EXPECT_EQ(d.GetDlgItemText(IDC_VST3_FOLDER64), CString(stored));
      d.Type(IDC_VST3_FOLDER64, typed);  // typed again: the export cuts it too
      d.Click(IDC_VST3_EXPORT);
      return IDCANCEL;
    });
    CExportVst dialog(module);
    // IDOK although the script returns IDCANCEL, because the export button has already ended the
    // dialog.
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_vst3[1].m_folder, CString(stored));
  }
  // Text without leading digits reads as 0, and "7x" reads as 7 because reading stops at the first
  // other character. Values beyond the int range stop at its ends. The lowest one is written as
  // -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const std::pair<const char*, int> versions[] = {
      {"12", 12}, {"abc", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"7x", 7}};
  for (const auto& row : versions) {
    const char* typed = row.first;
    const int read = row.second;
    SCOPED_TRACE(typed);
    ScriptScope script([&](CModalDialog& d) {
      d.Choose(IDC_VST_TABS, 0);
      d.Type(IDC_VST2_VERSION, typed);
      if (!d.IsDlgButtonChecked(IDC_VST2_EXPORT64)) d.Click(IDC_VST2_EXPORT64);
      d.Type(IDC_VST2_FOLDER64, "/out");
      d.Click(IDC_VST2_EXPORT);
      return IDCANCEL;
    });
    CExportVst dialog(module);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The field is bound to record 0; the next check shows that the exchange passed it on to the
    // 64-bit record.
    EXPECT_EQ(dialog.m_vst2[0].m_version, read);
    EXPECT_EQ(dialog.m_vst2[1].m_version, read);  // shared with the 64-bit record
    EXPECT_EQ(dialog.GetExportChoice(), EXPORT_CHOICE_VST2);
  }
}

TEST_F(ExportDialogs, ReopeningShowsTheStoredValuesOnThePageUsedLast) {
  // Keeps the id as the first dialog parsed it, to compare with what the second one reads back
  // from its stored records.
  GUID typedId{};
  ScriptScope first([&](CModalDialog& d) {
    d.Choose(IDC_VST_TABS, 1);
    // Clicked without looking first: the records are at their defaults here, with the target off,
    // so one click ticks it.
    d.Click(IDC_VST3_EXPORT64);
    d.Type(IDC_VST3_NAME, "Pad Deluxe");
    d.Type(IDC_VST3_VENDOR, "Tovarin");
    d.Type(IDC_VST3_VERSION, "42");
    d.Type(IDC_VST3_FOLDER64, "/home/u/plugins/");
    d.Choose(IDC_VST3_SUB_CATEGORY, 24);
    d.Type(IDC_VST3_CLASS_ID, "0123ABCD-4567-89AB-CDEF-0123456789AB");
    d.Click(IDC_VST3_EXPORT);
    return IDCANCEL;
  });
  {
    // The block destroys the first dialog before the second is made, so the values can survive
    // only in the stored records.
    CExportVst dialog(module);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetExportChoice(), EXPORT_CHOICE_VST3);
    typedId = dialog.m_vst3[1].m_classId;
  }
  EXPECT_TRUE(GetAppSettings().m_exportedVst3Last);
  // The global records change meanwhile; the module's own win.
  GetAppSettings().m_marvikOptions[0].m_name = GetAppSettings().m_marvikOptions[1].m_name = "Other";
  // The first script is still in scope, but the one set last is the one that runs.
  ScriptScope second([&](CModalDialog& d) {
    // The shown page counts from 1, so 2 is the VST 3 page.
    EXPECT_EQ(d.GetShownPage(), 2);
    EXPECT_EQ(d.GetDlgItemText(IDC_VST3_NAME), CString("Pad Deluxe"));
    EXPECT_EQ(d.GetDlgItemText(IDC_VST3_VENDOR), CString("Tovarin"));
    EXPECT_EQ(d.GetDlgItemText(IDC_VST3_VERSION), CString("42"));
    // Typed with a trailing separator and shown without it, because the stored folder was already
    // cut.
    EXPECT_EQ(d.GetDlgItemText(IDC_VST3_FOLDER64), CString("/home/u/plugins"));
    EXPECT_EQ(d.GetCurSel(IDC_VST3_SUB_CATEGORY), 24);
    EXPECT_EQ(d.GetDlgItemText(IDC_VST3_CLASS_ID), CString("0123ABCD-4567-89AB-CDEF-0123456789AB"));
    EXPECT_TRUE(d.IsDlgButtonChecked(IDC_VST3_EXPORT64));
    return IDCANCEL;
  });
  CExportVst again(module);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_EQ(again.m_vst3[1].m_classId, typedId);
  // Another module does not see them.
  auto* other = Make<CInstCustom>(1, bench().module);
  ScriptScope third([&](CModalDialog& d) {
    EXPECT_EQ(d.GetDlgItemText(IDC_VST3_NAME), CString("Other"));
    return IDCANCEL;
  });
  CExportVst fresh(other);
  fresh.DoModal();
}

TEST_F(ExportDialogs, ProgramRecordsAreStoredForTheModuleAndGlobally) {
  ScriptScope first([&](CModalDialog& d) {
    d.Type(IDC_EXE_NAME, "Pad App");
    // Needs a box that starts unticked, as the default records leave it.
    d.Click(IDC_EXE_EXPORT64);
    d.Type(IDC_EXE_FOLDER64, "/opt/apps/");
    d.Click(IDC_EXE_STYLE4);
    d.Click(IDC_EXE_RUBY);
    d.Choose(IDC_EXE_RUBY_MODE, 1);
    d.Click(IDOK);
    return IDCANCEL;
  });
  {
    CExportExecutableDlg dialog(module);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_settings[1].m_folder, CString("/opt/apps"));
    // The box IDC_EXE_STYLE4 ends up in m_fullScreen.
    EXPECT_TRUE(dialog.m_settings[1].m_fullScreen);
    // The record holds the mode's own number and not the combo box's index: entry 1 is stored as
    // 17, and the second dialog must turn it back into entry 1.
    EXPECT_EQ(dialog.m_settings[1].m_rubyLibraryMode, 17);  // only the libraries loaded
  }
  // A null result means nothing was stored for this module, so the test stops before the pointer
  // is used.
  const CExportSettings* stored = bench().engine->FindExeExportSettings(module);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->m_exe[1].m_name, CString("Pad App"));
  EXPECT_EQ(GetAppSettings().m_exeOptions[1].m_name, CString("Pad App"));
  ScriptScope second([&](CModalDialog& d) {
    EXPECT_EQ(d.GetDlgItemText(IDC_EXE_NAME), CString("Pad App"));
    EXPECT_EQ(d.GetDlgItemText(IDC_EXE_FOLDER64), CString("/opt/apps"));
    EXPECT_TRUE(d.IsDlgButtonChecked(IDC_EXE_STYLE4));
    EXPECT_EQ(d.GetCurSel(IDC_EXE_RUBY_MODE), 1);
    EXPECT_TRUE(d.IsDlgButtonChecked(IDC_EXE_RUBY));
    // The stored tick, name and folder are enough to enable OK as soon as the dialog opens,
    // without any typing.
    EXPECT_TRUE(d.IsControlEnabled(IDOK));
    return IDCANCEL;
  });
  CExportExecutableDlg again(module);
  again.DoModal();
}

TEST_F(ExportDialogs, NewPagesMakeAPluginIdAndAClassId) {
  // With these left out of 32 to 124, the lowest character that can occur is '#' (35) and the
  // highest is '|' (124).
  const std::set<char> excluded = {' ', '!', '"', '%', '&', '<', '>'};
  auto valid = [&](const CString& id) {
    // The length comes first so that the loop below never reads past a shorter text.
    if (id.GetLength() != 4) return false;
    for (int i = 0; i < 4; ++i)
      if (id[i] < 32 || id[i] > 124 || excluded.count(id[i])) return false;
    return true;
  };
  // Many seeds: every id is valid.
  for (unsigned seed = 0; seed < 2000; ++seed) ASSERT_TRUE(valid(MakeRandomPluginId(seed))) << seed;
  // The same seed gives the same id (the C runtime's sequence).
  EXPECT_EQ(MakeRandomPluginId(1234), MakeRandomPluginId(1234));
  CString shown, afterRandom, classText, afterNew;
  ScriptScope script([&](CModalDialog& d) {
    d.Choose(IDC_VST_TABS, 0);
    // Read before any button is clicked: a new page must already have an id.
    shown = d.GetDlgItemText(IDC_VST2_ID);
    d.Click(IDC_VST2_RANDOM_ID);
    afterRandom = d.GetDlgItemText(IDC_VST2_ID);
    d.Choose(IDC_VST_TABS, 1);
    classText = d.GetDlgItemText(IDC_VST3_CLASS_ID);
    d.Click(IDC_VST3_NEW_ID);
    afterNew = d.GetDlgItemText(IDC_VST3_CLASS_ID);
    return IDCANCEL;
  });
  CExportVst dialog(module);
  dialog.DoModal();
  EXPECT_TRUE(valid(shown)) << shown.GetString();
  EXPECT_TRUE(valid(afterRandom)) << afterRandom.GetString();
  // The dialog was cancelled, yet its two records must agree, since both are given the same id
  // when it is made.
  EXPECT_EQ(dialog.m_vst2[1].m_pluginId, dialog.m_vst2[0].m_pluginId);
  for (const CString& text : {classText, afterNew}) {
    SCOPED_TRACE(text.GetString());
    // 32 hexadecimal digits and 4 hyphens make 36 characters; braces would make it 38.
    EXPECT_EQ(text.GetLength(), 36);
    EXPECT_EQ(text.Find('{'), -1);
    // Guards the round trip: ReadClassIdText gives the all-zero id for text it cannot parse, so a
    // badly formatted id would fail here.
    EXPECT_NE(ReadClassIdText(text), GUID{});
  }
  EXPECT_NE(classText, afterNew);
}

// Text typed but not yet read back (no field of the name or folders sends a change
// that is exchanged) stays when an id button writes the page again.
TEST_F(ExportDialogs, IdButtonsKeepWhatWasTyped) {
  // The random id is seeded with the time of day in milliseconds and may repeat within
  // one: only the class id is sure to change.
  const struct {
    // The vendor, id and button members are control ids on the page that the tab selects.
    const char* page;
    int tab, vendor, id, button;
    bool changes;
  } rows[] = {
      {"VST 2", 0, IDC_VST2_VENDOR, IDC_VST2_ID, IDC_VST2_RANDOM_ID, false},
      {"VST 3", 1, IDC_VST3_VENDOR, IDC_VST3_CLASS_ID, IDC_VST3_NEW_ID, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.page);
    CString before, after, vendor;
    ScriptScope script([&](CModalDialog& d) {
      d.Choose(IDC_VST_TABS, r.tab);
      // The text exists only in the control at this point. The id button writes the whole page
      // from the records, so it has to read the page into them first or the vendor would fall back
      // to its old value.
      d.Type(r.vendor, "Typed Vendor");
      before = d.GetDlgItemText(r.id);
      d.Click(r.button);
      after = d.GetDlgItemText(r.id);
      vendor = d.GetDlgItemText(r.vendor);
      return IDCANCEL;
    });
    CExportVst dialog(module);
    dialog.DoModal();
    if (r.changes) {
      EXPECT_NE(after, before);
    }
    EXPECT_EQ(vendor, CString("Typed Vendor"));
  }
}

// The layout table: within each page (with the dialog's own controls) an id names one
// control, and every control lies inside its dialog.
TEST_F(ExportDialogs, LayoutsPlaceEveryControlOnceInsideItsDialog) {
  // The dialogs are never run: their controls are already there after construction.
  CExportExecutableDlg program(module);
  CExportVst plugin(module);
  const struct {
    const char* name;
    CModalDialog& dialog;
    int page;
    // A lower bound on the controls with an id, so that a layout that lost its rows cannot pass
    // with nothing to check.
    size_t atLeast;
  } rows[] = {{"program", program, 0, 30}, {"VST 2 page", plugin, 1, 20}, {"VST 3 page", plugin, 2, 24}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::set<int> ids;
    size_t count = 0;
    for (const CModalDialog::Control& c : r.dialog.GetControls()) {
      // Page 0 holds the dialog's own controls, which show together with either page and so must
      // not clash with its ids. The program dialog has no other page.
      if (c.page != 0 && c.page != r.page) continue;
      const Gdiplus::Rect& b = c.rect;
      EXPECT_TRUE(b.X >= 0 && b.Y >= 0 && b.X + b.Width <= r.dialog.GetWidth() && b.Y + b.Height <= r.dialog.GetHeight())
          << "control " << c.id << " at " << b.X << "," << b.Y;
      // Controls with id 0 are never looked up, so any number of them may exist; only their place
      // is checked.
      if (c.id == 0) continue;
      ++count;
      EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " twice";
    }
    EXPECT_GE(count, r.atLeast);
  }
}

TEST_F(ExportDialogs, ClassIdsThatDoNotParseReadAsZero) {
  // Upper and lower case digits both parse. Braces are refused because the field holds the id
  // without them, and the fourth row fails on its final G, which is no hexadecimal digit.
  const std::pair<const char*, bool> rows[] = {
      {"0123ABCD-4567-89AB-CDEF-0123456789AB", true},
      {"0123abcd-4567-89ab-cdef-0123456789ab", true},
      {"{0123ABCD-4567-89AB-CDEF-0123456789AB}", false},
      {"0123ABCD-4567-89AB-CDEF-0123456789AG", false},
      {"not an id", false},
      {"", false},
  };
  for (const auto& row : rows) {
    const char* typed = row.first;
    const bool parses = row.second;
    SCOPED_TRACE(typed);
    ScriptScope script([&](CModalDialog& d) {
      d.Choose(IDC_VST_TABS, 1);
      d.Type(IDC_VST3_CLASS_ID, typed);
      if (!d.IsDlgButtonChecked(IDC_VST3_EXPORT64)) d.Click(IDC_VST3_EXPORT64);
      d.Type(IDC_VST3_FOLDER64, "/out");
      d.Click(IDC_VST3_EXPORT);
      return IDCANCEL;
    });
    CExportVst dialog(module);
    // Text that does not parse does not hold up the export: the dialog still ends with OK and the
    // records carry the all-zero id.
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_vst3[0].m_classId != GUID{}, parses);
    EXPECT_EQ(dialog.m_vst3[1].m_classId, dialog.m_vst3[0].m_classId);
  }
}

TEST_F(ExportDialogs, PrefillTakesTheLabelThenThePluginInformationThenTheStoredRecords) {
  struct Seen {
    CString name2, name3, vendor, folder, version;
    // Starts at -1, which no expected entry has, so a script that never ran cannot pass for the
    // first entry.
    int kind = -1, category = -1;
  };
  // Opens the dialog, notes what it was prefilled with and cancels. Nothing is exported, so one
  // look leaves no stored records that could change the next.
  auto look = [&](CInstCustom* shown) {
    Seen seen;
    ScriptScope script([&](CModalDialog& d) {
      // Makes the lookups that follow use the VST 2 page, whichever tab is shown. The second scope
      // below does the same for the VST 3 page.
      CModalDialog::CPageScope vst2(d, 1);
      seen.name2 = d.GetDlgItemText(IDC_VST2_NAME);
      seen.kind = d.GetCurSel(IDC_VST2_KIND);
      seen.vendor = d.GetDlgItemText(IDC_VST2_VENDOR);
      seen.folder = d.GetDlgItemText(IDC_VST2_FOLDER64);
      seen.version = d.GetDlgItemText(IDC_VST2_VERSION);
      CModalDialog::CPageScope vst3(d, 2);
      seen.name3 = d.GetDlgItemText(IDC_VST3_NAME);
      seen.category = d.GetCurSel(IDC_VST3_SUB_CATEGORY);
      return IDCANCEL;
    });
    CExportVst dialog(shown);
    dialog.DoModal();
    return seen;
  };
  // The label and the instrument shape: MIDI in, two audio outputs.
  auto* shaped = Make<CInstCustom>(1, bench().module);
  shaped->SetLabel("Pad");
  Make(73, shaped, 0, 0);
  Make(76, shaped, 0, 0);
  Make(76, shaped, 0, 2);
  // Brings the pins just added into order before the shape is asked for.
  shaped->UpdatePinOrder();
  ASSERT_TRUE(shaped->IsInstrumentShape());
  Seen seen = look(shaped);
  EXPECT_EQ(seen.name2, CString("Pad"));
  EXPECT_EQ(seen.name3, CString("Pad"));
  // The shape alone selects the instrument kind and category entry 19, as this module has no
  // information component yet.
  EXPECT_EQ(seen.kind, 1);
  EXPECT_EQ(seen.category, 19);
  // Without the shape it stays an effect.
  seen = look(module);
  EXPECT_EQ(seen.name2, CString("Pad"));
  EXPECT_EQ(seen.kind, 0);
  EXPECT_EQ(seen.category, 0);
  // Added to the module that was just looked at, so every change in the next look comes from this
  // component.
  MakePluginInfo();
  seen = look(module);
  EXPECT_EQ(seen.name2, CString("Lush"));
  EXPECT_EQ(seen.name3, CString("Lush"));
  EXPECT_EQ(seen.vendor, CString("Me"));
  EXPECT_EQ(seen.version, CString("3"));
  EXPECT_EQ(seen.folder, CString("/srv/x"));
  EXPECT_EQ(seen.kind, 1);  // the effect flag is off
  // The category text is matched to its entry through the lookup instead of a fixed index, so the
  // check holds if the list's order changes.
  EXPECT_EQ(seen.category, FindMarvikSubCategory("Instrument|Synth"));
  // The program dialog takes the name and the folder.
  ScriptScope program([&](CModalDialog& d) {
    EXPECT_EQ(d.GetDlgItemText(IDC_EXE_NAME), CString("Lush"));
    EXPECT_EQ(d.GetDlgItemText(IDC_EXE_FOLDER64), CString("/srv/x"));
    return IDCANCEL;
  });
  CExportExecutableDlg exe(module);
  exe.DoModal();
  // What was stored at the last export wins over both.
  CExportSettings stored;
  // Both records get the same values because the name and the kind are shared between the targets.
  stored.m_vst[0].m_name = stored.m_vst[1].m_name = "Stored";
  stored.m_vst3[0].m_name = stored.m_vst3[1].m_name = "Stored 3";
  // Kind 0 contradicts the 1 that the information component gives, so the last check can pass only
  // if the stored record wins.
  stored.m_vst[0].m_kind = stored.m_vst[1].m_kind = 0;
  bench().engine->SetVstExportSettings(module, stored);
  seen = look(module);
  EXPECT_EQ(seen.name2, CString("Stored"));
  EXPECT_EQ(seen.name3, CString("Stored 3"));
  EXPECT_EQ(seen.kind, 0);
}

}  // namespace
