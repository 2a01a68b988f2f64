// The drawing classes for scripts: colours, fonts, string formats, pens, brushes, line
// caps and paths, their Marshal texts, and how paint tools, colours, fonts and
// formats cross between scripts and pins.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "base/ConnectorCodes.h"
#include "drawing/CFontStore.h"
#include "drawing/CPaintTool.h"
#include "drawing/tests/DrawFixture.h"
#include "ruby/graphics/GraphicsClasses.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/tests/RubyCaseKit.h"

namespace {

using namespace qm::test;
using qm::ruby::Rb;
using namespace Gdiplus;

// Joins the off-screen canvas of the drawing fixture to the running interpreter. The tests check a
// script result in one of two ways: by comparing its inspect text, or by reaching into the native
// record behind the object and reading it through its own getters.
class RubyGraphics : public DrawFixture {
 public:
  void SetUp() override {
    DrawFixture::SetUp();
    CRubyThread::Instance().Start();
    // A fatal failure in SetUp keeps googletest from running the test body, so no test evaluates
    // Ruby text without an interpreter.
    ASSERT_TRUE(CRubyThread::Instance().IsRunning());
  }

  static std::string Ruby(const char* code) { return RubyInspect(code); }
  // Each case pairs script text with the inspect text of its result. The form "<raised TypeError>"
  // stands for a script that ends in that exception.
  static void ExpectCases(std::initializer_list<RubyCase> cases) { ExpectRubyCases(cases); }

  // Runs Ruby text and hands its value to fn, on the interpreter thread.
  template <class Fn>
  static void WithValue(const char* code, Fn fn) {
    // The callback captures by reference, and callers read what it wrote straight afterwards, so
    // this relies on OnInterpreter returning after the callback has run. An ASSERT inside fn
    // leaves fn alone, and the calling test goes on. Use the value inside fn and don't keep it,
    // because it is held here by nothing more than a local variable.
    ASSERT_TRUE(OnInterpreter([&] {
      int state = 0;
      VALUE value = qm::ruby::RubyEvalString(code, &state);
      // A non-zero state means that the script raised or failed to parse, and value is then no
      // result to hand on.
      ASSERT_EQ(state, 0) << code;
      fn(value);
    }));
  }

  // The record a script object holds (pen, brush, path, cap), through its class's
  // own check.
  template <class T>
  static T* RecordIn(VALUE value) {
    // The caller must name the type under which the pointer was stored, because a cast from a void
    // pointer checks nothing. That is why brushes are fetched as Brush and then narrowed with
    // dynamic_cast. A value that is no data object, such as nil from a refused constructor, gives
    // null.
    return qm::ruby::RubyType(value) == qm::ruby::RT_DATA ? static_cast<T*>(qm::ruby::RubyDataPointer(value)) : nullptr;
  }
};

// Two numbers mean alpha and grey, three an opaque colour, four alpha first, and a fifth is
// ignored. Channels keep their low eight bits, so 300 becomes 300 - 256 = 44, and fractions are
// cut off, so 1.9 becomes 1. In a short Marshal text the last part lands in blue: '7' gives [0, 0,
// 0, 7] and '300:2' gives [44, 0, 0, 2]. Loading through a subclass makes an object of that
// subclass.
TEST_F(RubyGraphics, ColoursTakeTheirArgumentFormsAndMarshalTexts) {
  ExpectCases({
      {"Color.new.getARGB", "[255, 0, 0, 0]"},
      {"Color.new(128, 200).getARGB", "[128, 200, 200, 200]"},
      {"Color.new(1, 2, 3).getARGB", "[255, 1, 2, 3]"},
      {"Color.new(300, 0, 0).getARGB", "[255, 44, 0, 0]"},
      {"Color.new(1.9, 2, 3).getARGB", "[255, 1, 2, 3]"},
      {"Color.new(10, 20, 30, 40).getARGB", "[10, 20, 30, 40]"},
      {"Color.new(10, 20, 30, 40, 50).getARGB", "[10, 20, 30, 40]"},
      {"Color.new(' red ').getARGB", "[255, 255, 0, 0]"},
      {"Color.new([7, 8]).getARGB", "[7, 8, 8, 8]"},
      {"Color.new(Color.new(1, 2, 3, 4)).getARGB", "[1, 2, 3, 4]"},
      {"c = Color.new(1, 2, 3, 4); [c.setARGB.equal?(c), c.getARGB]", "[true, [1, 2, 3, 4]]"},
      {"c = Color.new; c.setARGB(5, 6); c.getARGB", "[5, 6, 6, 6]"},
      {"Color.new(1, 2, 3, 4).dup.getARGB", "[1, 2, 3, 4]"},
      {"Color.new(1, 2, 3, 4).clone.getARGB", "[1, 2, 3, 4]"},
      {"Color.new(255, 255, 0, 0)._dump(0)", "\"255:255:0:0\""},
      {"Marshal.load(Marshal.dump(Color.new(9, 8, 7, 6))).getARGB", "[9, 8, 7, 6]"},
      {"Color._load('1:2:3:4').getARGB", "[1, 2, 3, 4]"},
      {"Color._load('300:2').getARGB", "[44, 0, 0, 2]"},
      {"Color._load('7').getARGB", "[0, 0, 0, 7]"},
      {"class MyColor < Color; end; MyColor._load('1:2:3:4').class", "MyColor"},
      {"Color.new(1, 'x')", "<raised TypeError>"},
      {"Color.new(1, 2, nil)", "<raised TypeError>"},
      {"Color.new([1, 'x'])", "<raised TypeError>"},
  });
}

// A font text is face, size and style bits, where bold is 1, italic 2, underline 4 and strikeout
// 8. So 'Bold ITALIC' gives 3 and 'underline strike' gives 4 + 8 = 12. A format text is flags,
// alignment and line alignment: 'rtol vert clip' gives 1 + 2 + 16384 = 16387. A word that doesn't
// fit its place counts as 0, as the second 'right' does. Sizes must be numbers, so '12' raises
// although a style may be given as '2'.
TEST_F(RubyGraphics, FontsAndFormatsKeepWhatTheirTextsSay) {
  ExpectCases({
      {"Font.new('', 12, 0)._dump(0)", "\"Arial Black:12.000000:0\""},
      {"Font.new('Arial', 12, 0)._dump(0)", "\"Arial:12.000000:0\""},
      {"Font.new('Arial', 12, 'Bold ITALIC')._dump(0)", "\"Arial:12.000000:3\""},
      {"Font.new('Arial', 12, '2')._dump(0)", "\"Arial:12.000000:2\""},
      {"Font.new('Arial', 12, 'underline strike')._dump(0)", "\"Arial:12.000000:12\""},
      {"Marshal.load(Marshal.dump(Font.new('Courier New', 9.5, 1)))._dump(0)", "\"Courier New:9.500000:1\""},
      {"Font._load('')._dump(0)", "\"Arial:0.000000:0\""},
      {"class MyFont < Font; end; MyFont._load('Arial:1:1').class", "MyFont"},
      {"Font.new('Arial', '12', 0)", "<raised TypeError>"},
      {"Font.new('Arial', nil, 0)", "<raised TypeError>"},
      {"StringFormat.new('center', 'bottom', 'nowrap')._dump(0)", "\"4096:1:2\""},
      {"StringFormat.new(2, 1, 'rtol vert clip')._dump(0)", "\"16387:2:1\""},
      {"StringFormat.new('right', 'right')._dump(0)", "\"0:2:0\""},
      {"StringFormat.new._dump(0)", "\"0:0:0\""},
      {"StringFormat._load('8192:1:2')._dump(0)", "\"8192:1:2\""},
      {"StringFormat.new.setTrimming('ellipsis')", "nil"},
  });
}

TEST_F(RubyGraphics, FontsResolveAnUnknownFaceAsTheFontStoreDoes) {
  WithValue("[Font.new('', 12, 0), Font.new('Times New Roman', 12, 1), Font.new('No Such Face', 12, 0)]",
            [](VALUE fonts) {
              // Each face must yield a usable font, the uninstalled one included, so that a script
              // naming a missing face still draws text.
              for (long i = 0; i < 3; ++i) {
                CFontDesc* font = qm::ruby::FontRecordOf(Rb().rb_ary_entry(fonts, i));
                ASSERT_NE(font, nullptr);
                EXPECT_NE(font->GetFont(nullptr), nullptr) << font->GetFace().str();
              }
              // The Font class is itself a Ruby object, but not a font. The record reader must
              // answer null for it instead of treating it as an instance.
              EXPECT_EQ(qm::ruby::FontRecordOf(qm::ruby::Call(qm::ruby::Call(fonts, "first"), "class")), nullptr);
            });
}

// Number formatting and parsing in the C library follow the process-wide numeric locale. With a
// comma as decimal mark, a plain printf would write 12,000000 and a plain strtod would stop at the
// point and read 2.5 as 2, so texts saved on one machine would change on another.
TEST_F(RubyGraphics, MarshalTextsIgnoreACommaDecimalLocale) {
  // Copied into a string because the pointer that setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // Absent on a bare system; the texts must read the same either way.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  ExpectCases({
      {"Font.new('Arial', 12, 0)._dump(0)", "\"Arial:12.000000:0\""},
      {"Font._load('Arial:12.5:0')._dump(0)", "\"Arial:12.500000:0\""},
      {"Pen._load('255:255:0:0:2.5').getWidth", "2.5"},
  });
  // The locale belongs to the whole process, so it has to be put back for the tests that follow.
  // Keep fatal assertions out of the lines between the change and this call, since they would
  // return before it.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) std::printf("no comma-decimal locale installed: ran in the C locale only\n");
}

