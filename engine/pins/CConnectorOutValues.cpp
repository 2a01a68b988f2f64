// Output pins: reads. Each asks the owner with the pin's index and converts by the
// pin's own connector type to what the reader asks for.
#include "engine/pins/CConnectorOut.h"

#include "base/AppSettings.h"
#include "engine/CInst.h"
#include "engine/gui/CPaintTool.h"
#include "engine/detail/SharedBuffer.h"
#include "engine/detail/TextNumbers.h"

using qm::detail::AtofC;
using qm::detail::AtoiC;
using qm::detail::ToFloat;
using qm::detail::TruncToInt;

namespace {

// Owner type id that R2L_GetInt tests before it looks at the pin's display name.
constexpr int kGripnodeTypeId = 1074;

// Both formats drop trailing zeros; the setting raises the significant digits from six to eight.
// 1234567 becomes "1.23457e+06" with the plain format and "1234567" with the exact one.
CString FormatF(float v) {
  return GetAppSettings().m_displayExactFloats ? FormatString("%.8g", (double)v) : FormatString("%g", (double)v);
}

// The texts that read as true: "TRUE", "YES", "T", "Y" and "ON", in any case.
bool IsTrueText(CString text) {
  // The text came in by value, so upper-casing it leaves the caller's string alone. The whole text
  // has to match: "yes" passes, while "yes " with a trailing space and "1" do not.
  text.MakeUpper();
  return text == "TRUE" || text == "YES" || text == "T" || text == "Y" || text == "ON";
}


// A null array counts as empty, so callers can pass an owner's answer straight in.
template <class T>
int SizeOf(const ArrayRef<T>& a) {
  return a ? (int)a->size() : 0;
}

// Gives an empty text for an empty message, which also keeps the status byte from being read when
// there is none. The channel is printed one above what GetChannel returns.
CString MidiText(const CMidiMessage& m) {
  if (m.IsEmpty()) return CString();
  const int status = m.GetBytes()[0];
  const int c = m.GetChannel() + 1, d1 = m.GetData1(), d2 = m.GetData2();
  // The low four bits of a channel message's status hold the channel, so they are masked off to
  // leave the kind: 0x93 is handled as 0x90.
  switch (status & 0xF0) {
    case 0x80: return FormatString("NOTEOFF note=%d vel=%d ch=%d", d1, d2, c);
    case 0x90: return FormatString("NOTEON note=%d vel=%d ch=%d", d1, d2, c);
    case 0xA0: return FormatString("ATOUCH note=%d vel=%d ch=%d", d1, d2, c);
    case 0xB0: return FormatString("CC data1=%d data2=%d ch=%d", d1, d2, c);
    case 0xC0: return FormatString("PROGCHG prog=%d ch=%d", d1, c);
    case 0xD0: return FormatString("CPRESS press=%d ch=%d", d1, c);
    // The bend is a 14-bit number with its low seven bits in the first data byte: d1=0 and d2=64
    // give 8192, the centre position.
    case 0xE0: return FormatString("PBEND bend=%d ch=%d", d2 * 128 + d1, c);
    default: return CString();
  }
}

}  // namespace

// Picks the owner's getter by the pin's type, then converts. The stream constant takes its value
// from here too (EnsureConstantRecord, R2L_InitData and WriteValueToStream), so a change in a
// conversion changes what compiled sound reads: a String output holding "yes" puts 1.0 in all four
// lanes.
float CConnectorOut::R2L_GetFloat(int stamp) {
  if (!m_owner) return 0.0f;
  switch (GetType()) {
    case CT_INT: return (float)m_owner->R2L_GetInt(stamp, m_index);
    case CT_BOOLEAN: return m_owner->R2L_GetBoolean(stamp, m_index) ? 1.0f : 0.0f;
    case CT_STRING: {
      CString text = m_owner->R2L_GetString(stamp, m_index);
      // The words are tried before the number, because a word such as "on" has no numeric reading
      // of its own.
      return IsTrueText(text) ? 1.0f : ToFloat(AtofC(text));
    }
    case CT_TRIGGER: return 0.0f;
    // An array reads as its element count, not as its first element; a null array gives 0.
    case CT_FLOATARRAY: return (float)SizeOf(m_owner->R2L_GetFloatArray(stamp, m_index));
    case CT_INTARRAY: return (float)SizeOf(m_owner->R2L_GetIntArray(stamp, m_index));
    case CT_STRINGARRAY: return (float)SizeOf(m_owner->R2L_GetStringArray(stamp, m_index));
    default: return m_owner->R2L_GetFloat(stamp, m_index);
  }
}

