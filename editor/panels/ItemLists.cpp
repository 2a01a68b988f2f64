/*
 * Shows modules as a row of thumbnail entries with captions and bookmark buttons, in a navigator
 * and a bookmark variant. A list owns its entries; Relayout sets them side by side and finds the
 * range worth drawing. An entry renders its module into a bitmap and reuses that until its size
 * changes or the thumbnail is dropped, while captions, the view frame and the navigator's arrows
 * and circles are drawn afresh on top. The shared code asks for colours by kind number through
 * GetColor, and each variant maps the numbers to its own theme names.
 */
#include "editor/panels/ItemLists.h"

#include <algorithm>
#include <cmath>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "editor/CSchematicEditor.h"
#include "editor/EditorHooks.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"

namespace {

// The GUI fonts of the captions and of the bookmark keys.
constexpr int kCaptionFont = 30, kButtonFont = 31;
constexpr float kCaptionSize = 9, kHintSize = 11, kButtonFontSize = 12 / 1.25f;
// The thumbnail of a module with its links over its components, and without.
constexpr int kThumbnailLinksOnTop = 82, kThumbnailPlain = 18;
// Smallest extent a thumbnail fits, in grid units.
constexpr float kMinExtentX = 55, kMinExtentY = 39;
// In grid units: GetChildMarkerRect adds it around the child before scaling, so it shrinks with
// the thumbnail.
constexpr float kMarkerMargin = 5;

// Texts the plug-in runtimes do not carry; the authoring mode shows our wording.
const char* RootCaption() { return GetRunMode() == RUNMODE_AUTHORING ? "Schematic" : ""; }
const char* EmptyHint(bool wide) {
  if (GetRunMode() != RUNMODE_AUTHORING) return "";
  return wide ? "Empty module: place components here" : "Empty module";
}

Gdiplus::RectF ToRectF(const CRectF& r) { return {r.x, r.y, r.w, r.h}; }
// Both comparisons have to hold, so a rectangle with a NaN side counts as empty as well.
bool IsEmptyRect(const CRectF& r) { return !(r.w > 0 && r.h > 0); }

// Pen alignment inset, done by insetting the rectangle by half the pen's width.
Gdiplus::RectF Inset(const CRectF& r, float penWidth) {
  return {r.x + penWidth / 2, r.y + penWidth / 2, r.w - penWidth, r.h - penWidth};
}

void FillRect(Gdiplus::Graphics* g, const CRectF& r, uint32_t colour) {
  Gdiplus::SolidBrush brush(colour);
  g->FillRectangle(&brush, ToRectF(r));
}

void StrokeRect(Gdiplus::Graphics* g, const Gdiplus::RectF& r, uint32_t colour) {
  Gdiplus::Pen pen(colour, 1);
  g->DrawRectangle(&pen, r);
}

// A 1-pixel line with a filled 3 x 3 head at its end (the drawing library draws
// adjustable arrow caps flat, so the head is a triangle of its own).
void DrawArrow(Gdiplus::Graphics* g, const Gdiplus::PointF& from, const Gdiplus::PointF& to, uint32_t colour) {
  const float dx = to.X - from.X, dy = to.Y - from.Y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction, and the division below would fail on it.
  if (!(length > 0)) return;
  const float ux = dx / length, uy = dy / length;
  constexpr float kHead = 3;
  // The shaft stops where the head begins, so its blunt end does not cover the tip. From (0, 0) to
  // (10, 0) the line ends at 7 and the head has the corners (10, 0), (7, 1.5) and (7, -1.5).
  const Gdiplus::PointF base{to.X - ux * kHead, to.Y - uy * kHead};
  Gdiplus::Pen pen(colour, 1);
  g->DrawLine(&pen, from.X, from.Y, base.X, base.Y);
  const Gdiplus::PointF head[3] = {to, {base.X - uy * kHead / 2, base.Y + ux * kHead / 2},
                                   {base.X + uy * kHead / 2, base.Y - ux * kHead / 2}};
  Gdiplus::SolidBrush brush(colour);
  g->FillPolygon(&brush, head, 3);
}

}  // namespace

// ---- the bookmark button ----

