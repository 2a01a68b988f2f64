// The column types of the descriptor row tables (data/typedefs_*.def and their
// detail tables), built at compile time. Used inside catalogue/ only.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/GraphicsObj.h"
#include "catalogue/TypeTexts.h"

namespace qm::catalogue::detail {

// Connector type names as the rows spell them.
enum Pin : uint8_t {
  String = CT_STRING, Float = CT_FLOAT, Int = CT_INT, Midi = CT_MIDI, Poly = CT_POLY, Mono = CT_MONO,
  View = CT_VIEW, Area = CT_AREA, Trigger = CT_TRIGGER, Mouse = CT_MOUSE, Colour = CT_COLOUR,
  PaintTool = CT_PAINTTOOL, Boolean = CT_BOOLEAN, Bitmap = CT_BITMAP, Font = CT_FONT,
  StringFormat = CT_STRINGFORMAT, Template = CT_TEMPLATE, Bus = CT_BUS, FloatArray = CT_FLOATARRAY,
  IntArray = CT_INTARRAY, PolyBoolean = CT_POLYBOOLEAN, Preset = CT_PRESET, Mono4 = CT_MONO4,
  PointArray = CT_POINTARRAY, Rule = CT_RULE, MonoBoolean = CT_MONOBOOLEAN, BitmapArray = CT_BITMAPARRAY,
  StringArray = CT_STRINGARRAY, MonoInt = CT_MONOINT, Mem = CT_MEM, MemArray = CT_MEMARRAY,
  MemStereo = CT_MEMSTEREO, MemMono = CT_MEMMONO, Stream = CT_STREAM, Invisible = CT_INVISIBLE,
  Voices = CT_VOICES, ColourMatrix = CT_COLOURMATRIX, StreamBoolean = CT_STREAMBOOLEAN,
  StreamDouble = CT_STREAMDOUBLE, PolyDouble = CT_POLYDOUBLE, MonoDouble = CT_MONODOUBLE,
  Mono4Double = CT_MONO4DOUBLE, Float2 = CT_FLOAT2, Boolean2 = CT_BOOLEAN2, Value = CT_VALUE,
  Point = CT_POINT, Notes = CT_NOTES,
};

constexpr int kMaxPins = 40;

// At most N values, filled at compile time.
template <typename T, int N>
struct FixedList {
  using value_type = T;
  T items[N] = {};
  int count = 0;
  constexpr void Add(T value) { items[count++] = value; }
  constexpr const T& operator[](int i) const { return items[i]; }
  template <typename V>
  constexpr bool Contains(const V& value) const {
    for (int i = 0; i < count; ++i)
      if (items[i] == value) return true;
    return false;
  }
};

template <typename List>
constexpr List MakeList(std::initializer_list<typename List::value_type> values) {
  List list;
  for (const auto& v : values) list.Add(v);
  return list;
}

// A literal text, or the number of a text of the type text table.
struct LabelRef {
  const char* text = nullptr;
  int id = 0;
  constexpr LabelRef(const char* t) : text(t) {}
  constexpr explicit LabelRef(int textId) : id(textId) {}
  CString Load() const { return id ? LoadTypeText(id) : CString(text); }
};

// 0 is "no look", so an unfinished row shows.
enum class LookKind : uint8_t { None, Standard, StandardW, Edit, Inline, InlineText, InlineTwo, Round, Output, Input,
                                InOut, Body };

struct LookRow {
  LookKind kind = LookKind::None;
  int flagOrStyle = 0;  // title flag of a standard look, style of a preset background
  float w = 0;
  const char* text = nullptr;  // inline text or round symbol
  int textId = 0;
  CRectF body;
};

struct PinRun {
  uint8_t code;
  uint8_t count;
  constexpr PinRun(Pin p) : code(p), count(1) {}
  constexpr PinRun(int n, Pin p) : code(p), count((uint8_t)n) {}
};

using PinList = FixedList<uint8_t, kMaxPins>;  // connector type codes

constexpr PinList MakePins(std::initializer_list<PinRun> runs) {
  PinList list;
  for (PinRun run : runs)
    for (int i = 0; i < run.count; ++i) list.Add(run.code);
  return list;
}

using CatList = FixedList<uint16_t, 4>;  // category text ids

struct TypeRow {
  uint16_t id;
  LabelRef label;
  LookRow look;
  PinList in;
  PinList out;
  CatList cats;
  uint32_t flags;
};

// Pin texts: {caption text id, name text id} per pin.
struct TextPair {
  int caption = 0;
  int name = 0;
};

using TextList = FixedList<TextPair, kMaxPins>;

struct PinTextsRow {
  uint16_t id;
  TextList in;
  TextList out;
};

struct RowSpan {
  int first;
  int last;
};
constexpr RowSpan R(int row) { return {row, row}; }
constexpr RowSpan R(int first, int last) { return {first, last}; }

using RowList = FixedList<uint8_t, kMaxPins>;  // pin rows

constexpr RowList MakeRows(std::initializer_list<RowSpan> spans) {
  RowList list;
  for (RowSpan s : spans)
    for (int r = s.first; r <= s.last; ++r) list.Add((uint8_t)r);
  return list;
}

struct PinRowsRow {
  uint16_t id;
  RowList in;
  RowList out;
  RowList extraIn;
};

using YList = FixedList<float, kMaxPins>;  // pin y positions

struct PinYRow {
  uint16_t id;
  YList in;
  YList out;
};

enum class Side : uint8_t { In, Out };

struct GroupLabelRow {
  uint16_t id;
  Side side;
  int firstRow;
  int count;
  LabelRef text;
};

enum class ObjectKind : uint8_t { None, TriggerButton, EditBackground, EditArea, InlineBackground, RoundBackground };

struct ObjectRow {
  uint16_t id;
  ObjectKind kind;
  int style;
  const char* text;
  CRectF rect;
};

}  // namespace qm::catalogue::detail
