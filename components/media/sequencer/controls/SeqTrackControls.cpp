/*
 * Lays out and paints a sequencer track's header: a title row with icon, mute, solo and record
 * buttons and name, next to a knob, LED or meter. A factory picks the variant from the track's
 * kind, and that variant's SetRect works out the value box and hands both rectangles to a shared
 * Place. Layout is stored by SetRect and used by later Draw and HitTest calls, so SetRect has to
 * come first. Flags, name, selection and audibility are read from the track at each draw, while
 * the displayed value stays as last given to SetValue.
 */
#include "components/media/sequencer/controls/SeqTrackControls.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "catalogue/looks/CGOIconConnector.h"
#include "catalogue/looks/LookDrawing.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/ISeqIO.h"
#include "drawing/ColourMath.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "drawing/RectMath.h"
#include "window/GuiFonts.h"
#include "window/ThemeTables.h"

using Gdiplus::RectF;

namespace {

// Connector types of the three track kinds: audio Mono4, MIDI, automation Preset.
constexpr int kKindConnector[] = {28, 4, 27};

// The header reads its colours by entry name: the entry numbers come from the
// theme's name table, looked up once.
uint32_t UiColour(const std::string& name) {
  static const std::map<std::string, int> numbers = [] {
    std::map<std::string, int> m;
    const auto& names = UiStyleNames();
    // emplace keeps the first entry when a name occurs twice, so the lowest number wins.
    for (size_t i = 0; i < names.size(); ++i) m.emplace(names[i].str(), (int)i);
    return m;
  }();
  const auto it = numbers.find(name);
  // Only the numbers are cached; the colour is fetched at each call, so a changed style shows at
  // the next draw. An unknown name gives opaque black.
  return it == numbers.end() ? 0xFF000000u : GetUiStyle(it->second).m_colour;
}

RectF ToRectF(const CRectF& r) { return RectF(r.x, r.y, r.w, r.h); }

CRectF Inset(const CRectF& r, float d) { return CRectF{r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

// NaN needs its own test because std::clamp would hand it back unchanged, and it would then reach
// the sweep, colour and height sums.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Smooth shapes and antialiased text while one object draws.
class CSmoothScope {
 public:
  // Declare the scope after the Graphics it changes: locals are destroyed in reverse order, so the
  // hints are restored while that object still exists.
  explicit CSmoothScope(Gdiplus::Graphics* g) { m_guard.SetSmooth(g, false); }
  ~CSmoothScope() { m_guard.Restore(); }

 private:
  CRenderHintGuard m_guard;
};

}  // namespace

float SeqMeterLevel(float amplitude) {
  // The negated test also catches NaN, and it keeps zero and negative input away from the
  // logarithm.
  if (!(amplitude > 0.0f)) return 0.0f;
  // The scale spans 3.3 decades and ends 0.3 decades above amplitude 1. Amplitude 0.001 gives (-3
  // - 0.3) / 3.3 + 1 = 0, amplitude 1 gives about 0.909, and 2 or more is clamped to 1.
  return Clamp01((std::log10(amplitude) - 0.3f) / 3.3f + 1.0f);
}

// ---- type icon ----

CGOSeqTrackTypeIcon::CGOSeqTrackTypeIcon(CSeqTrack* track) : CGraphicsObj(true), m_track(track) {}
CGOSeqTrackTypeIcon::~CGOSeqTrackTypeIcon() = default;

bool CGOSeqTrackTypeIcon::SetRect(const CRectF& rect) {
  // Before the first draw there is no icon to move; Draw then creates it with the rectangle stored
  // here.
  if (m_icon) m_icon->SetRect(rect);
  return CGraphicsObj::SetRect(rect);
}

void CGOSeqTrackTypeIcon::Draw(GpGraphics* graphics, float scale, const CPointF& offset) {
  if (!m_made) {
    // Set before the kind is examined, so a track without a matching connector type is not looked
    // at again on every draw. It also means that a later change of kind leaves the icon as it is.
    m_made = true;
    const int kind = m_track ? m_track->GetTrackKind() : -1;
    if (kind >= 0 && kind < (int)std::size(kKindConnector))
      m_icon = std::make_unique<CGOIconConnector>(kKindConnector[kind], m_rect, true);
  }
  if (m_icon && m_icon->IsVisible()) m_icon->Draw(graphics, scale, offset);
}

// ---- buttons ----

CGOSeqTrackButton::CGOSeqTrackButton(CSeqTrack* track, int typeId, const char* colourPrefix, const char* letter)
    : CGOButton(CRectF{}, true), m_track(track), m_typeId(typeId), m_prefix(colourPrefix), m_letter(letter) {}

// The null test must come first, because the ReadFlag overrides dereference the track.
bool CGOSeqTrackButton::IsChecked() const { return m_track && ReadFlag(); }

void CGOSeqTrackButton::GetColours(uint32_t colours[3]) const {
  // Pressed takes precedence over checked. A held mute button reads
  // "ColorSequencerTrackMuteBtnPressedBackground" and its Border and Text partners, whether or not
  // the track is muted; the idle state adds nothing to the name.
  const char* state = IsPressed() ? "Pressed" : IsChecked() ? "Selected" : "";
  const std::string base = std::string("ColorSequencerTrack") + m_prefix + "Btn" + state;
  colours[0] = UiColour(base + "Background");
  colours[1] = UiColour(base + "Border");
  colours[2] = UiColour(base + "Text");
}

void CGOSeqTrackButton::Draw(GpGraphics* g, float scale, const CPointF& offset) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  CSmoothScope smooth(&graphics);
  const CRectF r{(m_rect.x + offset.x) * scale, (m_rect.y + offset.y) * scale, m_rect.w * scale, m_rect.h * scale};
  // One pixel is taken off each side so that the border stroke stays inside the button's
  // rectangle.
  const RectF area(r.x + 1, r.y + 1, r.w - 2, r.h - 2);
  uint32_t colours[3];
  GetColours(colours);
  Gdiplus::SolidBrush fill(colours[0]);
  FillRoundRectUniform(&graphics, &fill, area, 4.0f);
  Gdiplus::Pen border(colours[1], 1.0f);
  DrawRoundRectUniform(&graphics, &border, area, 4.0f);
  // A button too flat for its inset would ask for a font of zero or negative size, so it gets no
  // letter. At 14 units and scale 1 the area is 12 high and the font size is 9.
  if (area.Height > 0) {
    const std::unique_ptr<Gdiplus::Font> font(GetGuiFont(59, area.Height * 0.75f));
    DrawTextAt(&graphics, Gdiplus::PointF(area.X + area.Width / 2, area.Y + area.Height / 2 + 1), m_letter,
               font.get(), colours[2], 1, 1);
  }
}

CGOSeqTrackMuteBtn::CGOSeqTrackMuteBtn(CSeqTrack* track) : CGOSeqTrackButton(track, GO_SEQ_TRACK_MUTE, "Mute", "M") {}
CGOSeqTrackSoloBtn::CGOSeqTrackSoloBtn(CSeqTrack* track) : CGOSeqTrackButton(track, GO_SEQ_TRACK_SOLO, "Solo", "S") {}
CGOSeqTrackRecordBtn::CGOSeqTrackRecordBtn(CSeqTrack* track)
    : CGOSeqTrackButton(track, GO_SEQ_TRACK_RECORD, "Record", "R") {}

// The track must not be null; IsChecked tests that before it calls ReadFlag.
static SeqTrackFlags FlagsOf(CSeqTrack* track) {
  SeqTrackFlags flags;
  track->GetFlags(flags);
  return flags;
}
bool CGOSeqTrackMuteBtn::ReadFlag() const { return FlagsOf(m_track).mute; }
bool CGOSeqTrackSoloBtn::ReadFlag() const { return FlagsOf(m_track).solo; }
bool CGOSeqTrackRecordBtn::ReadFlag() const { return FlagsOf(m_track).record; }

// ---- title ----

CGOSeqTrackTitle::CGOSeqTrackTitle(CSeqTrack* track)
    : CGraphicsObj(true),
      m_track(track),
      m_icon(track),
      m_mute(track),
      m_solo(track),
      m_record(track),
      m_name("---", 57, 11.0f, GO_SEQ_TRACK_NAME) {}

bool CGOSeqTrackTitle::SetRect(const CRectF& rect) {
  // The results are gathered with |= and not ||, so every child is laid out even after an earlier
  // one has reported a change.
  bool changed = CGraphicsObj::SetRect(rect);
  const bool shown = rect.w > 60;
  // The icon's box is the row height, at most 16, divided by 0.8: a 16-unit row gives a 20-unit
  // box. A title 60 units wide or less gives it no size and leaves the room to the name.
  const float side = shown ? std::min(rect.h, 16.0f) / 0.8f : 0.0f;
  const RectF icon = AlignRectInRect(RectF(0, 0, side, side), ToRectF(rect), 0, 1);
  changed |= m_icon.SetVisible(shown);
  changed |= m_icon.SetRect(CRectF{icon.X, icon.Y, icon.Width, icon.Height});
  float left = icon.X + icon.Width + 1;
  const float right = rect.x + rect.w;
  for (CGOSeqTrackButton* button : {static_cast<CGOSeqTrackButton*>(&m_mute), static_cast<CGOSeqTrackButton*>(&m_solo),
                                    static_cast<CGOSeqTrackButton*>(&m_record)}) {
    changed |= button->SetVisible(shown);
    // Hidden buttons keep their former rectangle and take no width, so the name starts right after
    // the empty icon box.
    if (!shown) continue;
    const float b = std::min(rect.h, 14.0f);
    const RectF square = AlignRectInRect(RectF(0, 0, b, b), RectF(left, rect.y, right - left, rect.h), 0, 1);
    changed |= button->SetRect(CRectF{square.X, square.Y, square.Width, square.Height});
    // Each button moves the start of the next by its own side. In a row at least 14 high the name
    // begins 1 + 3 * 14 + 3 = 46 units after the icon's right edge.
    left += b;
  }
  changed |= m_name.SetRect(CRectF{left + 3, rect.y, right - left - 3, rect.h});
  return changed;
}

void CGOSeqTrackTitle::Draw(GpGraphics* graphics, float scale, const CPointF& offset) {
  for (CGraphicsObj* button : {static_cast<CGraphicsObj*>(&m_mute), static_cast<CGraphicsObj*>(&m_solo),
                               static_cast<CGraphicsObj*>(&m_record)})
    if (button->IsVisible()) button->Draw(graphics, scale, offset);
  if (m_icon.IsVisible()) m_icon.Draw(graphics, scale, offset);
  // The name is fetched while drawing, so a rename needs no notification. Without a track or its
  // IO the last text stays, at first "---".
  if (m_track && m_track->GetIO()) {
    const CString name = m_track->GetIO()->GetTrackName();
    if (!(name == m_name.m_text)) m_name.m_text = name;
  }
  m_name.m_colour = UiColour("ColorSequencerTrackControlsTrackTitleText");
  if (m_name.IsVisible() && graphics) {
    Gdiplus::Graphics g(graphics);
    CSmoothScope smooth(&g);
    // The text object draws on the raw handle, not on g, and relies on the hints that the scope
    // has set there.
    m_name.Draw(graphics, scale, offset);
  }
}

CGraphicsObj* CGOSeqTrackTitle::HitTest(const CPointF& point) {
  for (CGraphicsObj* button : {static_cast<CGraphicsObj*>(&m_mute), static_cast<CGraphicsObj*>(&m_solo),
                               static_cast<CGraphicsObj*>(&m_record)})
    if (CGraphicsObj* hit = button->HitTest(point)) return hit;
  // A point on the icon, the name or a gap yields null, which lets the header go on to its own
  // test.
  return nullptr;
}

// ---- value displays ----

bool CGOSeqTrackValue::SetValue(float value) {
  // The comparison is exact, and the value is stored unclamped; the getters limit it when they
  // read it. NaN never equals itself, so setting it reports a change each time.
  if (value == m_value) return false;
  m_value = value;
  return true;
}

CRectF CGOSeqTrackValue::Mapped(float scale, const CPointF& offset) const {
  return CRectF{(m_rect.x + offset.x) * scale, (m_rect.y + offset.y) * scale, m_rect.w * scale, m_rect.h * scale};
}

float CGOSeqTrackKnob::GetSweep() const { return Clamp01(m_value) * 270.0f; }

void CGOSeqTrackKnob::Draw(GpGraphics* g, float scale, const CPointF& offset) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  CSmoothScope smooth(&graphics);
  const CRectF r = Mapped(scale, offset);
  const float p = m_rect.w / 5;
  Gdiplus::SolidBrush disc(UiColour("ColorSequencerTrackControlsKnobBackground"));
  graphics.FillEllipse(&disc, ToRectF(Inset(r, 1)));
  // A stroke lies half on each side of its path, so insetting by half the pen width plus 2 leaves
  // 2 pixels outside the ring. An 18-unit knob at scale 1 has a 3.6 pen, a 3.8 inset and an arc
  // box 10.4 wide.
  const CRectF arc = Inset(r, p / 2 + 2);
  Gdiplus::Pen track(UiColour("ColorSequencerTrackControlsKnobIndicatorBackground"), p);
  // The arc runs clockwise from the lower left to the lower right, leaving the gap at the bottom.
  // The value arc starts at the same angle and covers the first part of this one; a value of 0.5
  // sweeps 135 degrees.
  qm::looks::StrokeArc(&graphics, &track, arc.x, arc.y, arc.w, arc.h, -225.0f, 270.0f);
  if (const float sweep = GetSweep(); sweep > 0) {
    Gdiplus::Pen value(UiColour("ColorSequencerTrackControlsKnobIndicator"), p);
    qm::looks::StrokeArc(&graphics, &value, arc.x, arc.y, arc.w, arc.h, -225.0f, sweep);
  }
  Gdiplus::Pen border(UiColour("ColorSequencerTrackControlsKnobBorder"), 1.0f);
  qm::looks::StrokeEllipse(&graphics, &border, r.x, r.y, r.w, r.h);
}