bool CGOViewportItemBookmarkBtn::IsVisible() const {
  if (!m_visible) return false;
  const CSchematicEditor* editor = m_owner->GetEditor();
  // The current entry has the button even without a bookmark, as the place to add one; other
  // entries have it only if their module has a label.
  return m_owner->IsCurrent() || !editor->GetBookmarkLabel(CSchematicItemRef(m_owner->GetModule())).IsEmpty();
}

Gdiplus::Font* CGOViewportItemBookmarkBtn::GetFont() {
  // A flag of its own, and not a test of the pointer, so that a font that could not be made is not
  // tried again at each draw.
  if (!m_fontMade) {
    m_font = MakeEditorFont(kButtonFont, kButtonFontSize);
    m_fontMade = true;
  }
  return m_font.get();
}

uint32_t CGOViewportItemBookmarkBtn::PickColour(const char* const names[3]) const {
  // Pressed wins over hover when both are set.
  return GetUiColour(names[IsPressed() ? 2 : IsHover() ? 1 : 0]);
}

void CGOViewportItemBookmarkBtn::Draw(GpGraphics* native, float, const CPointF&) {
  if (!native) return;
  Gdiplus::Graphics g(native);
  // Asked for at each draw, so a changed label needs no update of the button itself.
  const CString label = m_owner->GetEditor()->GetBookmarkLabel(CSchematicItemRef(m_owner->GetModule()));
  const Gdiplus::RectF r = ToRectF(m_rect);
  constexpr float kCorner = 5;
  // Without a label the button takes the add look, whose fill, border and sign are kinds 3 to 5 in
  // place of 0 to 2.
  const bool add = label.IsEmpty();
  Gdiplus::SolidBrush fill(GetColor(add ? 3 : 0));
  Gdiplus::Pen border(GetColor(add ? 4 : 1), 1);
  FillRoundRect(&g, &fill, r, kCorner, kCorner, kCorner, kCorner);
  DrawRoundRect(&g, &border, r, kCorner, kCorner, kCorner, kCorner);
  if (!add) {
    DrawTextInRect(&g, r, label, GetFont(), GetColor(2), 1, 1, false);
    return;
  }
  // The plus: two bars crossing at the button's centre, rounded to whole pixels.
  const float cx = std::round(r.X + r.Width / 2), cy = std::round(r.Y + r.Height / 2);
  const float h = r.Height;
  // A height of 24 gives halves of 8 and 3, so two bars of 16 x 6. Below a height of 8 the short
  // half is 0 and no plus appears.
  const float longHalf = std::trunc(h / 3), shortHalf = std::trunc(h / 8);
  Gdiplus::SolidBrush plus(GetColor(5));
  g.FillRectangle(&plus, cx - longHalf, cy - shortHalf, 2 * longHalf, 2 * shortHalf);
  g.FillRectangle(&plus, cx - shortHalf, cy - longHalf, 2 * shortHalf, 2 * longHalf);
}

