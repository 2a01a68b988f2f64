/*
 * Converts each output's script value into a plain C++ record once, so that later reads need
 * neither Ruby nor its objects. StoreCopy converts first and then puts the finished record in
 * place under the mutex; the plain getters read its fields, while Pull hands out the typed object
 * through a cache that is checked against the change counter. BeginOutputEdit and EndOutputEdit
 * bracket a change of the outputs, and between them CopyType and CopyCount answer from recorded
 * types instead of the pins. The pass-through bits are separate atomic state and need no lock.
 */
#include "ruby/component/RubyPinTraffic.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/ConnectorCodes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/gdiplus.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"

using namespace qm::ruby;
using qm::kQnil;

// One output's value as the pulls see it.
struct CRubyPinTraffic::SOutputCopy {
  int32_t type = 0;  // the output's type when the value was copied
  bool b = false;
  int32_t i = 0;
  float f = 0;
  CPointF point{};
  CString text;
  // The typed value for the output's own type (area, arrays, colour, objects).
  std::shared_ptr<const void> typed;
};

namespace {

// Pulls that hand out a new object after every change; the others share the object
// that the script class made for the copy.
template <class T>
constexpr bool kHandedAsCopy = false;
template <>
constexpr bool kHandedAsCopy<CRectF> = true;
template <>
constexpr bool kHandedAsCopy<ARGB> = true;
template <class E>
constexpr bool kHandedAsCopy<std::vector<E>> = true;

// Area elements: a Float as it is, a small Integer converted, anything else 0.
float AreaElement(VALUE array, long i) {
  const VALUE v = Rb().rb_ary_entry(array, i);
  // A Float is either an immediate flonum or a heap object, so both forms are tested.
  if (IsFlonum(v) || RubyType(v) == RT_FLOAT) return (float)Rb().rb_num2dbl(v);
  if (IsFixnum(v)) return (float)FixnumValue(v);
  return 0;
}

// The typed value of an output of that type, built from the script's value.
std::shared_ptr<const void> TypedCopy(int type, VALUE value) {
  // The untyped shared pointer still destroys the object by the type it was made with. Whoever
  // reads it must cast back to the type that belongs to this output type, as Pull does.
  switch (type) {
    case CT_AREA: {
      // Unlike the array types, an area is made even from a value that is no array. [10, 20] sets
      // x and y and leaves w and h as the constructor set them.
      auto area = std::make_shared<CRectF>();
      if (RubyType(value) == RT_ARRAY) {
        const long n = ArrayLength(value);
        float* fields[4] = {&area->x, &area->y, &area->w, &area->h};
        for (long i = 0; i < 4 && i < n; ++i) *fields[i] = AreaElement(value, i);
      }
      return area;
    }
    case CT_FLOATARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<float>>();
      RubyArrayToFloatVector(value, *v);
      return v;
    }
    case CT_INTARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<int>>();
      RubyArrayToIntVector(value, *v);
      return v;
    }
    case CT_POINTARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<CPointF>>();
      RubyArrayToPointVector(value, *v, 1.0f);
      return v;
    }
    case CT_STRINGARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<CString>>();
      RubyArrayToStringVector(value, *v);
      return v;
    }
    case CT_COLOUR:
      // Only the class's own objects: a script's subclass is no colour.
      if (IsRubyObjectOfClass(value, "Color") && RubyDataPointer(value))
        return std::make_shared<ARGB>(RubyValueToColor(value));
      return nullptr;
    case CT_FONT:
    case CT_STRINGFORMAT:
    case CT_BITMAP:
    case CT_PAINTTOOL:
      // Types without a registered reader get no typed value, and their pulls return null.
      if (ScriptObjectReader read = GetScriptObjectReader(type)) return read(value);
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace

CRubyPinTraffic::CRubyPinTraffic(CInst& pins) : m_pins(pins) {}

CRubyPinTraffic::~CRubyPinTraffic() = default;

// ---- the view traffic ----

void CRubyPinTraffic::SetPassthrough(int out, bool pass) {
  // Shifting a 64-bit value by 64 or more is undefined, so other indexes are ignored. Output 3
  // uses the bit of value 8.
  if (out < 0 || out > 63) return;
  const uint64_t bit = uint64_t{1} << out;
  // Read-modify-write, so that the script's change and the view traffic's reads on
  // the user-interface thread never meet a torn or lost value.
  if (pass)
    m_passthrough.fetch_or(bit, std::memory_order_acq_rel);
  else
    m_passthrough.fetch_and(~bit, std::memory_order_acq_rel);
}

