// One mouse, wheel or drag-and-drop event as the window hands it to a schematic
// item and GUI components pass it down their view links. It lives on the sender's
// stack for one send.
#pragma once
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CGuiMouseEvent {
 public:
  enum Kind : int {
    LeftDown = 0, LeftUp = 1, CaptureEnd = 2, Move = 3, CapturedMove = 4, RightDown = 5, RightUp = 6,
    LeftDoubleClick = 7, RightDoubleClick = 8, WheelUp = 9, WheelDown = 10, DragOver = 11, DragLeave = 12,
    Drop = 13,
  };
  CGuiMouseEvent(int kind, float x, float y, float zoom) : kind(kind), x(x), y(y), zoom(zoom) {}

  int kind;
  float x;
  float y;
  float zoom;
  float wheelDelta = 0;
  std::vector<CString> fileNames;
  BYTE taken = 0;        // a component consumed the event
  BYTE stopRouting = 0;  // the view-link walker offers it to no further link
};
