/*
 * Turns a connector's value into a small panel beside its pin or link, in two steps.
 * ReadConnectorReadout first collects value, colours, symbol and counter in a snapshot; it takes
 * no lock itself, so the caller holds the engine meanwhile. DrawValueReadout then chooses a
 * drawing function by the snapshot's kind. That function works out its content size, lets
 * DrawReadoutFrame place the panel and answer the content rectangle, and fills it; the arrow
 * follows last because it starts at the finished panel. Lengths are mostly multiples of the zoom.
 */
#include "window/authoring/ValueReadouts.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/looks/CGOConnectorSymbol.h"
#include "drawing/CBitmapPool.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "engine/pins/CConnectorBase.h"
#include "engine/pins/CConnectorOut.h"
#include "window/GuiFonts.h"
#include "window/ThemeTables.h"

using Gdiplus::ARGB;

namespace {

// Samples per lane. The snapshot stores lane after lane, so entry j of a lane is at lane * 256 +
// j.
constexpr int kRingEntries = 256;
constexpr int kHatchLargeCheckerBoard = 50;
constexpr ARGB kCheckerGrey = 0xFFD3D3D3u, kCheckerWhite = 0xFFFFFFFFu;
constexpr int kValueFont = 38, kCountFont = 39;
// Bounds the plotted range, not the samples themselves, so that maximum minus minimum stays
// finite.
constexpr double kRangeLimit = 1e30;

// Scales the alpha the colour already has instead of replacing it: 0x80 at a fade of 0.5 becomes
// 0x40. The clamp keeps the result within one byte.
ARGB Faded(ARGB colour, float fade) {
  const float alpha = (float)(colour >> 24) * std::clamp(fade, 0.0f, 1.0f);
  return ((ARGB)std::lround(alpha) << 24) | (colour & 0x00FFFFFFu);
}

// Replaces the alpha outright; it must be 0 to 255, as higher bits are lost in the shift.
ARGB WithAlpha(ARGB colour, int alpha) { return ((ARGB)alpha << 24) | (colour & 0x00FFFFFFu); }

Gdiplus::RectF ToGdi(const CRectF& r) { return {r.x, r.y, r.w, r.h}; }

// Rectangles that don't meet give a size of zero, never a negative one: spans 0 to 10 and 20 to 30
// give x = 20 and w = 0.
CRectF Intersect(const CRectF& a, const CRectF& b) {
  const float l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const float r = std::min(a.x + a.w, b.x + b.w), btm = std::min(a.y + a.h, b.y + b.h);
  return {l, t, std::max(0.0f, r - l), std::max(0.0f, btm - t)};
}

// Draws texts with the fade applied and keeps a record of them.
class CReadoutPainter {
 public:
  // The painter owns the value font, which is sized for this zoom. The Graphics and the record
  // list are borrowed and must outlive it; texts may be null when no record is wanted.
  CReadoutPainter(Gdiplus::Graphics* g, float zoom, float fade, std::vector<CReadoutText>* texts)
      : g(g), z(zoom), fade(fade), m_texts(texts), m_font(GetGuiFont(kValueFont, 1.375f * zoom)) {}

  // Alignments: 0 near, 1 centre, 2 far.
  void Text(const CRectF& rect, const CString& text, ARGB colour, int align, int lineAlign, bool wrap,
            const Gdiplus::Font* font = nullptr) {
    // The record keeps the colour before the fade and the whole layout rectangle, not the space
    // the glyphs take.
    if (m_texts) m_texts->push_back({text, colour, rect});
    DrawTextInRect(g, ToGdi(rect), text, font ? font : m_font.get(), Faded(colour, fade), align, lineAlign, wrap);
  }
  CSizeF Measure(const CString& text, float width, const Gdiplus::Font* font = nullptr) const {
    // Callers subtract margins from the area's width, which can leave zero or less; the text is
    // then measured at one pixel.
    const Gdiplus::RectF r = MeasureText(g, text, font ? font : m_font.get(), std::max(1.0f, width));
    return {r.Width, r.Height};
  }
  // The sample sets a smallest size, so an empty or one-digit value still gets a line with room
  // for descenders and the panel doesn't shrink around it.
  CSizeF MeasureUnitedWithSample(const CString& text, float width) const {
    const CSizeF a = Measure(text, width), b = Measure("WgW", width);
    return {std::max(a.w, b.w), std::max(a.h, b.h)};
  }
  // A line of one pixel across (horizontal) at y.
  void Separator(float x, float y, float width, ARGB colour) {
    Gdiplus::SolidBrush brush(Faded(colour, fade));
    // Rounding y puts the line on one whole pixel row instead of smearing it over two.
    g->FillRectangle(&brush, x, std::round(y), width, 1.0f);
  }
  // The large checkerboard the picture previews lie on.
  void Checkerboard(const CRectF& rect) {
    Gdiplus::HatchBrush hatch(kHatchLargeCheckerBoard, Faded(kCheckerGrey, fade), Faded(kCheckerWhite, fade));
    g->FillRectangle(&hatch, ToGdi(rect));
  }
  void SharpBorder(const CRectF& rect, ARGB colour, float width) {
    CRenderHintGuard sharp;
    sharp.SetSharp(g, false);
    Gdiplus::Pen pen(Faded(colour, fade), width);
    g->DrawRectangle(&pen, ToGdi(rect));
  }

