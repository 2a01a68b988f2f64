// A toolbox item's layout and drawing: picture, experimental stripe, favourite star,
// label cut to fit, shortcut box, tags and the insertion counter, in the theme's
// colours for the item's state, hatched when it cannot be placed.
#include <algorithm>
#include <cmath>
#include <memory>

#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "editor/EditorHooks.h"
#include "editor/toolbox/CGOToolboxItem.h"
#include "editor/toolbox/CToolbox.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/CInst.h"
#include "platform/log.h"

namespace {

// Works in two passes that share m_parts: Layout measures the texts and stores the picture, label
// and shortcut sizes, then SetRect turns those sizes into rectangles, and drawing reads both
// without measuring label or shortcut again. Layout therefore has to run before the first draw and
// whenever a text, the width or the scale changes, while a mere move needs SetRect alone. Draw
// enters from the native graphics, asks the owning toolbox whether the item may be placed and
// hands over to DrawItem, which paints back to front and calls DrawTags. Colours come from theme
// keys assembled out of the selected and hovered states.
enum : int { kLabelFont = 25, kShortcutFont = 26, kTagFont = 23, kCounterFont = 27 };
enum : int { kHatchWideDownward = 22, kHatchWideUpward = 23 };
constexpr float kLabelSize = 10, kShortcutSize = 9, kTagSize = 9, kCounterSize = 10;
constexpr float kFavouriteSide = 12;

// The theme key of a state: plain, "Hov", "Sel" or "SelHov" inserted after the prefix.
std::string Keyed(const char* prefix, const char* suffix, bool selected, bool hovered) {
  // Selected without hover turns "ColorToolboxItem" and "Border" into "ColorToolboxItemSelBorder";
  // with neither state the prefix and suffix simply meet.
  const char* state = selected ? (hovered ? "SelHov" : "Sel") : (hovered ? "Hov" : "");
  return std::string(prefix) + state + suffix;
}

Gdiplus::ARGB Colour(const std::string& key) { return GetUiColour(key.c_str()); }

Gdiplus::RectF ToRectF(const CRectF& r) { return Gdiplus::RectF{r.x, r.y, r.w, r.h}; }

CSizeF Measure(Gdiplus::Graphics* graphics, const CString& text, int fontKind, float size) {
  std::unique_ptr<Gdiplus::Font> font(MakeGuiFont(fontKind, size));
  // Without a graphics or a font the size is estimated at 6 units a character, so a five-letter
  // text counts as 30 wide and layout can still go on.
  if (!graphics || !font) return CSizeF{6.0f * (float)text.GetLength(), size};
  const Gdiplus::RectF r = MeasureText(graphics, text, font.get(), 10000);
  return CSizeF{r.Width, r.Height};
}

// The ten-point star of the favourite button.
void DrawStar(Gdiplus::Graphics* graphics, const CRectF& r, Gdiplus::ARGB outline, Gdiplus::ARGB fill) {
  // In a 12 by 12 box at the origin the tip is (6, 0), the side points lie at y 4.5 and the feet
  // at x 9.9 and 2.1, y 12.
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const Gdiplus::PointF outer[5] = {{cx, r.y},
                                    {r.x + r.w, cy - r.h / 8},
                                    {cx + 0.65f * r.w / 2, r.y + r.h},
                                    {cx - 0.65f * r.w / 2, r.y + r.h},
                                    {r.x, cy - r.h / 8}};
  // The inner points: where the lines between every second outer point cross.
  auto cross = [](Gdiplus::PointF a, Gdiplus::PointF b, Gdiplus::PointF c, Gdiplus::PointF d) {
    const float den = (a.X - b.X) * (c.Y - d.Y) - (a.Y - b.Y) * (c.X - d.X);
    // Parallel lines have no crossing; returning the first point avoids a division by zero, as in
    // a box without any size.
    if (den == 0) return a;
    const float t = ((a.X - c.X) * (c.Y - d.Y) - (a.Y - c.Y) * (c.X - d.X)) / den;
    return Gdiplus::PointF{a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y)};
  };
  Gdiplus::PointF star[10];
  for (int i = 0; i < 5; ++i) {
    star[2 * i] = outer[i];
    // The inner point after outer point i lies where the line from i to i + 2 meets the line from
    // i + 1 to i + 4. For i = 0 in the 12 by 12 box, the line from the tip to the right foot meets
    // the level line between the side points at about (7.46, 4.5).
    star[2 * i + 1] = cross(outer[i], outer[(i + 2) % 5], outer[(i + 1) % 5], outer[(i + 4) % 5]);
  }
  // The top byte is the alpha, so a theme colour that is fully transparent skips the fill, and
  // likewise the outline below.
  if (fill >> 24) {
    Gdiplus::SolidBrush brush(fill);
    graphics->FillPolygon(&brush, star, 10);
  }
  if (outline >> 24) {
    Gdiplus::Pen pen(outline, std::max(1.0f, r.h / 12));
    pen.SetLineJoin(Gdiplus::LineJoinRound);
    for (int i = 0; i < 10; ++i)
      graphics->DrawLine(&pen, star[i].X, star[i].Y, star[(i + 1) % 10].X, star[(i + 1) % 10].Y);
  }
}

}  // namespace

