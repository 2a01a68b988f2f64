// The paint-tool value that brush and pen inputs carry comes from the drawing layer;
// the engine makes solid brushes of Colour outputs with it.
#pragma once
#include "drawing/CPaintTool.h"
