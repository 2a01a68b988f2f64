// The tab of action buttons that hangs below the selection: which actions apply to
// the selection, where each button sits, which one a point hits, and the tab with its
// icons. Rectangles and points are in window pixels.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "editor/drawing/ScopedGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/EditorGeometry.h"
#include "editor/drawing/EditorStyles.h"

namespace {

struct CEditorAction {
  const char* name;
  int stringId;
};

// An action's number is its place in this table. The index given in the .def file is dropped by
// the macro, so the order of the entries there must match the enum below and the offered list in
// GetAvailableActions.
constexpr CEditorAction kActions[] = {
#define EDITOR_ACTION(index, name, stringId) {name, stringId},
#include "editor/data/editor_actions.def"
#undef EDITOR_ACTION
};
constexpr int kActionCount = (int)std::size(kActions);

// Below this a width or height counts as none.
constexpr float kTinyExtent = 0.00000012f;

enum : int {
  kDelete = 0, kSetName, kMoveIntoModule, kMakeModule, kLinkSelected, kAddToToolbox, kEnableProperty,
  kToggleFrontPanel, kToggleMinimize, kToggleShowInParent, kToggleEditPanel, kCreatePlugin, kCreateStandalone,
  kFocusMode,
};

}  // namespace

// Builds the list afresh from the selection on each call, in ascending action number. A button's
// position is an index into this list, not an action number: when the list is {0, 3, 4}, position
// 1 is Make Module. Delete is offered unconditionally, so the list is never empty.
std::vector<int> CSchematicEditor::GetAvailableActions() const {
  const size_t n = m_selection.size();
  // Stays an empty reference unless exactly one item is selected, and the tests below are still
  // called on it, so they must accept an empty item.
  const CSchematicItemRef only = n == 1 ? m_selection.front() : CSchematicItemRef();
  const auto any = [&](auto test) { return std::any_of(m_selection.begin(), m_selection.end(), test); };
  const bool offered[kActionCount] = {
      true,                                                                        // Delete
      n == 1,                                                                      // Set Name
      only.IsModule(),                                                             // Move Into Module
      n >= 1,                                                                      // Make Module
      n >= 2,                                                                      // Link Selected
      HasModuleSelected(),                                                         // Add to Toolbox
      (only.IsModule() && only.CanEnablePropertyPanel()) || only.CanBeProperty(),  // Enable Property
      only.CanShowFrontPanel(),                                                    // Toggle Front Panel
      only.HasFrontPanelGuis(),                                                    // Toggle Minimize
      any([](const auto& item) { return item.HasFrontPanelGuis(); }),              // Toggle Show in Parent
      any([](const auto& item) { return item.IsModuleWithGui(); }),                // Toggle Edit Panel
      only.ModulePinsAllStreamLike(),                                              // Create VST/VSTi
      only.IsModule() && IsExeRuntimePresent(),                                    // Create Standalone
      only.HasFrontPanelGuis(),                                                    // Focus Mode
  };
  std::vector<int> actions;
  for (int i = 0; i < kActionCount; ++i)
    if (offered[i]) actions.push_back(i);
  return actions;
}

// Turns a button position into an action number. The -1 that GetActionButtonAt gives for a miss
// passes through as -1, which the name and string lookups below answer with "" and 0.
int CSchematicEditor::GetActionAt(int position) const {
  const std::vector<int> actions = GetAvailableActions();
  return position >= 0 && position < (int)actions.size() ? actions[(size_t)position] : -1;
}

const char* CSchematicEditor::GetEditorActionName(int action) {
  return action >= 0 && action < kActionCount ? kActions[action].name : "";
}

int CSchematicEditor::GetEditorActionStringId(int action) {
  return action >= 0 && action < kActionCount ? kActions[action].stringId : 0;
}

CRectF CSchematicEditor::ActionArea() const { return RectToView(GetItemsBounds(m_selection, true, false, false)); }

// Buttons are 2z squares side by side, starting half a z in from the area's left edge and 1 pixel
// below it. With z = 10 and an area at (100, 50) that is 40 high, position 2 sits at (145, 91). A
// caller going through several positions passes the area, which saves measuring the selection for
// each one.
CRectF CSchematicEditor::GetActionButtonRect(int position, const CRectF* area) const {
  const CRectF a = area ? *area : ActionArea();
  const float z = GetViewScale();
  return {a.x + (float)position * 2 * z + z / 2, a.y + a.h + 1, 2 * z, 2 * z};
}