CSizeF CGOToolboxItem::GetNaturalPictureSize() {
  // A width below -999 marks a size not yet measured. The result is kept, even 0 by 0 for an item
  // with neither module nor prototype, so whoever changes the picture must set the mark again.
  if (m_naturalWidth < -999) {
    CRectF r{0, 0, 0, 0};
    if (m_module) {
      r.w = m_module->GetWidth(1);
      r.h = m_module->GetHeight(1);
    } else if (m_prototype) {
      r = m_prototype->GetRect(1);
    }
    m_naturalWidth = r.w;
    m_naturalHeight = r.h;
  }
  return CSizeF{m_naturalWidth, m_naturalHeight};
}

bool CGOToolboxItem::Layout(Gdiplus::Graphics* graphics, float x, float y, float width, float scale) {
  // The picture comes first because the item's height depends on it.
  const CSizeF natural = GetNaturalPictureSize();
  m_parts.picture = GetToolboxItemPicture(natural.w, natural.h, width, scale);
  const float height = GetToolboxItemHeight(m_parts.picture);
  m_parts.shortcut = m_parts.hidden ? CString() : GetToolboxShortcutText(GetKey());
  // The reserve is what the label must leave free: 13 for the star, plus the shortcut box and its
  // gap of 5. At width 200 with a box 24 wide the label gets 200 - 34 - 42 = 124; without a
  // shortcut it gets 153.
  float reserve = m_parts.hidden ? 0 : 13;
  if (!m_parts.shortcut.IsEmpty()) {
    const CSizeF text = Measure(graphics, m_parts.shortcut, kShortcutFont, kShortcutSize);
    // The box is never narrower than it is high, so a single narrow letter gets a square.
    m_parts.shortcutSize = CSizeF{std::max(text.h - 3, text.w + 4), text.h - 3};
    reserve += m_parts.shortcutSize.w + 5;
  }
  m_parts.label = FitToolboxLabel(GetLabel(), width - 34 - reserve, kToolboxItemPlainHeight,
                                  [&](const CString& t) { return Measure(graphics, t, kLabelFont, kLabelSize); });
  // SetRect has to come last, since it places the parts from the label and shortcut sizes stored
  // above.
  return SetRect(CRectF{x, y, width, height});
}

bool CGOToolboxItem::SetRect(const CRectF& rect) {
  const bool moved = CGOButton::SetRect(rect);
  CRectF row = rect;
  if (m_parts.picture.shown) {
    const CSizeF natural = GetNaturalPictureSize();
    const float p = rect.h - kToolboxItemPictureExtra;
    // The picture keeps its natural proportions at height p; a natural height of zero gives width
    // 0 instead of a division by zero.
    m_parts.pictureRect = CRectF{rect.x + 12, rect.y + 7, natural.h > 0 ? natural.w * p / natural.h : 0, p};
    // This comes to rect.y + p + 10: the text row is the strip at the bottom, 3 units below the
    // picture, which ends at p + 7. Without a picture the row is the whole item.
    row.y = rect.y + rect.h - (rect.h - p - 10);
    row.h = rect.h - p - 10;
  }
  m_parts.stripe = HasDescriptorFlag(kToolboxTypeExperimental);
  // The stripe sits at the row's left edge, so it is placed before row.x moves on; one unit less
  // in height keeps the bottom border visible.
  if (m_parts.stripe) m_parts.stripeRect = CRectF{row.x, row.y, 4, row.h - 1};
  row.x += 7;
  row.w -= 19;
  m_parts.favouriteRect = CRectF{row.x, row.y + std::round((row.h - kFavouriteSide) / 2) - 1, kFavouriteSide, kFavouriteSide};
  // A hidden set of parts has no star, so the label moves into its place; this must match the
  // reserve in Layout.
  if (!m_parts.hidden) row.x += 13;
  const CSizeF label = m_parts.label.size;
  m_parts.labelRect = CRectF{row.x, row.y + std::round((row.h - label.h) / 2), label.w, label.h};
  row.x += label.w + 5;
  if (!m_parts.shortcut.IsEmpty()) {
    const CSizeF s = m_parts.shortcutSize;
    // Backing up 4 from the gap of 5 leaves the box one unit right of the label.
    m_parts.shortcutRect = CRectF{row.x - 4, row.y + 1 + std::round((row.h - s.h) / 2), s.w, s.h};
    row.x += s.w + 5;
  }
  // The right edge is taken from the item and not from row, whose x has moved by now. An item 200
  // wide at x 0 gives 188, with the add button from 178 to 188.
  const float tagsRight = rect.x + 7 + (rect.w - 19);
  // The width stops at 0 when label and shortcut already reach past the right edge.
  m_parts.tagsRect = CRectF{row.x, row.y, std::max(0.0f, tagsRight - row.x), row.h};
  m_parts.addTagRect = CRectF{tagsRight - 10, row.y + std::round((row.h - 10) / 2), 10, 10};
  return moved;
}