bool CRubyPinTraffic::IsPassthrough(int out) const {
  // Outputs from 64 up have no bit and so do not pass the view traffic on.
  if (out < 0 || out > 63) return false;
  return (m_passthrough.load(std::memory_order_acquire) >> out) & 1u;
}

CConnectorOut* CRubyPinTraffic::PassOutput(int out) const {
  CConnectorOut* pin = m_pins.GetOutput(out);
  return pin && pin->GetType() == CT_VIEW && IsPassthrough(out) ? pin : nullptr;
}

CConnectorIn* CRubyPinTraffic::ViewInput(int in) const {
  CConnectorIn* pin = m_pins.GetInput(in);
  return pin && pin->GetType() == CT_VIEW ? pin : nullptr;
}

CConnectorIn* CRubyPinTraffic::FirstViewInput() const {
  // The lowest index wins; without a View input the result is null.
  for (int i = 0; i < m_pins.GetInputCount(); ++i)
    if (CConnectorIn* in = ViewInput(i)) return in;
  return nullptr;
}

// ---- the outputs' copies ----

void CRubyPinTraffic::StoreCopy(int index, VALUE value) {
  // The type is fixed here for the whole conversion. The change counter is not touched, so a
  // cached pull keeps its old object until MarkChanged is called.
  const int type = CopyType(index);
  if (type < 0) return;
  auto copy = std::make_shared<SOutputCopy>();
  copy->type = type;
  // Nil still gets a record, with zero or empty fields and no typed value: GetInt gives 0 and Pull
  // null.
  if (value != kQnil) {
    // Each conversion on its own: one that raises leaves its field empty.
    copy->b = RubyValueToBool(value);
    RunGuarded([&] { copy->i = RubyValueToInt(value); });
    RunGuarded([&] { copy->f = RubyValueToFloat(value); });
    RunGuarded([&] { RubyValueToPoint(copy->point, value, 1.0f); });
    RunGuarded([&] { copy->text = RubyValueToString(value); });
    RunGuarded([&] { copy->typed = TypedCopy(copy->type, value); });
  }
  // Locked only after the conversions, so pulls on other threads do not wait while Ruby code runs.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_copies.size() <= (size_t)index) m_copies.resize((size_t)index + 1);
  // Replaces the record instead of changing it; a typed object that the cache or a handle shares
  // outlives the old record.
  m_copies[(size_t)index] = std::move(copy);
}

// For outputs A, B, C, removing B passes {0, 2}: slot 1 takes the copy and type of old output 2.
// Inserting one after A passes {0, -1, 1, 2}, and slot 1 starts with no copy and type 0.
void CRubyPinTraffic::BeginOutputEdit(const std::vector<int>& from) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Gathered in a second vector, since moving within m_copies could overwrite an entry that a
    // later slot still needs.
    std::vector<std::shared_ptr<const SOutputCopy>> copies(from.size());
    m_editTypes.assign(from.size(), 0);
    for (size_t k = 0; k < from.size(); ++k) {
      const int old = from[k];
      if (old >= 0 && (size_t)old < m_copies.size()) copies[k] = m_copies[(size_t)old];
      if (old >= 0 && old < m_pins.GetOutputCount()) m_editTypes[k] = m_pins.GetOutput(old)->GetType();
    }
    m_copies.swap(copies);
    m_editing = true;
  }
  // The cache is not reordered with the copies. Without the new count, a slot could go on handing
  // out the object of the output that stood there before.
  MarkChanged();
}

void CRubyPinTraffic::EndOutputEdit() {
  // To be called once the pins stand in their new order, because types and counts come from them
  // again from here on.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_editing = false;
  m_editTypes.clear();
}

int CRubyPinTraffic::CopyType(int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_editing) return index >= 0 && (size_t)index < m_editTypes.size() ? m_editTypes[(size_t)index] : -1;
  return index >= 0 && index < m_pins.GetOutputCount() ? m_pins.GetOutput(index)->GetType() : -1;
}

int CRubyPinTraffic::CopyCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_editing ? (int)m_editTypes.size() : m_pins.GetOutputCount();
}

