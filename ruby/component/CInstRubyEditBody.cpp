// The Ruby component's body in the schematic: its layout (code view, splitter, output
// pane with its scroll bar, ON/OFF switch and the two pin grippers), its drawing in
// the theme's enabled or disabled colours and the hit codes the mouse code reads.
#include <algorithm>
#include <cmath>
#include <memory>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"
#include "ruby/component/CInstRubyEdit.h"
#include "window/GuiFonts.h"
#include "window/ThemeTables.h"

namespace {

// Body colours: each named "ColorRubyPrimitiveEnabled" or "ColorRubyPrimitiveDisabled"
// followed by the part's name.
enum EBodyColour : int {
  // The order is that of kBodyColourNames, which is indexed by these values: a part added here
  // needs its name at the same position there, or the parts after it take a neighbour's colour.
  PANE_BACKGROUND, PANE_SCROLLBAR, PANE_SCROLLBAR_ACTIVE, SPLITTER_BACKGROUND, SPLITTER_HANDLE,
  SPLITTER_ACTIVE_BACKGROUND, SPLITTER_ACTIVE_HANDLE, STATUS_MESSAGE_TEXT, ON_OFF_BACKGROUND, ON_OFF_TEXT,
  GRIPPER_BACKGROUND, GRIPPER_BORDER, GRIPPER_FOREGROUND, GRIPPER_ACTIVE_BACKGROUND, GRIPPER_ACTIVE_BORDER,
  GRIPPER_ACTIVE_FOREGROUND, BODY_COLOUR_COUNT
};
constexpr const char* kBodyColourNames[BODY_COLOUR_COUNT] = {
    "PaneBackground", "PaneScrollbar", "PaneScrollbarActive", "SplitterBackground", "SplitterHandle",
    "SplitterActiveBackground", "SplitterActiveHandle", "StatusMessageText", "OnOffButtonBackground",
    "OnOffButtonText", "ConnectorGripperBackground", "ConnectorGripperBorder", "ConnectorGripperForeground",
    "ConnectorGripperActiveBackground", "ConnectorGripperActiveBorder", "ConnectorGripperActiveForeground",
};
constexpr int kSwitchFont = 41, kStatusFont = 44;
constexpr int kFrameStyleOn = 4, kFrameStyleOff = 5;

// Exact, case-sensitive search from the front; the position found is the style's index for
// GetSchematicStyle, and -1 means the theme has no such entry.
int StyleEntryNamed(const CString& name) {
  const std::vector<CString>& names = SchematicStyleNames();
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : (int)(it - names.begin());
}

// A name the theme lacks gives opaque black instead of failing, so the part is still drawn.
DWORD NamedColour(const CString& name) {
  const int entry = StyleEntryNamed(name);
  return entry < 0 ? 0xFF000000u : GetSchematicStyle(entry).colour;
}

// The name is put together and looked up again at each call. BodyColour(ON_OFF_TEXT, true), for
// example, asks for "ColorRubyPrimitiveDisabledOnOffButtonText".
DWORD BodyColour(EBodyColour which, bool off) {
  return NamedColour(CString(off ? "ColorRubyPrimitiveDisabled" : "ColorRubyPrimitiveEnabled") +
                     kBodyColourNames[which]);
}

// Layout rectangles are in schematic units; one unit is zoom pixels.
Gdiplus::RectF Pixels(const CRectF& r, float zoom) { return {r.x * zoom, r.y * zoom, r.w * zoom, r.h * zoom}; }

// The right and bottom edges do not belong to the rectangle, so two areas that share an edge never
// both claim a point, and a rectangle of zero or negative size holds none.
bool Contains(const CRectF& r, const CPointF& p) { return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h; }

// Rectangles that merely share an edge do not meet.
bool Meets(const CRectF& a, const CRectF& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

void Fill(Gdiplus::Graphics& g, DWORD colour, const Gdiplus::RectF& r) {
  Gdiplus::SolidBrush brush(colour);
  g.FillRectangle(&brush, r);
}

constexpr float kArrowSize = 0.8f;

}  // namespace

// The one source of the geometry, in schematic units from the given corner: drawing passes the
// position on the sheet, HitTest passes the origin. With W = 20, H = 10 and P = 3 from the origin,
// the code is {1, 0, 20, 7}, the splitter {1, 7, 20, 0.5} and the output {1, 7.5, 20, 2.5}. A
// closed pane (P = 0) gives the output and the switch negative heights, so callers test the pane
// before drawing them.
CInstRubyEdit::SBodyLayout CInstRubyEdit::BodyLayout(const CPointF& at) const {
  const float W = m_width, H = m_height, P = GetOutputPaneHeight();
  SBodyLayout l;
  l.pane = P;
  l.code = {at.x + 1, at.y, W, H - P};
  l.splitter = {at.x + 1, at.y + H - P, W, 0.5f};
  l.output = {at.x + 1, at.y + H - P + 0.5f, W, P - 0.5f};
  // The switch is at most 2 high and never higher than the output area. For W = 20 it starts at 18
  // and is 3 wide, ending at 21 with the code's right edge; below a width of 2 its left edge stays
  // at the corner.
  const float L = std::max(W - 2, 0.0f), S = std::min(P - 0.5f, 2.0f);
  l.onOff = {at.x + L, at.y + H - S, std::max(W + 1 - L, 0.0f), S};
  // Pins lie 2 units apart, so the gripper sits just below the last one: with two inputs it starts
  // at 4.25.
  l.inGripper = {at.x - 0.5f, at.y + 2.0f * (float)GetInputCount() + 0.25f, 1.125f, 1};
  l.outGripper = {at.x + W + 1.5f, at.y + 2.0f * (float)GetOutputCount() + 0.25f, 1.125f, 1};
  return l;
}

CInstRubyEdit::SScrollBar CInstRubyEdit::OutputScrollBar(const CRectF& pane, float zoom) const {
  SScrollBar bar;
  const float unit = zoom;
  const Gdiplus::RectF p = Pixels(pane, zoom);
  // The track stops 2.25 units above the pane's bottom, which keeps it clear of the switch in that
  // corner.
  bar.track = {p.X + p.Width - 1.25f * unit, p.Y, unit, std::max(0.0f, p.Height - 2.25f * unit)};
  float content = 0;
  if (m_paneCache.bitmap && m_outputPaneResolution > 0)
    content = (float)m_paneCache.bitmap->GetHeight() / m_outputPaneResolution;
  bar.maxScroll = std::max(0.0f, content - pane.h);
  const float ratio = pane.h > 0 ? std::max(content / pane.h, 1.0f) : 1.0f;
  // At least one unit long so that it can be grabbed, but never longer than the track, so the
  // travel left over is not negative.
  const float thumb = std::min(std::max(unit, bar.track.Height / ratio), bar.track.Height);
  // Without a scroll range the thumb rests at the top, which also avoids dividing by zero.
  const float top = bar.maxScroll > 0 ? bar.track.Y + (bar.track.Height - thumb) * m_outputPaneScroll / bar.maxScroll
                                      : bar.track.Y;
  bar.thumb = {bar.track.X, top, bar.track.Width, thumb};
  return bar;
}

// The frame gets this component's present size and ON/OFF style before the base class draws, so a
// resize or a switch shows in the same pass.
void CInstRubyEdit::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  if (m_typeDef)
    if (auto* frame = dynamic_cast<CGOEditPrimitiveBackground*>(m_typeDef->FindGuiElement(GO_EDIT_BACKGROUND))) {
      frame->SetRect(CRectF{0, -0.4f, m_width + 2, m_height + 0.8f});
      frame->SetStyle(IsInterpreterOff() ? kFrameStyleOff : kFrameStyleOn);
    }
  CInst::DrawAt(g, position, zoom, clip, flags);
}

