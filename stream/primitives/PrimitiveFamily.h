// What every primitive stream component shares: the current id that an older type id
// stands for, and the compile-once step that gives an instance its clone of the code
// cached under its key. The family's classes build on these and add templates only.
#pragma once
#include "platform/CString.h"
#include "stream/CInstStreamBase.h"

namespace qm::stream {

// Older schematics stored ids that a class now creates under a current id; the
// component carries the current id's descriptor from construction on.
int CurrentPrimitiveId(int typeId);

// The template text is built only when no code is cached under `key` yet, so each
// key is assembled once per process whatever the number of instances.
template <class MakeText>
void CompileOnce(CInstStreamBase& inst, const CString& key, MakeText&& makeText) {
  if (!inst.UseCachedCode(key)) inst.CompileCode(key, makeText());
}

}  // namespace qm::stream
