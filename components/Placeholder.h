// Stand-ins for component classes whose behaviour a later change brings: each is
// a class of the right name, created under the id it was called with (an older id
// under its current id, its pins typed as the older id fixes), with the pins of
// its descriptor and no data of its own. Each component family declares its
// stand-ins from a list (data/placeholders.def) with the macros below, after it
// has included the engine's component headers.
#pragma once
#include <cstdint>
#include <new>

#include "base/ConnectorCodes.h"
#include "catalogue/TypeAliases.h"

class CInst;
class CInstCustom;

// Base: CInst, or CInstCustom for module classes.
template <class Base>
class TPlaceholder : public Base {
 public:
  TPlaceholder(int typeId, CInstCustom* parent, const float* position)
      : Base((uint16_t)GetCurrentTypeId(typeId), parent, position) {
    FixAliasPinTypes(typeId);
  }

 private:
  // An older typed id fixes the type of the pins that would otherwise adapt.
  void FixAliasPinTypes(int typeId) {
    int type = GetAliasPinType(typeId);
    if (type == kAdaptivePins) return;
    for (int i = 0; i < (int)this->m_inputs.size(); ++i)
      if (this->m_inputs[i]->GetType() == CT_TEMPLATE) this->Base::SetInputType(i, type);
    for (int i = 0; i < (int)this->m_outputs.size(); ++i)
      if (this->m_outputs[i]->GetType() == CT_TEMPLATE) this->Base::SetOutputType(i, type);
  }
};

// A stand-in that remembers the id it was created for (a 16-bit field).
template <class Base>
class TPlaceholderKeepsId : public TPlaceholder<Base> {
 public:
  TPlaceholderKeepsId(int typeId, CInstCustom* parent, const float* position)
      : TPlaceholder<Base>(typeId, parent, position), m_createdTypeId((uint16_t)typeId) {}
  uint16_t m_createdTypeId;
};

// A module that stands in for an obsolete primitive: built as a module (type 1),
// remembering the obsolete id.
template <class Module>
class TRetiredPlaceholder : public Module {
 public:
  TRetiredPlaceholder(int typeId, CInstCustom* parent, const float* position)
      : Module(1, parent, position), m_createdTypeId((uint16_t)typeId) {}
  uint16_t m_createdTypeId;
};

#define QM_PLACEHOLDER_BODY(cls, base)                  \
 public:                                               \
  using PlaceholderBase = base;                        \
  using PlaceholderBase::PlaceholderBase;              \
  static constexpr const char* kClassName = #cls;      \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

// The class's factory: null when no memory could be had; a constructor that
// throws releases the memory and passes the exception on.
#define QM_DEFINE_PLACEHOLDER(cls)                                                    \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls(typeId, parent, position);                           \
  }

// A component class.
#define QM_PLACEHOLDER(cls) \
  class cls : public TPlaceholder<CInst> { QM_PLACEHOLDER_BODY(cls, TPlaceholder<CInst>) };
// A component class that remembers the id it was created for.
#define QM_PLACEHOLDER_KEEPS_ID(cls) \
  class cls : public TPlaceholderKeepsId<CInst> { QM_PLACEHOLDER_BODY(cls, TPlaceholderKeepsId<CInst>) };
// A module class standing in for obsolete primitives.
#define QM_PLACEHOLDER_RETIRED(cls) \
  class cls : public TRetiredPlaceholder<CInstCustom> { QM_PLACEHOLDER_BODY(cls, TRetiredPlaceholder<CInstCustom>) };