void CRubyPinTraffic::RefreshCopies(VALUE outs) {
  const long length = ArrayLength(outs);
  const int count = CopyCount();
  for (int i = 0; i < count; ++i) {
    if (i < length) {
      StoreCopy(i, Rb().rb_ary_entry(outs, i));
    } else {
      // Locked per output, not around the loop, because StoreCopy takes the same mutex. With three
      // outputs and two values in @outs, the third copy is dropped and its getters fall back to
      // zero or empty.
      std::lock_guard<std::mutex> lock(m_mutex);
      if ((size_t)i < m_copies.size()) m_copies[(size_t)i].reset();
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Drops copies left behind by outputs that no longer exist.
  if (m_copies.size() > (size_t)count) m_copies.resize((size_t)count);
}

// ---- pulls ----

const CRubyPinTraffic::SOutputCopy* CRubyPinTraffic::FindCopy(int out, int kind) const {
  // The result is a bare pointer into the record and holds only while the caller keeps m_mutex;
  // StoreCopy may replace the record afterwards.
  if (out < 0 || (size_t)out >= m_copies.size() || !m_copies[(size_t)out]) return nullptr;
  const SOutputCopy* copy = m_copies[(size_t)out].get();
  if (kind && copy->type != kind) return nullptr;
  return copy;
}

// This getter and the four below ask for kind 0, since a record holds every plain form whatever
// the output's type. A missing copy reads as false, zero or empty.
bool CRubyPinTraffic::GetBoolean(int out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const SOutputCopy* copy = FindCopy(out, 0);
  return copy && copy->b;
}

int CRubyPinTraffic::GetInt(int out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const SOutputCopy* copy = FindCopy(out, 0);
  return copy ? copy->i : 0;
}

float CRubyPinTraffic::GetFloat(int out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const SOutputCopy* copy = FindCopy(out, 0);
  return copy ? copy->f : 0.0f;
}

CPointF CRubyPinTraffic::GetPoint(int out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const SOutputCopy* copy = FindCopy(out, 0);
  return copy ? copy->point : CPointF{};
}

CString CRubyPinTraffic::GetString(int out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const SOutputCopy* copy = FindCopy(out, 0);
  return copy ? copy->text : CString();
}

// T must be the type that TypedCopy builds for kind, as the casts are unchecked. The returned
// pointer lasts until the cache entry is replaced, so a caller that keeps it longer needs handle.
// The body is not in the header, so a new T also needs an instantiation below.
template <class T>
const T* CRubyPinTraffic::Pull(int out, int kind, std::shared_ptr<const T>* handle) {
  // Read before the lock: if a change is marked while this call waits, the entry carries the older
  // count and the next pull rebuilds it.
  const int32_t counter = m_changeCounter.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(m_mutex);
  const SOutputCopy* copy = FindCopy(out, kind);
  if (!copy || !copy->typed) return nullptr;
  if (m_cache.size() <= (size_t)out) m_cache.resize((size_t)out + 1);
  SCacheEntry& entry = m_cache[(size_t)out];
  // An entry stamped 4 serves pulls until MarkChanged moves the counter to 5. Asking for another
  // kind replaces it too, as each output has one entry.
  if (!(entry.object && entry.kind == kind && entry.counter == counter)) {
    // Types handed as copies get a new address on every rebuild; the others keep theirs as long as
    // the record holds the same object.
    if constexpr (kHandedAsCopy<T>)
      entry.object = std::make_shared<const T>(*static_cast<const T*>(copy->typed.get()));
    else
      entry.object = copy->typed;
    entry.kind = kind;
    entry.counter = counter;
  }
  auto object = std::static_pointer_cast<const T>(entry.object);
  if (handle) *handle = object;
  return object.get();
}

// The types the component's pulls hand out.
template const CRectF* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const CRectF>*);
template const ARGB* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const ARGB>*);
template const GpStringFormat* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const GpStringFormat>*);
template const CPaintTool* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const CPaintTool>*);
template const CFontDesc* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const CFontDesc>*);
template const CPoolBitmap* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const CPoolBitmap>*);
template const std::vector<float>* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const std::vector<float>>*);
template const std::vector<int>* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const std::vector<int>>*);
template const std::vector<CPointF>* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const std::vector<CPointF>>*);
template const std::vector<CString>* CRubyPinTraffic::Pull(int, int, std::shared_ptr<const std::vector<CString>>*);