namespace {
// Rows of normal, hover and pressed names by kind.
const char* const kNavigatorButtonColours[6][3] = {
    {"ColorNavigatorItemBookmarkBackground", "ColorNavigatorItemBookmarkHovBackground",
     "ColorNavigatorItemBookmarkDownBackground"},
    {"ColorNavigatorItemBookmarkBorder", "ColorNavigatorItemBookmarkHovBorder",
     "ColorNavigatorItemBookmarkDownBorder"},
    {"ColorNavigatorItemBookmarkText", "ColorNavigatorItemBookmarkHovText", "ColorNavigatorItemBookmarkDownText"},
    {"ColorNavigatorItemAddBookmarkBackground", "ColorNavigatorItemAddBookmarkHovBackground",
     "ColorNavigatorItemAddBookmarkDownBackground"},
    {"ColorNavigatorItemAddBookmarkBorder", "ColorNavigatorItemAddBookmarkHovBorder",
     "ColorNavigatorItemAddBookmarkDownBorder"},
    {"ColorNavigatorItemAddBookmarkText", "ColorNavigatorItemAddBookmarkHovText",
     "ColorNavigatorItemAddBookmarkDownText"},
};
// GetColor uses the kind as the row index, so the rows must keep the same order as in the
// navigator's table: fill, border and text with a label, then the same three for adding.
const char* const kBookmarkButtonColours[6][3] = {
    {"ColorBookmarkItemBookmarkBackground", "ColorBookmarkItemBookmarkHovBackground",
     "ColorBookmarkItemBookmarkDownBackground"},
    {"ColorBookmarkItemBookmarkBorder", "ColorBookmarkItemBookmarkHovBorder", "ColorBookmarkItemBookmarkDownBorder"},
    {"ColorBookmarkItemBookmarkText", "ColorBookmarkItemBookmarkHovText", "ColorBookmarkItemBookmarkDownText"},
    {"ColorBookmarkItemAddBookmarkBackground", "ColorBookmarkItemAddBookmarkHovBackground",
     "ColorBookmarkItemAddBookmarkDownBackground"},
    {"ColorBookmarkItemAddBookmarkBorder", "ColorBookmarkItemAddBookmarkHovBorder",
     "ColorBookmarkItemAddBookmarkDownBorder"},
    {"ColorBookmarkItemAddBookmarkText", "ColorBookmarkItemAddBookmarkHovText",
     "ColorBookmarkItemAddBookmarkDownText"},
};
// Rows of plain, hover, current and current-hover names for kinds 0 to 2; kinds 3 and
// 4 have one name.
const char* const kNavigatorItemColours[3][4] = {
    {"ColorNavigatorItemBackground", "ColorNavigatorItemHovBackground", "ColorNavigatorItemCurBackground",
     "ColorNavigatorItemCurHovBackground"},
    {"ColorNavigatorItemBorder", "ColorNavigatorItemHovBorder", "ColorNavigatorItemCurBorder",
     "ColorNavigatorItemCurHovBorder"},
    {"ColorNavigatorItemCaption", "ColorNavigatorItemHovCaption", "ColorNavigatorItemCurCaption",
     "ColorNavigatorItemCurHovCaption"},
};
// PickColour computes the column as 1 for hover plus 2 for current, so the order within a row
// matters.
const char* const kBookmarkItemColours[3][4] = {
    {"ColorBookmarkItemBackground", "ColorBookmarkItemHovBackground", "ColorBookmarkItemCurBackground",
     "ColorBookmarkItemCurHovBackground"},
    {"ColorBookmarkItemBorder", "ColorBookmarkItemHovBorder", "ColorBookmarkItemCurBorder",
     "ColorBookmarkItemCurHovBorder"},
    {"ColorBookmarkItemCaption", "ColorBookmarkItemHovCaption", "ColorBookmarkItemCurCaption",
     "ColorBookmarkItemCurHovCaption"},
};
}  // namespace

uint32_t CGONavigatorItemBookmarkBtn::GetColor(int kind) const {
  // The clamp keeps the index inside the table; a kind above 5 gets the last row.
  return PickColour(kNavigatorButtonColours[std::clamp(kind, 0, 5)]);
}

uint32_t CGOBookmarkItemBookmarkBtn::GetColor(int kind) const {
  return PickColour(kBookmarkButtonColours[std::clamp(kind, 0, 5)]);
}

// ---- entries ----

CGOViewportItem::CGOViewportItem(CSchematicEditor* editor, CInstCustom* module)
    : CGraphicsObj(true), m_editor(editor), m_module(module) {}

CGOViewportItem::~CGOViewportItem() = default;

// Returns true only if the state changed, so a caller can limit redrawing to that case.
bool CGOViewportItem::SetHover(bool hover) {
  if (hover == m_hover) return false;
  m_hover = hover;
  return true;
}

int CGOViewportItem::GetThumbnailDrawFlags() const {
  // Read when a thumbnail is rendered, so a changed setting shows only after the existing
  // thumbnails are dropped.
  return GetAppSettings().m_linksOnTop ? kThumbnailLinksOnTop : kThumbnailPlain;
}

uint32_t CGOViewportItem::PickColour(const char* const names[4]) const {
  return GetUiColour(names[(IsHover() ? 1 : 0) + (IsCurrent() ? 2 : 0)]);
}