int CSchematicEditor::GetActionButtonAt(const CPointF& point) const {
  const CRectF a = ActionArea();
  // Delete is on offer even when nothing is selected, so an area without extent has to be turned
  // away here. Written as a negated "greater than", the test also rejects NaN.
  if (!(a.w > kTinyExtent) || !(a.h > kTinyExtent)) return -1;
  const int n = GetActionCount();
  for (int i = 0; i < n; ++i)
    if (Contains(GetActionButtonRect(i, &a), point)) return i;
  return -1;
}

// Fills the tab, draws the icons over it and strokes the border last, so the border stays on top
// of the button backgrounds. The outline runs clockwise from the top left; the path joins the end
// of each piece to the start of the next with a straight line.
void CSchematicEditor::DrawActionPanel(Gdiplus::Graphics* g, const CRectF& a) {
  if (!g) return;
  const std::vector<int> actions = GetAvailableActions();
  const int n = (int)actions.size();
  const float z = GetViewScale();
  // The buttons take 2z each and the other 2.5z covers the margins and the curved end. Three
  // buttons at z = 10 give w = 85, and the last button ends at 65.
  const float w = (float)n * 2 * z + 2.5f * z;
  const float top = a.y + a.h, bottom = top + 2 * z + 2;
  Gdiplus::GraphicsPath outline;
  // The tab's top edge is w - z long in the wide shape, so that shape needs a selection at least
  // as wide. Otherwise the tab ends at w - 2z, exactly where the last button ends, with both right
  // corners rounded.
  if (a.w >= w - z) {
    // The tab's right end turns down out of the selection's bottom edge.
    const float r = 2 * z + 2;
    outline.AddLine(a.x, top, a.x + w - z, top);
    outline.AddArc(a.x + w - z - 2 * r, top - r, 2 * r, 2 * r, 0, 90);
  } else {
    outline.AddLine(a.x, top, a.x + w - 3 * z, top);
    outline.AddArc(a.x + w - 4 * z, top, 2 * z, 2 * z, 270, 90);
    outline.AddArc(a.x + w - 4 * z, bottom - 2 * z, 2 * z, 2 * z, 0, 90);
  }
  // The rounded left corner needs room: the bottom line runs from w - 3z to 2z. With one button w
  // is 4.5z, so the line would start at 1.5z and run backwards; that tab keeps a square corner.
  if (n > 1) {
    outline.AddLine(a.x + w - 3 * z, bottom, a.x + 2 * z, bottom);
    outline.AddArc(a.x, bottom - 2 * z, 2 * z, 2 * z, 90, 90);
  } else {
    outline.AddLine(a.x + w - 3 * z, bottom, a.x, bottom);
  }
  outline.CloseFigure();
  Gdiplus::SolidBrush fill(StyleColour(ES_PANEL_BACKGROUND));
  g->FillPath(&fill, &outline);
  {
    // Keeps button backgrounds inside the rounded ends. The block ends the guard's life before the
    // border is drawn, because the pen is centred on the outline and half its width lies outside
    // the clip.
    CScopedClip clip;
    clip.ClipToPath(g, &outline, Gdiplus::CombineModeIntersect);
    // A button position, not an action number; -1 matches no button.
    const int hovered = m_owner ? m_owner->GetHoveredActionButton() : -1;
    for (int i = 0; i < n; ++i) DrawActionIcon(g, actions[(size_t)i], GetActionButtonRect(i, &a), i == hovered);
  }
  const bool flash = !m_selection.empty() && m_selection.front().GetFlag();
  Gdiplus::Pen border(StyleColour(flash ? ES_SELECTION_FLASH_BORDER : ES_SELECTION_BORDER),
                      StyleSize(ES_PANEL_BORDER_SIZE) * z);
  g->DrawPath(&border, &outline);
}

