// What the front panel's text controls (edit box, popup list) share: their idle text
// (where it goes, in which font size, with which format flags, as it is handed to the
// drawing library; planned apart from the drawing so that what is drawn can be
// checked), the test of a point in their area, and the window their native control
// opens in.
#pragma once
#include <memory>
#include <string>

#include "drawing/CFontStore.h"
#include "engine/EngineTypes.h"
#include "platform/gdiplus.h"

class CConnectorIn;
class CEditAutoClose;
class CInst;
class CSchematicControlArea;
class CSynth;
class CX11Window;

namespace qm::gui {

struct CControlText {
  Gdiplus::RectF rect;          // pixels
  std::unique_ptr<CFontDesc> font;  // in pixels
  std::u16string text;
  int formatFlags = 0;
  Gdiplus::StringAlignment lineAlignment = Gdiplus::StringAlignmentNear;
  Gdiplus::ARGB colour = 0xFF000000;
};

// (s·x − ox, s·y − oy + s/8, s·w, s·h − s/8): the area less an eighth of a unit on top.
Gdiplus::RectF ControlTextRect(const CRectF& area, const CPointF& origin, float scale);
// s·h − s/2: the font size that fills the area's height.
float ControlFontSize(const CRectF& area, float scale);
// A copy of the given font at the size, or Arial regular of it.
std::unique_ptr<CFontDesc> ControlFont(const CFontDesc* given, float size);
// Near alignment, tab stops from the font, through the engine's font store.
void DrawControlText(GpGraphics* g, const CControlText& text, const CFontStore* store);

// Left and top edges inside, right and bottom outside.
bool InControlArea(const CRectF& area, const CPointF& point);
// Whether a component holds the engine's mouse capture.
bool IsMouseHeld(CSynth* engine);
// The window area of `area` through the View input 0 and the window its control
// parent gives controls; null (and no area) when either is missing.
CX11Window* ControlWindowFor(CInst* inst, int stamp, const CRectF& area, CSchematicControlArea** windowArea);
// The same through any View input.
CX11Window* ControlWindowForView(CConnectorIn* view, int stamp, const CRectF& area,
                                 CSchematicControlArea** windowArea);

// How an edit box over a front-panel area looks.
struct CEditBoxLook {
  bool multiLine = false;  // multi-line (unless a password) or single-line
  bool password = false;
  const CFontDesc* font = nullptr;  // its face and style at its size; Arial without one
  Gdiplus::ARGB textColour = 0xFF000000;
  Gdiplus::ARGB backColour = 0xFFFFFFFF;
};
// Opens the box as control 4 of the window over the window area (1.5 pixels in at the
// top left, 0.5 at the bottom right), in the look, with the text all selected and the
// focus; false when it could not be made.
bool OpenEditBox(CEditAutoClose& box, CX11Window* window, CSchematicControlArea& area, CSynth* engine,
                 const CEditBoxLook& look, const CString& text);

// After a pop-up closed: the whole front panel again (in the plug-ins the engine's
// redraw, while authoring the window's back buffer).
void RedrawWholeWindow(CSynth* engine);

}  // namespace qm::gui
