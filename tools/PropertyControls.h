// The built-in control modules of the edit component's property panel (4000 for its
// text forms, 4003 for its Boolean form), made from our own components and written
// with the engine's record writers into the form the engine library embeds.
#pragma once
#include <vector>

#include "platform/types.h"

class CInstCustom;

// Fills an empty module with the edit control: a "Properties" wireless input showing
// a properties GUI whose whole area is a GUI edit box. Module input 0 takes the
// owner's label, input 1 its value (shown in the box); module output 0 is the box's
// text, sent at every change.
void AddEditControl(CInstCustom& module);

// The record of a control module (4000 or 4003) as the engine embeds it: an int32 byte
// count, the u16 archive version and the module's component record.
std::vector<BYTE> BuildPropertyControlModule(int resourceId);