  Gdiplus::Graphics* g;
  float z;
  float fade;

 private:
  std::vector<CReadoutText>* m_texts;
  std::unique_ptr<Gdiplus::Font> m_font;
};

// Selects the footer: none, a counter marked by a stroke with a tick, or one marked by two
// strokes.
enum CountMode : int { kNoCount = 0, kPlainCount = 1, kMidiCount = 2 };

// The panel around a content of the size (pixels): placed in the area beside the
// anchor, filled, with its count footer and symbol. Answers the content rectangle.
struct CFrame {
  CRectF panel;
  // May be smaller than the size asked for, since it is cut to the panel's inner space.
  CRectF content;
};

// True for an output pin's readout, which lies to the right of its pin. It decides the side of the
// symbol strip and the area edge the panel sits against.
bool AnchorLeftOfArea(const CReadoutPlace& place) { return place.area.x >= place.anchor.x; }

CFrame DrawReadoutFrame(CReadoutPainter& p, const CReadoutSnapshot& value, int countMode, uint64_t count,
                        const CReadoutPlace& place, CSizeF content) {
  // The strip beside the content holds the symbol. At zoom 8 the inset is 2.64 and the strip 22
  // pixels, so content of 88 by 16 without a counter gives a panel of 115.28 by 24, the height
  // coming from the minimum of three units.
  const float z = place.zoom, inset = 0.33f * z, strip = 2.75f * z;
  const CRectF& area = place.area;
  std::unique_ptr<Gdiplus::Font> countFont;
  CString countText;
  CSizeF countSize;
  if (countMode != kNoCount) {
    countFont.reset(GetGuiFont(kCountFont, 1.375f * z));
    countText = FormatString("%llu", (unsigned long long)count);
    // The extra z, reserved here and added to the width below, is the room for the counter glyph
    // before the digits.
    countSize = p.Measure(countText, area.w - (strip + 2 * inset + z), countFont.get());
    countSize.w += z;
  }
  const bool withCount = countMode != kNoCount;
  CFrame f;
  f.panel.w = std::min(std::max(content.w, countSize.w) + 2 * inset + strip, area.w);
  // With a counter there are four insets: one at the top, one at the bottom and two between
  // content and digits, where the footer band begins halfway.
  f.panel.h = std::min(std::max(3 * z, content.h + (withCount ? countSize.h + 4 * inset : 2 * inset)), area.h);
  const bool stripLeft = AnchorLeftOfArea(place);
  // Puts the panel against the area's edge nearest the anchor, so a narrow panel stays close to
  // its pin and the arrow stays short.
  f.panel.x = stripLeft ? area.x : area.x + area.w - f.panel.w;
  f.panel.y = area.y + (area.h - f.panel.h) / 2;
  CRectF inner{f.panel.x + inset + (stripLeft ? strip : 0), f.panel.y + inset, f.panel.w - 2 * inset - strip,
               f.panel.h - 2 * inset};
  // The panel is capped at the area, so after strip and insets nothing may be left; later steps
  // rely on sizes not being negative.
  inner.w = std::max(0.0f, inner.w);
  inner.h = std::max(0.0f, inner.h);

  {
    CRenderHintGuard smooth;
    smooth.SetSmooth(p.g, false);
    Gdiplus::SolidBrush fill(Faded(value.linkColour, p.fade));
    FillRoundRect(p.g, &fill, ToGdi(f.panel), z, z, z, z);
  }

  if (withCount) {
    // With a footer the content starts at the top, as the spare height belongs to the counter;
    // without one it is centred.
    f.content = {inner.x + (inner.w - content.w) / 2, inner.y, content.w, content.h};
    const float countTop = inner.y + inner.h - countSize.h;
    {
      // The footer band, cut to the panel's rounded outline.
      Gdiplus::GraphicsPath outline;
      AddRoundRectPath(&outline, ToGdi(f.panel), z, z, z, z);
      CClipGuard clip;
      clip.ClipToPath(p.g, &outline, Gdiplus::CombineModeIntersect);
      Gdiplus::SolidBrush band(Faded(WithAlpha(value.altColour, 30), p.fade));
      const float bandTop = countTop - inset;
      p.g->FillRectangle(&band, f.panel.x, bandTop, f.panel.w, f.panel.y + f.panel.h - bandTop);
    }
    // The counter glyph: two strokes for MIDI messages, a stroke with a tick for events.
    Gdiplus::Pen glyph(Faded(value.altColourDim, p.fade), z / 4);
    const float gx = inner.x + z / 4, gy = countTop + countSize.h / 2;
    if (countMode == kMidiCount) {
      p.g->DrawLine(&glyph, gx, gy - z / 3, gx, gy + z / 3);
      p.g->DrawLine(&glyph, gx + z / 2, gy - z / 3, gx + z / 2, gy + z / 3);
    } else {
      p.g->DrawLine(&glyph, gx - z / 4, gy, gx + z / 2, gy);
      p.g->DrawLine(&glyph, gx + z / 8, gy - z / 3, gx + z / 8, gy);
    }
    p.Text({gx + z, countTop, std::max(0.0f, inner.x + inner.w - gx - z), countSize.h}, countText,
           value.altColourDim, 0, 0, false, countFont.get());
  } else {
    f.content = {inner.x + (inner.w - content.w) / 2, inner.y + (inner.h - content.h) / 2, content.w, content.h};
  }
  // Content larger than the capped panel is cut here, so callers must lay out from f.content and
  // not from the size they passed in.
  f.content = Intersect(f.content, inner);

  if (value.symbol) {
    const CRectF r = value.symbol->GetRect();
    // 1.375 units is half the strip's width, so the symbol is centred in it on either side.
    const float cx = stripLeft ? f.panel.x + 1.375f * z : f.panel.x + f.panel.w - 1.375f * z;
    const float cy = f.panel.y + f.panel.h / 2;
    // Draw gets the zoom and an offset in unzoomed units, hence the division by z. Subtracting
    // half the symbol's size and its own origin centres it: a centre at 80 pixels, zoom 8 and a
    // symbol 2 units wide at origin 0 give 9.
    value.symbol->Draw(p.g->Native(), z, {cx / z - r.w / 2 - r.x, cy / z - r.h / 2 - r.y});
  }
  return f;
}

// The arrow from the panel to the anchor: a line to a pin, a curve to a link; its head
// a filled triangle of three pen widths (the library draws no adjustable arrow caps).
void DrawArrow(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place, const CRectF& panel) {
  const float z = place.zoom, width = 0.2f * z, head = 3 * width;
  // The arrow leaves by the panel's side that faces the anchor.
  const bool rightSide = place.anchor.x > panel.x;
  const Gdiplus::PointF start{rightSide ? panel.x + panel.w : panel.x, panel.y + panel.h / 2};
  const float out = rightSide ? 2 * z : -2 * z;
  Gdiplus::PointF from = start, end;
  Gdiplus::GraphicsPath shaft;
  if (place.link) {
    const Gdiplus::PointF control{start.X + out, start.Y};
    // The link's arrow ends at four fifths of the way from the control point to the anchor,
    // leaving a gap before the link: from 100 towards 150 it stops at 140.
    end = {control.X + 0.8f * (place.anchor.x - control.X), control.Y + 0.8f * (place.anchor.y - control.Y)};
    from = control;
    // The shaft stops where the head begins.
    const float dx = end.X - from.X, dy = end.Y - from.Y, length = std::hypot(dx, dy);
    // If the curve is shorter than the head, the shaft ends at the control point; that also avoids
    // dividing by a zero length.
    const Gdiplus::PointF stop =
        length > head ? Gdiplus::PointF{end.X - dx / length * head, end.Y - dy / length * head} : from;
    // The doubled control point makes the curve leave the panel horizontally and arrive along the
    // line from control to end, the direction the head is given below.
    const Gdiplus::PointF curve[4] = {start, control, control, stop};
    shaft.AddBeziers(curve, 4);
  } else {
    const float dx = start.X - place.anchor.x, dy = start.Y - place.anchor.y, length = std::hypot(dx, dy);
    const float back = 1.25f * z;
    // A pin's arrow stops 1.25 units short of the pin's centre. At zoom 8 with the panel 40 pixels
    // away, the tip is 10 pixels from the centre and the shaft, 4.8 shorter for the head, is 25.2
    // long. If the panel is nearer than that gap, the tip goes to the centre itself.
    end = length > back ? Gdiplus::PointF{place.anchor.x + dx / length * back, place.anchor.y + dy / length * back}
                        : Gdiplus::PointF{place.anchor.x, place.anchor.y};
    const float ex = end.X - start.X, ey = end.Y - start.Y, run = std::hypot(ex, ey);
    const Gdiplus::PointF stop =
        run > head ? Gdiplus::PointF{end.X - ex / run * head, end.Y - ey / run * head} : start;
    shaft.AddLine(start.X, start.Y, stop.X, stop.Y);
  }
  CRenderHintGuard smooth;
  smooth.SetSmooth(p.g, false);
  const ARGB colour = Faded(value.linkColour, p.fade);
  Gdiplus::Pen pen(colour, width);
  p.g->DrawPath(&pen, &shaft);
  const float dx = end.X - from.X, dy = end.Y - from.Y, length = std::hypot(dx, dy);
  // Without a length there is no direction for the head, and the divisions below would yield NaN.
  if (length <= 0) return;
  const float ux = dx / length, uy = dy / length;
  const Gdiplus::PointF base{end.X - ux * head, end.Y - uy * head};
  // The tip, then two base corners half a head length to each side, found by turning the unit
  // direction (ux, uy) by 90 degrees.
  const Gdiplus::PointF triangle[3] = {
      end, {base.X - uy * head / 2, base.Y + ux * head / 2}, {base.X + uy * head / 2, base.Y - ux * head / 2}};
  Gdiplus::SolidBrush fill(colour);
  p.g->FillPolygon(&fill, triangle, 3);
}

// The width is in units, and callers pass the one their normal content uses (11 or 14), so the
// panel keeps its width once samples arrive.
CRectF DrawNotProcessed(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place, float width) {
  const float z = place.zoom;
  const CFrame f = DrawReadoutFrame(p, value, kNoCount, 0, place, {width * z, 2 * z});
  p.Text({f.content.x, f.content.y + z / 8, f.content.w, f.content.h}, "not processed",
         StyleColourByName("ColorReadoutMonoNotProcessed"), 1, 1, true);
  return f.panel;
}

// A trigger carries no value, so its count becomes the text and the footer is dropped, or the
// number would appear twice.
CRectF DrawTextReadout(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place) {
  const float z = place.zoom;
  const bool trigger = value.type == CT_TRIGGER;
  const CString text = trigger ? FormatString("%llu", (unsigned long long)value.count) : value.text;
  // Four units cover the strip and both insets (2.75 + 0.66 = 3.41), so text wrapped at this width
  // fits the panel.
  const CSizeF size = p.MeasureUnitedWithSample(text, place.area.w - 4 * z);
  const CFrame f = DrawReadoutFrame(p, value, trigger ? kNoCount : kPlainCount, value.count, place, size);
  p.Text(f.content, text, value.altColour, 0, 0, true);
  return f.panel;
}

CRectF DrawColourReadout(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place) {
  const float z = place.zoom;
  const CFrame f = DrawReadoutFrame(p, value, kPlainCount, value.count, place, {14 * z, 6 * z});
  const CRectF swatch{f.content.x, f.content.y, 4 * z, 6 * z};
  // The checkerboard must come first, so that a colour with partial alpha lets it show through.
  p.Checkerboard(swatch);
  Gdiplus::SolidBrush colour(Faded(value.colour, p.fade));
  p.g->FillRectangle(&colour, ToGdi(swatch));
  p.SharpBorder(swatch, StyleColourByName("ColorReadoutColorPreviewBorder"), z / 8);
  static const char* const kLetters[4] = {"A", "R", "G", "B"};
  const ARGB label = StyleColourByName("ColorReadoutColorLabel");
  const ARGB number = StyleColourByName("ColorReadoutColorValue");
  const ARGB hex = StyleColourByName("ColorReadoutColorHex");
  const float x = f.content.x, rowHeight = 1.5f * z;
  for (int row = 0; row < 4; ++row) {
    // Row 0 takes the top byte, row 3 the lowest. 0x80FF0010 reads A 128 (0x80), R 255 (0xFF), G 0
    // (0x00), B 16 (0x10).
    const int channel = (int)((value.colour >> (8 * (3 - row))) & 0xFF);
    const float y = f.content.y + row * 1.5f * z;
    p.Text({x + 5 * z, y, 4.5f * z, rowHeight}, FormatString("%s:", kLetters[row]), label, 0, 1, false);
    // Shares the letter's rectangle: the letter is aligned left, the number right, so the digits
    // form a column.
    p.Text({x + 5 * z, y, 4.5f * z, rowHeight}, FormatString("%d", channel), number, 2, 1, false);
    p.Text({x + 9.5f * z, y, 4.625f * z, rowHeight}, FormatString("(0x%02X)", channel), hex, 2, 1, false);
  }
  return f.panel;
}

CRectF DrawAreaReadout(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place) {
  const float z = place.zoom;
  const CFrame f = DrawReadoutFrame(p, value, kPlainCount, value.count, place, {20 * z, 9 * z});
  const ARGB label = StyleColourByName("ColorReadoutAreaLabel");
  const ARGB number = StyleColourByName("ColorReadoutAreaValue");
  const ARGB separator = StyleColourByName("ColorReadoutAreaSeparator");
  const CRectF& a = value.area;
  const struct {
    const char* name;
    float value;
    float row;
  } rows[] = {{"X:", a.x, 0}, {"Y:", a.y, 1.5f}, {"Width:", a.w, 3}, {"Height:", a.h, 4.5f},
              {"Right:", a.x + a.w, 6}, {"Bottom:", a.y + a.h, 7.5f}};
  const float x = f.content.x;
  for (const auto& row : rows) {
    const float y = f.content.y + row.row * z;
    p.Text({x, y, 6 * z, 1.5f * z}, row.name, label, 0, 1, false);
    p.Text({x + 6 * z, y, f.content.w - 6 * z, 1.5f * z}, FormatString("%-.05f", row.value), number, 0, 1, false);
  }
  p.Separator(x, f.content.y + 3 * z, f.content.w, separator);
  p.Separator(x, f.content.y + 6 * z, f.content.w, separator);
  return f.panel;
}

CRectF DrawBitmapReadout(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place) {
  const float z = place.zoom;
  const Gdiplus::Bitmap* bitmap = value.bitmap.get();
  const int w = bitmap ? (int)bitmap->GetWidth() : 0, h = bitmap ? (int)bitmap->GetHeight() : 0;
  // A missing bitmap and one without pixels both end here, before the scale would divide by the
  // size.
  if (w <= 0 || h <= 0) {
    const CFrame f = DrawReadoutFrame(p, value, kPlainCount, value.count, place, {7 * z, 2 * z});
    p.Text(f.content, "No Bitmap", StyleColourByName("ColorReadoutBitmapNoValue"), 1, 1, false);
    return f.panel;
  }
  const float scale = BitmapReadoutScale(w, h, z);
  // The height beyond the image is two units: a quarter above it and the remaining 1.75 below for
  // the line with the dimensions.
  const CFrame f = DrawReadoutFrame(p, value, kPlainCount, value.count, place, {w * scale + z, h * scale + 2 * z});
  const CRectF image{f.content.x + (f.content.w - w * scale) / 2, f.content.y + z / 4, w * scale, h * scale};
  p.Checkerboard(image);
  p.g->DrawImage(bitmap, ToGdi(image));
  p.SharpBorder(image, 0xFF000000u, z / 8);
  const float below = image.y + image.h;
  p.Text({f.content.x, below, f.content.w, f.content.y + f.content.h - below}, FormatString("%d x %d px", w, h),
         StyleColourByName("ColorReadoutBitmapDimension"), 1, 1, false);
  return f.panel;
}

CRectF DrawMidiReadout(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place) {
  const float z = place.zoom;
  // Takes the full width available whatever the messages say, so the panel doesn't change width as
  // they come and go.
  const float width = place.area.w - 4 * z;
  const CSizeF sample = p.Measure("WgW", width);
  // Three units per message; with none kept, the sample's height leaves room for an empty line
  // above the counter.
  const CSizeF size{std::max(width, sample.w), std::max((float)value.midi.size() * 3 * z, sample.h)};
  const CFrame f = DrawReadoutFrame(p, value, kMidiCount, value.count, place, size);
  const ARGB name = StyleColourByName("ColorReadoutMidiEventName");
  const ARGB bytes = StyleColourByName("ColorReadoutMidiBytes");
  const ARGB details = StyleColourByName("ColorReadoutMidiDetails");
  float y = f.content.y;
  for (const CMidiMessage& message : value.midi) {
    const CString description = message.Describe();
    // The description is split at its first blank: the first word goes on the upper line beside
    // the bytes, the remainder below. Without a blank the lower line is empty.
    const int space = description.Find(' ');
    const CString first = space < 0 ? description : description.Left(space);
    const CString rest = space < 0 ? CString() : description.Mid(space + 1);
    p.Text({f.content.x, y, f.content.w, 1.5f * z}, first, name, 0, 0, false);
    p.Text({f.content.x, y, f.content.w, 1.5f * z}, ShortMidiBytes(message.ToHexText(" ", "")), bytes, 2, 0, false);
    p.Text({f.content.x, y + 1.2f * z, f.content.w, 1.8f * z}, rest, details, 0, 0, false);
    y += 3 * z;
  }
  return f.panel;
}

CRectF DrawMonoBooleanReadout(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place) {
  const float z = place.zoom;
  // Checking the size as well as the flag protects the fixed index 255 below.
  if (!value.captured || value.samples.size() < (size_t)kRingEntries) return DrawNotProcessed(p, value, place, 11);
  const CFrame f = DrawReadoutFrame(p, value, kNoCount, 0, place, {11 * z, 2 * z});
  // Only the last of the 256 entries is shown, and any value other than zero counts as true.
  p.Text(f.content, value.samples[kRingEntries - 1] != 0 ? "True" : "False",
         StyleColourByName("ColorReadoutMonoBoolValue"), 1, 1, false);
  return f.panel;
}

const char* const kTraceColours[4] = {"ColorReadoutMonoScopeTrace1", "ColorReadoutMonoScopeTrace2",
                                      "ColorReadoutMonoScopeTrace3", "ColorReadoutMonoScopeTrace4"};

CRectF DrawStreamReadout(CReadoutPainter& p, const CReadoutSnapshot& value, const CReadoutPlace& place) {
  const float z = place.zoom;
  // The limit of four matches the table of trace colours, which is indexed by lane.
  const int lanes = std::clamp(value.lanes, 1, 4);
  if (!value.captured || value.samples.size() < (size_t)lanes * kRingEntries)
    return DrawNotProcessed(p, value, place, 14);
  // Units kept below the scope for the numbers: 1.5 per lane and half a unit of gap, so 2 for one
  // lane and 6.5 for four.
  const float v = (lanes == 4 ? 6.0f : 1.5f) + 0.5f;
  const CFrame f = DrawReadoutFrame(p, value, kNoCount, 0, place, {14 * z, (8 + v) * z});
  const CRectF& c = f.content;
  const float left = std::round(c.x), top = std::round(c.y);
  // Rounds both edges and takes their difference, so that the right and bottom sides land on whole
  // pixels too.
  const CRectF scope{left, top, std::round(c.x + c.w) - left, std::round(c.y + c.h - v * z) - top};
  Gdiplus::SolidBrush background(Faded(StyleColourByName("ColorReadoutMonoScopeBackground"), p.fade));
  p.g->FillRectangle(&background, ToGdi(scope));
  const float pen = z / 8;
  {
    Gdiplus::Pen border(Faded(StyleColourByName("ColorReadoutMonoScopeBorder"), p.fade), pen);
    // The vertical axis is drawn on the side facing the anchor.
    const float axis = place.anchor.x > place.area.x ? scope.x + scope.w : scope.x;
    p.g->DrawLine(&border, axis, scope.y, axis, scope.y + scope.h);
    p.g->DrawLine(&border, scope.x, scope.y + scope.h, scope.x + scope.w, scope.y + scope.h);
  }
  const double minimum = value.minimum, maximum = value.maximum, span = maximum - minimum;
  const float band = scope.h - z / 2;
  std::vector<Gdiplus::PointF> points(kRingEntries);
  for (int lane = 0; lane < lanes; ++lane) {
    for (int j = 0; j < kRingEntries; ++j) {
      const double sample = std::clamp(value.samples[(size_t)lane * kRingEntries + j], minimum, maximum);
      // A flat signal has no span; it is drawn at half height, which avoids dividing zero by zero.
      // For a range of -1 to 1 a sample of 0.5 has level 0.75.
      const double level = span > 0 ? (sample - minimum) / span : 0.5;
      // Window y grows downwards, hence 1 - level. A quarter unit stays free above and below the
      // band so the extremes don't touch the border.
      points[j] = {scope.x + pen + j * (scope.w - pen) / kRingEntries,
                   (float)(scope.y + z / 4 + (1 - level) * band)};
    }
    Gdiplus::GraphicsPath trace;
    trace.AddLines(points.data(), kRingEntries);
    Gdiplus::Pen tracePen(Faded(StyleColourByName(kTraceColours[lane]), p.fade), pen);
    p.g->DrawPath(&tracePen, &trace);
  }
  const ARGB plainColour = StyleColourByName("ColorReadoutMonoValueNoExponent");
  const ARGB exponentColour = StyleColourByName("ColorReadoutMonoValueExponent");
  const float rowHeight = 1.5f * z - 0.5f;
  float y = c.y + c.h - v * z + z / 2;
  for (int lane = 0; lane < lanes; ++lane) {
    // Prints the lane's last entry as it was read, not limited to the plotted range as the trace
    // is.
    const CReadoutNumber n = SplitReadoutNumber(value.samples[(size_t)lane * kRingEntries + kRingEntries - 1]);
    const float exponentLeft = c.x + c.w - 4.5f * z;
    p.Text({exponentLeft, y, 4.5f * z, rowHeight}, "e" + n.exponent, n.plain ? plainColour : exponentColour, 0, 1,
           false);
    // Mantissas are aligned right and exponents left, so the two meet at the same place in each
    // row.
    p.Text({c.x, y, std::max(0.0f, c.w - 4.1f * z), rowHeight}, n.mantissa,
           StyleColourByName(kTraceColours[lane]), 2, 1, false);
    y += rowHeight;
  }
  return f.panel;
}

}  // namespace