uint32_t CGOSeqTrackLed::GetInnerColour() const {
  const float v = Clamp01(m_value);
  if (!(v > 0)) return 0;
  // The blend starts just above one half, so even a tiny value stands out from the background: 0.1
  // gives a weight of 0.55, and 1 gives the full indicator colour.
  return LerpColor(UiColour("ColorSequencerTrackControlsLedBackground"),
                   UiColour("ColorSequencerTrackControlsLedIndicator"), v / 2 + 0.5f);
}

void CGOSeqTrackLed::Draw(GpGraphics* g, float scale, const CPointF& offset) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  CSmoothScope smooth(&graphics);
  const CRectF r = Mapped(scale, offset);
  Gdiplus::SolidBrush disc(UiColour("ColorSequencerTrackControlsLedBackground"));
  graphics.FillEllipse(&disc, ToRectF(r));
  if (const uint32_t inner = GetInnerColour()) {
    Gdiplus::SolidBrush lit(inner);
    graphics.FillEllipse(&lit, ToRectF(Inset(r, 2)));
  }
  Gdiplus::Pen border(UiColour("ColorSequencerTrackControlsLedBorder"), 1.0f);
  qm::looks::StrokeEllipse(&graphics, &border, r.x, r.y, r.w, r.h);
}

float CGOSeqTrackMeter::GetBarHeight() const {
  if (!(m_value > 0)) return 0.0f;
  const float level = m_logarithmic ? SeqMeterLevel(m_value) : Clamp01(m_value);
  // The 2 units left out are the border's, one at the top and one at the bottom.
  return level * (m_rect.h - 2);
}