bool CGOViewportItem::IsCurrent() const {
  // The module is cast to its CInst base because that is the type the current item is compared as.
  // An entry without a module is not current.
  return m_module && m_editor->GetCurrentModule().GetItem() == static_cast<CInst*>(m_module);
}

CRectF CGOViewportItem::GetThumbnailBox() const {
  return {m_rect.x + kSide, m_rect.y + kTop, m_rect.w - 2 * kSide, m_rect.h - kTop - kBottom};
}

float CGOViewportItem::GetThumbnailScale() const {
  const CRectF box = GetThumbnailBox();
  CPointF extent;
  if (m_module) extent = m_module->GetContents()->GetExtent();
  // Pixels per grid unit, the smaller of both directions so that the whole extent fits. In a box
  // of 110 x 78 an extent of 20 x 20 is raised to the minimum of 55 x 39 and gives 2; an extent of
  // 105 x 34 gives min(78 / 39, 110 / 110) = 1.
  const float scale =
      std::min(box.h / std::max(kMinExtentY, extent.y + 5), box.w / std::max(kMinExtentX, extent.x + 5));
  // Keeps the scale above zero when the entry is too small to leave a box.
  return std::max(scale, 0.00001f);
}

CRectF CGOViewportItem::GetChildMarkerRect(const CInst* child, float margin) const {
  // Only a direct child of this entry's module has a place in its thumbnail. The empty rectangle
  // is the answer for the rest, and DrawParentArrows tests for it.
  if (!child || !m_module || child->GetParent() != m_module) return {};
  const CRectF r = const_cast<CInst*>(child)->GetRect(1);
  if (IsEmptyRect(r)) return {};
  const CRectF box = GetThumbnailBox();
  const float s = GetThumbnailScale();
  // With scale 2 and margin 5, a child at x 10 of width 4 starts (10 - 5) x 2 = 10 pixels into the
  // box and is (4 + 10) x 2 = 28 wide.
  return {(r.x - margin) * s + box.x, (r.y - margin) * s + box.y, (r.w + 2 * margin) * s, (r.h + 2 * margin) * s};
}

bool CGOViewportItem::SetRect(const CRectF& rect) {
  // The base has to store the rectangle first, because GetThumbnailBox below derives the button's
  // place from m_rect.
  if (!CGraphicsObj::SetRect(rect)) return false;
  CGOViewportItemBookmarkBtn* button = GetBookmarkButton();
  const CSizeF size = button->GetButtonSize();
  const CRectF box = GetThumbnailBox();
  // Puts the button 5 pixels in from the thumbnail's lower right corner.
  button->SetRect({box.x + box.w - size.w - 5, box.y + box.h - size.h - 5, size.w, size.h});
  return true;
}

CGraphicsObj* CGOViewportItem::HitTest(const CPointF& point) {
  if (!IsVisible()) return nullptr;
  // The button lies on top of the entry, so it is asked first; otherwise the entry would take its
  // clicks.
  if (CGraphicsObj* hit = GetBookmarkButton()->HitTest(point)) return hit;
  return CGraphicsObj::HitTest(point);
}

void CGOViewportItem::RenderThumbnail(Gdiplus::Bitmap* bitmap, int width, int height) {
  Gdiplus::Graphics g(bitmap);
  CRenderHintGuard hints;
  hints.SetSharp(&g, false);
  if (!m_module || m_module->GetContents()->GetChildCount() == 0) {
    // Below 55 x 12 pixels the hint would not fit and the thumbnail stays blank; from a width of
    // 110 the longer wording is used.
    if (width >= 55 && height >= 12) {
      const auto font = MakeEditorFont(kCaptionFont, kHintSize);
      DrawTextInRect(&g, Gdiplus::RectF{0, 0, (float)width, (float)height}, EmptyHint(width >= 110), font.get(),
                     0xFF808080u, 1, 1, true);
    }
  } else {
    // Drawn from the bitmap's corner with the same scale that GetChildMarkerRect and DrawViewArea
    // use, which is what makes their overlays line up with the picture.
    m_module->DrawContents(g.Native(), CPointF{0, 0}, GetThumbnailScale(), nullptr, GetThumbnailDrawFlags(), {}, {});
  }
  hints.Restore();
}