// A type not listed yields None, for which ReadConnectorReadout stops early and DrawValueReadout
// draws nothing.
EReadoutKind ReadoutKindOf(int type) {
  switch (type) {
    case CT_STRING: case CT_FLOAT: case CT_INT: case CT_TRIGGER: case CT_BOOLEAN: case CT_FLOATARRAY:
    case CT_INTARRAY: case CT_POINTARRAY: case CT_STRINGARRAY: case CT_POINT:
      return EReadoutKind::Text;
    case CT_COLOUR: return EReadoutKind::Colour;
    case CT_AREA: return EReadoutKind::Area;
    case CT_BITMAP: return EReadoutKind::Bitmap;
    case CT_MONO: case CT_MONO4: return EReadoutKind::Stream;
    case CT_MONODOUBLE: case CT_MONO4DOUBLE: return EReadoutKind::StreamDouble;
    case CT_MONOBOOLEAN: return EReadoutKind::MonoBoolean;
    case CT_MIDI: return EReadoutKind::Midi;
    default: return EReadoutKind::None;
  }
}

int ReadoutLaneCount(int type) { return type == CT_MONO4 || type == CT_MONO4DOUBLE ? 4 : 1; }

// Magnitudes from 0.01 up to 10000 are written out: 1234.5 gives 1234.50000 and +000. Others use
// scientific form: 0.005 is printed as 5.00000e-03 and gives 5.00000 and -003. The plain flag
// selects the exponent's colour.
CReadoutNumber SplitReadoutNumber(double value) {
  CReadoutNumber n;
  const double magnitude = std::fabs(value);
  if (magnitude >= 0.01 && magnitude < 10000) {
    n.mantissa = FormatString("%.05f", value);
    n.exponent = "+000";
    n.plain = true;
    return n;
  }
  const CString text = FormatString("%.05e", value);
  const int e = text.Find('e');
  if (e < 0) {  // inf and nan have no exponent
    n.mantissa = text;
    n.exponent = "+000";
    n.plain = true;
    return n;
  }
  n.mantissa = text.Left(e);
  // The C library writes at least two exponent digits; the readout always shows three,
  // so that values without exponent and small ones line up.
  CString digits = text.Mid(e + 2);
  while (digits.GetLength() < 3) digits = "0" + digits;
  n.exponent = text.Mid(e + 1, 1) + digits;
  // Zero fails the magnitude test above and arrives here as 0.00000e+00; this marks it as plain
  // too.
  n.plain = digits.Right(3) == "000";
  return n;
}

