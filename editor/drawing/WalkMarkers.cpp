// The circles that mark where the editor's two walks stand in the module shown: the
// walk along a wireless end's partners ("SOURCE", "2 OF 3") and the cycle through a
// module's synchronised copies ("1 OF 3", the error look with "OUT OF SYNC" when the
// copy no longer matches). The walks' state lives in the engine's window state.
#include <algorithm>
#include <memory>

#include "editor/drawing/ScopedGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/EditorGeometry.h"
#include "editor/drawing/EditorStyles.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"

namespace {

// A marker's seven entries, from its first: background, border, caption background,
// caption border, caption text, border size, caption border size.
enum : int { kBack = 0, kBorder, kCaptionBack, kCaptionBorder, kCaptionText, kBorderSize, kCaptionBorderSize };
// A module that acts as a wireless end for its contents carries all of these flags.
constexpr int kModuleLevelEnd = 0x02 | 0x08 | 0x10;
// GUI text styles of the captions and of the out-of-sync message.
enum : int { kWirelessCaptionFont = 16, kSyncCaptionFont = 17, kOutOfSyncFont = 18 };

struct CMarkerCircle {
  float cx = 0, cy = 0, radius = 0;
};

// The circle around an item (window pixels) and its caption pill below the centre.
class CMarkerPainter {
 public:
  CMarkerPainter(Gdiplus::Graphics* g, float zoom, int style) : m_g(g), m_z(zoom), m_style(style) {}

  CMarkerCircle Circle(const CRectF& item) const {
    return {item.x + item.w / 2, item.y + item.h / 2, std::max(item.w, item.h) / 2 + 5 * m_z};
  }

  void DrawCircle(const CMarkerCircle& c) const {
    const Gdiplus::RectF oval{c.cx - c.radius, c.cy - c.radius, 2 * c.radius, 2 * c.radius};
    Gdiplus::SolidBrush fill(StyleColour(m_style + kBack));
    Gdiplus::Pen pen(StyleColour(m_style + kBorder), BorderWidth());
    m_g->FillEllipse(&fill, oval);
    m_g->DrawEllipse(&pen, oval);
  }

  // The caption's box; its bottom is where text below the marker may start.
  CRectF DrawCaption(const CMarkerCircle& c, const CString& text, int fontStyle) const {
    const std::unique_ptr<Gdiplus::Font> font = MakeEditorFont(fontStyle, 1.1f * m_z);
    const Gdiplus::RectF size = MeasureText(m_g, text, font.get(), 1000);
    const float w = size.Width + 2 * m_z, h = size.Height + m_z / 2;
    const CRectF box{c.cx - w / 2, c.cy + c.radius - size.Height - m_z / 4 + BorderWidth(), w, h};
    Gdiplus::SolidBrush fill(StyleColour(m_style + kCaptionBack));
    Gdiplus::Pen pen(StyleColour(m_style + kCaptionBorder), StyleSize(m_style + kCaptionBorderSize) * m_z);
    FillRoundRect(m_g, &fill, ToGdi(box), h, -1, -1, -1);
    DrawRoundRect(m_g, &pen, ToGdi(box), h, -1, -1, -1);
    const CRectF textBox{box.x, box.y + m_z / 8, box.w, box.h};
    DrawTextInRect(m_g, ToGdi(textBox), text, font.get(), StyleColour(m_style + kCaptionText), 1, 1, false);
    return box;
  }

 private:
  float BorderWidth() const { return StyleSize(m_style + kBorderSize) * m_z; }
  Gdiplus::Graphics* m_g;
  float m_z;
  int m_style;
};

}  // namespace

void CSchematicEditor::DrawWirelessMarker(Gdiplus::Graphics* g) {
  CInstCustom* shown = ShownModule();
  if (!g || !m_engine || !shown) return;
  const CWindowState& walk = m_engine->GetWindowState();
  CInst* start = walk.m_walkStart;
  CInst* partner = walk.m_walkPartner;
  if (!partner) return;
  // The item itself when the module shown holds it; a module-level end stands for
  // its module.
  const auto inShown = [&](CInst* item) -> CInst* {
    if (!item) return nullptr;
    if (item->GetParent() == shown) return item;
    CInst* module = item->GetParent();
    if ((item->GetWirelessFlags() & kModuleLevelEnd) == kModuleLevelEnd && module && module->GetParent() == shown)
      return module;
    return nullptr;
  };
  CInst* target = inShown(partner);
  const bool caption = target != nullptr;
  if (!target) target = inShown(start);
  if (!target) return;
  const float z = GetViewScale();
  CScopedHints smooth;
  smooth.SetSmooth(g, true);
  const CMarkerPainter painter(g, z, ES_FOLLOW_WIRELESS);
  const CMarkerCircle circle = painter.Circle(RectToView(CSchematicItemRef(target).GetRect(z)));
  painter.DrawCircle(circle);
  if (!caption) return;
  CString text = "SOURCE";
  if (start) {
    int total = 0;
    const int k = CSchematicItemRef(start).GetWirelessPartnerIndex(CSchematicItemRef(partner), &total);
    if (k >= 1) text.Format("%d OF %d", k, total);
  }
  painter.DrawCaption(circle, text, kWirelessCaptionFont);
}

void CSchematicEditor::DrawSyncMarker(Gdiplus::Graphics* g) {
  CInstCustom* shown = ShownModule();
  if (!g || !m_engine || !shown) return;
  const CWindowState& cycle = m_engine->GetWindowState();
  CInst* copy = cycle.m_syncCurrent;
  if (!copy || copy->GetParent() != shown) return;
  const float z = GetViewScale();
  const bool outOfSync = cycle.m_syncOutOfSync;
  CScopedHints smooth;
  smooth.SetSmooth(g, true);
  const CMarkerPainter painter(g, z, outOfSync ? ES_FOLLOW_SYNC_ERROR : ES_FOLLOW_SYNC);
  const CMarkerCircle circle = painter.Circle(RectToView(CSchematicItemRef(copy).GetRect(z)));
  painter.DrawCircle(circle);
  CString text;
  text.Format("%d OF %d", cycle.m_syncIndex + 1, cycle.m_syncCount);
  const CRectF caption = painter.DrawCaption(circle, text, kSyncCaptionFont);
  if (!outOfSync) return;
  const std::unique_ptr<Gdiplus::Font> font = MakeEditorFont(kOutOfSyncFont, z);
  DrawTextAt(g, Gdiplus::PointF{circle.cx, caption.y + caption.h + z / 4}, "OUT OF SYNC", font.get(),
             StyleColour(ES_FOLLOW_SYNC_ERROR_MESSAGE), 1, 0);
}