// The Marshal text of a format has room for flags and the two alignments and nothing else.
// Trimming and tab stops therefore don't survive a round trip, and this test pins that down so
// that a change to the text format is noticed.
TEST_F(RubyGraphics, StringFormatsLoseTrimmingAndTabStopsThroughMarshal) {
  WithValue(
      "f = StringFormat.new('center', 'bottom', 'nowrap'); f.setTrimming('word ellipsis'); f.setTabStops([1, 2, 3]);"
      "[f, Marshal.load(Marshal.dump(f))]",
      [](VALUE pair) {
        GpStringFormat* made = qm::ruby::StringFormatRecordOf(Rb().rb_ary_entry(pair, 0));
        GpStringFormat* loaded = qm::ruby::StringFormatRecordOf(Rb().rb_ary_entry(pair, 1));
        ASSERT_TRUE(made && loaded);
        auto tabs = [](GpStringFormat* f) {
          // Starts at -1 so that a call which never writes the count can't pass for the expected
          // 0.
          int n = -1;
          FlatCall(&FlatApi::GdipGetStringFormatTabStopCount, f, &n);
          return n;
        };
        // The original is checked first. Without proof that the trimming and tab stops were set,
        // their absence from the loaded copy would show nothing.
        EXPECT_EQ(StringFormat::GetTrimming(made), 4);
        EXPECT_EQ(tabs(made), 3);
        EXPECT_EQ(StringFormat::GetFormatFlags(loaded), 4096);
        EXPECT_EQ(StringFormat::GetAlignment(loaded), StringAlignmentCenter);
        EXPECT_EQ(StringFormat::GetLineAlignment(loaded), StringAlignmentFar);
        // Compares against the value that was set, not a particular default, so the test holds
        // whatever trimming a fresh format starts with.
        EXPECT_NE(StringFormat::GetTrimming(loaded), 4);
        EXPECT_EQ(tabs(loaded), 0);
      });
  // Names map to the GDI+ trimming numbers, and a number is taken as it is. An unknown word such
  // as 'dots' counts as 'ellipsis' and gives 3, not 0.
  const struct {
    const char* argument;
    int trimming;
  } trims[] = {{"'ellipsis'", 3}, {"'word ellipsis'", 4}, {"'path ellipsis'", 5}, {"'word'", 2},
               {"'character'", 1}, {"'none'", 0},         {"'dots'", 3},          {"5", 5}};
  for (const auto& t : trims) {
    // setTrimming answers nil, so the script ends in f to make the format its result.
    const std::string code = std::string("f = StringFormat.new; f.setTrimming(") + t.argument + "); f";
    WithValue(code.c_str(), [&](VALUE f) {
      EXPECT_EQ(StringFormat::GetTrimming(qm::ruby::StringFormatRecordOf(f)), t.trimming) << t.argument;
    });
  }
}

