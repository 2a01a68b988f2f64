// A module GUI (type 1191 front panel, 1192 properties): placed inside a module, it
// gives the module's box its size and an inner area where the panel is drawn, draws
// the panel's GUI components (linked to its View output) through a cached bitmap,
// routes the window's mouse to them, and answers their requests up the view chain.
// It can also show its panel inside a view that reaches its View input.
//
// The class is spread over two files: CInstModuleGui.cpp (life, layout, record,
// requests) and CInstModuleGuiDraw.cpp (drawing and mouse).
#pragma once
#include <memory>

#include "engine/CInst.h"
#include "engine/gui/CSchematicControlArea.h"

namespace Gdiplus {
class Bitmap;
}
class CGuiItemList;
class CInstWirelessIn;
class CInstWirelessOut;

// Four edges in the low bits: 1 left, 2 top, 4 right, 8 bottom.
class RectEdgeBool {
 public:
  explicit RectEdgeBool(uint8_t bits = 0) : m_bits(bits) {}
  virtual ~RectEdgeBool() = default;
  bool Has(uint8_t bits) const { return (m_bits & bits) != 0; }
  void Set(uint8_t bits, bool on) { m_bits = on ? (uint8_t)(m_bits | bits) : (uint8_t)(m_bits & ~bits); }
  uint8_t Bits() const { return m_bits; }
  void SetBits(uint8_t bits) { m_bits = bits & 0xF; }

 private:
  uint8_t m_bits;
};

class CInstModuleGui : public CInst {
 public:
  enum : int { kFrontPanelId = 1191, kPropertiesId = 1192 };
  enum : uint8_t { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kAllEdges = 0xF };
  // Drawing flags: the low four bits are the mode; this one asks for a fresh picture.
  enum : int { kRedrawFlag = 0x100, kModeMask = 0xF, kAltCacheMode = 2 };

  // With registerWithModule and a parent, the GUI registers with its module.
  CInstModuleGui(int typeId, CInstCustom* parent, const float* position, bool registerWithModule);
  ~CInstModuleGui() override;
  // The catalogue's factory: registers with the module.
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  // ---- slots of the component base ----
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void OnMouse(CGuiMouseEvent& event) override;
  bool IsPointInGui(float x, float y) override;
  void R2L_AttachView(int stamp, CLink* link, int out) override;
  void R2L_DetachView(int stamp, int out) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void R2L_Redraw(int stamp, int out) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* clip, DWORD flags,
                int in) override;
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) override;
  CRectF* R2L_GetViewArea(int stamp, int out) override;
  void L2R_ViewAreaChanged(int stamp, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;

  // ---- the nine operations of module GUIs ----
  /* 176 */ virtual bool IsPropertiesGui();
  /* 177 */ virtual bool IsHoverEnabled();
  /* 178 */ virtual bool IsFramed();
  /* 179 */ virtual void DrawPanel(const CPointF& point, GpGraphics* g, float scale, const CRectF* clip, int flags);
  /* 180 */ virtual bool IsViewOutputUnlinked();
  /* 181 */ virtual bool CollectGuiItems(CGuiItemList& list);
  /* 182 */ virtual bool FindViewWireless(std::vector<CInstWirelessIn*>& list, CInstWirelessOut** output);
  /* 183 */ virtual void SetInnerArea(const CRectF& area, bool notify);
  /* 184 */ virtual void ApplyEdgeAnchors();

  // ---- panel geometry ----
  // (view x, view y, inner width, inner height); zeros without a parent.
  CRectF GetArea() const;
  CRectF GetInnerArea() const { return {m_innerX, m_innerY, m_innerWidth, m_innerHeight}; }
  bool SetArea(bool keepRelative, const CRectF& area);
  void SetEdgeFlags(bool recompute, uint8_t bits, bool on);
  bool HasEdgeFlag(uint8_t bits) const { return m_stretch.Has(bits); }
  void UpdateRelativeArea();
  void UpdateAnchorsFromLayout();
  void FreeCache();
  // The margins of the inner area inside the box for the present frame.
  struct Margins {
    float minX, minY, maxRight, maxBottom;
  };
  Margins GetMargins();
  // The hit test of the panel's components at a point relative to the module (grid
  // squares), as the window asks it for the pointer's shape; null when none answers.
  CMousePositionInfo* PositionInfoAt(const CPointF& point);
  // For tests and the editor: what the caches hold now.
  Gdiplus::Bitmap* GetCache() const { return m_cache.get(); }
  Gdiplus::Bitmap* GetAltCache() const { return m_cacheAlt.get(); }

  CRectF m_viewArea;
  CSchematicControlArea m_controlArea{this};
  float m_outerWidth;
  float m_outerHeight;
  bool m_showInParent = true;
  CLink* m_captureLink = nullptr;
  bool m_hoverDefault = false;
  RectEdgeBool m_anchors{kAllEdges};
  RectEdgeBool m_stretch;
  bool m_frameless = false;
  float m_innerX = 1, m_innerY = 1, m_innerWidth = 2, m_innerHeight = 1;
  std::unique_ptr<CRectF> m_relativeArea;
  float m_viewX = 0, m_viewY = 0;

 private:
  void Clamp();
  // Tells the panel's components that its view area changed, while the engine lays
  // front panels out.
  void NotifyViewAreaChanged();
  // After a move or resize in the parent's view: the outer size follows the inner
  // area, the module re-lays its box, and (unless keepRelative) the engine hears of it.
  void AfterAreaChange(bool keepRelative);
  bool StampHandled(int stamp);
  int NewStamp();
  // The picture of the panel, drawn again when asked or when the size changed.
  Gdiplus::Bitmap* RenderPanel(float scale, int width, int height, const CRectF& clip, int flags);

  std::unique_ptr<Gdiplus::Bitmap> m_cache;
  std::unique_ptr<Gdiplus::Bitmap> m_cacheAlt;
};