float CGOSeqTrackMeter::GetFullScaleY() const {
  const float full = m_logarithmic ? SeqMeterLevel(1.0f) : 1.0f;
  return m_rect.y + 1 + (1 - full) * (m_rect.h - 2);
}

void CGOSeqTrackMeter::Draw(GpGraphics* g, float, const CPointF&) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const CRectF& r = m_rect;
  Gdiplus::SolidBrush background(UiColour("ColorSequencerTrackControlsMeterBackground"));
  graphics.FillRectangle(&background, r.x + 1, r.y + 1, r.w - 2, r.h - 2);
  if (const float bar = GetBarHeight(); bar > 0) {
    // One gradient over the whole meter, top to bottom, of which the bar shows its
    // part: red at the top, yellow at the -2.5 dB mark, green from the -8 dB mark down.
    const Gdiplus::ARGB red = UiColour("ColorSequencerTrackControlsMeterRed");
    const Gdiplus::ARGB yellow = UiColour("ColorSequencerTrackControlsMeterYellow");
    const Gdiplus::ARGB green = UiColour("ColorSequencerTrackControlsMeterGreen");
    const Gdiplus::ARGB colours[4] = {red, yellow, green, green};
    // Stops count from the top while levels count from the bottom, hence the 1 - level. Amplitude
    // 0.75 has level 0.871 and stop 0.129; 0.4 has level 0.789 and stop 0.211. GDI+ requires the
    // first stop to be 0 and the last 1.
    const Gdiplus::REAL stops[4] = {0.0f, 1 - SeqMeterLevel(0.75f), 1 - SeqMeterLevel(0.4f), 1.0f};
    Gdiplus::LinearGradientBrush gradient(RectF(r.x, r.y, r.w, r.h), red, green, 90.0f);
    gradient.SetInterpolationColors(colours, stops, 4);
    // The bar stands on the bottom of the inner area, so its top edge moves up as its height
    // grows.
    graphics.FillRectangle(&gradient, r.x + 1, r.y + 1 + (r.h - 2) - bar, r.w - 2, bar);
  }
  Gdiplus::Pen margin(UiColour("ColorSequencerTrackControlsMeterErrorMargin"), 1.0f);
  const float yl = GetFullScaleY();
  graphics.DrawLine(&margin, r.x + 1, yl, r.x + 1 + r.w - 2, yl);
  Gdiplus::Pen border(UiColour("ColorSequencerTrackControlsMeterBorder"), 1.0f);
  // GDI+ draws the right and bottom edges at x + width and y + height, so one unit less keeps them
  // inside the rectangle.
  graphics.DrawRectangle(&border, RectF(r.x, r.y, r.w - 1, r.h - 1));
}