// A pen text is alpha, red, green, blue and width; a solid brush text stops after blue. The other
// brush kinds, caps and paths have no text, and dumping them raises. Copying differs by kind: dup
// of a Pen subclass yields a plain Pen, while dup of a Brush subclass keeps the subclass.
TEST_F(RubyGraphics, PensTakeKeywordsAndKeepColourAndWidthThroughMarshal) {
  ExpectCases({
      {"Pen.new._dump(0)", "\"255:0:0:0:1.000000\""},
      {"Pen.new.getWidth", "1.0"},
      {"Pen.new(Color.new(255, 0, 0), 2)._dump(0)", "\"255:255:0:0:2.000000\""},
      {"Pen.new('red', 2, :ignored)._dump(0)", "\"255:255:0:0:2.000000\""},
      {"Marshal.load(Marshal.dump(Pen.new('red', 2)))._dump(0)", "\"255:255:0:0:2.000000\""},
      {"p = Pen.new; p.setWidth(3); p.getWidth", "3.0"},
      {"Pen.new.setWidth('x')", "<raised TypeError>"},
      {"Pen.new.setWidth(nil)", "<raised TypeError>"},
      {"class MyPen < Pen; end; MyPen.new.dup.class", "Pen"},
      {"class MyBrush < Brush; end; MyBrush.new('red').dup.class", "MyBrush"},
      {"class MyBrush < Brush; end; MyBrush.new('red').dup._dump(0)", "\"255:255:0:0\""},
      {"Brush.new._dump(0)", "\"255:0:0:0\""},
      {"Marshal.load(Marshal.dump(Brush.new(Color.new(1, 2, 3, 4))))._dump(0)", "\"1:2:3:4\""},
      {"b = Brush.new; b.setColor('blue'); b._dump(0)", "\"255:0:0:255\""},
      {"Marshal.dump(HatchBrush.new('cross', 'red'))", "<raised TypeError>"},
      {"Marshal.dump(LinearGradientBrush.new([0, 0, 1, 1], 'red', 'blue', 0, false))", "<raised TypeError>"},
      {"Marshal.dump(PathGradientBrush.new([[0, 0], [1, 0], [0, 1]]))", "<raised TypeError>"},
      {"Marshal.dump(CustomLineCap.new(GraphicsPath.new, nil, 0))", "<raised TypeError>"},
      {"Marshal.dump(GraphicsPath.new)", "<raised TypeError>"},
  });
  // Reads the loaded pen natively, because _dump alone would not show its dash style. The colour
  // packs alpha into the top byte, so 255:255:0:0 is 0xFFFF0000.
  WithValue("Pen._load('255:255:0:0:2.000000')", [](VALUE v) {
    const Pen* pen = RecordIn<Pen>(v);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->GetDashStyle(), DashStyleSolid);
    ARGB c = 0;
    pen->GetColor(&c);
    EXPECT_EQ(c, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(pen->GetWidth(), 2.0f);
  });
}

TEST_F(RubyGraphics, PenSettersReachThePen) {
  // Each setter is checked through the matching getter of the native pen, against plain GDI+ enum
  // numbers. Names are matched without regard to case, and the unknown dash name 'wiggly' gives 0,
  // a solid line. A nil or a pen passed to setBrush leaves the default black. The last row adds
  // 100 times the pen type to the colour, so it passes when the colour is blue and the pen has
  // also gone from hatch (1) back to solid (0).
  const struct {
    const char* code;
    std::function<int(const Pen&)> read;
    int expected;
  } cases[] = {
      {"p.setStartCap('ARROWANCHOR')", [](const Pen& p) { return (int)p.GetStartCap(); }, 20},
      {"p.setEndCap('roundanchor')", [](const Pen& p) { return (int)p.GetEndCap(); }, 18},
      {"p.setEndCap('triangle')", [](const Pen& p) { return (int)p.GetEndCap(); }, 3},
      {"p.setDashStyle('dashdot')", [](const Pen& p) { return (int)p.GetDashStyle(); }, 3},
      {"p.setDashStyle('wiggly')", [](const Pen& p) { return (int)p.GetDashStyle(); }, 0},
      {"p.setDashCap('round')", [](const Pen& p) { return (int)p.GetDashCap(); }, 2},
      {"p.setLineJoin('bevel')", [](const Pen& p) { return (int)p.GetLineJoin(); }, 1},
      {"p.setAlignment('inset')", [](const Pen& p) { return (int)p.GetAlignment(); }, 1},
      {"p.setMiterLimit(7)", [](const Pen& p) { return (int)p.GetMiterLimit(); }, 7},
      {"p.setBrush(Color.new(255, 0, 0))", [](const Pen& p) { ARGB c = 0; p.GetColor(&c); return (int)c; }, (int)0xFFFF0000},
      {"p.setBrush(nil)", [](const Pen& p) { ARGB c = 0; p.GetColor(&c); return (int)c; }, (int)0xFF000000},
      {"p.setBrush(Pen.new('red'))", [](const Pen& p) { ARGB c = 0; p.GetColor(&c); return (int)c; }, (int)0xFF000000},
      {"p.setBrush(HatchBrush.new('cross', 'red'))", [](const Pen& p) { return (int)p.GetPenType(); }, 1},
      {"p.setBrush(HatchBrush.new('cross', 'red')); p.setColor('blue')",
       [](const Pen& p) { ARGB c = 0; p.GetColor(&c); return (int)c + 100 * (int)p.GetPenType(); }, (int)0xFF0000FF},
  };
  for (const auto& c : cases) {
    // The trailing p makes the pen the result of the script, whatever the setter itself answers.
    const std::string code = std::string("p = Pen.new; ") + c.code + "; p";
    WithValue(code.c_str(), [&](VALUE v) {
      const Pen* pen = RecordIn<Pen>(v);
      ASSERT_NE(pen, nullptr);
      EXPECT_EQ(c.read(*pen), c.expected) << c.code;
    });
  }
}

