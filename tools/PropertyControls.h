// The built-in control modules of the property components' panels (4000 and 4003 the
// edit's text and Boolean forms, 4001 colour, 4002 push button, 4004 the index
// selector's drop list, 4005 font, 4006 pen, 4007 string format, 4008 bitmap), made from our own components and written with the
// engine's record writers into the form the engine library embeds. Each module's
// input 0 takes the owner's label, input 1 its value; output 0 sends what the control
// chose, which the owner takes as its property change.
#pragma once
#include <vector>

#include "platform/types.h"

class CInstCustom;

// Fills an empty module with the edit control: a "Properties" wireless input showing
// a properties GUI whose whole area is a GUI edit box. Module input 0 takes the
// owner's label, input 1 its value (shown in the box); module output 0 is the box's
// text, sent at every change.
void AddEditControl(CInstCustom& module);

// The control modules this file builds, by resource id.
std::vector<int> PropertyControlModuleIds();

// The record of a control module as the engine embeds it: an int32 byte count, the
// u16 archive version and the module's component record. Throws for an id it does
// not build.
std::vector<BYTE> BuildPropertyControlModule(int resourceId);