// ---- the header ----

CGOSeqTrackControls::CGOSeqTrackControls(CSeqTrack* track) : CGraphicsObj(true), m_track(track), m_title(track) {}

bool CGOSeqTrackControls::Place(const CRectF& rect, const CRectF& value, float titleHeight, float titleTop) {
  // An unchanged rectangle returns early and leaves the children where they are.
  if (rect == m_rect) return false;
  m_rect = rect;
  bool changed = false;
  if (CGOSeqTrackValue* control = GetValueControl()) changed |= control->SetRect(value);
  const float th = titleHeight;
  // The title ends at x + w - 26, which leaves 4 units before the square box and 5 before the
  // meter. The min keeps its bottom edge within the header.
  changed |= m_title.SetRect(CRectF{rect.x + 5, std::min(rect.y + rect.h - th, titleTop), rect.w - 31, th});
  return changed;
}

// An 18 by 18 value box at the top right of the inner area (x + 5, y + 2, w - 9, h - 4).
bool CGOSeqTrackControls::PlaceSquare(const CRectF& r) {
  // For a header 200 by 40 at the origin the box covers x 178 to 196 and the title x 5 to 174,
  // both starting at y 2.
  return Place(r, CRectF{r.x + 5 + (r.w - 9) - 18, r.y + 2, 18, 18}, std::min(16.0f, r.h - 4), r.y + 2);
}

