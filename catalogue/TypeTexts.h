// The texts that type descriptors name by number (labels, pin captions and names,
// categories). These libraries carry none of them, so every number loads as the
// empty text unless a text source is installed (the authoring environment's table,
// or a test's).
#pragma once
#include "platform/CString.h"

using TypeTextSource = CString (*)(int id);

// Id 0 always gives the empty text.
CString LoadTypeText(int id);
// Null restores the empty table. Install before the descriptor table is built.
void SetTypeTextSource(TypeTextSource source);