// Covers three things in turn: which arguments the constructors take up, which bad arguments make
// them answer nil instead of raising, and which wrap mode each gradient brush ends up with.
TEST_F(RubyGraphics, BrushConstructorsReadOnlyTheArgumentsTheyAreMeantTo) {
  struct HatchCase {
    const char* code;
    int style;
    ARGB fore, back;
  };
  // The number of arguments decides what is read. With a name alone the style and both colours
  // stay 0, with two arguments the foreground is set, and with three the background too. A fourth
  // argument makes the background 0 again. 'largegrid' shares number 4 with 'cross', '17' is read
  // as a number, and 'horizontal' is truly style 0, so its red foreground is what tells it from a
  // name that was not taken up.
  const HatchCase hatches[] = {
      {"HatchBrush.new('cross')", 0, 0, 0},
      {"HatchBrush.new('cross', 'red')", 4, 0xFFFF0000u, 0},
      {"HatchBrush.new('Cross', 'red', 'blue')", 4, 0xFFFF0000u, 0xFF0000FFu},
      {"HatchBrush.new('cross', 'red', 'blue', 'green')", 4, 0xFFFF0000u, 0},
      {"HatchBrush.new('downwarddiagonal', 'red')", 2, 0xFFFF0000u, 0},
      {"HatchBrush.new('largegrid', 'red')", 4, 0xFFFF0000u, 0},
      {"HatchBrush.new('soliddiamond', 'red')", 52, 0xFFFF0000u, 0},
      {"HatchBrush.new('17', 'red')", 17, 0xFFFF0000u, 0},
      {"HatchBrush.new('horizontal', 'red')", 0, 0xFFFF0000u, 0},
      {"HatchBrush.new('cross', 'red').dup", 4, 0xFFFF0000u, 0},
  };
  for (const HatchCase& h : hatches) {
    WithValue(h.code, [&](VALUE v) {
      // Fetched as the Brush base and then narrowed, so a brush of another kind gives null here
      // and not a misread record.
      const auto* brush = dynamic_cast<const HatchBrush*>(RecordIn<Brush>(v));
      ASSERT_NE(brush, nullptr) << h.code;
      // Starting at 1 makes an expected 0 prove that the getter wrote it.
      ARGB fore = 1, back = 1;
      brush->GetForegroundColor(&fore);
      brush->GetBackgroundColor(&back);
      EXPECT_EQ(brush->GetHatchStyle(), h.style) << h.code;
      EXPECT_EQ(fore, h.fore) << h.code;
      EXPECT_EQ(back, h.back) << h.code;
    });
  }
  // Constructors given too few or unusable values answer nil. The long case builds a brush on an
  // empty path and runs it through its setters, a dup and a pen; reaching :survived is the whole
  // check, since such a brush has no points to work on.
  ExpectCases({
      {"LinearGradientBrush.new([1, 2, 3], 'red', 'blue', 0, false)", "nil"},
      {"PathGradientBrush.new([])", "nil"},
      {"PathGradientBrush.new([1, 'x', [2]])", "nil"},
      {"PathGradientBrush.new(5)", "nil"},
      {"PathGradientBrush.new(Font.new('Arial', 1, 0))", "nil"},
      {"TextureBrush.new(5)", "nil"},
      {"b = PathGradientBrush.new(GraphicsPath.new); b.setSurroundColors(['red']); b.setWrapMode('clamp');"
       " b.rotateTransform(5); b.setBlend([[0, 0], [1, 1]]); b.dup; Pen.new.setBrush(b); :survived",
       ":survived"},
      {"Pen.allocate", "<raised TypeError>"},
      {"LinearGradientBrush.new([0, 0, 1, 1], 'red', 'blue', 30, true).dup.class", "LinearGradientBrush"},
  });
  // The same name need not give the same number on both brushes: 'flipxy' is 1 on a linear brush
  // but 3 on a path brush, and 'flipy' is 0 on the linear one. A path brush starts at 4, clamp,
  // while 'tile' sets 0.
  const struct {
    const char* code;
    int wrap;
  } wraps[] = {
      {"b = LinearGradientBrush.new([0, 0, 4, 4], 'red', 'blue', 0, false); b.setWrapMode('flipxy'); b", 1},
      {"b = LinearGradientBrush.new([0, 0, 4, 4], 'red', 'blue', 0, false); b.setWrapMode('flipy'); b", 0},
      {"b = PathGradientBrush.new([[0, 0], [4, 0], [0, 4]]); b", 4},
      {"b = PathGradientBrush.new([[0, 0], [4, 0], [0, 4]]); b.setWrapMode('flipxy'); b", 3},
      {"b = PathGradientBrush.new([[0, 0], [4, 0], [0, 4]]); b.setWrapMode('tile'); b.setWrapMode(''); b", 4},
      {"b = PathGradientBrush.new([[0, 0], [4, 0], [0, 4]]); b.setWrapMode('tile'); b", 0},
  };
  for (const auto& w : wraps) {
    WithValue(w.code, [&](VALUE v) {
      const Brush* brush = RecordIn<Brush>(v);
      ASSERT_NE(brush, nullptr);
      // Stays -1, which matches no row, if the brush is neither of the two gradient kinds. At most
      // one of the two casts below succeeds.
      int wrap = -1;
      if (auto* linear = dynamic_cast<const LinearGradientBrush*>(brush)) wrap = linear->GetWrapMode();
      if (auto* path = dynamic_cast<const PathGradientBrush*>(brush)) wrap = path->GetWrapMode();
      EXPECT_EQ(wrap, w.wrap) << w.code;
    });
  }
  // The angle is read from the field of the derived brush, which keeps it as given to the
  // constructor.
  WithValue("LinearGradientBrush.new([0, 0, 4, 4], 'red', 'blue', 30, false)", [](VALUE v) {
    const auto* brush = dynamic_cast<const CPtLinearGradientBrush*>(RecordIn<Brush>(v));
    ASSERT_NE(brush, nullptr);
    EXPECT_FLOAT_EQ(brush->m_angle, 30.0f);
  });
}