void CGOViewportItem::DrawViewArea(Gdiplus::Graphics* g) {
  const CRectF box = GetThumbnailBox();
  const CRectF v = m_editor->GetVisibleRect();
  const float s = GetThumbnailScale();
  // The visible part in thumbnail pixels, one pixel larger on each side so the border lies around
  // it. At scale 2 a view of 20 x 10 at (10, 5) gives a frame of 42 x 22 at (19, 9) from the box's
  // corner.
  const CRectF frame{box.x + v.x * s - 1, box.y + v.y * s - 1, v.w * s + 2, v.h * s + 2};
  // What the view does not cover is shaded.
  CClipGuard inBox, outsideFrame;
  inBox.ClipToRect(g, ToRectF(box), Gdiplus::CombineModeIntersect);
  outsideFrame.ClipToRect(g, ToRectF(frame), Gdiplus::CombineModeExclude);
  FillRect(g, box, GetColor(3));
  // The guards are undone in reverse order, each returning to the clip it found. The border below
  // is drawn without the box's clip and can reach past the thumbnail.
  outsideFrame.Restore();
  inBox.Restore();
  StrokeRect(g, Inset(frame, 1), GetColor(4));
}

void CGOViewportItem::Draw(GpGraphics* native, float, const CPointF&) {
  if (!native) return;
  Gdiplus::Graphics g(native);
  const CRectF box = GetThumbnailBox();
  // The background is painted here and is not part of the bitmap, so a hover or a change of the
  // current module recolours it without a new rendering.
  FillRect(&g, box, GetColor(0));
  const int width = (int)std::lround(box.w), height = (int)std::lround(box.h);
  // A bitmap of another size is dropped, not stretched, and the block below renders a new one.
  if (m_thumbnail && ((int)m_thumbnail->GetWidth() != width || (int)m_thumbnail->GetHeight() != height))
    m_thumbnail.reset();
  if (!m_thumbnail && width > 0 && height > 0) {
    m_thumbnail = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
    RenderThumbnail(m_thumbnail.get(), width, height);
  }
  if (m_thumbnail) g.DrawImage(m_thumbnail.get(), Gdiplus::RectF{box.x, box.y, (float)width, (float)height});
  // A module without a parent is the root and takes the fixed caption instead of its label; an
  // entry without a module has none.
  const CString caption = m_module && !m_module->GetParent() ? CString(RootCaption()) : m_module ? m_module->GetLabel()
                                                                                                 : CString();
  if (!caption.IsEmpty()) {
    CRenderHintGuard hints;
    hints.SetSmooth(&g, false);
    const auto font = MakeEditorFont(kCaptionFont, kCaptionSize);
    DrawTextInRect(&g, Gdiplus::RectF{m_rect.x + kSide, m_rect.y, m_rect.w - 2 * kSide, kTop}, caption, font.get(),
                   GetColor(2), 1, 2, true);
    hints.Restore();
  }
  CGOViewportItemBookmarkBtn* button = GetBookmarkButton();
  if (button->IsVisible()) button->Draw(native, 1, CPointF{});
  // The shading covers the button as well, and the box's border comes last so that nothing painted
  // before hides it.
  if (IsCurrent()) DrawViewArea(&g);
  StrokeRect(&g, ToRectF(box), GetColor(1));
}

CGOViewportItemBookmarkBtn* CGONavigatorItem::GetBookmarkButton() {
  // Made on first use and then kept, so it retains the rectangle that SetRect gives it. The entry
  // owns it and passes itself as the button's owner.
  if (!m_button) m_button = std::make_unique<CGONavigatorItemBookmarkBtn>(this);
  return m_button.get();
}

uint32_t CGONavigatorItem::GetColor(int kind) const {
  // The view area has a single colour for each of these two kinds, whatever the hover or current
  // state.
  if (kind == 3) return GetUiColour("ColorNavigatorViewAreaBackground");
  if (kind == 4) return GetUiColour("ColorNavigatorViewAreaBorder");
  return PickColour(kNavigatorItemColours[std::clamp(kind, 0, 2)]);
}

CGOViewportItemBookmarkBtn* CGOBookmarkItem::GetBookmarkButton() {
  if (!m_button) m_button = std::make_unique<CGOBookmarkItemBookmarkBtn>(this);
  return m_button.get();
}

