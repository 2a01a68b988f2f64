/*
 * Shows a logarithmic zoom slider with end buttons, a value box and a caption, and turns mouse
 * input on it into zoom changes of the attached editor. Presses and drags end in ApplyZoom, which
 * talks to the editor only; the knob moves when SetZoom is called, so painting reads m_position
 * and not the editor's scale. Layout places the groups and copies the slider's rectangles into
 * m_parts, which hit testing relies on, so it has to run after a size change. Bar and editor point
 * at each other, and AttachEditor keeps both ends in step.
 */
#include "editor/panels/CZoomBarWnd.h"

#include <algorithm>
#include <cmath>

#include "drawing/DrawText.h"
#include "editor/CSchematicEditor.h"
#include "platform/window_messages.h"

namespace {
// Gaps and insets of the layout, in pixels.
constexpr float kGap = 10, kInsetX = 10, kInsetTop = 2, kInsetBottom = 1;
constexpr float kKnob = 10;
// The GUI font of the bar's texts.
constexpr int kBarFont = 30;

Gdiplus::RectF ToRectF(const CRectF& r) { return {r.x, r.y, r.w, r.h}; }

void Fill(Gdiplus::Graphics* g, const CRectF& r, uint32_t colour) {
  Gdiplus::SolidBrush brush(colour);
  g->FillRectangle(&brush, ToRectF(r));
}
}  // namespace

float CZoomBarWnd::PositionOfZoom(float zoom) {
  // The zoom range is mapped onto 1 to 100 before the logarithm, so zoom 1 gives ln 1 = 0 and zoom
  // 200 gives 1. Zoom 20 gives 19 / 199 x 99 + 1 = 10.45 and so a position of about 0.51.
  const float p = std::log((zoom - kMinZoom) / (kMaxZoom - kMinZoom) * 99 + 1) / std::log(100.0f);
  // A zoom below about -1.01 makes the logarithm's argument negative and the result NaN, which
  // std::clamp would let through, so it is caught first.
  return std::isnan(p) ? 0 : std::clamp(p, 0.0f, 1.0f);
}

float CZoomBarWnd::ZoomOfPosition(float position) {
  const float p = std::clamp(position, 0.0f, 1.0f);
  // Rounding makes the slider yield whole zooms: position 0.5 gives 19.09, hence 19, whose own
  // position is about 0.499.
  return std::max(1.0f, std::round(kMinZoom + (std::pow(100.0f, p) - 1) * (kMaxZoom - kMinZoom) / 99));
}

CZoomBarWnd::CZoomBarWnd() {
  // Detached until an editor takes the bar.
  for (CGOZoomSliderPart& part : m_parts) part.SetPressed(true);
  m_value.SetValue(-1);
}

CZoomBarWnd::~CZoomBarWnd() {
  // Detaching comes before Destroy because it ends in a layout and a redraw, and it lets the
  // editor drop its pointer while this object is still whole.
  AttachEditor(nullptr);
  Destroy();
}

void CZoomBarWnd::AttachEditor(CSchematicEditor* editor) {
  if (editor == m_editor) return;
  // The editors call back while they forget or take the bar: that is this change.
  if (m_attaching) {
    // The nested call only records the pointer; the outer call updates the parts and redraws once
    // both sides have settled.
    m_editor = editor;
    return;
  }
  m_attaching = true;
  CSchematicEditor* old = m_editor;
  // An editor that already names another bar is left alone, so that the other bar is not removed
  // from it.
  if (old && old->GetZoomBar() == this) old->SetZoomBar(nullptr);
  // Assigned after the old editor is released, since its callback may just have written null here.
  m_editor = editor;
  if (editor && editor->GetZoomBar() != this) editor->SetZoomBar(this);
  m_attaching = false;
  // Tests the member and not the parameter, because a callback may have changed it in the
  // meantime.
  if (m_editor) {
    for (CGOZoomSliderPart& part : m_parts) part.SetPressed(false);
  } else {
    // The main window's hint text belongs to the authoring application, which this
    // build does not have: there is none to clear.
    m_value.SetValue(-1);
    for (CGOZoomSliderPart& part : m_parts) part.SetPressed(true);
    Layout();
  }
  RedrawNow();
}

void CZoomBarWnd::SetZoom(float zoom) {
  // Moves the knob without calling the editor, so an editor can report its own zoom change here
  // without starting a loop.
  m_position = PositionOfZoom(zoom);
  RedrawNow();
}