// Eight characters are three bytes with blanks, so 90 3C 7F stays whole, while F0 7E 7F 09 becomes
// F0 7E and three dots.
CString ShortMidiBytes(const CString& bytes) { return bytes.GetLength() > 8 ? bytes.Left(6) + "..." : bytes; }

// Fits the picture into 19 by 11 units, then caps the scale at zoom / 8. At zoom 8, 304 x 100 is
// limited by its width to 0.5, 100 x 100 by its height to 0.88, and 16 x 16 would reach 5.5 but
// stays at 1.
float BitmapReadoutScale(int width, int height, float zoom) {
  if (width <= 0 || height <= 0) return 0;
  const float scale = 19.0f / 11.0f > (float)width / (float)height ? 11 * zoom / height : 19 * zoom / width;
  return std::min(scale, zoom / 8);
}

// Must run with the engine locked, as DrawHoveredReadout does. A null pin gives a default
// snapshot; a type without a readout gets only its type and kind set.
CReadoutSnapshot ReadConnectorReadout(CConnectorBase* pin) {
  CReadoutSnapshot s;
  if (!pin) return s;
  s.type = pin->GetType();
  s.kind = ReadoutKindOf(s.type);
  if (s.kind == EReadoutKind::None) return s;
  s.output = pin->IsOutput();
  s.linkColour = pin->GetLinkColor(0.75f);
  s.altColour = pin->GetLinkColorAlt(1.0f);
  s.altColourDim = pin->GetLinkColorAlt(0.75f);
  s.symbol = pin->GetSymbol();
  s.count = pin->GetTriggerCount();
  switch (s.kind) {
    case EReadoutKind::Text:
      if (s.type != CT_TRIGGER) s.text = pin->FormatValueText();
      break;
    case EReadoutKind::Colour:
      // A null answer leaves the snapshot's default colour in place; the area and bitmap cases
      // behave alike.
      if (const ARGB* colour = pin->R2L_GetColor(pin->NextStamp())) s.colour = *colour;
      break;
    case EReadoutKind::Area:
      if (const CRectF* area = pin->R2L_GetArea(pin->NextStamp())) s.area = *area;
      break;
    case EReadoutKind::Bitmap:
      if (const CPoolBitmap* entry = pin->R2L_GetBitmap(pin->NextStamp()))
        if (const Gdiplus::Bitmap* drawing = entry->GetDrawing()) s.bitmap.reset(drawing->Clone());
      break;
    case EReadoutKind::Midi: {
      std::deque<CMidiMessage> kept;
      if (auto* out = dynamic_cast<CConnectorOut*>(pin)) {
        auto history = out->GetMidiEventHistory();
        // For an output the counter comes from the same call as the messages and replaces the
        // trigger count read above.
        s.count = history.first;
        kept = std::move(history.second);
      } else {
        s.count = pin->GetMidiCount();
        kept = pin->GetKeptMidiMessages();
      }
      // The engine keeps them newest first; the rows show them in the order they came.
      s.midi.assign(kept.rbegin(), kept.rend());
      break;
    }
    case EReadoutKind::Stream:
    case EReadoutKind::StreamDouble:
    case EReadoutKind::MonoBoolean: {
      s.lanes = s.kind == EReadoutKind::MonoBoolean ? 1 : ReadoutLaneCount(s.type);
      // The probe calls receive no size, so the buffers have room for four lanes even if the type
      // has one.
      s.samples.assign(4 * kRingEntries, 0.0);
      if (s.kind == EReadoutKind::StreamDouble) {
        double summary1[4], summary2[4];
        s.captured = pin->ReadProbeDouble(s.samples.data(), summary1, summary2);
      } else {
        // Float probes are read into a float buffer and widened, so the drawing code deals with
        // doubles only.
        std::vector<float> ring(4 * kRingEntries);
        float summary1[4], summary2[4];
        s.captured = pin->ReadProbeFloat(ring.data(), summary1, summary2);
        if (s.captured) std::copy(ring.begin(), ring.end(), s.samples.begin());
      }
      if (s.captured) {
        // The range covers just the lanes shown. For one lane between 5 and 6, unused entries left
        // at 0 would stretch it to 0 to 6 and flatten the trace.
        const auto shown = s.samples.begin() + (ptrdiff_t)s.lanes * kRingEntries;
        const auto [low, high] = std::minmax_element(s.samples.begin(), shown);
        // An infinite or huge sample would make the span overflow; after the clamp it is at most
        // 2e30.
        s.minimum = std::clamp(*low, -kRangeLimit, kRangeLimit);
        s.maximum = std::clamp(*high, -kRangeLimit, kRangeLimit);
      }
      break;
    }
    default: break;
  }
  return s;
}