uint32_t CGOBookmarkItem::GetColor(int kind) const {
  if (kind == 3) return GetUiColour("ColorBookmarkViewAreaBackground");
  if (kind == 4) return GetUiColour("ColorBookmarkViewAreaBorder");
  return PickColour(kBookmarkItemColours[std::clamp(kind, 0, 2)]);
}

// ---- lists ----

CGOViewportItemList::CGOViewportItemList(CSchematicEditor* editor) : CGraphicsObj(true), m_editor(editor) {
  m_entries.reserve(32);
}

CGOViewportItemList::~CGOViewportItemList() { Clear(); }

void CGOViewportItemList::Clear() {
  // The list owns its entries through raw pointers, so pointers obtained from GetEntry or HitTest
  // are dead after this. The visible range keeps its old values until the next Relayout, which is
  // why Draw checks for an empty list and caps its indices.
  for (CGOViewportItem* entry : m_entries) delete entry;
  m_entries.clear();
}

CGOViewportItem* CGOViewportItemList::GetEntry(int index) const {
  return index >= 0 && index < GetCount() ? m_entries[(size_t)index] : nullptr;
}

int CGOViewportItemList::GetCurrentIndex() const {
  for (int k = 0; k < GetCount(); ++k)
    if (m_entries[(size_t)k]->IsCurrent()) return k;
  // No entry shows the editor's current module.
  return -1;
}

bool CGOViewportItemList::SetRect(const CRectF& rect) {
  if (!CGraphicsObj::SetRect(rect)) return false;
  Relayout();
  return true;
}

bool CGOViewportItemList::SetScroll(float scroll) {
  if (scroll == m_scroll) return false;
  // The value is stored as given; keeping it between GetScrollRange() and 0 is up to the caller.
  m_scroll = scroll;
  Relayout();
  return true;
}

void CGOViewportItemList::Relayout() {
  // An entry's width follows from the list's height: 100 gives 133. Truncating this and the scroll
  // puts the entries on whole pixels.
  const float w = std::trunc(m_rect.h * 1.33f);
  const float left = std::trunc(m_scroll) + 3;
  // Both stay -1 if no entry qualifies. For a list 300 wide at x 0, with entries of 133 and a
  // scroll of -150.5, the entries start at -147, -14, 119, 252 and 385, so the range is 1 to 3.
  m_firstVisible = m_lastVisible = -1;
  for (int k = 0; k < GetCount(); ++k) {
    const CRectF r{left + (float)k * w, 0, w, m_rect.h};
    m_entries[(size_t)k]->SetRect(r);
    if (m_firstVisible < 0 && r.x + r.w > m_rect.x) m_firstVisible = k;
    if (r.x < m_rect.x + m_rect.w) m_lastVisible = k;
  }
}

float CGOViewportItemList::GetScrollRange() const {
  if (m_entries.empty()) return 0;
  const CRectF first = m_entries.front()->GetRect();
  const CRectF last = m_entries.back()->GetRect();
  // The most negative scroll that is useful, or 0 if everything fits. Five entries of 133 need 665
  // + 6 = 671; in a width of 300 that gives -371, where the last entry ends 3 pixels before the
  // right edge.
  return std::min(0.0f, m_rect.w - (last.x + last.w - first.x + 6));
}

void CGOViewportItemList::DropThumbnails(bool onlyCurrent) {
  for (CGOViewportItem* entry : m_entries)
    if (!onlyCurrent || entry->IsCurrent()) entry->DropThumbnail();
}

void CGOViewportItemList::Draw(GpGraphics* native, float zoom, const CPointF& origin) {
  if (!native) return;
  {
    // Lives in a block of its own so that it is gone before the entries wrap the same native
    // graphics in theirs.
    Gdiplus::Graphics g(native);
    FillRect(&g, m_rect, GetColor(0));
  }
  if (m_entries.empty() || m_firstVisible < 0) return;
  // The range may date from a longer list, so both ends are capped to the present count.
  const int last = std::min(m_lastVisible, GetCount() - 1);
  for (int k = std::min(m_firstVisible, GetCount() - 1); k <= last; ++k)
    if (m_entries[(size_t)k]->IsVisible()) m_entries[(size_t)k]->Draw(native, zoom, origin);
}