int CConnectorOut::R2L_GetInt(int stamp) {
  if (!m_owner) return 0;
  const int type = GetType();
  // Int pins leave here, so the type id and name test below matters for pins of other types only.
  if (type == CT_INT) return m_owner->R2L_GetInt(stamp, m_index);
  // Kept: the robot board's "Unique..." outputs give their int whatever their type.
  if (m_owner->GetTypeId() == kGripnodeTypeId && GetDisplayName().Left(6) == "Unique")
    return m_owner->R2L_GetInt(stamp, m_index);
  switch (type) {
    case CT_BOOLEAN: return m_owner->R2L_GetBoolean(stamp, m_index) ? 1 : 0;
    case CT_FLOAT: {
      // Rounds values a hair below an integer up to it; computed in single
      // precision. Out of the int range the result saturates.
      const float x = m_owner->R2L_GetFloat(stamp, m_index);
      // The nudge follows the sign, so both sides of zero behave alike: 2.999995 gives 3,
      // -2.999995 gives -3, and 2.5 still truncates to 2. From a magnitude of 256 up the nudge is
      // under half a float step and no longer changes the value.
      return TruncToInt(x < 0 ? (float)(x - 0.00001f) : (float)(x + 0.00001f));
    }
    case CT_STRING: {
      // The owner is asked for the text again if it is not a true word, so both calls need to give
      // the same text for one stamp.
      if (IsTrueText(m_owner->R2L_GetString(stamp, m_index))) return 1;
      return AtoiC(m_owner->R2L_GetString(stamp, m_index));
    }
    case CT_TRIGGER: return 0;
    case CT_FLOATARRAY: return SizeOf(m_owner->R2L_GetFloatArray(stamp, m_index));
    case CT_STRINGARRAY: return SizeOf(m_owner->R2L_GetStringArray(stamp, m_index));
    default: return m_owner->R2L_GetInt(stamp, m_index);
  }
}

// Stricter than the numeric reads for text: only the listed words are true, so a String pin
// holding "1" reads false here although R2L_GetFloat goes on to parse it as a number.
bool CConnectorOut::R2L_GetBoolean(int stamp) {
  if (!m_owner) return false;
  switch (GetType()) {
    case CT_INT: return m_owner->R2L_GetInt(stamp, m_index) != 0;
    // An exact test with no tolerance: 0.000001 reads true here, while R2L_GetInt turns it into 0.
    case CT_FLOAT: return m_owner->R2L_GetFloat(stamp, m_index) != 0.0f;
    case CT_STRING: return IsTrueText(m_owner->R2L_GetString(stamp, m_index));
    case CT_TRIGGER: return false;
    case CT_FLOATARRAY: return SizeOf(m_owner->R2L_GetFloatArray(stamp, m_index)) > 0;
    case CT_STRINGARRAY: return SizeOf(m_owner->R2L_GetStringArray(stamp, m_index)) > 0;
    default: return m_owner->R2L_GetBoolean(stamp, m_index);
  }
}

CPointF CConnectorOut::R2L_GetPoint(int stamp) {
  if (!m_owner) return CPointF{};
  switch (GetType()) {
    case CT_FLOAT:
    case CT_VALUE: {
      // A single number fills both coordinates, so 0.5 becomes the point 0.5, 0.5.
      const float v = m_owner->R2L_GetFloat(stamp, m_index);
      return CPointF{v, v};
    }
    case CT_INT: {
      const float v = (float)m_owner->R2L_GetInt(stamp, m_index);
      return CPointF{v, v};
    }
    case CT_TRIGGER: return CPointF{};
    case CT_BOOLEAN: return m_owner->R2L_GetBoolean(stamp, m_index) ? CPointF{1, 1} : CPointF{};
    default: return m_owner->R2L_GetPoint(stamp, m_index);
  }
}

