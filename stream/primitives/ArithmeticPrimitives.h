// Lane-wise arithmetic, comparison, rounding, selection, lane packing and float /
// double conversion: CInstStreamMath, CInstStreamMathDouble, CInstStreamCompare,
// CInstStreamCompareDouble, CInstStreamRound, CInstStreamRoundDouble,
// CInstStreamSelect, CInstStreamSelectDouble, CInstStreamPack, CInstStreamPackDouble,
// CInstStreamUnpack, CInstStreamUnpackDouble, CInstStreamToDouble and
// CInstStreamDoubleToStream. Their templates are rows of data/arithmetic.def.
#pragma once
#include "stream/CInstStreamBase.h"

#define QM_ARITHMETIC_PRIMITIVE(cls)                                      \
  class cls : public CInstStreamBase {                                    \
   public:                                                                \
    static constexpr const char* kClassName = #cls;                       \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position); \
    cls(int typeId, CInstCustom* parent, const float* position);          \
  };

#include "stream/primitives/data/arithmetic_classes.def"
#undef QM_ARITHMETIC_PRIMITIVE

namespace qm::stream {

// The code key and template text a class uses for a type id; null for a class that
// has no operations.
struct ArithmeticOperation {
  const char* className;
  int typeId;  // 0: any id without a row of its own
  const char* suffix;
  const char* text;
};
const ArithmeticOperation* FindArithmeticOperation(const char* className, int typeId);
CString GetArithmeticKey(const ArithmeticOperation& operation);

}  // namespace qm::stream