CGraphicsObj* CGOViewportItemList::HitTest(const CPointF& point) {
  // Scrolled entries reach beyond the list's edges, so a point outside the list is refused before
  // they are asked.
  if (!CGraphicsObj::HitTest(point)) return nullptr;
  for (CGOViewportItem* entry : m_entries)
    if (CGraphicsObj* hit = entry->HitTest(point)) return hit;
  // A point on the list's background, between or beside the entries, hits the list itself.
  return this;
}

void CGOViewportItemList::DrawMarkerCircle(Gdiplus::Graphics* g, const CRectF& marker, const CRectF& clip,
                                           uint32_t fill, uint32_t border, Gdiplus::PointF* centre, float* radius) {
  const Gdiplus::PointF c{std::round(marker.x + marker.w / 2), std::round(marker.y + marker.h / 2)};
  // Half the longer side, so a marker of 28 x 20 gets a radius of 14. The caller receives this and
  // the rounded centre to attach its lines to the circle as drawn.
  const float r = std::max(marker.w, marker.h) / 2;
  CClipGuard guard;
  // Keeps a circle near the thumbnail's edge from spilling over the neighbouring entry.
  guard.ClipToRect(g, ToRectF(clip), Gdiplus::CombineModeIntersect);
  const Gdiplus::RectF circle{c.X - r, c.Y - r, 2 * r, 2 * r};
  Gdiplus::SolidBrush brush(fill);
  g->FillEllipse(&brush, circle);
  Gdiplus::Pen pen(border, 1);
  g->DrawEllipse(&pen, circle);
  guard.Restore();
  if (centre) *centre = c;
  if (radius) *radius = r;
}

uint32_t CGONavigatorItemList::GetColor(int kind) const {
  switch (kind) {
    case 20: return GetUiColour("ColorNavigatorParentBackground");
    case 21: return GetUiColour("ColorNavigatorParentBorder");
    case 22: return GetUiColour("ColorNavigatorParentArrow");
    case 23: return GetUiColour("ColorNavigatorWirelessCurrent");
    // These three kinds share one colour. Kind 0, which the base list asks for as its background,
    // ends in the default.
    case 24: case 26: case 27: return GetUiColour("ColorNavigatorWirelessLink");
    case 25: return GetUiColour("ColorNavigatorWirelessOther");
    default: return GetUiColour("ColorNavigatorBackground");
  }
}

void CGONavigatorItemList::Draw(GpGraphics* native, float zoom, const CPointF& origin) {
  // The entries are drawn first because the arrows and circles lie on top of them and cross from
  // one to the next.
  CGOViewportItemList::Draw(native, zoom, origin);
  if (!native || m_entries.empty() || m_firstVisible < 0) return;
  Gdiplus::Graphics g(native);
  CRenderHintGuard hints;
  hints.SetSmooth(&g, false);
  DrawParentArrows(&g);
  DrawWirelessMarks(&g);
  hints.Restore();
}

void CGONavigatorItemList::DrawParentArrows(Gdiplus::Graphics* g) {
  const int last = std::min(m_lastVisible, GetCount() - 1);
  // Looks at each entry with its right neighbour, hence the start at last - 1. It goes one entry
  // further left than the visible range, so an arrow from an entry just scrolled out is still
  // drawn into view.
  for (int k = last - 1; k >= std::max(m_firstVisible - 1, 0); --k) {
    CGOViewportItem* left = m_entries[(size_t)k];
    CGOViewportItem* right = m_entries[(size_t)k + 1];
    const CRectF marker = left->GetChildMarkerRect(right->GetModule(), kMarkerMargin);
    // The right entry's module is not a direct child of the left one, or has no area, so this pair
    // gets no arrow.
    if (IsEmptyRect(marker)) continue;
    Gdiplus::PointF centre;
    float radius = 0;
    DrawMarkerCircle(g, marker, left->GetThumbnailBox(), GetColor(20), GetColor(21), &centre, &radius);
    const CRectF target = right->GetThumbnailBox();
    // Runs level from the circle's right edge to the left edge of the child's thumbnail, at the
    // height of the circle's centre.
    DrawArrow(g, {centre.X + radius, centre.Y}, {target.x, centre.Y}, GetColor(22));
  }
}