void CGOToolboxItem::Draw(GpGraphics* native, float, const CPointF& origin) {
  if (!m_visible || !native) return;
  Gdiplus::Graphics graphics(native);
  graphics.TranslateTransform(origin.x, origin.y);
  // An item without an owner is never hatched; one whose toolbox has no schematic window always
  // is, because CanPlace then answers false.
  DrawItem(&graphics, m_owner && !m_owner->CanPlace(*this));
  graphics.ResetTransform();
}

void CGOToolboxItem::DrawItem(Gdiplus::Graphics* graphics, bool hatched) {
  // Under a toolbox the selection state decides; an item standing alone uses its button's toggled
  // state instead.
  const bool selected = m_selectionState > 0 || (!m_owner && m_toggled);
  const bool hovered = m_hover;
  const CRectF& r = m_rect;
  // Background and border; selected or hovered items reach one pixel up with a top line.
  {
    const float top = selected || hovered ? r.y - 1 : r.y;
    Gdiplus::SolidBrush fill(Colour(Keyed("ColorToolboxItem", "Background", selected, hovered)));
    graphics->FillRectangle(&fill, r.x, top, r.w, r.y + r.h - top);
    Gdiplus::SolidBrush border(Colour(Keyed("ColorToolboxItem", "Border", selected, hovered)));
    graphics->FillRectangle(&border, r.x, r.y + r.h - 1, r.w, 1.0f);
    if (selected || hovered) graphics->FillRectangle(&border, r.x, top, r.w, 1.0f);
  }
  if (m_parts.picture.shown) {
    const CRectF& p = m_parts.pictureRect;
    if (m_module) {
      m_module->DrawPicture(graphics, ToRectF(p));
    } else if (m_prototype) {
      // The connector switch is shared by all instances, so its old value is kept and put back
      // after the picture is drawn without connectors.
      const bool pins = CInst::s_drawConnectors.exchange(false);
      m_prototype->DrawFitted(graphics->Native(), p, 3);
      CInst::s_drawConnectors.store(pins);
    }
  }
  // The hatch goes over background and picture but under the stripe, star and texts, which stay
  // readable on an item that cannot be placed.
  if (hatched) {
    Gdiplus::HatchBrush hatch(kHatchWideDownward, GetUiColour("ColorToolboxItemDisabledLine1"),
                              GetUiColour("ColorToolboxItemDisabledLine2"));
    graphics->FillRectangle(&hatch, ToRectF(r));
  }
  CRenderHintGuard smooth;
  smooth.SetSmooth(graphics, false);
  if (m_parts.stripe) {
    Gdiplus::HatchBrush stripe(kHatchWideUpward, Colour(Keyed("ColorToolboxItem", "ExperimentalFill1", selected, hovered)),
                               Colour(Keyed("ColorToolboxItem", "ExperimentalFill2", selected, hovered)));
    graphics->FillRectangle(&stripe, ToRectF(m_parts.stripeRect));
  }
  if (!m_parts.hidden) {
    static const char* const kFavStates[] = {"", "Hov", "Down", "Active", "ActiveHov", "ActiveDown"};
    // The states come in two groups of three, plain and favourite. A hovered favourite on a
    // selected item has index 4 and reads "ColorToolboxItemSelFavActiveHovIcon" and the matching
    // "Fill" key.
    const int index = (m_favourite ? 3 : 0) + (m_favouriteHover ? 1 : 0);
    const std::string key = std::string("ColorToolboxItem") + (selected ? "Sel" : "") + "Fav" + kFavStates[index];
    DrawStar(graphics, m_parts.favouriteRect, GetUiColour((key + "Icon").c_str()), GetUiColour((key + "Fill").c_str()));
  }
  std::unique_ptr<Gdiplus::Font> labelFont(MakeGuiFont(kLabelFont, kLabelSize));
  DrawTextInRect(graphics, ToRectF(CRectF{m_parts.labelRect.x, r.y, m_parts.labelRect.w + 2, r.h}), m_parts.label.text,
                 labelFont.get(), Colour(Keyed("ColorToolboxItem", "Text", selected, hovered)), 0, 1, false);
  if (!m_parts.shortcut.IsEmpty()) {
    const Gdiplus::RectF box = ToRectF(m_parts.shortcutRect);
    // Passing false for hover keeps the shortcut box in its plain or selected colours while the
    // pointer is over the item.
    Gdiplus::SolidBrush fill(Colour(Keyed("ColorToolboxItem", "ShortcutBackground", selected, false)));
    graphics->FillRectangle(&fill, box);
    Gdiplus::Pen border(Colour(Keyed("ColorToolboxItem", "ShortcutBorder", selected, false)), 1.0f);
    graphics->DrawRectangle(&border, box);
    std::unique_ptr<Gdiplus::Font> font(MakeGuiFont(kShortcutFont, kShortcutSize));
    DrawTextInRect(graphics, box, m_parts.shortcut, font.get(),
                   Colour(Keyed("ColorToolboxItem", "ShortcutText", selected, false)), 1, 1, false);
  }
  if (!m_parts.hidden) DrawTags(graphics, selected, hovered);
  // Smoothing returns to its earlier setting before the counter's ellipses are drawn.
  smooth.Restore();
  if (m_owner && selected && m_selectionState > 1) {
    CClipGuard clip;
    // The ellipses are 50 by 36 around the item's top left corner, so the clip leaves only their
    // lower right quarter, about 25 by 18, and spares the bottom border.
    clip.ClipToRect(graphics, Gdiplus::RectF{r.x, r.y, r.w, r.h - 1}, 1);
    Gdiplus::SolidBrush shadow(GetUiColour("ColorToolboxItemInsertCountBorder"));
    graphics->FillEllipse(&shadow, Gdiplus::RectF{r.x - 25 + 1, r.y - 18 + 2, 50, 36});
    Gdiplus::SolidBrush face(GetUiColour("ColorToolboxItemInsertCountBackground"));
    graphics->FillEllipse(&face, Gdiplus::RectF{r.x - 25, r.y - 18, 50, 36});
    std::unique_ptr<Gdiplus::Font> font(MakeGuiFont(kCounterFont, kCounterSize));
    CString count;
    // A selection state of 3 shows as "+3"; 1 shows no counter.
    count.Format("+%d", m_selectionState);
    DrawTextAt(graphics, Gdiplus::PointF{r.x + 2, r.y}, count, font.get(),
               GetUiColour("ColorToolboxItemInsertCountText"), 0, 0);
    clip.Restore();
  }
}

