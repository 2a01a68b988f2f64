// Connector value readouts: which types show what, how stream samples are written
// (mantissa and exponent colours), MIDI byte texts cut short, the bitmap thumbnail's
// scale, and the drawn panels themselves: the texts each kind writes and the pixels
// of its traces and thumbnail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "cmake/MissingDependency.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorBase.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"
#include "window/ThemeTables.h"
#include "window/authoring/ValueReadouts.h"

using Gdiplus::ARGB;

namespace {

// Zero and magnitudes from 0.01 up to but not including 10000 are plain: they keep their digits
// and get exponent +000. Others are normalised to one digit before the point, so 0.005 becomes
// 5.00000 with -003, and 10000 becomes 1.00000 with +004 while 9999.5 is still plain. The sign
// stays with the mantissa and does not affect the choice.
TEST(ReadoutNumbers, SamplesAreWrittenAsMantissaAndThreeDigitExponent) {
  const struct {
    double value;
    const char* mantissa;
    const char* exponent;
    bool plain;
  } cases[] = {
      {0.005, "5.00000", "-003", false},   {12.5, "12.50000", "+000", true},   {-12.5, "-12.50000", "+000", true},
      {0.01, "0.01000", "+000", true},     {9999.5, "9999.50000", "+000", true}, {10000, "1.00000", "+004", false},
      {0.0, "0.00000", "+000", true},      {-0.0099, "-9.90000", "-003", false}, {1e30, "1.00000", "+030", false},
      {1.5e-300, "1.50000", "-300", false}, {1e100, "1.00000", "+100", false},
  };
  for (const auto& c : cases) {
    const CReadoutNumber n = SplitReadoutNumber(c.value);
    EXPECT_EQ(n.mantissa, CString(c.mantissa)) << c.value;
    EXPECT_EQ(n.exponent, CString(c.exponent)) << c.value;
    EXPECT_EQ(n.plain, c.plain) << c.value;
  }
}

// Up to eight characters are shown whole, which fits three bytes. Longer texts keep their first
// six characters and get three dots: "F0 01 02 F7" has eleven, its first six end in a space, and
// the result is "F0 01 ...".
TEST(ReadoutNumbers, MidiByteTextsLongerThanEightAreCut) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"90 3C 7F", "90 3C 7F"}, {"123456789", "123456..."}, {"F0 01 02 F7", "F0 01 ..."}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(ShortMidiBytes(c.text), CString(c.shown)) << c.text;
}

