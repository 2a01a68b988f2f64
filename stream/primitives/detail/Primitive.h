// What every primitive shares: its text compiled once per code key, and the
// declaration of the classes whose whole behaviour is their template.
#pragma once
#include <new>
#include <string>

#include "stream/CInstStreamBase.h"

namespace qm::stream::detail {

// Uses the cached code of `key`, building the text only when the cache has none.
template <class TextFn>
void CompileOnce(CInstStreamBase& inst, const char* key, TextFn&& text) {
  if (!inst.UseCachedCode(key)) inst.CompileCode(key, text().c_str());
}

}  // namespace qm::stream::detail

// A primitive whose behaviour is its template alone.
#define QM_TEXT_PRIMITIVE(cls)                                                  \
  class cls : public CInstStreamBase {                                          \
   public:                                                                      \
    cls(int typeId, CInstCustom* parent, const float* position);                \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position) { \
      return new (std::nothrow) cls(typeId, parent, position);                  \
    }                                                                           \
  }
