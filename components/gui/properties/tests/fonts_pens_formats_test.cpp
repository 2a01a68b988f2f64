// The font, pen and string-format builders and their splitters: values built from
// inputs (defaults for unlinked and bad inputs), taken apart again, records from
// version 159 on and older files built after the load, and the fonts-changed event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/gui/properties/CInstFont.h"
#include "components/gui/properties/CInstPen.h"
#include "components/gui/properties/CInstStringFormat.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "drawing/CPaintTool.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"

namespace {

using namespace qm::test;

// Builds fonts, pens and string formats from small sources linked to the builders' inputs, then
// reads each value directly and through a splitter that takes it apart. A test links its sources
// first and then triggers the builder, because the trigger makes it read its inputs. The fixture's
// engine holds all components in its root module, and a shared receiver counts what is sent on.
// The last test writes builders to records and reads them back, with and without a stored value.
enum : int {
  kPenId = 214, kFontId = 215, kFormatId = 216, kFontSplitId = 381, kPenSplitId = 382, kFormatSplitId = 383,
  kTextId = 797, kReceiverId = 798, kToolId = 799, kNumberId = 796,
};

// A paint tool on output 0.
class ToolSource : public CInst {
 public:
  using CInst::CInst;
  // Serves the address of its own member for any index, so the pointer is valid only as long as
  // this source lives.
  CPaintTool* R2L_GetPaintTool(int, int) override { return &tool; }
  CPaintTool tool;
};

class FontsPensFormats : public ModuleTest {
 protected:
  // The type definitions come before the engine and its components, because Add refers to them by
  // id. The receiver gets three inputs so that each output of a splitter can have its own.
  void SetUp() override {
    ModuleTest::SetUp();
    StartupGdiplus();
    MakeTypeDef(kTextId, {}, {{CT_STRING}});
    MakeTypeDef(kNumberId, {}, {{CT_FLOAT}});
    MakeTypeDef(kReceiverId, {CT_STRING, CT_STRING, CT_STRING}, {});
    MakeTypeDef(kToolId, {}, {{CT_PAINTTOOL}});
    engine = std::make_unique<CSynth>();
    module = engine->GetRootModule();
    receiver = Add<ProbeInst>(kReceiverId);
  }
  // The engine goes first, while the base fixture is still set up. The raw module and receiver
  // pointers dangle from here on.
  void TearDown() override {
    engine.reset();
    ModuleTest::TearDown();
  }
  // Constructs the class directly with the given type id, for test classes such as ProbeInst,
  // whereas Make is used for the components under test. The module's contents take the new
  // component, so no test deletes it.
  template <class T>
  T* Add(int typeId) {
    auto* inst = new T((uint16_t)typeId, module, nullptr);
    module->GetContents()->AddComponent(inst);
    return inst;
  }
  // A source serving the text (or, with a text of "", the number) on the input.
  ProbeInst* Feed(CInst* inst, int in, const char* text, float number = 0) {
    // The condition groups as (text not empty or number zero). Feed(font, 1, "", 14) makes a
    // number source, while Feed(format, 0, "") makes a text source serving an empty string. A
    // number of 0 therefore cannot be fed as a number.
    auto* source = Add<ProbeInst>(*text || number == 0 ? kTextId : kNumberId);
    source->stringValue = text;
    source->floatValue = number;
    Connect(module, source, 0, inst, in);
    return source;
  }
  int Stamp() { return engine->NextStamp(); }

  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
  ProbeInst* receiver = nullptr;
};

// ---- string formats ----

TEST_F(FontsPensFormats, FormatTextsBecomeFlagsAndAlignmentsAndSplitBackIntoWords) {
  struct Row {
    const char* flags;
    const char* alignment;
    const char* lineAlignment;
    int flagsValue, alignmentValue, lineValue;
    const char* flagsText;
    const char* alignmentText;
    const char* lineText;
  };
  // Flags are given as a number or as words: 4097 is 1 + 4096, and "vertical nowrap" is 2 + 4096 =
  // 4098. In 16386 = 2 + 16384 the second bit has no word, so the splitter shows the whole number.
  // Alignments accept several words or a digit for one value: "far", "down", "bottom" and "2" all
  // give 2.
  for (const Row& row : {
           Row{"4097", "", "", 4097, 0, 0, "righttoleft, nowrap", "left", "top"},
           Row{"vertical nowrap", "center", "bottom", 4098, 1, 2, "vertical, nowrap", "center", "bottom"},
           Row{"16386", "far", "down", 16386, 2, 2, "16386", "right", "bottom"},
           Row{"", "2", "centre", 0, 2, 1, "", "right", "center"},
       }) {
    SCOPED_TRACE(row.flags);
    auto* format = Make<CInstStringFormat>(kFormatId, module);
    Feed(format, 0, row.flags);
    Feed(format, 1, row.alignment);
    Feed(format, 2, row.lineAlignment);
    auto* split = Make<CInstStringFormatAttributes>(kFormatSplitId, module);
    Connect(module, format, 0, split, 0);
    for (int pin = 0; pin < 3; ++pin) Connect(module, split, pin, receiver, pin);
    receiver->calls.clear();
    // The stamp is kept so that the receiver's first call can be compared with it; the readings
    // below take new ones.
    const int stamp = Stamp();
    format->L2R_TriggerId(stamp, 0);
    GpStringFormat* built = format->R2L_GetStringFormat(Stamp(), 0);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(Gdiplus::StringFormat::GetFormatFlags(built), row.flagsValue);
    EXPECT_EQ((int)Gdiplus::StringFormat::GetAlignment(built), row.alignmentValue);
    EXPECT_EQ((int)Gdiplus::StringFormat::GetLineAlignment(built), row.lineValue);
    EXPECT_EQ(receiver->Count("trigger"), 3) << "the splitter passes the stamp to its three outputs";
    EXPECT_EQ(receiver->calls.front().stamp, stamp);
    EXPECT_EQ(split->R2L_GetString(Stamp(), 0), CString(row.flagsText));
    EXPECT_EQ(split->R2L_GetString(Stamp(), 1), CString(row.alignmentText));
    EXPECT_EQ(split->R2L_GetString(Stamp(), 2), CString(row.lineText));
    // Index 3 lies beyond the three parts and answers an empty text.
    EXPECT_EQ(split->R2L_GetString(Stamp(), 3), CString());
  }
}

TEST_F(FontsPensFormats, AFormatSplitterRefreshesOnItsFirstPullAndAnswersNoFormat) {
  // Nothing is linked and no trigger is sent, so the first reading has to fetch the parts itself
  // and arrive at the defaults.
  auto* split = Make<CInstStringFormatAttributes>(kFormatSplitId, module);
  EXPECT_EQ(split->R2L_GetString(Stamp(), 1), CString("left"));
  EXPECT_EQ(split->R2L_GetString(Stamp(), 2), CString("top"));
  EXPECT_EQ(split->R2L_GetString(Stamp(), 0), CString());
  // Falling back to the number keeps the bit without a word visible; "vertical" alone would lose
  // it.
  EXPECT_EQ(CInstStringFormatAttributes::FlagsText(2 | 16384), CString("16386"));
  EXPECT_EQ(CInstStringFormatAttributes::FlagsText(1 | 2 | 4096), CString("righttoleft, vertical, nowrap"));
}

// ---- pens ----

TEST_F(FontsPensFormats, APenIsBuiltFromColourWidthAndDashAndSplitBack) {
  struct Row {
    bool linkWidth;
    float width;
    const char* dash;
    float builtWidth;
    const char* dashText;
  };
  // A width that is not linked and a width of -1 both end as 0.2, while 3 is kept. The dash text
  // comes back unchanged except that an empty one reads as "solid".
  for (const Row& row : {Row{false, 0, "", 0.2f, "solid"}, Row{true, 3, "dash", 3, "dash"},
                         Row{true, -1, "dashdotdot", 0.2f, "dashdotdot"}}) {
    SCOPED_TRACE(row.dash);
    auto* pen = Make<CInstPen>(kPenId, module);
    // Leaves input 1 without a link in the first row, which is a different case from a linked
    // source with a bad value.
    if (row.linkWidth) Feed(pen, 1, "", row.width);
    Feed(pen, 2, row.dash);
    auto* split = Make<CInstPenAttributes>(kPenSplitId, module);
    Connect(module, pen, 0, split, 0);
    pen->L2R_TriggerId(Stamp(), 0);
    CPaintTool* tool = pen->R2L_GetPaintTool(Stamp(), 0);
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(tool->GetPen(), nullptr);
    EXPECT_FLOAT_EQ(tool->GetPen()->GetWidth(), row.builtWidth);
    const ARGB* colour = split->R2L_GetColor(Stamp(), 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, 0xFF000000u) << "opaque black with the colour unlinked";
    EXPECT_FLOAT_EQ(split->R2L_GetFloat(Stamp(), 1), row.builtWidth);
    EXPECT_EQ(split->R2L_GetString(Stamp(), 2), CString(row.dashText));
    EXPECT_EQ(split->R2L_GetColor(Stamp(), 1), nullptr) << "other indices";
  }
}

TEST_F(FontsPensFormats, PenAttributesOfABrushAnswerNothing) {
  auto* source = Add<ToolSource>(kToolId);
  // The splitter receives a tool that exists but holds a brush, so it must check for a pen and not
  // just for a null tool.
  source->tool.SetSolidBrush(0xFF00FF00);
  auto* split = Make<CInstPenAttributes>(kPenSplitId, module);
  Connect(module, source, 0, split, 0);
  // No trigger is sent here; Initialise is the only call between linking and reading.
  split->Initialise();
  EXPECT_EQ(split->R2L_GetColor(Stamp(), 0), nullptr);
  EXPECT_EQ(split->R2L_GetFloat(Stamp(), 1), 0.0f);
  EXPECT_EQ(split->R2L_GetString(Stamp(), 2), CString());
}

// ---- fonts ----

TEST_F(FontsPensFormats, AFontIsBuiltFromItsInputsWithDefaultsForBadOnes) {
  auto* font = Make<CInstFont>(kFontId, module);
  // The source is kept so that its text can be changed later in the test.
  ProbeInst* face = Feed(font, 0, "Courier New");
  Feed(font, 1, "", 14);
  Feed(font, 2, "bold italic");
  // Commas and line ends both separate names. The blank line and the end after the last comma give
  // no entry, and spaces around a name are cut, which leaves three faces.
  Feed(font, 3, "Times New Roman, DejaVu Sans\r\n\n Liberation Mono ,");
  font->L2R_TriggerId(Stamp(), 0);
  // A scale of 3 would make the size 42 if it were applied.
  CFontDesc* built = font->R2L_GetFont(Stamp(), 3.0f, 0);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->GetFace(), CString("Courier New"));
  EXPECT_EQ(built->GetSize(), 14) << "the scale is ignored";
  // Bold is 1 and italic is 2, together 3.
  EXPECT_EQ(built->GetStyle(), 3);
  EXPECT_EQ(built->GetFallbackFaces(),
            (std::vector<CString>{"Times New Roman", "DejaVu Sans", "Liberation Mono"}));
  face->stringValue = "";
  font->L2R_TriggerId(Stamp(), 0);
  EXPECT_EQ(font->R2L_GetFont(Stamp(), 1, 0)->GetFace(), CString("Courier New")) << "an empty face keeps the face";