// The scale is the smallest of 19 * zoom / width, 11 * zoom / height and zoom / 8. At zoom 8 the
// room is 152 by 88 pixels: a width of 1900 gives 152 / 1900 = 0.08, and 100 by 50 would fit at
// 1.52 but is held at 1. At zoom 80 a height of 100 gives 880 / 100 = 8.8, below the limit of 10.
// An empty bitmap gives 0 instead of a division by zero.
TEST(ReadoutNumbers, BitmapThumbnailsFitNineteenByElevenSquaresAndNeverMagnifyPastAnEighth) {
  const struct {
    int w, h;
    float zoom, scale;
  } cases[] = {{100, 50, 8, 1.0f}, {1900, 100, 8, 0.08f}, {100, 1100, 8, 0.08f}, {10, 100, 80, 8.8f},
               {10, 10, 200, 25.0f}, {0, 10, 8, 0.0f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(BitmapReadoutScale(c.w, c.h, c.zoom), c.scale) << c.w << " x " << c.h << " at " << c.zoom;
}

// The lane count is 1 even for types without a readout, so a caller cannot use it to tell whether
// there is something to show; the kind decides that. Only the two four-lane stream types answer 4.
TEST(ReadoutKinds, EachTypeShowsItsKindAndTheOthersNone) {
  const struct {
    int type;
    EReadoutKind kind;
    int lanes;
  } cases[] = {
      {CT_STRING, EReadoutKind::Text, 1},        {CT_FLOAT, EReadoutKind::Text, 1},
      {CT_INT, EReadoutKind::Text, 1},           {CT_TRIGGER, EReadoutKind::Text, 1},
      {CT_BOOLEAN, EReadoutKind::Text, 1},       {CT_FLOATARRAY, EReadoutKind::Text, 1},
      {CT_INTARRAY, EReadoutKind::Text, 1},      {CT_POINTARRAY, EReadoutKind::Text, 1},
      {CT_STRINGARRAY, EReadoutKind::Text, 1},   {CT_POINT, EReadoutKind::Text, 1},
      {CT_COLOUR, EReadoutKind::Colour, 1},      {CT_AREA, EReadoutKind::Area, 1},
      {CT_BITMAP, EReadoutKind::Bitmap, 1},      {CT_MONO, EReadoutKind::Stream, 1},
      {CT_MONO4, EReadoutKind::Stream, 4},       {CT_MONODOUBLE, EReadoutKind::StreamDouble, 1},
      {CT_MONO4DOUBLE, EReadoutKind::StreamDouble, 4}, {CT_MONOBOOLEAN, EReadoutKind::MonoBoolean, 1},
      {CT_MIDI, EReadoutKind::Midi, 1},          {CT_POLY, EReadoutKind::None, 1},
      {CT_VIEW, EReadoutKind::None, 1},          {CT_PAINTTOOL, EReadoutKind::None, 1},
      {CT_FONT, EReadoutKind::None, 1},          {0, EReadoutKind::None, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadoutKindOf(c.type), c.kind) << c.type;
    EXPECT_EQ(ReadoutLaneCount(c.type), c.lanes) << c.type;
  }
}

// A white canvas the readouts draw into, in the authoring mode's theme.
class ReadoutDrawing : public ::testing::Test {
 protected:
  // Pixels per square. With it the area used below starts at (42, 86) and measures 192 by 128,
  // well inside the 400 by 300 canvas.
  static constexpr float kZoom = 8;
  // Runs before the first fixture object is constructed. The bitmap and graphics members are built
  // with that object, so starting the library in SetUp would be too late for them.
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    if (!IsGdiplusStarted()) QM_MISSING << "no drawing library";
    SetRunMode(RUNMODE_AUTHORING);
    ReloadThemeTables();
    graphics.Clear(0xFFFFFFFFu);
  }
  void TearDown() override {
    SetRunMode(RUNMODE_VST3);
    ReloadThemeTables();
  }
  // The readout of an output pin at (10, 150): its area starts 4 squares right of it.
  CRectF Draw(const CReadoutSnapshot& value) {
    CReadoutPlace place;
    place.zoom = kZoom;
    place.anchor = {10, 150};
    place.area = {10 + 4 * kZoom, 150 - 8 * kZoom, 24 * kZoom, 16 * kZoom};
    // Only the texts start afresh with each call. The canvas keeps earlier drawings, so a test
    // that counts pixels over several draws clears it itself.
    texts.clear();
    return DrawValueReadout(&graphics, value, place, 1.0f, &texts);
  }
  // Makes a snapshot that looks captured. Each given lane is a pattern repeated over 256 samples,
  // so {-1, 1} alternates; a pattern must not be empty and there may be at most four.
  static CReadoutSnapshot Stream(int type, std::vector<std::vector<double>> lanes) {
    CReadoutSnapshot s;
    s.type = type;
    s.kind = ReadoutKindOf(type);
    s.lanes = ReadoutLaneCount(type);
    s.captured = true;
    // Room for four lanes whatever the type, stored one lane after another: sample j of a lane is
    // at lane * 256 + j.
    s.samples.assign(4 * 256, 0.0);
    for (size_t lane = 0; lane < lanes.size(); ++lane)
      for (int j = 0; j < 256; ++j) s.samples[lane * 256 + j] = lanes[lane][j % lanes[lane].size()];
    // The extremes cover only the lanes the type shows. For a mono stream of 0.3 both are 0.3;
    // taking in the unused zero lanes would turn a constant into a range from 0 to 0.3.
    const auto shown = s.samples.begin() + s.lanes * 256;
    s.minimum = *std::min_element(s.samples.begin(), shown);
    s.maximum = *std::max_element(s.samples.begin(), shown);
    s.linkColour = 0xFF606060u;
    return s;
  }
  std::vector<CString> Texts() const {
    std::vector<CString> out;
    for (const CReadoutText& t : texts) out.push_back(t.text);
    return out;
  }
  // The pointer goes into texts and is dead after the next Draw, which empties that vector. Null
  // means that no such text was written.
  const CReadoutText* Find(const char* text) const {
    for (const CReadoutText& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
  // Compares blue, green and red one by one and ignores alpha. Each channel may differ by the
  // tolerance, which leaves room for blended edges.
  static bool Near(ARGB a, ARGB b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
  }
  // Pixels of the canvas close to the colour, and the rows they lie on.
  int CountPixels(ARGB colour, std::vector<int>* rows = nullptr, int tolerance = 24) const {
    int count = 0;
    for (int y = 0; y < (int)bitmap.GetHeight(); ++y)
      for (int x = 0; x < (int)bitmap.GetWidth(); ++x) {
        ARGB c = 0;
        bitmap.GetPixel(x, y, &c);
        if (Near(c, colour, tolerance)) {
          ++count;
          // The scan goes row by row, so comparing with the last entry is enough to list each row
          // once, in ascending order. Rows are appended, so the caller passes an empty vector.
          if (rows && (rows->empty() || rows->back() != y)) rows->push_back(y);
        }
      }
    return count;
  }

  // The bitmap must stay declared before the graphics: members are constructed in order and the
  // graphics draws into this bitmap, and it is also destroyed first.
  Gdiplus::Bitmap bitmap{400, 300, Gdiplus::PixelFormat32bppARGB};
  Gdiplus::Graphics graphics{&bitmap};
  std::vector<CReadoutText> texts;
};

// The number is a copy of the trigger with another type and a text, so both carry the count 42.
// Comparing the whole list also fixes the order of writing and rules out extra texts.
TEST_F(ReadoutDrawing, ATriggerShowsOnlyItsCountWhereAValueShowsItsTextOverACountFooter) {
  CReadoutSnapshot trigger;
  trigger.type = CT_TRIGGER;
  trigger.kind = EReadoutKind::Text;
  trigger.count = 42;
  Draw(trigger);
  EXPECT_EQ(Texts(), std::vector<CString>{"42"});

  CReadoutSnapshot number = trigger;
  number.type = CT_INT;
  number.text = "17";
  Draw(number);
  EXPECT_EQ(Texts(), (std::vector<CString>{"42", "17"})) << "the count footer, then the value";
}

// All four patterns are given to the mono types as well, so a drawing that ignored the lane count
// would show up as extra colours and rows.
TEST_F(ReadoutDrawing, AMono4ShowsFourTracesInFourColoursWithFourRowsAndAMonoOne) {
  const char* const traces[4] = {"ColorReadoutMonoScopeTrace1", "ColorReadoutMonoScopeTrace2",
                                 "ColorReadoutMonoScopeTrace3", "ColorReadoutMonoScopeTrace4"};
  const struct {
    int type;
    int lanes;
  } cases[] = {{CT_MONO4, 4}, {CT_MONO, 1}, {CT_MONO4DOUBLE, 4}, {CT_MONODOUBLE, 1}};
  for (const auto& c : cases) {
    // Without this a mono drawn after a four-lane stream could find colours the earlier drawing
    // left.
    graphics.Clear(0xFFFFFFFFu);
    Draw(Stream(c.type, {{-1.0, 1.0}, {-0.5, 0.5}, {0.25, -0.25}, {0.75, 0.1}}));
    int mantissas = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const ARGB colour = StyleColourByName(traces[lane]);
      const bool shown = lane < c.lanes;
      EXPECT_EQ(CountPixels(colour) > 50, shown) << "type " << c.type << " lane " << lane;
      // A mantissa has the colour of its lane's trace, whereas exponents have colours of their
      // own, so this counts value rows. Four lanes give four mantissas among eight texts, one lane
      // gives one among two.
      for (const CReadoutText& t : texts) mantissas += t.colour == colour && t.text.GetLength() > 0;
    }
    EXPECT_EQ(mantissas, c.lanes) << "one value row per lane, type " << c.type;
    EXPECT_EQ((int)texts.size(), 2 * c.lanes) << "mantissa and exponent per row, no count footer";
  }
}

// With 0.3 throughout, minimum and maximum are equal and there is no range to scale by. The trace
// must then lie at half height rather than at an edge or at the result of a division by zero.
TEST_F(ReadoutDrawing, AConstantStreamDrawsAFlatTraceAtTheScopesMiddle) {
  Draw(Stream(CT_MONO, {{0.3}}));
  std::vector<int> rows, scopeRows, traceRows;
  EXPECT_GT(CountPixels(StyleColourByName("ColorReadoutMonoScopeTrace1"), &rows, 8), 100);
  CountPixels(StyleColourByName("ColorReadoutMonoScopeBackground"), &scopeRows, 8);
  ASSERT_FALSE(scopeRows.empty());
  // Below the scope the value row is written in the trace's colour too.
  for (int row : rows)
    if (row >= scopeRows.front() && row <= scopeRows.back()) traceRows.push_back(row);
  ASSERT_FALSE(traceRows.empty());
  // One row of difference is allowed, as a line between two pixel rows is blended into both.
  EXPECT_LE(traceRows.back() - traceRows.front(), 1) << "flat";
  // Both ends are inclusive rows, hence the one added: rows 90 to 109 have their middle at 100,
  // the edge between the two halves.
  const float middle = (scopeRows.front() + scopeRows.back() + 1) / 2.0f;
  EXPECT_NEAR(traceRows.front(), middle, 1.5f);
}

// The panel puts an "e" before the exponent that SplitReadoutNumber returns. A plain number still
// shows e+000, but in the other colour, so the columns stay filled.
TEST_F(ReadoutDrawing, SmallValuesShowTheirExponentAndPlainOnesAQuietPlusZero) {
  const struct {
    double value;
    const char* mantissa;
    const char* exponent;
    const char* exponentColour;
  } cases[] = {{0.005, "5.00000", "e-003", "ColorReadoutMonoValueExponent"},
               {12.5, "12.50000", "e+000", "ColorReadoutMonoValueNoExponent"}};
  // If the theme gave both exponents one colour, the checks below could not tell the two cases
  // apart.
  ASSERT_NE(StyleColourByName("ColorReadoutMonoValueExponent"), StyleColourByName("ColorReadoutMonoValueNoExponent"));
  for (const auto& c : cases) {
    Draw(Stream(CT_MONO, {{c.value}}));
    const CReadoutText* mantissa = Find(c.mantissa);
    const CReadoutText* exponent = Find(c.exponent);
    ASSERT_TRUE(mantissa) << c.value;
    ASSERT_TRUE(exponent) << c.value;
    EXPECT_EQ(mantissa->colour, StyleColourByName("ColorReadoutMonoScopeTrace1"));
    EXPECT_EQ(exponent->colour, StyleColourByName(c.exponentColour)) << c.value;
    EXPECT_GT(exponent->rect.x, mantissa->rect.x) << "the exponent follows the mantissa";
  }
}

// The snapshots have no samples at all, so the drawing must find out that nothing was captured
// before it indexes them.
TEST_F(ReadoutDrawing, AStreamWithNothingCapturedSaysNotProcessed) {
  for (int type : {CT_MONO, CT_MONO4DOUBLE, CT_MONOBOOLEAN}) {
    CReadoutSnapshot s;
    s.type = type;
    s.kind = ReadoutKindOf(type);
    Draw(s);
    EXPECT_EQ(Texts(), std::vector<CString>{"not processed"}) << type;
  }
  // The pattern alternates 0 and 1, and the last of the 256 samples has the odd index 255, so it
  // is 1 and reads as True. Showing the first sample would give the opposite.
  CReadoutSnapshot on = Stream(CT_MONOBOOLEAN, {{0.0, 1.0}});
  Draw(on);
  EXPECT_EQ(Texts(), std::vector<CString>{"True"}) << "the newest sample of the first lane";
}

TEST_F(ReadoutDrawing, AMidiRowCutsALongByteTextAndTheFooterCountsMessages) {
  CReadoutSnapshot s;
  s.type = CT_MIDI;
  s.kind = EReadoutKind::Midi;
  // Differs on purpose from the two messages below: the footer takes this running count, not the
  // length of the kept list.
  s.count = 5;
  // Data bytes 60 and 100 are 3C and 64 in hexadecimal, which makes the eight-character row that
  // is shown uncut.
  s.midi.push_back(CMidiMessage::FromShortMessage(0x90, 60, 100));
  s.midi.push_back(CMidiMessage::FromHexText("F00102F7"));
  Draw(s);
  const std::vector<CString> shown = Texts();
  EXPECT_EQ(shown.front(), CString("5")) << "the count";
  EXPECT_NE(std::find(shown.begin(), shown.end(), CString("90 3C 64")), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), CString("F0 01 ...")), shown.end());
  const CReadoutText* bytes = Find("F0 01 ...");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->colour, StyleColourByName("ColorReadoutMidiBytes"));
}