void CZoomBarWnd::Layout() {
  const Gdiplus::Rect client = GetClientRect();
  // A client area of 400 x 24 at the origin leaves x 10, y 2, width 380 and height 21.
  const CRectF area{(float)client.X + kInsetX, (float)client.Y + kInsetTop, (float)client.Width - 2 * kInsetX,
                    (float)client.Height - kInsetTop - kInsetBottom};
  // The right edge of the next group. With 390 here, a button 60 wide takes 330 to 390 and the
  // next group ends at 320; a hidden group uses up neither width nor gap.
  float right = area.x + area.w;
  if (m_button.IsVisible()) {
    const CSizeF size = m_button.GetPreferredSize(nullptr);
    m_button.SetRect({right - size.w, area.y + (area.h - size.h) / 2, size.w, size.h});
    right -= size.w + kGap;
  }
  if (m_value.IsVisible()) {
    const CSizeF size = m_value.GetPreferredSize(nullptr);
    m_value.SetRect({right - size.w, area.y, size.w, area.h - 2});
    right -= size.w + kGap;
  }
  if (m_slider.IsVisible()) {
    const CSizeF size = m_slider.GetPreferredSize(nullptr);
    m_slider.SetRect({right - size.w, area.y + (area.h - size.h) / 2, size.w, size.h});
    right -= size.w + kGap;
  }
  // The caption gets what the other groups leave, which is width 0 and not a negative one when the
  // window is too narrow.
  if (m_caption.IsVisible()) m_caption.SetRect({area.x, area.y, std::max(0.0f, right - area.x), area.h});
  PlaceSliderParts();
}

// The parts hold copies of the slider's rectangles, so moving m_slider without this call leaves
// hit testing at the old place.
void CZoomBarWnd::PlaceSliderParts() {
  m_parts[0].SetRect(m_slider.GetLeftButton());
  m_parts[1].SetRect(m_slider.GetTrack());
  m_parts[2].SetRect(m_slider.GetRightButton());
}

CRectF CZoomBarWnd::GetKnobRect() const {
  const CRectF track = m_slider.GetTrack();
  // At position 0 or 1 the centre lies on the track's end, so half the knob, 5 pixels, reaches
  // beyond it.
  const float cx = track.x + track.w * m_position;
  return {cx - kKnob / 2, track.y + (track.h - kKnob) / 2, kKnob, kKnob};
}

// ---- painting ----

void CZoomBarWnd::Render(Gdiplus::Graphics* g) {
  if (!g) return;
  const bool detached = m_editor == nullptr;
  g->Clear(GetUiColour("ColorStatusbarBackground"));
  const uint32_t text = GetUiColour("ColorStatusbarForeground");
  // The caption, in one or two lines.
  for (int line = 0; line < (m_caption.IsTwoLines() ? 2 : 1); ++line) {
    const CString full = m_caption.GetText();
    const int breakAt = full.Find('\n');
    const CString part = !m_caption.IsTwoLines() ? full : line == 0 ? full.Left(breakAt) : full.Mid(breakAt + 1);
    const auto font = MakeEditorFont(kBarFont, std::max(1.0f, m_caption.GetTextSize(line)));
    DrawTextInRect(g, ToRectF(m_caption.GetLineRect(line)), part, font.get(),
                   GetUiColour(line == 0 ? "ColorStatusbarTitle" : "ColorStatusbarForeground"), 0, 1, false);
  }
  // The value group: its label and value.
  const auto small = MakeEditorFont(kBarFont, std::max(1.0f, m_value.GetCell(0, 0).h * 0.8f));
  DrawTextInRect(g, ToRectF(m_value.GetCell(0, 0)), "Load", small.get(), text, 0, 1, false);
  Fill(g, m_value.GetCell(0, 1), GetUiColour("ColorStatusbarCpuValueBackground"));
  DrawTextInRect(g, ToRectF(m_value.GetCell(0, 1)), m_value.GetText(), small.get(), text, 2, 1, false);
  // The slider: track, the filled part up to the knob, the end buttons and the knob.
  auto pick = [&](const CGOZoomSliderPart& part, const char* normal, const char* hover, const char* down,
                  const char* disabled) {
    // Being detached has to be tested first: the parts are flagged as pressed then and would
    // otherwise take the down colours.
    if (detached) return GetUiColour(disabled);
    return GetUiColour(part.IsPressed() ? down : part.IsHover() ? hover : normal);
  };
  const CRectF track = m_slider.GetTrack();
  const CRectF bar{track.x, track.y + track.h / 2 - 1, track.w, 2};
  Fill(g, bar, pick(m_parts[1], "ColorStatusbarZoomSliderTrack", "ColorStatusbarZoomSliderHovTrack",
                    "ColorStatusbarZoomSliderDownTrack", "ColorStatusbarZoomSliderDisabledTrack"));
  // On a track 200 wide, position 0.25 fills 50 pixels, which ends under the knob's centre.
  Fill(g, CRectF{bar.x, bar.y, bar.w * m_position, bar.h},
       pick(m_parts[1], "ColorStatusbarZoomSliderDefault", "ColorStatusbarZoomSliderHovDefault",
            "ColorStatusbarZoomSliderDownDefault", "ColorStatusbarZoomSliderDisabledDefault"));
  // Left: zoom out (a minus); right: zoom in (a plus).
  for (int side = 0; side < 2; ++side) {
    const CGOZoomSliderPart& part = m_parts[side == 0 ? 0 : 2];
    const CRectF r = part.GetRect();
    const bool in = side == 1;
    Fill(g, r, pick(part, in ? "ColorStatusbarZoomInFill" : "ColorStatusbarZoomOutFill",
                    in ? "ColorStatusbarZoomInHovFill" : "ColorStatusbarZoomOutHovFill",
                    in ? "ColorStatusbarZoomInDownFill" : "ColorStatusbarZoomOutDownFill",
                    in ? "ColorStatusbarZoomInDisabledFill" : "ColorStatusbarZoomOutDisabledFill"));
    const uint32_t icon = pick(part, in ? "ColorStatusbarZoomInIcon" : "ColorStatusbarZoomOutIcon",
                               in ? "ColorStatusbarZoomInHovIcon" : "ColorStatusbarZoomOutHovIcon",
                               in ? "ColorStatusbarZoomInDownIcon" : "ColorStatusbarZoomOutDownIcon",
                               in ? "ColorStatusbarZoomInDisabledIcon" : "ColorStatusbarZoomOutDisabledIcon");
    // A whole-pixel centre keeps the edges of the sign's bars on pixel borders.
    const float cx = std::round(r.x + r.w / 2), cy = std::round(r.y + r.h / 2);
    Fill(g, CRectF{cx - 3, cy - 1, 6, 2}, icon);
    if (in) Fill(g, CRectF{cx - 1, cy - 3, 2, 6}, icon);
  }
  const CRectF knob = GetKnobRect();
  Gdiplus::SolidBrush knobFill(pick(m_parts[1], "ColorStatusbarZoomKnobFill", "ColorStatusbarZoomKnobHovFill",
                                    "ColorStatusbarZoomKnobDownFill", "ColorStatusbarZoomKnobDisabledFill"));
  Gdiplus::Pen knobBorder(pick(m_parts[1], "ColorStatusbarZoomKnobBorder", "ColorStatusbarZoomKnobHovBorder",
                               "ColorStatusbarZoomKnobDownBorder", "ColorStatusbarZoomKnobDisabledBorder"),
                          1);
  g->FillEllipse(&knobFill, ToRectF(knob));
  // The pen is centred on its path, so half a pixel of inset keeps the outline inside the filled
  // circle's rectangle.
  g->DrawEllipse(&knobBorder, Gdiplus::RectF{knob.x + 0.5f, knob.y + 0.5f, knob.w - 1, knob.h - 1});
}