// Paints from back to front: code view, arrows, splitter, output pane, scroll bar and last the
// switch, which lies over the pane's corner. Moving the switch earlier would let the pane's
// background cover it.
void CInstRubyEdit::DrawBody(GpGraphics* native, const CPointF& position, float zoom, const CRectF* clip,
                             int flags) {
  if (!native || zoom <= 0) return;
  Gdiplus::Graphics g(native);
  const bool off = IsInterpreterOff();
  const SBodyLayout l = BodyLayout(position);
  // The clip is compared in pixels, so the code area is scaled before the test. The clip skips the
  // code view alone; the parts below are drawn regardless.
  const CRectF codePixels{l.code.x * zoom, l.code.y * zoom, l.code.w * zoom, l.code.h * zoom};

  if (!clip || Meets(*clip, codePixels)) {
    Fill(g, NamedColour("ColorRubyCodeBackground"), Pixels(l.code, zoom));
    const Gdiplus::RectF code = Pixels(l.code, zoom);
    m_code.DrawCodeView(native, Gdiplus::Rect{(int)std::lround(code.X), (int)std::lround(code.Y),
                                              (int)std::lround(code.Width), (int)std::lround(code.Height)});
    if (m_engine && m_height > 2) {
      // The arrows say that lines lie above or below what the code view shows.
      const int first = m_code.FirstVisibleLine();
      const int shown = CodeViewLines(zoom);
      const float right = (l.code.x + l.code.w) * zoom, a = kArrowSize * zoom;
      if (first > 0) {
        Gdiplus::SolidBrush brush(NamedColour("ColorRubyPrimitiveScrollUp"));
        const float top = l.code.y * zoom;
        const Gdiplus::PointF up[3] = {{right - a, top + a}, {right, top + a}, {right - a / 2, top}};
        g.FillPolygon(&brush, up, 3);
      }
      if (m_code.LineCount() - first > shown) {
        Gdiplus::SolidBrush brush(NamedColour("ColorRubyPrimitiveScrollDown"));
        const float bottom = (l.code.y + l.code.h) * zoom;
        const Gdiplus::PointF down[3] = {{right - a, bottom - a}, {right, bottom - a}, {right - a / 2, bottom}};
        g.FillPolygon(&brush, down, 3);
      }
    }
  }
  // Flags 1 ask for the texts to be rendered again; the rendering also follows every
  // change of the texts, and keeps its picture while nothing changed.
  (void)flags;
  // Runs before the test for a closed pane, so the cached picture follows the texts even while the
  // pane is shut, and before OutputScrollBar reads its height from that picture.
  RenderOutputPane(&g, m_outputPaneResolution, l.output.w * m_outputPaneResolution);
  if (l.pane <= 0) return;

  // Splitter with its seven handle squares.
  Fill(g, BodyColour(m_drag.splitter ? SPLITTER_ACTIVE_BACKGROUND : SPLITTER_BACKGROUND, off), Pixels(l.splitter, zoom));
  {
    Gdiplus::SolidBrush handle(BodyColour(m_drag.splitter ? SPLITTER_ACTIVE_HANDLE : SPLITTER_HANDLE, off));
    // Seven squares at a pitch of 0.25 span 1.625, and half of that, 0.8125, centres them.
    // Vertically 0.1875 above and below a 0.125 square fills the splitter's 0.5.
    const float x0 = l.code.x + m_width / 2 - 0.8125f, y0 = l.splitter.y + 0.1875f;
    for (int i = 0; i < 7; ++i)
      g.FillRectangle(&handle, Pixels(CRectF{x0 + 0.25f * (float)i, y0, 0.125f, 0.125f}, zoom));
  }

  // Output pane: the status text, or the rendered texts from the scroll position.
  const Gdiplus::RectF pane = Pixels(l.output, zoom);
  Fill(g, BodyColour(PANE_BACKGROUND, off), pane);
  if (m_paneCache.empty || !m_paneCache.bitmap) {
    std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kStatusFont, 1.3f * zoom));
    DrawTextInRect(&g, pane, off ? "Ruby Interpreter OFF" : "No Errors Found", font.get(),
                   BodyColour(STATUS_MESSAGE_TEXT, off), 1, 1, true);
  } else {
    const float resolution = m_outputPaneResolution;
    // The source rectangle is in bitmap pixels, the scroll in schematic units: at a resolution of
    // 16 and a scroll of 2 the picture is taken from row 32 on.
    g.DrawImage(m_paneCache.bitmap.get(), pane, 0, m_outputPaneScroll * resolution,
                (float)m_paneCache.bitmap->GetWidth(), l.output.h * resolution, Gdiplus::UnitPixel);
  }
  const SScrollBar bar = OutputScrollBar(l.output, zoom);
  if (bar.maxScroll > 0) {
    Gdiplus::SolidBrush thumb(BodyColour(m_drag.scrollbar ? PANE_SCROLLBAR_ACTIVE : PANE_SCROLLBAR, off));
    FillRoundRectUniform(&g, &thumb, bar.thumb, std::min(bar.thumb.Width, bar.thumb.Height));
  }

  // ON/OFF switch: its top-left corner rounded by a quarter circle.
  const Gdiplus::RectF sw = Pixels(l.onOff, zoom);
  const float s = l.onOff.h * zoom;
  Gdiplus::GraphicsPath path;
  path.AddLine(sw.X, sw.Y + sw.Height, sw.X + sw.Width, sw.Y + sw.Height);
  path.AddLine(sw.X + sw.Width, sw.Y + sw.Height, sw.X + sw.Width, sw.Y);
  // The arc runs from the top of its circle back to the left side, and closing the figure then
  // adds the left edge down to the first point.
  path.AddArc(sw.X, sw.Y, s, s, 270, -90);
  path.CloseFigure();
  Gdiplus::SolidBrush background(BodyColour(ON_OFF_BACKGROUND, off));
  g.FillPath(&background, &path);
  std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kSwitchFont, std::min(l.onOff.h, 1.1f) * zoom));
  const Gdiplus::RectF label{sw.X + 0.125f * zoom, sw.Y, sw.Width, sw.Height};
  DrawTextInRect(&g, label, off ? "OFF" : "ON", font.get(), BodyColour(ON_OFF_TEXT, off), 1, 1, false);
}

