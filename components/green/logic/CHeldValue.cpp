/*
 * Keeps one value in a variant beside a connector type code, and moves it between input pins,
 * getters and archives. Prepare picks the kind and puts in its default; CopyFrom and Load then
 * fill that alternative, so the std::get calls depend on kind and alternative agreeing.
 * TakeIfChanged pulls into a second slot and moves the result over only when Equals finds a
 * difference. Save and Load must handle the same fields in the same order, because the record
 * carries no type tag of its own.
 */
#include "components/green/logic/CHeldValue.h"

#include "engine/pins/CConnectorIn.h"

namespace {

// An array count from a record: counts that the archive cannot hold end the read
// before anything is allocated.
int ReadCount(CArchive& ar, unsigned smallestEntry) {
  int count = 0;
  ar >> count;
  // The product is formed in 64 bits because 32 bits could wrap: a count of 1073741824 with 4-byte
  // entries needs 4294967296 bytes, which would turn into 0 and pass. A count of 0 is accepted.
  if (count < 0 || (ULONGLONG)count * smallestEntry > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
  return count;
}

// Gives the slot an array of its own, independent of the one the pin lends. A null reference
// becomes an empty array, so a missing and an empty array compare equal later.
template <class T>
std::vector<T> CopyArray(const ArrayRef<T>& ref) {
  return ref ? *ref : std::vector<T>();
}

// A NaN fails == even against itself, so an array holding one differs from its own copy; 0.0 and
// -0.0 count as equal.
bool FloatsEqual(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

CHeldStringFormat::CHeldStringFormat() : format(std::make_unique<Gdiplus::StringFormat>(0, 0)) {}

void CHeldStringFormat::SetProperties(int newFlags, int newAlignment, int newLineAlignment) {
  flags = newFlags;
  alignment = newAlignment;
  lineAlignment = newLineAlignment;
  // The fields are set before this exit, so they hold the properties even without a native format;
  // Save reads the fields, not the native object.
  if (!Native()) return;
  format->SetFormatFlags(flags);
  format->SetAlignment((Gdiplus::StringAlignment)alignment);
  format->SetLineAlignment((Gdiplus::StringAlignment)lineAlignment);
}

// A kind is the connector type code itself, so callers can compare GetKind() with a CT_ code
// directly. A code added here also needs a case in MakeDefault, or the slot would carry a kind
// while holding monostate and std::get would throw; CopyFrom, Equals, Save and Load need one too.
int CHeldValue::KindOf(int type) {
  switch (type) {
    case CT_STRING: case CT_FLOAT: case CT_INT: case CT_AREA: case CT_COLOUR: case CT_PAINTTOOL: case CT_BOOLEAN:
    case CT_FONT: case CT_STRINGFORMAT: case CT_FLOATARRAY: case CT_INTARRAY: case CT_POINTARRAY:
    case CT_STRINGARRAY: case CT_POINT:
      return type;
    default:
      return 0;
  }
}

// The static type of each returned expression selects the alternative: 0 lands in int, 0.0f in
// float, false in bool, the cast colour in ARGB. Object kinds get a new object per call, so a
// prepared slot has no null pointer there, and CopyFrom, Save and Load dereference it unchecked.
CHeldValue::Value CHeldValue::MakeDefault(int kind) {
  switch (kind) {
    case CT_STRING: return CString();
    case CT_FLOAT: return 0.0f;
    case CT_INT: return 0;
    case CT_AREA: return CRectF{};
    // Opaque black, alpha 255; CopyFrom falls back to the same colour when the pin delivers none.
    case CT_COLOUR: return (ARGB)0xFF000000;
    case CT_PAINTTOOL: return std::make_unique<CPaintTool>();
    case CT_BOOLEAN: return false;
    case CT_FONT: return std::make_unique<CFontDesc>(CString("Arial"), 1.0f, 0);
    case CT_STRINGFORMAT: return std::make_unique<CHeldStringFormat>();
    case CT_FLOATARRAY: return std::vector<float>();
    case CT_INTARRAY: return std::vector<int>();
    case CT_POINTARRAY: return std::vector<CPointF>();
    case CT_STRINGARRAY: return std::vector<CString>();
    case CT_POINT: return CPointF{};
    default: return std::monostate();
  }
}

void CHeldValue::Prepare(int type) {
  const int kind = KindOf(type);
  // With an int 7 held, Prepare(CT_INT) leaves the 7, while Prepare(CT_FLOAT) drops it and starts
  // from 0.0f.
  if (kind == m_kind && !std::holds_alternative<std::monostate>(m_value)) return;
  m_kind = kind;
  m_value = MakeDefault(kind);
}

void CHeldValue::Clear() {
  m_kind = 0;
  m_value = std::monostate();
}

// Pulls as the kind already set, so Prepare has to come first; with kind 0 nothing is pulled.
void CHeldValue::CopyFrom(CConnectorIn* in, int stamp, FormatCopy formatCopy) {
  if (!in) {
    // Without a pin the old value is not kept: the slot goes back to its default.
    m_value = MakeDefault(m_kind);
    return;
  }
  switch (m_kind) {
    case CT_STRING: m_value = in->R2L_GetString(stamp); break;
    case CT_FLOAT: m_value = in->R2L_GetFloat(stamp); break;
    case CT_INT: m_value = in->R2L_GetInt(stamp); break;
    case CT_BOOLEAN: m_value = in->R2L_GetBoolean(stamp); break;
    case CT_POINT: m_value = in->R2L_GetPoint(stamp); break;
    case CT_COLOUR: {
      // The pin answers with a pointer that may be null; the colour is copied out at once, so the
      // slot keeps no reference to the pin's storage. Areas are treated alike.
      const ARGB* c = in->R2L_GetColor(stamp);
      m_value = c ? *c : (ARGB)0xFF000000;
      break;
    }
    case CT_AREA: {
      const CRectF* a = in->R2L_GetArea(stamp);
      m_value = a ? *a : CRectF{};
      break;
    }
    case CT_FLOATARRAY: m_value = CopyArray(in->R2L_GetFloatArray(stamp)); break;
    case CT_INTARRAY: m_value = CopyArray(in->R2L_GetIntArray(stamp)); break;
    case CT_STRINGARRAY: m_value = CopyArray(in->R2L_GetStringArray(stamp)); break;
    case CT_POINTARRAY: m_value = CopyArray(in->R2L_GetPointArray(stamp)); break;
    case CT_PAINTTOOL: {
      // The held tool is filled in place, not replaced, so a pointer from GetPaintTool survives
      // this copy.
      auto& tool = std::get<std::unique_ptr<CPaintTool>>(m_value);
      if (const CPaintTool* source = in->R2L_GetPaintTool(stamp))
        tool->Assign(*source);
      else
        tool->Clear();
      break;
    }
    case CT_FONT: {
      const CFontDesc* source = in->R2L_GetFont(stamp, 1.0f);
      // A new font object replaces the held one each time, so pointers from an earlier GetFont end
      // here.
      m_value = source ? std::make_unique<CFontDesc>(*source) : std::make_unique<CFontDesc>(CString("Arial"), 1.0f, 0);
      break;
    }
    case CT_STRINGFORMAT: {
      GpStringFormat* source = in->R2L_GetStringFormat(stamp);
      // The properties are read once for both copy modes; without a source they are all 0.
      const int flags = source ? Gdiplus::StringFormat::GetFormatFlags(source) : 0;
      const int alignment = source ? (int)Gdiplus::StringFormat::GetAlignment(source) : 0;
      const int lineAlignment = source ? (int)Gdiplus::StringFormat::GetLineAlignment(source) : 0;
      auto& held = std::get<std::unique_ptr<CHeldStringFormat>>(m_value);
      // Clone takes over the whole native format, not just the three properties, in a new object;
      // a native pointer handed out before is no longer valid.
      if (formatCopy == FormatCopy::Clone) {
        held = std::make_unique<CHeldStringFormat>();
        if (source) {
          std::unique_ptr<Gdiplus::StringFormat> copy(Gdiplus::StringFormat::CloneNative(source));
          // If cloning yields no native format, the one made by the constructor stays in place.
          if (copy->Native()) held->format = std::move(copy);
        }
        held->flags = flags;
        held->alignment = alignment;
        held->lineAlignment = lineAlignment;
      } else {
        // The held object and its native format stay, so pointers to them remain good; only the
        // three properties change.
        held->SetProperties(flags, alignment, lineAlignment);
      }
      break;
    }
    default: break;
  }
}

// The pull goes into a separate slot so that the old value is still there to compare. With 5 held,
// pulling 5 answers false and changes nothing; pulling 6 stores it and answers true.
bool CHeldValue::TakeIfChanged(CConnectorIn* in, int stamp) {
  CHeldValue pulled;
  pulled.Prepare(m_kind);
  pulled.CopyFrom(in, stamp);
  // Equals is false for paint tools, fonts and string formats, so for these each call stores the
  // pulled object and reports a change.
  if (Equals(pulled)) return false;
  // For object kinds this frees the held object, and pointers obtained from its getter with it.
  m_value = std::move(pulled.m_value);
  return true;
}

bool CHeldValue::Equals(const CHeldValue& other) const {
  // Makes the std::get calls below valid for both sides; with differing alternatives they would
  // throw.
  if (m_kind != other.m_kind || m_value.index() != other.m_value.index()) return false;
  switch (m_kind) {
    case CT_FLOAT: return std::get<float>(m_value) == std::get<float>(other.m_value);
    case CT_FLOATARRAY: return FloatsEqual(std::get<std::vector<float>>(m_value), std::get<std::vector<float>>(other.m_value));
    case CT_POINT: {
      const CPointF& a = std::get<CPointF>(m_value);
      const CPointF& b = std::get<CPointF>(other.m_value);
      return a.x == b.x && a.y == b.y;
    }
    case CT_POINTARRAY: {
      const auto& a = std::get<std::vector<CPointF>>(m_value);
      const auto& b = std::get<std::vector<CPointF>>(other.m_value);
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].x == b[i].x && a[i].y == b[i].y)) return false;
      return true;
    }
    case CT_AREA: {
      const CRectF& a = std::get<CRectF>(m_value);
      const CRectF& b = std::get<CRectF>(other.m_value);
      return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    }
    // Compare is case-sensitive, so "a" and "A" count as a change.
    case CT_STRING: return std::get<CString>(m_value).Compare(std::get<CString>(other.m_value)) == 0;
    case CT_STRINGARRAY: {
      const auto& a = std::get<std::vector<CString>>(m_value);
      const auto& b = std::get<std::vector<CString>>(other.m_value);
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Compare(b[i]) != 0) return false;
      return true;
    }
    case CT_INT: return std::get<int>(m_value) == std::get<int>(other.m_value);
    case CT_BOOLEAN: return std::get<bool>(m_value) == std::get<bool>(other.m_value);
    case CT_COLOUR: return std::get<ARGB>(m_value) == std::get<ARGB>(other.m_value);
    case CT_INTARRAY: return std::get<std::vector<int>>(m_value) == std::get<std::vector<int>>(other.m_value);
    default: return false;  // the drawing kinds are not compared
  }
}