TEST_F(RubyGraphics, GradientBrushesKeepTheirOwnPathAndBoundTheirArrays) {
  // The path gets a second rectangle after the brush was made from it. The brush must still hold
  // the four points of the first; if it shared the path with the script it would show eight.
  WithValue(
      "p = GraphicsPath.new; p.addRectangle([0, 0, 4, 4]); b = PathGradientBrush.new(p);"
      "p.addRectangle([10, 10, 4, 4]); b",
      [](VALUE v) {
        const auto* brush = dynamic_cast<const CPtPathGradientBrush*>(RecordIn<Brush>(v));
        ASSERT_TRUE(brush && brush->m_path);
        EXPECT_EQ(brush->m_path->GetPointCount(), 4);
      });
  // The brush has three points and takes three colours. Five colours are more than it has points,
  // and an empty list and nil offer none, so these later calls must leave red, blue and lime in
  // place.
  WithValue(
      "b = PathGradientBrush.new([[0, 0], [4, 0], [0, 4]]); b.setSurroundColors(['red', 'blue', 'lime']);"
      "b.setSurroundColors(['white'] * 5); b.setSurroundColors([]); b.setSurroundColors(nil); b",
      [](VALUE v) {
        const auto* brush = dynamic_cast<const PathGradientBrush*>(RecordIn<Brush>(v));
        ASSERT_NE(brush, nullptr);
        ARGB colours[3] = {};
        // Passed as the room in the array, which must match the three points of the brush, and
        // overwritten with the number of colours returned.
        int n = 3;
        EXPECT_EQ(brush->GetSurroundColors(colours, &n), Ok);
        EXPECT_EQ(colours[0], 0xFFFF0000u);
        EXPECT_EQ(colours[2], 0xFF00FF00u);
      });
  // Broken entries inside a list, such as 'x' or a colour without a position, don't raise, and
  // neither do empty lists or nil. A colour that is itself malformed, as in [1, 'x'], does raise.
  ExpectCases({
      {"b = LinearGradientBrush.new([0, 0, 4, 4], 'red', 'blue', 0, false);"
       "[b.setBlend([[0, 0], 'x', [1, 1]]), b.setBlend([]), b.setBlend(nil), b.setInterpolationColors([['red', 0], [1], ['blue', 1]]),"
       " b.setBlendTriangularShape(0.5, 1), b.setBlendBellShape(0.5, 1), b.rotateTransform(30), b.scaleTransform(2, 2),"
       " b.translateTransform(1, 1), b.resetTransform]",
       "[nil, nil, nil, nil, nil, nil, nil, nil, nil, nil]"},
      {"b = PathGradientBrush.new([[0, 0], [4, 0], [0, 4]]); [b.setInterpolationColors([['red', 0], ['blue', 1]]),"
       " b.setCenterColor('red'), b.setCenterPoint(1, 1), b.setFocusScales(0.5, 0.5), b.rotateTransform(10)]",
       "[nil, nil, nil, nil, nil]"},
      {"PathGradientBrush.new([[0, 0], [4, 0], [0, 4]]).setInterpolationColors([[[1, 'x'], 0]])", "<raised TypeError>"},
  });
  // The entry 'x' is dropped and the others keep their order, so four entries become three blend
  // points.
  WithValue("b = LinearGradientBrush.new([0, 0, 4, 4], 'red', 'blue', 0, false); b.setBlend([[0, 0], 'x', [0.5, 0.5], [1, 1]]); b",
            [](VALUE v) {
              const auto* brush = dynamic_cast<const LinearGradientBrush*>(RecordIn<Brush>(v));
              ASSERT_NE(brush, nullptr);
              EXPECT_EQ(brush->GetBlendCount(), 3);
            });
}

// Pixels right of x in the bitmap's middle rows.
int PaintedRightOf(const Bitmap& bitmap, int x) {
  int n = 0;
  for (int y = 20; y < 44; ++y)
    for (int i = x; i < (int)bitmap.GetWidth(); ++i) n += (DrawFixture::At(bitmap, i, y) >> 24) >= 0x80;
  return n;
}

TEST_F(RubyGraphics, ACustomEndCapIsDrawnBeyondTheLineEnd) {
  // Unit pens drawn at scale 8 (a view's default): one grid unit is 8 pixels.
  auto drawn = [&](const char* code) {
    // Remains -1 if the callback stops early, so a failed script can't look like the expected 0
    // painted pixels.
    int beyond = -1;
    WithValue(code, [&](VALUE v) {
      const Pen* pen = RecordIn<Pen>(v);
      ASSERT_NE(pen, nullptr);
      CPaintTool tool;
      // The tool gets a clone, and the script's object keeps its own pen.
      tool.SetPen(pen->Clone());
      Canvas(64, 64);
      graphics->DrawLine(tool.GetScaledPen(PointF{}, 8.0f), 8, 32, 40, 32);
      // The line ends at x = 40. Counting from 42 leaves a margin for the antialiased edge of the
      // line itself.
      beyond = PaintedRightOf(*bitmap, 42);
    });
    return beyond;
  };
  // The baseline: without a cap nothing is painted past the line end, so the counts below come
  // from the caps.
  EXPECT_EQ(drawn("Pen.new"), 0);
  // Cap coordinates are in pen widths, with y pointing along the line. The tip at y = 2 lies 2 * 8
  // = 16 pixels past the end, near x = 56.
  EXPECT_GT(drawn("t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]]); p = Pen.new;"
                  "p.setCustomEndCap(CustomLineCap.new(t, nil, 0)); p"),
            20);
  // The same outline, stroked and left open, covers fewer pixels, hence the lower bound. Drawing
  // with p.dup also shows that a copied pen keeps its cap.
  EXPECT_GT(drawn("t = GraphicsPath.new; t.addLines([[-1, 0], [0, 2], [1, 0]]); p = Pen.new;"
                  "p.setCustomEndCap(CustomLineCap.new(nil, t, 0)); p.dup"),
            10);
  // A cap without a path holds none: every method does nothing, and so does its copy.
  EXPECT_EQ(drawn("c = CustomLineCap.new(nil, nil, 0); d = c.dup; [c, d].each { |x| x.setWidthScale(2);"
                  "x.setStrokeCaps('round', 'ROUND'); x.setStrokeJoin('bevel') }; p = Pen.new;"
                  "p.setCustomEndCap(d); p.setCustomStartCap(c); p.setCustomEndCap(5); p"),
            0);
  // The 5 in place of the fill path counts as no path, so the cap is made from the stroke path
  // alone. Every property is read from the copy, so a setting that dup failed to carry over would
  // show here.
  WithValue("t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]]); c = CustomLineCap.new(5, t, 1.5);"
            "c.setStrokeCaps('2', 'triangle'); c.setStrokeJoin('MiterClipped'); c.setWidthScale(3); c.dup",
            [](VALUE v) {
              const CustomLineCap* cap = RecordIn<CustomLineCap>(v);
              ASSERT_TRUE(cap && cap->GetStrokePath() && !cap->GetFillPath());
              EXPECT_EQ(cap->GetStrokeStartCap(), LineCapRound);
              EXPECT_EQ(cap->GetStrokeEndCap(), LineCapTriangle);
              EXPECT_EQ(cap->GetStrokeJoin(), LineJoinMiterClipped);
              EXPECT_FLOAT_EQ(cap->GetWidthScale(), 3.0f);
              EXPECT_FLOAT_EQ(cap->GetBaseInset(), 1.5f);
            });
}