// Answers the panel's rectangle without the arrow, or an empty one if there is no Graphics, no
// readout kind or no area.
CRectF DrawValueReadout(Gdiplus::Graphics* g, const CReadoutSnapshot& value, const CReadoutPlace& place, float fade,
                        std::vector<CReadoutText>* texts) {
  if (!g || value.kind == EReadoutKind::None || place.area.w <= 0 || place.area.h <= 0) return {};
  CReadoutPainter p(g, place.zoom, fade, texts);
  CRectF panel;
  switch (value.kind) {
    case EReadoutKind::Text: panel = DrawTextReadout(p, value, place); break;
    case EReadoutKind::Colour: panel = DrawColourReadout(p, value, place); break;
    case EReadoutKind::Area: panel = DrawAreaReadout(p, value, place); break;
    case EReadoutKind::Bitmap: panel = DrawBitmapReadout(p, value, place); break;
    case EReadoutKind::Stream:
    case EReadoutKind::StreamDouble: panel = DrawStreamReadout(p, value, place); break;
    case EReadoutKind::MonoBoolean: panel = DrawMonoBooleanReadout(p, value, place); break;
    case EReadoutKind::Midi: panel = DrawMidiReadout(p, value, place); break;
    default: return {};
  }
  DrawArrow(p, value, place, panel);
  return panel;
}

namespace {

// The schematic entry of a name; null for an unknown name.
const CStyleEntry* StyleEntryByName(const char* name) {
  // Built once on the user-interface thread that draws.
  static const std::unordered_map<std::string, int> numbers = [] {
    std::unordered_map<std::string, int> map;
    const std::vector<CString>& names = SchematicStyleNames();
    // The map holds only the index, and emplace keeps the first one if a name occurs twice; the
    // entry itself is fetched at each lookup.
    for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i].GetString(), (int)i);
    return map;
  }();
  const auto it = numbers.find(name);
  return it == numbers.end() ? nullptr : &GetSchematicStyleEntry(it->second);
}

}  // namespace

// An unknown name gives opaque black, so a misspelt one shows up as black rather than as an error.
ARGB StyleColourByName(const char* name) {
  const CStyleEntry* entry = StyleEntryByName(name);
  return entry ? entry->m_colour : 0xFF000000u;
}

// An unknown name gives 0, which a caller can't tell from a stored 0.
float StyleNumberByName(const char* name) {
  const CStyleEntry* entry = StyleEntryByName(name);
  return entry ? entry->m_number : 0.0f;
}