// ---- getters ----

bool CHeldValue::GetBoolean() const { return m_kind == CT_BOOLEAN && std::get<bool>(m_value); }
// The kind must be tested before std::get, which throws when another alternative is held; the
// other getters follow the same pattern.
int CHeldValue::GetInt() const { return m_kind == CT_INT ? std::get<int>(m_value) : 0; }
float CHeldValue::GetFloat() const { return m_kind == CT_FLOAT ? std::get<float>(m_value) : 0.0f; }
CString CHeldValue::GetString() const { return m_kind == CT_STRING ? std::get<CString>(m_value) : CString(); }
CPointF CHeldValue::GetPoint() const { return m_kind == CT_POINT ? std::get<CPointF>(m_value) : CPointF{}; }
// Points into the slot, so writing through it alters the held value, and it must not be used after
// the kind changes.
CRectF* CHeldValue::GetArea() { return m_kind == CT_AREA ? &std::get<CRectF>(m_value) : nullptr; }
ARGB* CHeldValue::GetColour() { return m_kind == CT_COLOUR ? &std::get<ARGB>(m_value) : nullptr; }
CPaintTool* CHeldValue::GetPaintTool() {
  return m_kind == CT_PAINTTOOL ? std::get<std::unique_ptr<CPaintTool>>(m_value).get() : nullptr;
}
CFontDesc* CHeldValue::GetFont() {
  return m_kind == CT_FONT ? std::get<std::unique_ptr<CFontDesc>>(m_value).get() : nullptr;
}
// Null has two causes: another kind is held, or the held format has no native object.
GpStringFormat* CHeldValue::GetStringFormat() {
  const CHeldStringFormat* held = GetHeldStringFormat();
  return held ? held->Native() : nullptr;
}
const CHeldStringFormat* CHeldValue::GetHeldStringFormat() const {
  return m_kind == CT_STRINGFORMAT ? std::get<std::unique_ptr<CHeldStringFormat>>(m_value).get() : nullptr;
}
FloatArrayRef CHeldValue::GetFloatArray() const {
  return m_kind == CT_FLOATARRAY ? LendArray(std::get<std::vector<float>>(m_value)) : FloatArrayRef();
}
IntArrayRef CHeldValue::GetIntArray() const {
  return m_kind == CT_INTARRAY ? LendArray(std::get<std::vector<int>>(m_value)) : IntArrayRef();
}
StringArrayRef CHeldValue::GetStringArray() const {
  return m_kind == CT_STRINGARRAY ? LendArray(std::get<std::vector<CString>>(m_value)) : StringArrayRef();
}
PointArrayRef CHeldValue::GetPointArray() const {
  return m_kind == CT_POINTARRAY ? LendArray(std::get<std::vector<CPointF>>(m_value)) : PointArrayRef();
}

