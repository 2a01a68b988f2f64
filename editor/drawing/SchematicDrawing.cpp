// The view of the module shown: the grid background with the border past the
// schematic's square (authoring mode) or the engine's plug-in background, and the
// passes over the module's contents. Selected items are left out of the main pass:
// the selection pass draws them, so a change of selection redraws only its bounds.
#include <cmath>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "editor/drawing/ScopedGuards.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/EditorGeometry.h"
#include "editor/drawing/EditorStyles.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CSynth.h"

namespace {

// Contents draw flags: 1 every pass, 16 links only where they touch the listed
// items, 64 links over the items, 256 handed on to the children (fresh panels).
enum : int { kDrawBase = 1, kDrawTouching = 16, kDrawLinksOnTop = 64, kDrawChildFlag = 256 };

int LinksOnTop() { return GetAppSettings().m_linksOnTop ? kDrawLinksOnTop : 0; }

// The grid tile's side and its texture period, in whole pixels.
int TileSide(float zoom) { return (int)std::lround(10 * zoom); }

// A non-negative remainder, so scrolling left of the origin keeps the pattern.
int PositiveMod(float value, int period) {
  const int m = (int)std::floor(value) % period;
  return m < 0 ? m + period : m;
}

}  // namespace

int CSchematicEditor::PanelFlags(int drawFlag) {
  return (drawFlag & 1) ? drawFlag | CInstModuleGui::kRedrawFlag : drawFlag;
}

int CSchematicEditor::ContentFlags(bool touching, int extra) {
  return kDrawBase | (touching ? kDrawTouching : 0) | (extra ? kDrawChildFlag : 0) | LinksOnTop();
}

void CSchematicEditor::DrawItemsInRect(Gdiplus::Graphics* g, const CRectF& rect, int extra) {
  if (!g) return;
  DrawBackground(g, rect, GetViewOrigin());
  CInstCustom* shown = ShownModule();
  if (!m_engine || !shown) return;
  CScopedHints sharp;
  sharp.SetSharp(g, false);
  const int flags = ContentFlags(true, extra);
  if (GetRunMode() == RUNMODE_AUTHORING) {
    shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), &rect, flags, {}, GetSelectedPointers());
    return;
  }
  // The plug-in's editor shows only the item at the origin: the plug-in module.
  const CSchematicItemRef found = HitTestItem(GetViewOrigin());
  if (!found.IsNull())
    shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), &rect, flags, {found.GetItem()}, {});
}

void CSchematicEditor::DrawItems(Gdiplus::Graphics* g, const std::vector<CSchematicItemRef>& items, int extra) {
  CInstCustom* shown = ShownModule();
  if (!g || !shown || items.empty()) return;
  std::vector<CInst*> pointers;
  for (const CSchematicItemRef& item : items)
    if (!item.IsNull()) pointers.push_back(item.GetItem());
  if (pointers.empty()) return;
  CScopedHints sharp;
  sharp.SetSharp(g, false);
  shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), nullptr, ContentFlags(true, extra), pointers, {});
}

void CSchematicEditor::DrawWithSelection(Gdiplus::Graphics* g, const CRectF& rect, bool showLabels) {
  if (!g) return;
  DrawBackground(g, rect, GetViewOrigin());
  if (CInstCustom* shown = ShownModule())
    shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), &rect, kDrawBase | LinksOnTop(), {},
                        GetSelectedPointers());
  DrawSelectionMarks(g, rect, false, false, showLabels, 0);
}

void CSchematicEditor::DrawSingleItem(Gdiplus::Graphics* g, const CRectF& rect, const CSchematicItemRef& item) {
  if (!g) return;
  DrawBackground(g, rect, GetViewOrigin());
  CInstCustom* shown = ShownModule();
  if (shown && !item.IsNull() && FindSelected(item) < 0)
    shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), &rect,
                        kDrawBase | kDrawChildFlag | LinksOnTop(), {item.GetItem()}, {});
  DrawSelectionMarks(g, rect, false, false, true, 1);
}

void CSchematicEditor::DrawSingleItem(Gdiplus::Graphics* g, CInst* item, const CRectF* clip, int drawFlag) {
  CInstCustom* shown = ShownModule();
  if (!g || !item || !shown || item->GetParent() != shown) return;
  shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), clip, drawFlag | CInstModuleGui::kRedrawFlag,
                      {item}, {});
}