// The grippers go over the base class's connectors; they have no shadow and vanish with a closed
// pane.
void CInstRubyEdit::DrawConnectors(GpGraphics* native, const CPointF& position, float zoom, bool shadow,
                                   const CRectF* clip, int flags) {
  CInst::DrawConnectors(native, position, zoom, shadow, clip, flags);
  if (shadow || !native || GetOutputPaneHeight() <= 0) return;
  Gdiplus::Graphics g(native);
  const bool off = IsInterpreterOff();
  const SBodyLayout l = BodyLayout(position);
  // The gripper is measured in eighths of a unit: its 1.125 by 1 area is 9 by 8 of them, the box
  // takes 8 by 6, and the dots stand in three columns and two rows inside it.
  const float t = zoom / 8;
  auto gripper = [&](const CRectF& r, bool hot) {
    const Gdiplus::RectF p = Pixels(r, zoom);
    const Gdiplus::RectF box{p.X, p.Y, p.Width - t, p.Height - 2 * t};
    Fill(g, BodyColour(hot ? GRIPPER_ACTIVE_BACKGROUND : GRIPPER_BACKGROUND, off), box);
    Gdiplus::Pen border(BodyColour(hot ? GRIPPER_ACTIVE_BORDER : GRIPPER_BORDER, off), t);
    g.DrawRectangle(&border, box);
    Gdiplus::SolidBrush dots(BodyColour(hot ? GRIPPER_ACTIVE_FOREGROUND : GRIPPER_FOREGROUND, off));
    for (float dx : {1.5f, 3.5f, 5.5f})
      for (float dy : {1.5f, 3.5f}) g.FillRectangle(&dots, p.X + dx * t, p.Y + dy * t, t, t);
  };
  gripper(l.inGripper, m_drag.inGripper);
  gripper(l.outGripper, m_drag.outGripper);
}