void CGONavigatorItemList::DrawWirelessMarks(Gdiplus::Graphics* g) {
  CSynth* engine = m_editor->GetEngine();
  // The walk's two ends are read from the engine's window state only while the editor is following
  // a wireless link.
  if (!engine || !m_editor->IsFollowingWireless()) return;
  const CWindowState& state = engine->GetWindowState();
  struct Mark {
    CGOViewportItem* entry = nullptr;
    CInst* item = nullptr;
  };
  // The entry that shows an end: its module holds the end, or holds the end's module.
  auto find = [&](CInst* end) {
    Mark mark;
    CInstCustom* parent = end->GetParent();
    // Goes from the last entry back and stops at the first match. An end that is itself visible is
    // marked directly; otherwise the module holding it is marked in the entry of that module's
    // parent. A removed end can be shown only in the second way.
    for (int k = GetCount() - 1; k >= 0 && !mark.entry; --k) {
      CGOViewportItem* entry = m_entries[(size_t)k];
      if (parent && entry->GetModule() == parent && !end->IsRemoved(false)) mark = {entry, end};
      else if (parent && parent->GetParent() && entry->GetModule() == parent->GetParent()) mark = {entry, parent};
    }
    return mark;
  };
  const Mark partner = find(state.m_walkPartner);
  const Mark start = find(state.m_walkStart);
  // Nothing is marked unless both ends have an entry, since a single circle would suggest a link
  // leading nowhere.
  if (!partner.entry || !start.entry) return;
  const uint32_t link = GetColor(24);
  Gdiplus::PointF a, b;
  float ra = 0, rb = 0;
  const CRectF pr = partner.entry->GetChildMarkerRect(partner.item, kMarkerMargin);
  DrawMarkerCircle(g, pr, partner.entry->GetThumbnailBox(), GetColor(23), link, &a, &ra);
  // Both ends are shown by the same item, for example when one module holds them both, so one
  // circle is enough and a line would have no length.
  if (start.item == partner.item && start.entry == partner.entry) return;
  const CRectF sr = start.entry->GetChildMarkerRect(start.item, kMarkerMargin);
  DrawMarkerCircle(g, sr, start.entry->GetThumbnailBox(), GetColor(25), link, &b, &rb);
  // The joining line runs between the circles, not across them.
  CClipGuard clip;
  Gdiplus::GraphicsPath circles;
  circles.AddEllipse(Gdiplus::RectF{a.X - ra, a.Y - ra, 2 * ra, 2 * ra});
  circles.AddEllipse(Gdiplus::RectF{b.X - rb, b.Y - rb, 2 * rb, 2 * rb});
  // Leaving the circles out of the clip lets the line simply run from centre to centre.
  clip.ClipToPath(g, &circles, Gdiplus::CombineModeExclude);
  Gdiplus::Pen pen(link, 1);
  g->DrawLine(&pen, a.X, a.Y, b.X, b.Y);
  clip.Restore();
}

uint32_t CGOBookmarkItemList::GetColor(int) const { return GetUiColour("ColorBookmarkBackground"); }

CGOBookmarkItem* CGOBookmarkItemList::FindByModule(const CSchematicItemRef& module) const {
  // A reference to something other than a module cannot match an entry.
  if (!module.IsModule()) return nullptr;
  for (CGOViewportItem* entry : m_entries)
    if (static_cast<CInst*>(entry->GetModule()) == module.GetItem()) return static_cast<CGOBookmarkItem*>(entry);
  return nullptr;
}

CGOBookmarkItem* CGOBookmarkItemList::FindByNumber(int number) const {
  // The unchecked casts need this list to hold CGOBookmarkItem entries and no other kind. If two
  // entries carry the same number, the first one is returned.
  for (CGOViewportItem* entry : m_entries)
    if (static_cast<CGOBookmarkItem*>(entry)->GetNumber() == number) return static_cast<CGOBookmarkItem*>(entry);
  return nullptr;
}