TEST_F(RubyGraphics, ACustomCapsInsetPullsTheStrokeBackUnderIt) {
  // Lines and paths are separate drawing calls, and the inset has to shorten the stroke in both.
  for (const bool asPath : {false, true}) {
    for (const char* inset : {"0", "2"}) {
      // The cap is a short dash from y = 1 to 1.2. At 8 pixels per unit it runs from x = 40 + 8 =
      // 48 to about 49.6, clear of the line end at 40, so a painted pixel at 48 can come from
      // nothing but the cap. With inset 2 the stroke ends at 40 - 16 = 24 and leaves x = 30 empty;
      // with inset 0 it covers it.
      const std::string code = std::string("t = GraphicsPath.new; t.addLine([0, 1], [0, 1.2]); p = Pen.new;"
                                           "p.setCustomEndCap(CustomLineCap.new(nil, t, ") + inset + ")); p";
      WithValue(code.c_str(), [&](VALUE v) {
        CPaintTool tool;
        tool.SetPen(RecordIn<Pen>(v)->Clone());
        const Pen* pen = tool.GetScaledPen(PointF{}, 8.0f);
        Canvas(64, 64);
        GraphicsPath line;
        line.AddLine(8, 32, 40, 32);
        if (asPath)
          graphics->DrawPath(pen, &line);
        else
          graphics->DrawLine(pen, 8, 32, 40, 32);
        // Two pen widths of inset end the stroke 16 pixels early; the cap lies beyond.
        EXPECT_EQ(Painted(30, 32), inset[0] == '0') << (asPath ? "path, inset " : "line, inset ") << inset;
        EXPECT_TRUE(Painted(48, 32)) << (asPath ? "path, inset " : "line, inset ") << inset;
        // The start of the stroke must stay put: the inset acts at the capped end.
        EXPECT_TRUE(Painted(12, 32));
      });
    }
  }
}

// The default pen is one unit wide, so at scale 8 it must cover 8 rows. The pen goes in through
// SetFromRuby, the way a script value reaches a pin, and not through SetPen.
TEST_F(RubyGraphics, PenStrokesAreEightPixelsWideAtTheDefaultScale) {
  WithValue("Pen.new", [&](VALUE v) {
    CPaintTool tool;
    tool.SetFromRuby(v);
    ASSERT_EQ(tool.GetKind(), CPaintTool::Pen);
    Canvas(64, 64);
    // Without smoothing a row is either painted or not, which makes the exact count of 8 possible.
    graphics->SetSmoothingMode(SmoothingModeNone);
    graphics->DrawLine(tool.GetScaledPen(PointF{}, 8.0f), 8, 32, 56, 32);
    int rows = 0;
    for (int y = 0; y < 64; ++y) rows += Painted(32, y);
    EXPECT_EQ(rows, 8);
  });
}