void CGOToolboxItem::DrawTags(Gdiplus::Graphics* graphics, bool selected, bool hovered) {
  std::unique_ptr<Gdiplus::Font> font(MakeGuiFont(kTagFont, kTagSize));
  // Tags are laid from right to left, starting 3 units before the add button, so the first tag
  // ends up rightmost.
  float right = m_parts.addTagRect.x - 3;
  const CRectF& area = m_parts.tagsRect;
  for (const CString& tag : GetTags()) {
    const Gdiplus::RectF text = font ? MeasureText(graphics, tag, font.get(), 10000) : Gdiplus::RectF{0, 0, 0, 0};
    const float w = text.Width + 2, h = text.Height - 2;
    // The first tag that would run into the label or shortcut ends the row, even if a later one is
    // short enough to fit.
    if (right - w < area.x) break;
    const Gdiplus::RectF box{right - w, area.y + std::round((area.h - h) / 2), w, h};
    Gdiplus::SolidBrush fill(Colour(Keyed("ColorToolboxItem", "TagBackground", selected, hovered)));
    FillRoundRect(graphics, &fill, box, 5, 5, 5, 5);
    Gdiplus::Pen border(Colour(Keyed("ColorToolboxItem", "TagBorder", selected, hovered)), 1.0f);
    DrawRoundRect(graphics, &border, box, 5, 5, 5, 5);
    DrawTextInRect(graphics, box, tag, font.get(), Colour(Keyed("ColorToolboxItem", "TagText", selected, hovered)), 1, 1,
                   false);
    // With the add button at 178, a tag whose text is 30 wide fills 143 to 175 and the next one
    // ends at 141.
    right = box.X - 2;
  }
}

bool CGOToolboxItemFavoriteBtn::SetChecked(bool) {
  // The favourite mark changes only through the item; a throw out of a mouse handler
  // would end the event loop.
  static bool logged = false;
  // The flag is static, so all favourite buttons together log a single line per run.
  if (!logged) {
    logged = true;
    DebugPrintf("Toolbox: the favourite button's state follows its item\n");
  }
  return false;
}