// Text form of the pin's value. Numbers go through FormatF, so the exact-floats setting also
// changes what a reader of this text gets.
CString CConnectorOut::R2L_GetString(int stamp) {
  if (!m_owner) return CString();
  switch (GetType()) {
    case CT_BOOLEAN: return m_owner->R2L_GetBoolean(stamp, m_index) ? "True" : "False";
    case CT_INT: return FormatString("%d", m_owner->R2L_GetInt(stamp, m_index));
    case CT_FLOAT: return FormatF(m_owner->R2L_GetFloat(stamp, m_index));
    case CT_POINT: {
      CPointF p = m_owner->R2L_GetPoint(stamp, m_index);
      return FormatF(p.x) + ", " + FormatF(p.y);
    }
    case CT_AREA: {
      CRectF* a = m_owner->R2L_GetArea(stamp, m_index);
      // A missing area still yields four numbers, so a reader that splits the text finds the usual
      // shape.
      if (!a) return "0, 0, 0, 0";
      return FormatF(a->x) + ", " + FormatF(a->y) + ", " + FormatF(a->w) + ", " + FormatF(a->h);
    }
    case CT_TRIGGER: return CString();
    // Each element ends with a line break, the last one included: 1 and 2.5 give "1\r\n2.5\r\n". A
    // null array and an empty one both give an empty text.
    case CT_FLOATARRAY: {
      CString text;
      if (FloatArrayRef a = m_owner->R2L_GetFloatArray(stamp, m_index))
        for (float v : *a) text += FormatF(v) + "\r\n";
      return text;
    }
    case CT_INTARRAY: {
      CString text;
      if (IntArrayRef a = m_owner->R2L_GetIntArray(stamp, m_index))
        for (int v : *a) text += FormatString("%d\r\n", v);
      return text;
    }
    case CT_POINTARRAY: {
      CString text;
      if (PointArrayRef a = m_owner->R2L_GetPointArray(stamp, m_index))
        for (const CPointF& p : *a) text += FormatF(p.x) + ", " + FormatF(p.y) + "\r\n";
      return text;
    }
    case CT_STRINGARRAY: {
      CString text;
      if (StringArrayRef a = m_owner->R2L_GetStringArray(stamp, m_index))
        for (const CString& s : *a) text += s + "\r\n";
      return text;
    }
    case CT_MIDI: {
      // MIDI text comes from the pin's own kept messages, not from the owner, and the stamp plays
      // no part. The history is returned by value, so its front message stays valid while it is
      // formatted.
      auto history = GetMidiEventHistory();
      return history.second.empty() ? CString() : MidiText(history.second.front());
    }
    default: return m_owner->R2L_GetString(stamp, m_index);
  }
}

// String, template and float array pins let the owner build the array. Other types, triggers
// aside, are wrapped as one element through R2L_GetFloat, so an int array pin with five entries
// gives a single 5.0, its count.
FloatArrayRef CConnectorOut::R2L_GetFloatArray(int stamp) {
  if (!m_owner) return nullptr;
  const int type = GetType();
  if (type == CT_STRING || type == CT_TEMPLATE || type == CT_FLOATARRAY) return m_owner->R2L_GetFloatArray(stamp, m_index);
  if (type == CT_TRIGGER) return nullptr;
  // The push yields a one-element array only if the cache is handed back empty. The returned
  // reference shares ownership with the cache, which is how a later read can tell that a reader
  // still holds it.
  qm::detail::ReuseUnlessShared(m_floatArrayCache).push_back(R2L_GetFloat(stamp));
  return m_floatArrayCache;
}

IntArrayRef CConnectorOut::R2L_GetIntArray(int stamp) {
  if (!m_owner) return nullptr;
  const int type = GetType();
  if (type == CT_STRING || type == CT_TEMPLATE || type == CT_INTARRAY) return m_owner->R2L_GetIntArray(stamp, m_index);
  if (type == CT_TRIGGER) return nullptr;
  // Goes through R2L_GetInt and so keeps its rounding: a Float pin at 2.7 gives one element, 2.
  qm::detail::ReuseUnlessShared(m_intArrayCache).push_back(R2L_GetInt(stamp));
  return m_intArrayCache;
}

StringArrayRef CConnectorOut::R2L_GetStringArray(int stamp) {
  if (!m_owner) return nullptr;
  const int type = GetType();
  if (type == CT_STRING || type == CT_TEMPLATE || type == CT_STRINGARRAY)
    return m_owner->R2L_GetStringArray(stamp, m_index);
  if (type == CT_TRIGGER) return nullptr;
  // Wraps the whole text as one string, so a float array pin gives a single string of many lines,
  // not one string per element.
  qm::detail::ReuseUnlessShared(m_stringArrayCache).push_back(R2L_GetString(stamp));
  return m_stringArrayCache;
}

PointArrayRef CConnectorOut::R2L_GetPointArray(int stamp) {
  if (!m_owner) return nullptr;
  const int type = GetType();
  if (type == CT_STRING || type == CT_TEMPLATE || type == CT_POINTARRAY)
    return m_owner->R2L_GetPointArray(stamp, m_index);
  if (type == CT_TRIGGER) return nullptr;
  // Uses R2L_GetPoint, so a Float pin at 0.5 gives one point with 0.5 in both coordinates.
  qm::detail::ReuseUnlessShared(m_pointArrayCache).push_back(R2L_GetPoint(stamp));
  return m_pointArrayCache;
}

// For a Colour pin the tool belongs to the pin and is refilled on every call: the caller must not
// delete it, and a pointer kept from an earlier read shows the newer colour.
CPaintTool* CConnectorOut::R2L_GetPaintTool(int stamp) {
  if (!m_owner) return nullptr;
  if (GetType() != CT_COLOUR) return m_owner->R2L_GetPaintTool(stamp, m_index);
  ARGB* colour = m_owner->R2L_GetColor(stamp, m_index);
  if (!m_paintToolCache) m_paintToolCache = std::make_unique<CPaintTool>();
  m_paintToolCache->Clear();
  // Without a colour from the owner the brush is opaque black.
  m_paintToolCache->SetSolidBrush(colour ? *colour : 0xFF000000u);
  return m_paintToolCache.get();
}

