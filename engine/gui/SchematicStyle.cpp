/*
 * Passes each theme lookup on to the drawing layer's reader.
 */
#include "engine/gui/SchematicStyle.h"

#include "drawing/SchematicTheme.h"

CStyleValue GetSchematicStyle(int entry) { return ReadSchematicStyle(entry); }
