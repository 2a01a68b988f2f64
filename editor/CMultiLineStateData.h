// The state a code editor's owner keeps: the code text as written, a marker value
// per line, and the first line shown. Copyable, so that undo can hold both sides
// of an edit.
#pragma once
#include <map>

#include "platform/CString.h"

struct CMultiLineStateData {
  CString text;
  std::map<int, int> lineFlags;  // line number -> marker value, ascending
  int firstVisibleLine = 0;
};