// At zoom 8 this bitmap would fit at 1.52, but the limit of an eighth of the zoom holds it at 1,
// so bitmap pixels and canvas pixels can be counted one to one.
TEST_F(ReadoutDrawing, ABitmapOfOneHundredByFiftyShowsAtScaleOneWithItsSize) {
  CReadoutSnapshot s;
  s.type = CT_BITMAP;
  s.kind = EReadoutKind::Bitmap;
  s.bitmap = std::make_shared<Gdiplus::Bitmap>(100, 50, Gdiplus::PixelFormat32bppARGB);
  {
    // Scoped so that this graphics object is gone before the readout draws from the bitmap.
    Gdiplus::Graphics g(s.bitmap.get());
    g.Clear(0xFFFF0000u);
  }
  Draw(s);
  ASSERT_TRUE(Find("100 x 50 px"));
  EXPECT_EQ(Find("100 x 50 px")->colour, StyleColourByName("ColorReadoutBitmapDimension"));
  const int red = CountPixels(0xFFFF0000u, nullptr, 40);
  // The border may cover the outermost pixels, which leaves 98 by 48 = 4704 red ones at least;
  // more than 5000 would mean it was magnified.
  EXPECT_GE(red, 98 * 48) << "one pixel each, inside a one-pixel border";
  EXPECT_LE(red, 100 * 50);

  // A missing bitmap is an ordinary value, not an error: the panel still appears, with its count
  // footer and a text in place of the picture.
  s.bitmap.reset();
  Draw(s);
  EXPECT_EQ(Texts(), (std::vector<CString>{"0", "No Bitmap"}));
}

