// The view transform components: they shape a view chain rather than draw into it.
// The view's area (420) and size (421), pointer moves (395), a resize of the module
// GUIs above (12), a scale of the chain below (1109, and the older 162 that scales the
// graphics), a section of the view with its own origin (84), a cache of the chain
// below in a bitmap (609) and the chain below drawn once per array element (153).
// The scale and the section also map GUI items between the front panel and their
// module GUIs (IGuiItemTransform).
#pragma once
#include <vector>

#include "components/gui/CInstViewBase.h"
#include "engine/gui/CGuiItemPath.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

#define QM_VIEW_TRANSFORM_HEAD(cls)                                            \
 public:                                                                       \
  static constexpr const char* kClassName = #cls;                              \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

// (0, 0, width, height) of the view above; null without one.
class CInstViewArea : public CInst {
  QM_VIEW_TRANSFORM_HEAD(CInstViewArea)
  using CInst::CInst;
  CRectF* R2L_GetArea(int stamp, int out) override;
  void L2R_ViewAreaChanged(int stamp, int in) override;

 private:
  CRectF m_area{};
};

// Output 0 the view's width, output 1 its height; a change of the view fires both,
// each with a stamp of its own.
class CInstViewSize : public CInst {
  QM_VIEW_TRANSFORM_HEAD(CInstViewSize)
  using CInst::CInst;
  float R2L_GetFloat(int stamp, int out) override;
  void L2R_ViewAreaChanged(int stamp, int in) override;
};

// The pointer's last position over the view, fired on every move.
class CInstViewMouseMove : public CInst {
  QM_VIEW_TRANSFORM_HEAD(CInstViewMouseMove)
  using CInst::CInst;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CPointF R2L_GetPoint(int stamp, int out) override;

 private:
  CPointF m_position{};
};

// A trigger at input 3 gives the nearest module GUIs above the width and height of
// inputs 1 and 2.
class CInstViewResize : public CInstViewBase {
  QM_VIEW_TRANSFORM_HEAD(CInstViewResize)
  using CInstViewBase::CInstViewBase;
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override;
};

// The chain below drawn at |input 1| times the scale (0 counts as 1); positions
// from above are divided by the factor on the way down, areas from below multiplied
// on the way up.
class CInstViewScale : public CInstViewBase, public IGuiItemTransform {
  QM_VIEW_TRANSFORM_HEAD(CInstViewScale)
  using CInstViewBase::CInstViewBase;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) override;
  CRectF* R2L_GetViewArea(int stamp, int out) override;
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  CRectF MapRectOut(const CRectF& rect) override;
  CRectF MapRectIn(const CRectF& rect) override;

  // |input 1|, read with a new stamp; 0 gives 1.
  float Factor();

 private:
  CRectF m_viewArea{};
};

// The older scale: the graphics' world transform scaled by inputs 1 and 2 about the
// device origin while the chain below draws; no guard against 0.
class CInstViewScaleSupersed : public CInstViewBase {
  QM_VIEW_TRANSFORM_HEAD(CInstViewScaleSupersed)
  using CInstViewBase::CInstViewBase;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
};

// The part of the view from the offset (inputs 1, 2), at most inputs 3 and 4 wide and
// high when they are linked; the chain below sees the section's top-left as its origin.
class CInstViewSection : public CInstViewBase, public IGuiItemTransform {
  QM_VIEW_TRANSFORM_HEAD(CInstViewSection)
  using CInstViewBase::CInstViewBase;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) override;
  CRectF* R2L_GetViewArea(int stamp, int out) override;
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;
  CRectF MapRectOut(const CRectF& rect) override;
  CRectF MapRectIn(const CRectF& rect) override;

 private:
  CPointF Offset(int stamp);
  // The rectangle's size limited by inputs 3 and 4 where they are linked.
  void Limit(CRectF& rect, int stamp);
  CRectF m_viewArea{};
};

// Keeps what the chain below drew, per scale, in a bitmap and draws that copy until a
// trigger at input 1, a change of the view or a redraw request from below drops it.
class CInstViewCache : public CInstViewBase {
  QM_VIEW_TRANSFORM_HEAD(CInstViewCache)
  using CInstViewBase::CInstViewBase;
  ~CInstViewCache() override;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_ViewAreaChanged(int stamp, int in) override;
  void R2L_Redraw(int stamp, int out) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;

  bool HasCache() const { return m_cache != nullptr; }

 private:
  void Drop();
  Gdiplus::Bitmap* m_cache = nullptr;  // owned
  float m_cacheScale = 0;
};

// Draws the chain below once per element of the array at input 1 (String, Float, Int
// or Point elements, settled by what is linked), offering the element (output 1) and
// its index (output 2) while it draws, in reverse order when input 2 is true; input 3
// cuts the time one draw may take from 300 to 5 seconds.
class CInstViewArrayLoop : public CInstViewBase {
  QM_VIEW_TRANSFORM_HEAD(CInstViewArrayLoop)
  CInstViewArrayLoop(int typeId, CInstCustom* parent, const float* position);
  enum : int { IN_ARRAY = 1, IN_REVERSE = 2, IN_SHORT_LIMIT = 3 };
  enum : int { OUT_ELEMENT = 1, OUT_INDEX = 2, OUT_EACH = 3, OUT_DONE = 4 };

  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  bool CanChangeInputType(int in) override { return in == IN_ARRAY; }
  bool CanChangeOutputType(int out) override { return out == OUT_ELEMENT; }
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;

  int GetElementType() const { return m_elementType; }

 private:
  template <class T>
  void Loop(const std::vector<T>& elements, int stamp, GpGraphics* g, const CPointF& origin, float scale,
            const CRectF* update, DWORD flags);
  void Resolve();
  void Retype();
  void FreeElement();

  int m_elementType = 20;  // 20 unresolved, 1 String, 2 Float, 3 Int, 52 Point
  bool m_hasElement = false;
  CString m_string;
  float m_float = 0;
  int m_int = 0;
  CPointF m_point{};
  int m_index = 0;
  bool m_running = false;
};

#undef QM_VIEW_TRANSFORM_HEAD