// Unusable arguments add nothing to a path and raise nothing, and bad entries in a point list are
// skipped: four entries with one 'x' give 3 points. A curve of n segments is stored as 1 + 3n
// points, so all four points give 10 and a range of two segments gives 7. That range form needs
// the tension as well; without it nothing is added.
TEST_F(RubyGraphics, PathsAddShapesAndAnswerBounds) {
  // The optional last argument of the hit tests and of widen accepts script objects such as a font
  // or pen without using them, but a number or string there raises. Outline hits depend on the
  // pen: the default one is 1 wide and reaches 0.5 to each side, so [0, 1] on the edge hits and
  // [1, 1] misses. Widening a flat line by it gives a height of 1 starting at y = -0.5.
  ExpectCases({
      {"p = GraphicsPath.new; p.addRectangle([1, 2, 3, 4]); p.getBounds", "[1.0, 2.0, 3.0, 4.0]"},
      {"p = GraphicsPath.new; p.addLine([0, 0], [4, 0]); p.getPathData", "[[0.0, 0.0], [4.0, 0.0]]"},
      {"p = GraphicsPath.new; p.addLine([0, 0], 4); p.addRectangle([1, 2]); p.getPathData", "[]"},
      {"GraphicsPath.new.getPathData", "[]"},
      {"pts = [[0, 0], [1, 1], [2, 0], [3, 1]]; p = GraphicsPath.new; p.addCurve(pts, 0, 2); p.getPathData.size", "0"},
      {"pts = [[0, 0], [1, 1], [2, 0], [3, 1]]; p = GraphicsPath.new; p.addCurve(pts, 0, 2, 0.5); p.getPathData.size", "7"},
      {"pts = [[0, 0], [1, 1], [2, 0], [3, 1]]; p = GraphicsPath.new; p.addCurve(pts); p.getPathData.size", "10"},
      {"pts = [[0, 0], [1, 1], 'x', [2, 0]]; p = GraphicsPath.new; p.addLines(pts); p.getPathData.size", "3"},
      {"p = GraphicsPath.new; p.addLines(['x']); p.addLines(5); p.addPolygon; p.getPathData.size", "0"},
      {"p = GraphicsPath.new; p.addBeziers([[0, 0], [1, 1], [2, 1], [3, 0]]); p.getPathData.size", "4"},
      {"p = GraphicsPath.new; p.addClosedCurve([[0, 0], [2, 0], [1, 2]], 0.5); p.getBounds.map(&:round)", "[0, 0, 2, 2]"},
      {"p = GraphicsPath.new; p.addEllipse([0, 0, 4, 2]); p.getBounds", "[0.0, 0.0, 4.0, 2.0]"},
      {"p = GraphicsPath.new; p.addPie([0, 0, 4, 4], 0, 90); p.getBounds.map(&:round)", "[2, 2, 2, 2]"},
      {"p = GraphicsPath.new; p.addArc([0, 0, 4, 4], 180, 180); p.getBounds.map(&:round)", "[0, 0, 4, 2]"},
      {"p = GraphicsPath.new; p.addEllipse([0, 0, 4, 4]); n = p.getPathData.size; p.flatten(0.01); p.getPathData.size > n",
       "true"},
      {"p = GraphicsPath.new; p.addLine([0, 0], [1, 0]); q = p.dup; q.addLine([5, 5], [6, 6]); [p.getPathData.size, q.getPathData.size]",
       "[2, 4]"},
      {"p = GraphicsPath.new; p.addRectangle([0, 0, 2, 2]); [p.isVisible([1, 1]), p.isVisible([3, 3]), p.isVisible(5), p.isVisible]",
       "[true, false, false, false]"},
      {"p = GraphicsPath.new; p.addRectangle([0, 0, 2, 2]); [p.isVisible([1, 1], Font.new('Arial', 1, 0)),"
       " p.isVisible([3, 3], Pen.new)]",
       "[true, false]"},
      {"p = GraphicsPath.new; p.addRectangle([0, 0, 2, 2]); p.isVisible([1, 1], 5)", "<raised TypeError>"},
      {"p = GraphicsPath.new; p.addRectangle([0, 0, 2, 2]); p.isOutlineVisible([0, 1], Pen.new, 'view')", "<raised TypeError>"},
      {"p = GraphicsPath.new; p.addRectangle([0, 0, 2, 2]); [p.isOutlineVisible([0, 1], Color.new),"
       " p.isOutlineVisible([0, 1], Pen.new), p.isOutlineVisible([1, 1], Pen.new), p.isOutlineVisible([0, 1])]",
       "[false, true, false, false]"},
      {"p = GraphicsPath.new; p.addLine([0, 0], [4, 0]); p.widen(Brush.new); p.widen(nil); p.widen; p.getPathData",
       "[[0.0, 0.0], [4.0, 0.0]]"},
      {"p = GraphicsPath.new; p.addLine([0, 0], [4, 0]); p.widen(Pen.new); b = p.getBounds;"
       "[b[0].round(2), (b[1] + 0.5).abs < 0.05, (b[2] - 4).abs < 0.05, (b[3] - 1).abs < 0.05]",
       "[0.0, true, true, true]"},
      {"p = GraphicsPath.new; p.addLine([0, 0], [4, 0]); p.widen(Pen.new, Font.new('Arial', 1, 0)); (p.getBounds[3] - 1).abs < 0.05",
       "true"},
      {"GraphicsPath.new.addPath(5, true)", "nil"},
  });
}

TEST_F(RubyGraphics, AddedPathsStartAFigureUnlessAskedToJoin) {
  // Counts figures by their start points, since each figure in a GDI+ path begins with exactly
  // one.
  auto starts = [](const char* code) {
    int figures = -1;
    WithValue(code, [&](VALUE v) {
      const GraphicsPath* path = RecordIn<GraphicsPath>(v);
      ASSERT_NE(path, nullptr);
      const int n = path->GetPointCount();
      std::vector<BYTE> types((size_t)n);
      path->GetPathTypes(types.data(), n);
      figures = 0;
      // The type byte also carries flags, such as the one that closes a figure. The mask strips
      // them before the comparison.
      for (BYTE t : types) figures += (t & PathPointTypePathTypeMask) == PathPointTypeStart;
    });
    return figures;
  };
  // Kept apart, the two lines stay two figures. Joined, the first point of the added path becomes
  // a line from the end of the first, which leaves one start.
  EXPECT_EQ(starts("p = GraphicsPath.new; p.addLine([0, 0], [1, 0]); q = GraphicsPath.new; q.addLine([2, 0], [3, 0]);"
                   "p.addPath(q, false); p"),
            2);
  EXPECT_EQ(starts("p = GraphicsPath.new; p.addLine([0, 0], [1, 0]); q = GraphicsPath.new; q.addLine([2, 0], [3, 0]);"
                   "p.addPath(q, true); p"),
            1);
  WithValue("p = GraphicsPath.new; p.addLine([0, 0], [4, 0]); p.widen(Pen.new); p", [](VALUE v) {
    const GraphicsPath* path = RecordIn<GraphicsPath>(v);
    ASSERT_NE(path, nullptr);
    const int n = path->GetPointCount();
    // The line had two points, so more than two proves that widen replaced it with an outline.
    ASSERT_GT(n, 2);
    std::vector<BYTE> types((size_t)n);
    path->GetPathTypes(types.data(), n);
    // The outline must end closed, or stroking it later would leave a gap between its last point
    // and its first.
    EXPECT_TRUE(types.back() & PathPointTypeCloseSubpath);
  });
}