TEST_F(ReadoutDrawing, AColourShowsItsFourChannelsAndAnAreaItsSixFields) {
  CReadoutSnapshot colour;
  colour.type = CT_COLOUR;
  colour.kind = EReadoutKind::Colour;
  // Split into bytes from the top: 0x80, 0xFF, 0x10 and 0x02 for alpha, red, green and blue. Each
  // is written in decimal and as two hexadecimal digits, so 2 keeps its leading zero.
  colour.colour = 0x80FF1002u;
  Draw(colour);
  for (const char* text : {"A:", "128", "(0x80)", "R:", "255", "(0xFF)", "G:", "16", "(0x10)", "B:", "2", "(0x02)"})
    EXPECT_TRUE(Find(text)) << text;

  CReadoutSnapshot area;
  area.type = CT_AREA;
  area.kind = EReadoutKind::Area;
  // Right and bottom are not stored but computed: 1.5 + 10 = 11.5 and 2 + 0.25 = 2.25.
  area.area = {1.5f, 2, 10, 0.25f};
  Draw(area);
  for (const char* text : {"X:", "1.50000", "Y:", "2.00000", "Width:", "10.00000", "Height:", "0.25000", "Right:",
                           "11.50000", "Bottom:", "2.25000"})
    EXPECT_TRUE(Find(text)) << text;
}