void CSchematicEditor::DrawAtZeroOrigin(Gdiplus::Graphics* g, const CRectF& rect) {
  if (!g) return;
  DrawBackground(g, rect, CPointF{});
  if (CInstCustom* shown = ShownModule())
    shown->DrawContents(g->Native(), CPointF{}, GetViewScale(), &rect, kDrawBase | LinksOnTop(), {}, {});
}

void CSchematicEditor::DrawBackground(Gdiplus::Graphics* g, const CRectF& rect, const CPointF& origin) {
  if (!g) return;
  if (GetRunMode() != RUNMODE_AUTHORING) {
    Gdiplus::SolidBrush fill(m_engine ? m_engine->GetWindowState().m_backgroundColour : 0xFFFFFFFFu);
    g->FillRectangle(&fill, ToGdi(rect));
    return;
  }
  const float z = GetViewScale();
  const CRectF area{-origin.x, -origin.y, kSchematicSize * z, kSchematicSize * z};
  // Near the square's right or bottom end the outside and the border show.
  const bool border =
      rect.x + rect.w > area.x + area.w - 2 * z || rect.y + rect.h > area.y + area.h - 2 * z;
  if (border) {
    Gdiplus::SolidBrush outside(StyleColour(ES_NON_GRID_BACKGROUND));
    g->FillRectangle(&outside, ToGdi(rect));
  }
  const CRectF inside = Intersection(rect, area);
  if (!IsEmptyRect(inside)) {
    Gdiplus::SolidBrush fill(StyleColour(ES_GRID_BACKGROUND));
    g->FillRectangle(&fill, ToGdi(inside));
    DrawGrid(g, inside, origin);
  }
  if (border) {
    // The border lies just outside the square. The drawing library ignores the inset
    // pen alignment, so the centred stroke runs half a width inside the grown rectangle.
    const float w = 1.5f * z + 4;
    Gdiplus::Pen pen(StyleColour(ES_GRID_END), w);
    g->DrawRectangle(&pen, ToGdi(Grown(area, w / 2)));
  }
}

void CSchematicEditor::DrawGrid(Gdiplus::Graphics* g, const CRectF& rect, const CPointF& origin) {
  const float z = GetViewScale();
  if (!g || !(z > 0)) return;
  const uint32_t major = StyleColour(ES_GRID_MAJOR), minor = StyleColour(ES_GRID_MINOR);
  CGridTile& tile = m_gridTile;
  if (!tile.bitmap || tile.zoom != z || tile.major != major || tile.minor != minor) {
    const int side = TileSide(z);
    if (side < 2) return;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(side, side, Gdiplus::PixelFormat32bppARGB);
    if (bitmap->GetLastStatus() != Gdiplus::Ok) return;
    {
      Gdiplus::Graphics painter(bitmap.get());
      painter.Clear(0);
      Gdiplus::SolidBrush minorBrush(minor), majorBrush(major);
      // Every fifth line (the first included) is a major one; majors cross over minors.
      for (bool majors : {false, true})
        for (int k = 0; (float)k * z < (float)side; ++k) {
          if ((k % 5 == 0) != majors) continue;
          const float at = (float)std::lround((float)k * z);
          const Gdiplus::SolidBrush* brush = majors ? &majorBrush : &minorBrush;
          painter.FillRectangle(brush, at, 0, 1, (float)side);
          painter.FillRectangle(brush, 0, at, (float)side, 1);
        }
    }
    tile.bitmap = std::move(bitmap);
    tile.zoom = z;
    tile.period = side / 2;
    tile.major = major;
    tile.minor = minor;
    ++tile.builds;
  }
  if (tile.period <= 0) return;
  // The tile repeats every period pixels; starting the texture at the origin's place
  // in the period makes the pattern follow the scroll.
  Gdiplus::TextureBrush texture(tile.bitmap.get(), Gdiplus::WrapModeTile);
  texture.TranslateTransform((float)-PositiveMod(origin.x, tile.period), (float)-PositiveMod(origin.y, tile.period),
                             Gdiplus::MatrixOrderPrepend);
  g->FillRectangle(&texture, ToGdi(Grown(rect, 1)));
}