// From here on the pin's type is not consulted: the owner answers directly, and a pin without an
// owner gives null, which readers have to expect.
ARGB* CConnectorOut::R2L_GetColor(int stamp) { return m_owner ? m_owner->R2L_GetColor(stamp, m_index) : nullptr; }
CRectF* CConnectorOut::R2L_GetArea(int stamp) { return m_owner ? m_owner->R2L_GetArea(stamp, m_index) : nullptr; }
CPoolBitmap* CConnectorOut::R2L_GetBitmap(int stamp) {
  return m_owner ? m_owner->R2L_GetBitmap(stamp, m_index) : nullptr;
}
GpStringFormat* CConnectorOut::R2L_GetStringFormat(int stamp) {
  return m_owner ? m_owner->R2L_GetStringFormat(stamp, m_index) : nullptr;
}
CFontDesc* CConnectorOut::R2L_GetFont(int stamp, float scale) {
  return m_owner ? m_owner->R2L_GetFont(stamp, scale, m_index) : nullptr;
}
cv::Mat* CConnectorOut::R2L_GetVideoFrame(int stamp) {
  return m_owner ? m_owner->R2L_GetVideoFrame(stamp, m_index) : nullptr;
}
MemBuffer* CConnectorOut::R2L_GetMem(int stamp) { return m_owner ? m_owner->R2L_GetMem(stamp, m_index) : nullptr; }
CMemArray* CConnectorOut::R2L_GetMemArray(int stamp) {
  return m_owner ? m_owner->R2L_GetMemArray(stamp, m_index) : nullptr;
}
CBitmapArray* CConnectorOut::R2L_GetBitmapArray(int stamp) {
  return m_owner ? m_owner->R2L_GetBitmapArray(stamp, m_index) : nullptr;
}
CColorMatrix* CConnectorOut::R2L_GetColorMatrix(int stamp) {
  return m_owner ? m_owner->R2L_GetColorMatrix(stamp, m_index) : nullptr;
}
CRectF* CConnectorOut::R2L_GetViewArea(int stamp) {
  return m_owner ? m_owner->R2L_GetViewArea(stamp, m_index) : nullptr;
}
CSchematicControlArea* CConnectorOut::R2L_GetWndArea(int stamp, const CRectF* area, float scale) {
  return m_owner ? m_owner->R2L_GetWndArea(stamp, area, scale, m_index) : nullptr;
}

// Bus reads do no conversion either: the element name picks the value, and the pin index tells the
// owner which of its pins is asked. Without an owner the result is zero, empty or null.
float CConnectorOut::R2L_BusGetFloat(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetFloat(name, stamp, m_index) : 0.0f;
}
int CConnectorOut::R2L_BusGetInt(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetInt(name, stamp, m_index) : 0;
}
CString CConnectorOut::R2L_BusGetString(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetString(name, stamp, m_index) : CString();
}
CPointF CConnectorOut::R2L_BusGetPoint(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetPoint(name, stamp, m_index) : CPointF{};
}
CRectF* CConnectorOut::R2L_BusGetArea(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetArea(name, stamp, m_index) : nullptr;
}
ARGB* CConnectorOut::R2L_BusGetColor(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetColor(name, stamp, m_index) : nullptr;
}
CPaintTool* CConnectorOut::R2L_BusGetPaintTool(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetPaintTool(name, stamp, m_index) : nullptr;
}
IntArrayRef CConnectorOut::R2L_BusGetIntArray(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetIntArray(name, stamp, m_index) : nullptr;
}
FloatArrayRef CConnectorOut::R2L_BusGetFloatArray(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetFloatArray(name, stamp, m_index) : nullptr;
}
StringArrayRef CConnectorOut::R2L_BusGetStringArray(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetStringArray(name, stamp, m_index) : nullptr;
}
PointArrayRef CConnectorOut::R2L_BusGetPointArray(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetPointArray(name, stamp, m_index) : nullptr;
}
CColorMatrix* CConnectorOut::R2L_BusGetColorMatrix(const CString& name, int stamp) {
  return m_owner ? m_owner->R2L_BusGetColorMatrix(name, stamp, m_index) : nullptr;
}
void CConnectorOut::R2L_BusGetNames(int stamp, std::vector<CString>& names) {
  // The list is not cleared here: an input with several links passes one list to each link in turn
  // to gather the names of all its sources.
  if (m_owner) m_owner->R2L_BusGetNames(stamp, names, m_index);
}
