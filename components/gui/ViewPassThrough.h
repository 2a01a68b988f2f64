// The view operations passed on unchanged, for a component whose base is not the
// view base (the redraw components stand on the 10 ms ticker): down the chain from
// input 0 to output 0, up the chain from output 0 to input 0, as CInstViewBase does.
#pragma once
#include "engine/CInst.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

// Makes a component transparent in a view chain, whatever class it derives from. Calls about
// drawing, mouse, items and requests that arrive at an input leave through the output pin; calls
// about attaching, areas and redrawing that arrive at an output leave through the input pin. Each
// override first asks Down or Up for the pin. A null answer ends the call there: void operations
// do nothing, and those that return a pointer answer null. The template adds no state to Base.
template <class Base>
class TViewPassThrough : public Base {
 public:
  using Base::Base;

  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override {
    if (CConnectorOut* out = Down(in)) out->L2R_Draw(stamp, g, origin, scale, update, flags);
  }
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override {
    if (CConnectorOut* out = Down(in)) out->L2R_Mouse(stamp, event);
  }
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override {
    CConnectorOut* out = Down(in);
    return out ? out->L2R_GetMousePositionInfo(stamp, point) : nullptr;
  }
  void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) override {
    if (CConnectorOut* out = Down(in)) out->L2R_GetGuiItems(stamp, items);
  }
  void L2R_ViewAreaChanged(int stamp, int in) override {
    if (CConnectorOut* out = Down(in)) out->L2R_ViewAreaChanged(stamp);
  }
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override {
    if (CConnectorOut* out = Down(in)) out->L2R_Request(stamp, kind, list);
  }
  // The link argument stops here: the next pin is attached with the stamp alone.
  void R2L_AttachView(int stamp, CLink*, int out) override {
    if (CConnectorIn* in = Up(out)) in->R2L_AttachView(stamp);
  }
  void R2L_DetachView(int stamp, int out) override {
    if (CConnectorIn* in = Up(out)) in->DetachView(stamp);
  }
  // Area and scale go up unconverted, and the control area found there comes back as it is.
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) override {
    CConnectorIn* in = Up(out);
    return in ? in->R2L_GetWndArea(stamp, area, scale) : nullptr;
  }
  CRectF* R2L_GetViewArea(int stamp, int out) override {
    CConnectorIn* in = Up(out);
    return in ? in->R2L_GetViewArea(stamp) : nullptr;
  }
  void R2L_Redraw(int stamp, int out) override {
    if (CConnectorIn* in = Up(out)) in->R2L_Redraw(stamp);
  }
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override {
    if (CConnectorIn* in = Up(out)) in->R2L_RedrawArea(stamp, area);
  }
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override {
    if (CConnectorIn* in = Up(out)) in->R2L_Request(stamp, kind, list);
  }

 private:
  // Any input but 0 gives null, so view calls at a component's other inputs go no further. The
  // this-> is needed because Base depends on the template parameter.
  CConnectorOut* Down(int in) const { return in == 0 ? this->GetOutput(0) : nullptr; }
  CConnectorIn* Up(int out) const { return out == 0 ? this->GetInput(0) : nullptr; }
};