bool CGOSeqTrackControlsWithKnob::SetRect(const CRectF& r) { return PlaceSquare(r); }

// The LED sits where the knob does.
bool CGOSeqTrackControlsWithLed::SetRect(const CRectF& r) { return PlaceSquare(r); }

bool CGOSeqTrackControlsWithMeter::SetRect(const CRectF& r) {
  // The meter is 16 wide and grows with the header: at 200 by 40 it covers x 179 to 195 and y 3 to
  // 37.
  return Place(r, CRectF{r.x + 5 + (r.w - 10) - 16, r.y + 3, 16, r.h - 6}, std::min(16.0f, r.h - 6), r.y + 3);
}

void CGOSeqTrackControls::Draw(GpGraphics* g, float scale, const CPointF& offset) {
  if (!g) return;
  const CRectF& r = m_rect;
  {
    Gdiplus::Graphics graphics(g);
    const bool selected = m_track && m_track->IsSelected();
    Gdiplus::SolidBrush background(UiColour(selected ? "ColorSequencerTrackControlsSelectedBackground"
                                                     : "ColorSequencerTrackControlsBackground"));
    graphics.FillRectangle(&background, ToRectF(r));
    Gdiplus::Pen right(UiColour("ColorSequencerTrackControlsBorderRight"), 1.0f);
    graphics.DrawLine(&right, r.x + r.w - 1, r.y, r.x + r.w - 1, r.y + r.h);
    Gdiplus::Pen bottom(UiColour("ColorSequencerTrackControlsBorderBottom"), 1.0f);
    graphics.DrawLine(&bottom, r.x, r.y + r.h - 1, r.x + r.w, r.y + r.h - 1);
  }
  // Only the title is drawn from here; the object from GetValueControl needs a Draw call of its
  // own.
  if (m_title.IsVisible()) m_title.Draw(g, scale, offset);
  // Painted last, so that the overlay lies over the background, the separator lines and the title
  // alike.
  if (m_track && !m_track->IsAudible()) {
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush overlay(UiColour("ColorSequencerTrackControlsMuteOverlay"));
    graphics.FillRectangle(&overlay, ToRectF(r));
  }
}

CGraphicsObj* CGOSeqTrackControls::HitTest(const CPointF& point) {
  // Children are asked before the header, since its own test covers their area as well and would
  // hide them.
  if (CGOSeqTrackValue* control = GetValueControl())
    if (CGraphicsObj* hit = control->HitTest(point)) return hit;
  if (CGraphicsObj* hit = m_title.HitTest(point)) return hit;
  return CGraphicsObj::HitTest(point);
}

std::unique_ptr<CGOSeqTrackControls> MakeSeqTrackControls(CSeqTrack* track) {
  // A null track takes the same path as an unknown kind and yields null, so callers must check the
  // result. The numbers match the indexes of kKindConnector.
  switch (track ? track->GetTrackKind() : -1) {
    case 0: return std::make_unique<CGOSeqTrackControlsWithMeter>(track, true);
    case 1: return std::make_unique<CGOSeqTrackControlsWithLed>(track);
    case 2: return std::make_unique<CGOSeqTrackControlsWithKnob>(track);
    default: return nullptr;
  }
}