  auto* split = Make<CInstFontAttributes>(kFontSplitId, module);
  EXPECT_EQ(split->R2L_GetFloat(Stamp(), 1), 1.0f) << "before any change";
  EXPECT_EQ(split->R2L_GetString(Stamp(), 0), CString("Arial"));
  Connect(module, font, 0, split, 0);
  // The splitter has already answered without a link, so it is triggered to take up the font now
  // connected.
  split->L2R_TriggerId(Stamp(), 0);
  EXPECT_EQ(split->R2L_GetString(Stamp(), 0), CString("Courier New"));
  EXPECT_EQ(split->R2L_GetFloat(Stamp(), 1), 14.0f);
  EXPECT_EQ(split->R2L_GetString(Stamp(), 1), CString()) << "the size is no string";
}

TEST_F(FontsPensFormats, TheFontsChangedEventSendsANewStamp) {
  auto* font = Make<CInstFont>(kFontId, module);
  Connect(module, font, 0, receiver, 0);
  receiver->calls.clear();
  // Nothing triggers the font itself; the broadcast alone must make it send.
  engine->BroadcastSynthEvent(1, nullptr);
  EXPECT_EQ(receiver->Count("trigger"), 1);
}

TEST_F(FontsPensFormats, RecordsFrom159CarryTheValueOlderOnesAreBuiltAfterTheLoad) {
  auto* font = Make<CInstFont>(kFontId, module);
  Feed(font, 0, "Courier New");
  Feed(font, 1, "", 9);
  font->L2R_TriggerId(Stamp(), 0);
  auto* pen = Make<CInstPen>(kPenId, module);
  Feed(pen, 1, "", 2.5f);
  pen->L2R_TriggerId(Stamp(), 0);
  auto* format = Make<CInstStringFormat>(kFormatId, module);
  Feed(format, 0, "nowrap");
  Feed(format, 1, "center");
  format->L2R_TriggerId(Stamp(), 0);
  for (CInst* inst : std::vector<CInst*>{font, pen, format}) {
    SCOPED_TRACE(inst->GetTypeId());
    unsigned long long left = 1;
    // Version 175 lies above 159, so a value is stored. The copy gets no links in this loop, so
    // what it answers can only come from the record.
    std::unique_ptr<CInst> back = ReadRecord(SaveRecord(inst), 175, module, &left);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(left, 0u);
    const int stamp = Stamp();
    if (auto* f = dynamic_cast<CInstFont*>(back.get())) {
      EXPECT_EQ(f->R2L_GetFont(stamp, 1, 0)->GetFace(), CString("Courier New"));
      EXPECT_EQ(f->R2L_GetFont(stamp, 1, 0)->GetSize(), 9);
    } else if (auto* p = dynamic_cast<CInstPen*>(back.get())) {
      ASSERT_NE(p->R2L_GetPaintTool(stamp, 0)->GetPen(), nullptr);
      EXPECT_FLOAT_EQ(p->R2L_GetPaintTool(stamp, 0)->GetPen()->GetWidth(), 2.5f);
    } else {
      auto* s = dynamic_cast<CInstStringFormat*>(back.get());
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(Gdiplus::StringFormat::GetFormatFlags(s->R2L_GetStringFormat(stamp, 0)), 4096);
      EXPECT_EQ((int)Gdiplus::StringFormat::GetAlignment(s->R2L_GetStringFormat(stamp, 0)), 1);
    }
  }

  // Before version 159 no value is stored: nothing is read, the font is built from its
  // inputs once the load is done.
  Writer old;
  // Only the header is written: the type id, two zero words and a zero byte. A reader that
  // expected a font after it would run out of data.
  old.u16(kFontId).u16(0).u16(0).u8(0);
  unsigned long long left = 1;
  std::unique_ptr<CInst> back = ReadRecord(old.bytes, 158, module, &left);
  auto* loaded = dynamic_cast<CInstFont*>(back.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(left, 0u);
  // Ownership passes from the unique pointer to the module, and the raw pointer in loaded stays
  // usable.
  module->GetContents()->AddComponent(back.release());
  EXPECT_TRUE(loaded->RebuildsOnInit());
  // The inputs are linked between the load and Initialise, so the rebuild already finds the face
  // and the size of 11. Initialise also clears the mark, which shows that the rebuild is done
  // once.
  Feed(loaded, 0, "Times New Roman");
  Feed(loaded, 1, "", 11);
  loaded->Initialise();
  EXPECT_FALSE(loaded->RebuildsOnInit());
  EXPECT_EQ(loaded->R2L_GetFont(Stamp(), 1, 0)->GetFace(), CString("Times New Roman"));
  EXPECT_EQ(loaded->R2L_GetFont(Stamp(), 1, 0)->GetSize(), 11);
}

}  // namespace
