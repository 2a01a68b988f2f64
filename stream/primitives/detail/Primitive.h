// What every primitive shares: its text compiled once per code key, and the
// declaration of the classes whose whole behaviour is their template.
#pragma once
#include <new>
#include <string>

#include "stream/CInstStreamBase.h"
#include "stream/primitives/PrimitiveFamily.h"

namespace qm::stream::detail {

// The family's compile-once step, for texts built as std::string.
template <class TextFn>
void CompileOnce(CInstStreamBase& inst, const char* key, TextFn&& text) {
  qm::stream::CompileOnce(inst, CString(key), [&] { return CString(text().c_str()); });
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
