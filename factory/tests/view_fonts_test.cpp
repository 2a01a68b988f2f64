// Fonts from every kind of source drawn by the components that draw text: a font
// builder, a String edit holding a font's text and a Ruby component's output, each
// one unit of Arial, through the text component, the GUI edit box's idle text and
// the popup list, at the view's scale of 8. A source that grows its font by the
// scale it is asked with and one that does not give the same ink.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/gui/tests/GuiTestKit.h"
#include "components/gui/properties/CInstAllEdit.h"
#include "components/gui/properties/CInstFont.h"
#include "ruby/tests/RubyComponentKit.h"

namespace {

using namespace qm::test;

// Pins of the edit box and the popup list: 1 area, 2 font, 3 text colour; the box's
// text at 5, the list's items at 5.
enum : int { kAreaPin = 1, kFontPin = 2, kColourPin = 3, kTextPin = 5 };
enum : int { kDrawText = 96, kStringEdit = 88, kGuiEdit = 193, kPopupList = 194, kFontBuilder = 215, kRuby = 1110 };
constexpr float kScale = 8;
constexpr Gdiplus::ARGB kInk = 0xFF000000, kPaper = 0xFFFFFFFF;

class ViewFonts : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    PrepareRubyComponents();
    ASSERT_TRUE(CRubyThread::Instance().IsRunning());
    source->areas[S_AREA] = CRectF{0, 0, 10, 10};
    source->colours[S_COLOUR] = kInk;
    source->strings[S_STRING] = "I";
  }

  // The font sources, each one unit of Arial.
  CInst* FontBuilder() {
    auto* font = Make<CInstFont>(kFontBuilder, module);
    Connect(module, face, 0, font, 0);
    font->L2R_TriggerId(engine->NextStamp(), 0);
    return font;
  }
  CInst* StringEdit() {
    auto* edit = Make<CInstAllEdit>(kStringEdit, module);
    edit->OnEditTextChanged("Arial,1");
    return edit;
  }
  CInst* RubyOutput() {
    auto* ruby = Make<CInstRubyEdit>(kRuby, module);
    RemoveRubyPins(ruby);
    AddRubyOutput(ruby, CT_FONT);
    ruby->SetCode("def go\noutput(0, Font.new('Arial', 1, 0))\nend");
    ruby->CallMethod("go", 0, nullptr);
    EXPECT_TRUE(ruby->GetErrorText().IsEmpty()) << ruby->GetErrorText().str();
    return ruby;
  }

  // The text drawers, their area, colour and text fed by the source, the font from
  // the font source.
  CInst* TextComponent(CInst* font) {
    CInst* text = Component(kDrawText);
    Feed(text, 1, S_AREA);
    Feed(text, 2, S_COLOUR);
    Feed(text, 3, S_STRING);
    Link(font, 0, text, 4);
    return text;
  }
  // The edit box and the popup list take their pins alike: the text (the box's, the
  // list's items) is taken on its trigger.
  CInst* TextControl(int typeId, CInst* font) {
    CInst* control = Component(typeId);
    Feed(control, kAreaPin, S_AREA);
    Feed(control, kColourPin, S_COLOUR);
    Feed(control, kTextPin, S_STRING);
    Link(font, 0, control, kFontPin);
    control->L2R_TriggerId(engine->NextStamp(), kTextPin);
    return control;
  }

  // The rows of the picture that hold ink.
  int InkHeight() const {
    int top = -1, bottom = -1;
    for (int y = 0; y < (int)picture->GetHeight(); ++y)
      for (int x = 0; x < (int)picture->GetWidth(); ++x)
        if ((At(x, y) & 0xFF) < 0xC0) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    return top < 0 ? 0 : bottom - top + 1;
  }

  ProbeInst* face = nullptr;
};

TEST_F(ViewFonts, EverySourceOfAOneUnitFontDrawsTheSameInkAtScale8) {
  // The font builder's face.
  MakeTypeDef(792, {}, {{CT_STRING}});
  face = Add<ProbeInst>(792);
  face->stringValue = "Arial";
  struct Source {
    const char* name;
    std::function<CInst*()> make;
  };
  const Source sources[] = {
      {"a font builder", [&] { return FontBuilder(); }},
      {"a String edit holding \"Arial,1\"", [&] { return StringEdit(); }},
      {"a Ruby output", [&] { return RubyOutput(); }},
  };
  struct Drawer {
    const char* name;
    std::function<CInst*(CInst*)> make;
    int lowest, highest;  // the ink of an "I" one unit (8 pixels) high, or of the area's font
  };
  const Drawer drawers[] = {
      {"the text component", [&](CInst* f) { return TextComponent(f); }, 4, 8},
      {"the edit box's idle text", [&](CInst* f) { return TextControl(kGuiEdit, f); }, 4, 8},
      // The list's text has the area's height whatever the font's size.
      {"the popup list", [&](CInst* f) { return TextControl(kPopupList, f); }, 40, 80},
  };
  for (const Drawer& drawer : drawers) {
    SCOPED_TRACE(drawer.name);
    int first = -1;
    for (const Source& row : sources) {
      SCOPED_TRACE(row.name);
      CInst* consumer = drawer.make(row.make());
      Canvas(100, 100, kPaper);
      Draw(consumer, kScale);
      const int ink = InkHeight();
      EXPECT_GE(ink, drawer.lowest);
      EXPECT_LE(ink, drawer.highest);
      if (first < 0) first = ink;
      EXPECT_EQ(ink, first) << "the same font, the same ink";
    }
  }
}

}  // namespace