// ---- stored form ----

void CHeldValue::Save(CArchive& ar, int type) const {
  const int kind = KindOf(type);
  if (!kind) return;
  Value fallback;
  // A pointer is used because Value contains unique_ptrs and cannot be copied.
  const Value* v = &m_value;
  if (kind != m_kind || std::holds_alternative<std::monostate>(m_value)) {
    // Writing a default keeps the record's layout dependent on the type alone, so a Load with the
    // same type finds the fields it expects.
    fallback = MakeDefault(kind);
    v = &fallback;
  }
  switch (kind) {
    case CT_STRING: ar << std::get<CString>(*v); break;
    case CT_FLOAT: ar << std::get<float>(*v); break;
    case CT_INT: ar << std::get<int>(*v); break;
    case CT_AREA: {
      const CRectF& a = std::get<CRectF>(*v);
      ar << a.x << a.y << a.w << a.h;
      break;
    }
    case CT_COLOUR: ar << (DWORD)std::get<ARGB>(*v); break;
    case CT_PAINTTOOL: std::get<std::unique_ptr<CPaintTool>>(*v)->Save(ar); break;
    // One byte, 0 or 1; Load takes any non-zero byte as true.
    case CT_BOOLEAN: ar << (BYTE)(std::get<bool>(*v) ? 1 : 0); break;
    case CT_FONT: std::get<std::unique_ptr<CFontDesc>>(*v)->Save(ar); break;
    case CT_STRINGFORMAT: {
      const CHeldStringFormat& f = *std::get<std::unique_ptr<CHeldStringFormat>>(*v);
      ar << f.flags << f.alignment << f.lineAlignment;
      break;
    }
    case CT_FLOATARRAY: {
      const auto& a = std::get<std::vector<float>>(*v);
      // The count goes first, for Load to size the array: three floats take 4 + 12 = 16 bytes.
      ar << (int)a.size();
      for (float x : a) ar << x;
      break;
    }
    case CT_INTARRAY: {
      const auto& a = std::get<std::vector<int>>(*v);
      ar << (int)a.size();
      for (int x : a) ar << x;
      break;
    }
    case CT_POINTARRAY: {
      const auto& a = std::get<std::vector<CPointF>>(*v);
      ar << (int)a.size();
      for (const CPointF& p : a) ar << p.x << p.y;
      break;
    }
    case CT_STRINGARRAY: {
      const auto& a = std::get<std::vector<CString>>(*v);
      ar << (int)a.size();
      for (const CString& s : a) ar << s;
      break;
    }
    case CT_POINT: {
      const CPointF& p = std::get<CPointF>(*v);
      ar << p.x << p.y;
      break;
    }
    default: break;
  }
}