// The point is relative to the component's corner. The order decides overlaps: the switch lies
// inside the output area and must be asked first. The result points to the member m_hitRecord, so
// the next hit overwrites it.
CGraphicsObj* CInstRubyEdit::HitTest(const CPointF& point) {
  m_mouseInfo.m_text.Empty();
  m_drag.hitCode = 0;
  const SBodyLayout l = BodyLayout(CPointF{0, 0});
  if (l.pane > 0 && Contains(l.onOff, point)) {
    m_drag.hitCode = kHitSwitch;
  } else if (point.x >= 1 && point.x <= 1 + m_width && point.y >= 0 && point.y <= m_height - l.pane) {
    m_drag.hitCode = kHitCode;
  } else if (l.pane <= 0) {
    return nullptr;
  } else if (Contains(l.splitter, point)) {
    m_drag.hitCode = kHitSplitter;
  } else if (Contains(l.inGripper, point) || Contains(l.outGripper, point)) {
    m_drag.hitCode = kHitGripper;
  } else if (Contains(l.output, point)) {
    m_drag.hitCode = kHitOutputPane;
    m_mouseInfo.m_text = "Right click to copy messages to clipboard.";
  } else {
    return nullptr;
  }
  m_hitRecord.code = m_drag.hitCode;
  m_hitRecord.text = m_mouseInfo.m_text;
  return &m_hitRecord;
}
