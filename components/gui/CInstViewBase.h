// The base of the view components: every view operation is passed on unchanged, so
// that a component overrides only what it adds. Operations down the chain arrive at
// input 0 and go on through output 0; operations up the chain arrive at output 0 and
// go on through input 0 (input 0 and output 0 are the View pins). The order in which
// the links are walked is the pins' own.
#pragma once
#include "engine/CInst.h"

class CInstViewBase : public CInst {
 public:
  using CInst::CInst;

  // Down the chain.
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) override;
  void L2R_ViewAreaChanged(int stamp, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;

  // Up the chain.
  void R2L_AttachView(int stamp, CLink* link, int out) override;
  void R2L_DetachView(int stamp, int out) override;
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) override;
  CRectF* R2L_GetViewArea(int stamp, int out) override;
  void R2L_Redraw(int stamp, int out) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
};