TEST_F(RubyGraphics, PaintToolsColoursFontsAndFormatsCrossBetweenScriptsAndPins) {
  // A script value becomes a pin's paint tool.
  WithValue("Pen.new(Color.new(255, 255, 0, 0), 2)", [](VALUE v) {
    CPaintTool tool;
    tool.SetFromRuby(v);
    ASSERT_EQ(tool.GetKind(), CPaintTool::Pen);
    EXPECT_EQ(tool.GetColour(), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(tool.GetPen()->GetWidth(), 2.0f);
  });
  // A colour name on its own makes a solid brush, and nil makes an empty tool. An instance of a
  // Pen subclass is read as a brush and not as a pen, so the kind does not follow inheritance
  // here.
  const struct {
    const char* code;
    int kind;
  } kinds[] = {{"nil", CPaintTool::None},
               {"Brush.new('red')", CPaintTool::Brush},
               {"LinearGradientBrush.new([0, 0, 1, 1], 'red', 'blue', 0, false)", CPaintTool::LinearGradient},
               {"PathGradientBrush.new([[0, 0], [1, 0], [0, 1]])", CPaintTool::PathGradient},
               {"HatchBrush.new('cross', 'red')", CPaintTool::Hatch},
               {"'red'", CPaintTool::Brush},
               {"class MyPen < Pen; end; MyPen.new", CPaintTool::Brush}};
  for (const auto& k : kinds) {
    WithValue(k.code, [&](VALUE v) {
      CPaintTool tool;
      tool.SetFromRuby(v);
      EXPECT_EQ(tool.GetKind(), k.kind) << k.code;
    });
  }
  // A pin's paint tool, colour, font and format reach the script as objects.
  CPaintTool pen, hatch;
  // Both new objects are handed over and never deleted by this test. For an object that still has
  // another owner, pass a clone, as the tests above do.
  pen.SetPen(new Pen(0xFF00FF00u, 3.0f));
  hatch.SetBrush(new HatchBrush(4, 0xFFFF0000u, 0), CPaintTool::Hatch);
  // Four different bytes, so that swapped channels would show: 0x80, 0x10, 0x20 and 0x30 must come
  // out as 128:16:32:48.
  DWORD colour = 0x80102030u;
  CFontDesc font("Arial", 11.0f, 1);
  StringFormat format;
  format.SetAlignment(StringAlignmentFar);
  ASSERT_TRUE(OnInterpreter([&] {
    // One value is pointed at each native object in turn. Those objects are locals of the test, so
    // they outlive every use made of them in this callback.
    qm::ruby::CScriptValue value;
    auto shown = [&](int kind, void* pointer) {
      value.SetPointer(kind, pointer);
      return qm::ruby::RubyValueToString(qm::ruby::Call(value.ToRubyValue(), "inspect")).str();
    };
    auto dumped = [&](int kind, void* pointer) {
      value.SetPointer(kind, pointer);
      VALUE object = value.ToRubyValue();
      // The class name goes in front of the text because a text alone doesn't tell what kind of
      // object was made. The 0 fills the level argument that Marshal passes to _dump.
      return std::string(Rb().rb_obj_classname(object)) + " " +
             qm::ruby::RubyValueToString(qm::ruby::Call(object, "_dump", 1, std::vector<VALUE>{qm::ruby::FixnumFrom(0)}.data())).str();
    };
    EXPECT_EQ(dumped(CT_PAINTTOOL, &pen), "Pen 255:0:255:0:3.000000");
    value.SetPointer(CT_PAINTTOOL, &hatch);
    EXPECT_STREQ(Rb().rb_obj_classname(value.ToRubyValue()), "HatchBrush");
    EXPECT_EQ(dumped(CT_COLOUR, &colour), "Color 128:16:32:48");
    EXPECT_EQ(dumped(CT_FONT, &font), "Font Arial:11.000000:1");
    EXPECT_EQ(dumped(CT_STRINGFORMAT, format.Native()), "StringFormat 0:2:0");
    // A pin that holds nothing passes a null pointer, and the script must see nil for it.
    EXPECT_EQ(shown(CT_PAINTTOOL, nullptr), "nil");
    EXPECT_EQ(shown(CT_COLOUR, nullptr), "nil");
    // And a script's objects are what colour, font and format pins read.
    VALUE red = qm::ruby::NewColorObject(0xFFFF0000u);
    ASSERT_NE(qm::ruby::ColorRecordOf(red), nullptr);
    EXPECT_EQ(*qm::ruby::ColorRecordOf(red), 0xFFFF0000u);
    EXPECT_EQ(qm::ruby::ColorRecordOf(qm::ruby::StringToRubyValue("red")), nullptr);
    EXPECT_EQ(qm::ruby::FontRecordOf(red), nullptr);
    EXPECT_EQ(qm::ruby::StringFormatRecordOf(red), nullptr);
  }));
}

// Saved texts may arrive damaged, so the loaders must turn any bytes into some object. This feeds
// them 5000 altered texts and dumps each result again, which also shows that the loaded object is
// fit for use.
TEST_F(RubyGraphics, LoadersTakeAnyTextWithoutRaising) {
  const char* classes[] = {"Color", "Font", "StringFormat", "Pen", "Brush"};
  // In the same order as the class names, since i % 5 picks from both lists. Starting from a valid
  // text gets the edits past the first checks of the parser.
  const std::string seeds[] = {"255:1:2:3", "Arial:12.000000:3", "4096:1:2", "255:255:0:0:2.000000", "1:2:3:4"};
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(64);
  int raised = 0;
  ASSERT_TRUE(OnInterpreter([&] {
    for (int i = 0; i < 5000; ++i) {
      std::string text = seeds[(size_t)i % 5];
      for (int edits = 1 + (int)(random() % 4); edits > 0; --edits) {
        switch (random() % 4) {
          // An earlier edit may have emptied the text, and a remainder by zero is undefined, hence
          // the check. The new byte may have any value, zero included.
          case 0: if (!text.empty()) text[random() % text.size()] = (char)random(); break;
          // Cuts the text at any length from empty to unchanged. Adding 1 also keeps the divisor
          // above zero.
          case 1: text.resize(random() % (text.size() + 1)); break;
          // Inserts characters that matter to the parser: separator, sign, decimal point, exponent
          // and digit.
          case 2: text.insert(random() % (text.size() + 1), 1, ":-.9e"[random() % 5]); break;
          // Appends up to 39 copies of one digit, enough to push a number past the range of an
          // integer type.
          default: text += std::string(random() % 40, (char)('0' + random() % 10)); break;
        }
      }
      int found = 0;
      VALUE klass = qm::ruby::RubyEvalString(classes[(size_t)i % 5], &found);
      ASSERT_EQ(found, 0);
      // The length is passed along, so zero bytes in the text reach the loader instead of ending
      // it.
      VALUE argument = qm::ruby::NewRubyString(text.data(), text.size());
      int state = 0;
      VALUE loaded = qm::ruby::ProtectedCall(klass, "_load", 1, &argument, &state);
      // Runs only after a successful load, because loaded is no object otherwise. The argument
      // merely fills the level parameter, and state then reports on the dump.
      if (!state) qm::ruby::ProtectedCall(loaded, "_dump", 1, &argument, &state);
      if (state) {
        ++raised;
        // Clears the pending exception, so that it doesn't carry over into the next round.
        Rb().rb_set_errinfo(qm::kQnil);
      }
    }
  }));
  EXPECT_EQ(raised, 0);
}

}  // namespace