// The tolerance of 0 demands that every pixel of the canvas is still exactly white, so even a
// faint trace of a panel would be noticed.
TEST_F(ReadoutDrawing, TheFadeScalesTheAlphaAndATypeWithoutReadoutDrawsNothing) {
  CReadoutSnapshot none;
  none.type = CT_POLY;
  EXPECT_EQ(Draw(none).w, 0.0f);
  EXPECT_EQ(CountPixels(0xFFFFFFFFu, nullptr, 0), 400 * 300);

  CReadoutSnapshot text;
  text.type = CT_STRING;
  text.kind = EReadoutKind::Text;
  text.text = "abc";
  text.linkColour = 0xFF0000FFu;
  // Built by hand because Draw passes a fade of 1 every time. The calls below also pass no list
  // for the texts, which is allowed.
  CReadoutPlace place;
  place.zoom = kZoom;
  place.anchor = {10, 150};
  place.area = {10 + 4 * kZoom, 150 - 8 * kZoom, 24 * kZoom, 16 * kZoom};
  graphics.Clear(0xFFFFFFFFu);
  // A fade of 0 still lays the panel out and returns its place; only the pixels stay untouched.
  const CRectF panel = DrawValueReadout(&graphics, text, place, 0.0f, nullptr);
  EXPECT_GT(panel.w, 0.0f);
  EXPECT_EQ(CountPixels(0xFFFFFFFFu, nullptr, 0), 400 * 300) << "fully faded out";
  DrawValueReadout(&graphics, text, place, 1.0f, nullptr);
  ARGB centre = 0;
  // Three pixels in from the left edge at half height, where the link colour is expected.
  bitmap.GetPixel((int)(panel.x + 3), (int)(panel.y + panel.h / 2), &centre);
  EXPECT_TRUE(Near(centre, 0xFF0000FFu, 40)) << std::hex << centre;
  EXPECT_GE(panel.x, place.area.x) << "beside the anchor, inside the area";
}

}  // namespace