void CHeldValue::Load(CArchive& ar, int version, int type) {
  // Selects the alternative that the std::get calls below need; for a type without a kind nothing
  // is read, just as Save writes nothing.
  Prepare(type);
  switch (m_kind) {
    case CT_STRING: ReadArchiveString(ar, std::get<CString>(m_value)); break;
    case CT_FLOAT: ar >> std::get<float>(m_value); break;
    case CT_INT: ar >> std::get<int>(m_value); break;
    case CT_AREA: {
      CRectF& a = std::get<CRectF>(m_value);
      a = CRectF{};
      // Reading here for an older version would consume the bytes of whatever follows in the
      // record.
      if (version >= 128) ar >> a.x >> a.y >> a.w >> a.h;
      break;
    }
    case CT_COLOUR: {
      DWORD c = 0;
      ar >> c;
      std::get<ARGB>(m_value) = c;
      break;
    }
    case CT_PAINTTOOL: std::get<std::unique_ptr<CPaintTool>>(m_value)->Load(ar, version); break;
    case CT_BOOLEAN: {
      BYTE b = 0;
      ar >> b;
      std::get<bool>(m_value) = b != 0;
      break;
    }
    case CT_FONT: std::get<std::unique_ptr<CFontDesc>>(m_value)->Load(ar, version); break;
    case CT_STRINGFORMAT: {
      int flags = 0, alignment = 0, lineAlignment = 0;
      ar >> flags >> alignment >> lineAlignment;
      // Goes through SetProperties so that the native format, when there is one, follows the
      // loaded fields.
      std::get<std::unique_ptr<CHeldStringFormat>>(m_value)->SetProperties(flags, alignment, lineAlignment);
      break;
    }
    case CT_FLOATARRAY: {
      auto& a = std::get<std::vector<float>>(m_value);
      // The count is checked before assign runs, so a refused one does not resize the array. Three
      // floats need at least 12 bytes left in the archive.
      a.assign((size_t)ReadCount(ar, 4), 0.0f);
      for (float& x : a) ar >> x;
      break;
    }
    case CT_INTARRAY: {
      auto& a = std::get<std::vector<int>>(m_value);
      a.assign((size_t)ReadCount(ar, 4), 0);
      for (int& x : a) ar >> x;
      break;
    }
    case CT_POINTARRAY: {
      auto& a = std::get<std::vector<CPointF>>(m_value);
      // A point is stored as two 4-byte floats, hence 8.
      a.assign((size_t)ReadCount(ar, 8), CPointF{});
      for (CPointF& p : a) ar >> p.x >> p.y;
      break;
    }
    case CT_STRINGARRAY: {
      auto& a = std::get<std::vector<CString>>(m_value);
      // Strings vary in length, so the check uses the lower bound of one byte each: even an empty
      // string stores its length.
      a.assign((size_t)ReadCount(ar, 1), CString());
      for (CString& s : a) ReadArchiveString(ar, s);
      break;
    }
    case CT_POINT: {
      CPointF& p = std::get<CPointF>(m_value);
      ar >> p.x >> p.y;
      break;
    }
    default: break;
  }
}
