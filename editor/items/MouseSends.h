// The window's pointer events turned into mouse events for one schematic item: each
// builds a CGuiMouseEvent at the window point (pixels) divided by the view scale,
// hands it to the item's OnMouse and answers whether a component took it. The item
// must be set: the window sends only to an item it found or that holds the capture.
#pragma once
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/CString.h"

class CSchematicItemRef;

bool SendMouseLeftDown(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseLeftUp(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseCaptureEnd(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseHover(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseDragMove(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseRightDown(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseRightUp(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseLeftDoubleClick(const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseRightDoubleClick(const CSchematicItemRef& item, const CPointF& point, float zoom);
// Wheel deltas in notches.
bool SendMouseWheel(float notches, const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseWheelAlt(float notches, const CSchematicItemRef& item, const CPointF& point, float zoom);
bool SendMouseDragOver(const std::vector<CString>& files, const CSchematicItemRef& item, const CPointF& point,
                       float zoom);
bool SendMouseDragLeave(const std::vector<CString>& files, const CSchematicItemRef& item, const CPointF& point,
                        float zoom);
bool SendMouseDrop(const std::vector<CString>& files, const CSchematicItemRef& item, const CPointF& point, float zoom);