// ---- reading a connector ----

namespace {

// The number under which the fixture registers the type; the module is constructed with the same
// one.
enum : int { kValuesId = 792 };

// Outputs: a colour, an area, MIDI, a trigger, a mono stream and a bitmap (none).
class Values : public qm::test::ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Gives out the address of a member whatever output is asked for, so the pointer is good only
  // while the module exists and shows later changes of the colour.
  ARGB* R2L_GetColor(int, int) override { return &colour; }
  CRectF* R2L_GetArea(int, int) override { return &area; }
  ARGB colour = 0xFF102030u;
  CRectF area{1, 2, 3, 4};
};

// A real engine with one module whose outputs are read as connectors, without any sound processing
// running.
class ReadoutReading : public qm::test::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    SetRunMode(RUNMODE_AUTHORING);
    // The type must be registered before the module below is constructed from its number. It has
    // no inputs, and the order of the outputs here is the order the test counts them in.
    qm::test::MakeTypeDef(kValuesId, {},
                          {{CT_COLOUR, 6}, {CT_AREA, 6}, {CT_MIDI, 6}, {CT_TRIGGER, 6}, {CT_MONO, 6}, {CT_BITMAP, 6}});
    engine = std::make_unique<CSynth>();
    const float at[2] = {4, 4};
    values = new Values(kValuesId, engine->GetRootModule(), at);
    engine->GetRootModule()->GetContents()->AddComponent(values);
  }
  // With no inputs among the pins, pin i is output i.
  CConnectorBase* Out(int i) { return CSchematicItemRef(values).GetPin(i); }
  std::unique_ptr<CSynth> engine;
  Values* values = nullptr;
};

TEST_F(ReadoutReading, ASnapshotCopiesWhatEachOutputShowsNow) {
  CReadoutSnapshot colour = ReadConnectorReadout(Out(0));
  EXPECT_EQ(colour.kind, EReadoutKind::Colour);
  EXPECT_EQ(colour.colour, 0xFF102030u);
  EXPECT_TRUE(colour.output);

  EXPECT_EQ(ReadConnectorReadout(Out(1)).area, (CRectF{1, 2, 3, 4}));

  // Five messages are recorded but only the last three are kept, so the two note messages drop out
  // and the controller values 0, 1 and 2 remain.
  Out(2)->RecordMidiEvent(CMidiMessage::FromShortMessage(0x90, 60, 100));
  Out(2)->RecordMidiEvent(CMidiMessage::FromShortMessage(0x80, 60, 0));
  for (int k = 0; k < 3; ++k) Out(2)->RecordMidiEvent(CMidiMessage::FromShortMessage(0xB0, 7, k));
  const CReadoutSnapshot midi = ReadConnectorReadout(Out(2));
  EXPECT_EQ(midi.count, 5u) << "every message counts";
  ASSERT_EQ(midi.midi.size(), 3u) << "the last three are kept";
  EXPECT_EQ(midi.midi.front().GetData2(), 0) << "oldest first";
  EXPECT_EQ(midi.midi.back().GetData2(), 2);

  // Set directly, as no trigger is sent in this test.
  Out(3)->m_triggerCount = 12;
  EXPECT_EQ(ReadConnectorReadout(Out(3)).count, 12u);

  // The kind depends on the type alone, so a stream nobody has processed is still a stream, marked
  // as not captured.
  const CReadoutSnapshot stream = ReadConnectorReadout(Out(4));
  EXPECT_EQ(stream.kind, EReadoutKind::Stream);
  EXPECT_FALSE(stream.captured) << "no sound process ran";

  const CReadoutSnapshot bitmap = ReadConnectorReadout(Out(5));
  EXPECT_EQ(bitmap.kind, EReadoutKind::Bitmap);
  EXPECT_EQ(bitmap.bitmap, nullptr);

  // No connector is a valid question and gives a snapshot that draws nothing.
  EXPECT_EQ(ReadConnectorReadout(nullptr).kind, EReadoutKind::None);
}

}  // namespace