// Paints one button: a background if it is hovered or active, then line art scaled from the
// button's rectangle and the zoom. An action number without a case gets no icon.
void CSchematicEditor::DrawActionIcon(Gdiplus::Graphics* g, int action, const CRectF& rect, bool hovered) {
  if (!g) return;
  const float z = GetViewScale();
  const CSchematicItemRef only = m_selection.size() == 1 ? m_selection.front() : CSchematicItemRef();
  // With several items selected, only is empty, so the active look is meant for a single item.
  // Hover takes precedence over active in both background and icon colour.
  const bool active = (action == kEnableProperty && (only.HasPropertyPanel() || only.IsPropertyEnabled())) ||
                      (action == kToggleFrontPanel && only.IsModule() && only.HasFrontPanelGuis());
  uint32_t colour = StyleColour(ES_BUTTON_ICON);
  if (hovered || active) {
    Gdiplus::SolidBrush back(StyleColour(hovered ? ES_BUTTON_HOVER_BACKGROUND : ES_BUTTON_ACTIVE_BACKGROUND));
    g->FillRectangle(&back, ToGdi(rect));
    colour = StyleColour(hovered ? ES_BUTTON_HOVER_ICON : ES_BUTTON_ACTIVE_ICON);
  }
  CScopedHints smooth;
  smooth.SetSmooth(g, true);
  Gdiplus::Pen pen(colour, 0.2f * z);
  // The icon's box: the button inset by a quarter (a little less for the wide icons).
  const auto box = [&](float parts) {
    return CRectF{rect.x + rect.w / parts, rect.y + rect.h / parts, rect.w - 2 * rect.w / parts,
                  rect.h - 2 * rect.h / parts};
  };
  CRectF b = box(4);
  // Right, bottom and centre of the quarter-inset box. They do not follow b when a case below
  // assigns it a new box, so those cases work from b itself.
  const float r = b.x + b.w, d = b.y + b.h, cx = b.x + b.w / 2, cy = b.y + b.h / 2;
  const auto letters = [&](const char* first, const char* second, const char* third) {
    const float spread = rect.w / 3.5f, mid = rect.x + rect.w / 2, middle = rect.y + rect.h / 2;
    const char* texts[] = {first, second, third};
    for (int k = 0; k < 3; ++k)
      DrawTextAtFace(g, Gdiplus::PointF{mid + (float)(k - 1) * spread, middle}, texts[k], "Arial", 1.1f * z, 0, colour,
                     1, 1);
  };
  const auto arc = [&](const Gdiplus::RectF& oval, float start, float sweep) {
    Gdiplus::GraphicsPath path;
    path.AddArc(oval.X, oval.Y, oval.Width, oval.Height, start, sweep);
    g->DrawPath(&pen, &path);
  };
  switch (action) {
    case kDelete:
      g->DrawLine(&pen, b.x, b.y, r, d);
      g->DrawLine(&pen, r, b.y, b.x, d);
      break;
    case kSetName: {
      // The three strokes are separate lines and get no joins; round caps fill the corners where
      // they meet.
      pen.SetStartCap(Gdiplus::LineCapRound);
      pen.SetEndCap(Gdiplus::LineCapRound);
      g->DrawLine(&pen, b.x, d, b.x, b.y);
      g->DrawLine(&pen, b.x, b.y, r, d);
      g->DrawLine(&pen, r, d, r, b.y);
      break;
    }
    case kMoveIntoModule: {
      const Gdiplus::PointF points[] = {{b.x, b.y}, {r, b.y}, {cx, d}};
      Gdiplus::GraphicsPath path;
      path.AddPolygon(points, 3);
      g->DrawPath(&pen, &path);
      break;
    }
    case kMakeModule:
      DrawRoundRect(g, &pen, ToGdi(b), b.w / 3, -1, -1, -1);
      break;
    case kLinkSelected: {
      // In a box 10 wide, e is 4 and the link runs from (4, 6) to (6, 4), between the facing
      // corners of the squares around the two circles.
      const float e = 0.4f * b.h;
      g->DrawEllipse(&pen, Gdiplus::RectF{b.x, d - e, e, e});
      g->DrawEllipse(&pen, Gdiplus::RectF{r - e, b.y, e, e});
      g->DrawLine(&pen, b.x + e, d - e, r - e, b.y + e);
      break;
    }
    case kAddToToolbox:
      g->DrawLine(&pen, cx, b.y, cx, d);
      g->DrawLine(&pen, b.x, cy, r, cy);
      break;
    case kEnableProperty: {
      Gdiplus::GraphicsPath path;
      path.AddLine(r - b.h / 2, b.y, b.x, b.y);
      path.AddLine(b.x, b.y, b.x, d);
      path.AddLine(b.x, d, r - b.h / 2, d);
      // Sweeps backwards from the bottom through the right side to the top, closing the straight
      // left part with a half circle.
      path.AddArc(r - b.h, b.y, b.h, b.h, 90, -180);
      path.CloseFigure();
      g->DrawPath(&pen, &path);
      break;
    }
    case kToggleFrontPanel:
      // Runs from -65 to 245 degrees, leaving a 50-degree gap centred on the top, through which
      // the stem passes.
      arc(ToGdi(b), -65, 310);
      g->DrawLine(&pen, cx, cy, cx, b.y - 0.1f * b.h);
      break;
    case kToggleMinimize: {
      b = box(4.5f);
      if (only.HasCurrentGui() && !only.IsPropertyPanelOn()) {
        // The panel leaves its place: an arrow out of the right edge.
        const CRectF panel{b.x, b.y + b.h * 0.3f, b.w * 0.7f, b.h * 0.7f};
        g->DrawRectangle(&pen, ToGdi(panel));
        // The shaft rises at 45 degrees when the box is square and stops a fifth short of the
        // corner, inside the arrowhead, so its blunt end doesn't show at the tip.
        const float x0 = panel.x + panel.w * 0.6f, y0 = panel.y + panel.h * 0.4f;
        const float x1 = b.x + b.w, y1 = b.y;
        g->DrawLine(&pen, x0, y0, x1 - 0.2f * b.w, y1 + 0.2f * b.h);
        Gdiplus::SolidBrush head(colour);
        const Gdiplus::PointF tip[] = {{x1, y1}, {x1 - 0.45f * b.w, y1 + 0.05f * b.h}, {x1 - 0.05f * b.w, y1 + 0.45f * b.h}};
        g->FillPolygon(&head, tip, 3);
      } else {
        // Two equal panels, the back one showing only outside the front one.
        const float pw = b.w / 1.5f, ph = b.h / 1.7f;
        const CRectF front{b.x, b.y + b.h - ph, pw, ph};
        const CRectF back{front.x + pw / 2, front.y - 0.7f * ph, pw, ph};
        {
          Gdiplus::GraphicsPath cover;
          // Grown by half the pen's width, so the back panel's lines stop at the outer edge of the
          // front panel's stroke.
          cover.AddRectangle(ToGdi(Grown(front, 0.1f * z)));
          CScopedClip clip;
          clip.ClipToPath(g, &cover, Gdiplus::CombineModeExclude);
          g->DrawRectangle(&pen, ToGdi(back));
        }
        g->DrawRectangle(&pen, ToGdi(front));
      }
      break;
    }
    case kToggleShowInParent: {
      b = box(4.5f);
      // The rings are a quarter of the box apart, about 2.8 pixels at z = 10; the usual 2-pixel
      // pen would nearly close the gap.
      Gdiplus::Pen thin(colour, 0.1f * z);
      g->DrawEllipse(&thin, ToGdi(b));
      const CRectF small{b.x + b.w / 4, b.y + b.h / 4, b.w / 2, b.h / 2};
      g->DrawEllipse(&thin, ToGdi(small));
      // The stroke through the rings means that no selected item is shown in its parent.
      if (!AnyShownInParent()) {
        Gdiplus::Pen cross(colour, 0.125f * z);
        g->DrawLine(&cross, b.x, b.y + b.h, b.x + b.w, b.y);
      }
      break;
    }
    case kToggleEditPanel: {
      const CRectF body{b.x, cy, b.w, b.h / 2};
      g->DrawRectangle(&pen, ToGdi(body));
      const float sw = b.w * 2 / 3, sh = b.h * 0.8f;
      // A padlock: the shackle is centred and comes down to the body if any edit panel is off;
      // otherwise it is moved right and up, with a shorter arc that ends clear of the body.
      if (AnyEditPanelOff())
        arc(Gdiplus::RectF{b.x + (b.w - sw) / 2, b.y, sw, sh}, 180, 180);
      else
        arc(Gdiplus::RectF{b.x + (b.w - sw) / 2 + b.w / 4, b.y - 0.1f * b.h, sw, sh}, 200, 140);
      break;
    }
    case kCreatePlugin:
      letters("V", "S", "T");
      break;
    case kCreateStandalone:
      letters("E", "X", "E");
      break;
    case kFocusMode:
      // The handle starts on the lens's rim: the circle's centre and radius are both 0.35 of the
      // box, so its edge crosses the diagonal at about 0.6.
      g->DrawLine(&pen, b.x + 0.6f * b.w, b.y + 0.6f * b.h, r, d);
      g->DrawEllipse(&pen, Gdiplus::RectF{b.x, b.y, 0.7f * b.w, 0.7f * b.h});
      break;
    default:
      break;
  }
}