// ---- the pointer ----

void CZoomBarWnd::ApplyZoom(float zoom) {
  if (!m_editor) return;
  const float old = m_editor->GetViewScale();
  // Many neighbouring drag positions round to the same zoom; they stop here and cause no redraw of
  // the views.
  if (zoom == old) return;
  // The grid point at the view's corner stays where it is.
  const CPointF origin = m_editor->GetViewOrigin();
  // The origin scales with the zoom: at scale 10 an origin of 100 is grid point 10, and at scale
  // 20 it becomes 200, still grid point 10.
  m_editor->ZoomAt(CPointF{origin.x * zoom / old, origin.y * zoom / old}, zoom);
  m_editor->RedrawAllViews();
}

void CZoomBarWnd::DragTo(float x) {
  const CRectF track = m_slider.GetTrack();
  // Written as a negation so that a NaN width is refused too; the division below needs a positive
  // width.
  if (!(track.w > 0)) return;
  ApplyZoom(ZoomOfPosition((x - track.x) / track.w));
}

void CZoomBarWnd::OnLButtonDown(int x, int y) {
  if (!m_editor) return;
  const CPointF p{(float)x, (float)y};
  for (int k = 0; k < 3; ++k) {
    if (!m_parts[k].HitTest(p)) continue;
    m_parts[k].SetPressed(true);
    if (k == 1) {
      m_dragging = true;
      // With the capture, moves and the release still arrive when the pointer leaves the window;
      // ZoomOfPosition clamps positions beyond the track.
      SetCapture();
      DragTo(p.x);
    } else {
      // The end buttons step one whole zoom unit.
      ApplyZoom(std::clamp(m_editor->GetViewScale() + (k == 0 ? -1.0f : 1.0f), kMinZoom, kMaxZoom));
    }
    RedrawNow();
    return;
  }
}

LRESULT CZoomBarWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const int x = PointParamX(lParam), y = PointParamY(lParam);
  switch (message) {
    case WM_CREATE:
    case WM_SIZE:
      Layout();
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(x, y);
      return 0;
    case WM_MOUSEMOVE:
      if (m_dragging) {
        DragTo((float)x);
        RedrawNow();
      }
      return 0;
    case WM_LBUTTONUP:
      // Another window may have taken the capture during the drag, so it is released only if still
      // held.
      if (m_dragging && HasCapture()) ReleaseCapture();
      m_dragging = false;
      // Without an editor the parts must stay pressed, which is their detached state.
      if (m_editor)
        for (CGOZoomSliderPart& part : m_parts) part.SetPressed(false);
      RedrawNow();
      return 0;
    default:
      return CBufferedPanelWnd::WindowProc(message, wParam, lParam);
  }
}
