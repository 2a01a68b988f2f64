// Shared by the GUI component tests: a source that answers every kind of value a
// test sets on its typed outputs, a view sink that records what reaches it, and an
// off-screen picture to draw into and read pixels from.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "drawing/CBitmapPool.h"
#include "drawing/CColorMatrix.h"
#include "drawing/CPaintTool.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"

namespace qm::test {

// Surrounds the component under test with a scripted producer on its left and a recorder on its
// right, inside a fresh synth. A test fills the maps and fields of the source, wires the component
// with Feed and Link, then pulls a value, sends a trigger or draws. The component's pulls arrive
// at the source's R2L overrides, which answer by output pin, while draws, mouse events and hit
// tests end in the sink's vectors. SetUp has to run before any of this, and Canvas before Draw or
// any pixel reading.
enum : int { kGuiSourceId = 790, kGuiSinkId = 791 };

// Output pins of the source, by what they carry.
enum SourceOut : int {
  // The values are pin indices, so their order must match the outs list in GuiTest::SetUp:
  // S_BITMAP is 8 and the ninth entry there is CT_BITMAP. Same-typed pins stay adjacent because
  // tests compute them, as in S_FLOAT + i.
  S_VIEW = 0, S_AREA, S_AREA2, S_AREA3, S_TOOL, S_POINTS, S_FLOATS, S_FLOATS2, S_BITMAP, S_MATRIX, S_COLOUR, S_COLOUR2,
  S_STRING, S_FLOAT, S_FLOAT2, S_FLOAT3, S_FLOAT4, S_INT, S_INT2, S_BOOL, S_POINT, S_POINT2, S_COUNT
};

// Area, colour, tool and bitmap pulls return pointers into the members below, so replacing a map
// or the bitmap in a test ends the life of what was lent before. A pin without an entry answers
// null, zero or an empty value.
class GuiSource : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // The count check comes first because operator[] would insert a missing pin, and the next pull
  // would then get an empty area instead of null.
  CRectF* R2L_GetArea(int, int out) override { return areas.count(out) ? &areas[out] : nullptr; }
  CPaintTool* R2L_GetPaintTool(int, int out) override { return out == S_TOOL && hasTool ? &tool : nullptr; }
  PointArrayRef R2L_GetPointArray(int, int out) override { return out == S_POINTS ? LendArray(points) : nullptr; }
  FloatArrayRef R2L_GetFloatArray(int, int out) override {
    return floatArrays.count(out) ? LendArray(floatArrays[out]) : nullptr;
  }
  CPoolBitmap* R2L_GetBitmap(int, int out) override { return out == S_BITMAP ? bitmap.get() : nullptr; }
  CColorMatrix* R2L_GetColorMatrix(int, int out) override { return out == S_MATRIX && hasMatrix ? &matrix : nullptr; }
  ARGB* R2L_GetColor(int, int out) override { return colours.count(out) ? &colours[out] : nullptr; }
  CString R2L_GetString(int, int out) override { return strings.count(out) ? strings[out] : CString(); }
  float R2L_GetFloat(int, int out) override { return floats.count(out) ? floats[out] : 0.0f; }
  int R2L_GetInt(int, int out) override { return ints.count(out) ? ints[out] : 0; }
  bool R2L_GetBoolean(int, int) override { return boolValue; }
  CPointF R2L_GetPoint(int, int out) override { return pointsByOut.count(out) ? pointsByOut[out] : CPointF{}; }
  // A redraw without an area is logged as an empty rectangle, so the log alone does not tell it
  // from a redraw of an empty area.
  void R2L_RedrawArea(int, const CRectF* area, int) override { redrawn.push_back(area ? *area : CRectF{}); }

  std::map<int, CRectF> areas;
  CPaintTool tool;
  bool hasTool = false;
  std::vector<CPointF> points;
  std::map<int, std::vector<float>> floatArrays;
  std::unique_ptr<CPoolBitmap> bitmap;
  CColorMatrix matrix;
  bool hasMatrix = false;
  std::map<int, ARGB> colours;
  std::map<int, CString> strings;
  std::map<int, float> floats;
  std::map<int, int> ints;
  std::map<int, CPointF> pointsByOut;
  std::vector<CRectF> redrawn;
};

// Records draws, mouse events and hit tests at its View input.
class GuiSink : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF&, float, const CRectF*, DWORD, int) override {
    draws.push_back(stamp);
    if (onDraw) onDraw(stamp, g);
  }
  void L2R_Mouse(int, CGuiMouseEvent& event, int) override { mice.push_back(CPointF{event.x, event.y}); }
  CMousePositionInfo* L2R_GetMousePositionInfo(int, const CPointF& point, int) override {
    asked.push_back(point);
    return nullptr;
  }
  std::vector<int> draws;
  std::vector<CPointF> mice;
  std::vector<CPointF> asked;
  std::function<void(int stamp, GpGraphics* g)> onDraw;
};

class GuiTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // GDI+ must be running before a test creates its first Bitmap, Pen or Graphics.
    StartupGdiplus();
    ASSERT_TRUE(IsGdiplusStarted());
    std::vector<PinSpec> outs = {{CT_VIEW},       {CT_AREA},     {CT_AREA},   {CT_AREA},   {CT_PAINTTOOL},
                                 {CT_POINTARRAY}, {CT_FLOATARRAY}, {CT_FLOATARRAY}, {CT_BITMAP}, {CT_COLOURMATRIX},
                                 {CT_COLOUR},     {CT_COLOUR},   {CT_STRING}, {CT_FLOAT},  {CT_FLOAT},
                                 {CT_FLOAT},      {CT_FLOAT},    {CT_INT},      {CT_INT},    {CT_BOOLEAN}, {CT_POINT},
                                 {CT_POINT}};
    MakeTypeDef(kGuiSourceId, {}, outs);
    MakeTypeDef(kGuiSinkId, {CT_VIEW}, {});
    engine = std::make_unique<CSynth>();
    module = engine->GetRootModule();
    source = Add<GuiSource>(kGuiSourceId);
    sink = Add<GuiSink>(kGuiSinkId);
  }
  template <class T>
  T* Add(int typeId) {
    // The class comes from the template argument and the pins from typeId, so one type definition
    // can serve several probe classes.
    auto* inst = new T((uint16_t)typeId, module, nullptr);
    module->GetContents()->AddComponent(inst);
    return inst;
  }
  // A component of the catalogue, its View input fed by the source and its View
  // output feeding the sink when it has them.
  template <class T = CInst>
  T* Component(int typeId) {
    // No link is added here; the test wires what it needs with Feed and Link.
    T* c = Make<T>(typeId, module);
    return c;
  }
  void Link(CInst* from, int out, CInst* to, int in) { Connect(module, from, out, to, in); }
  void Feed(CInst* to, int in, int sourceOut) { Connect(module, source, sourceOut, to, in); }

  // A cleared picture of the size with a graphics on it.
  void Canvas(int w, int h, Gdiplus::ARGB clear = 0) {
    // The old graphics still refers to the old picture, so it has to go before the next line
    // destroys that picture.
    graphics.reset();
    picture = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
    graphics = std::make_unique<Gdiplus::Graphics>(picture.get());
    graphics->Clear(clear);
  }
  void Draw(CInst* c, float scale = 8, CPointF origin = {}) {
    const CRectF update{0, 0, (float)picture->GetWidth(), (float)picture->GetHeight()};
    c->L2R_Draw(engine->NextStamp(), graphics->Native(), origin, scale, &update, 0, 0);
  }
  Gdiplus::ARGB At(int x, int y) const {
    Gdiplus::ARGB c = 0;
    picture->GetPixel(x, y, &c);
    return c;
  }
  int CountOf(Gdiplus::ARGB colour) const {
    int n = 0;
    for (int y = 0; y < (int)picture->GetHeight(); ++y)
      for (int x = 0; x < (int)picture->GetWidth(); ++x) n += At(x, y) == colour;
    return n;
  }
  // Counts pixels that differ from 0, which means something only on a canvas cleared with 0. On a
  // 4 by 4 canvas with 13 pixels still 0 it gives 16 - 13 = 3.
  int Painted() const { return (int)(picture->GetWidth() * picture->GetHeight()) - CountOf(0); }
  // A solid brush (or a pen of width 1) of the colour on the source's paint tool.
  void Brush(Gdiplus::ARGB colour) {
    source->tool.SetSolidBrush(colour);
    source->hasTool = true;
  }
  void PenTool(Gdiplus::ARGB colour, float width) {
    source->tool.Clear();
    source->tool.SetPen(new Gdiplus::Pen(colour, width));
    source->hasTool = true;
  }
  // A bitmap of one colour for the bitmap inputs.
  static std::unique_ptr<CPoolBitmap> SolidBitmap(int w, int h, Gdiplus::ARGB colour) {
    auto* b = new Gdiplus::Bitmap(w, h, Gdiplus::PixelFormat32bppARGB);
    {
      // The inner block ends the graphics before the bitmap is handed to its holder.
      Gdiplus::Graphics g(b);
      g.Clear(colour);
    }
    return std::make_unique<CPoolBitmap>(b);
  }

  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
  GuiSource* source = nullptr;
  GuiSink* sink = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> picture;
  // Declared after picture so that it is destroyed first, while the bitmap it draws on still
  // exists.
  std::unique_ptr<Gdiplus::Graphics> graphics;
};

}  // namespace qm::test
