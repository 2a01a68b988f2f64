// What a window that hosts a front panel offers the native controls of its GUI
// components: the window they become children of, and the tracking of popup menus at
// a client point. The schematic window and the view window implement it.
#pragma once
#include "platform/gdiplus.h"
#include "platform/menus.h"

class CX11Window;

class ISchematicControlParent {
 public:
  virtual ~ISchematicControlParent() = default;
  // The window that child controls are made in; null when it has none.
  virtual CX11Window* GetControlWindow() = 0;
  // Tracks the menu at the client point; the chosen command id, 0 when none.
  virtual int ShowPopupMenu(const Gdiplus::Point& client, HMENU menu) = 0;
};
