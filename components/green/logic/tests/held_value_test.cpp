// Held values on their own: the kinds of connector types, defaults written for a
// kind not held, every stored form read back byte for byte, equality, and corrupt
// array counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "components/green/logic/CHeldValue.h"
#include "factory/tests/ModuleTestKit.h"

namespace qm::test {
namespace {

constexpr int kVersion = 175;

// The type is passed separately from the held value because Save writes the form of the type asked
// for, even when the value holds another kind or nothing.
Bytes Saved(const CHeldValue& held, int type) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  held.Save(ar, type);
  return file.Data();
}

// Reports through left how many bytes Load did not read, which shows a form that reads too little
// even when the values look right.
void LoadFrom(CHeldValue& held, const Bytes& bytes, int type, int version = kVersion, unsigned long long* left = nullptr) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  held.Load(ar, version, type);
  if (left) *left = ar.Remaining();
}

// A type that can be held is its own kind; every type in the second list has kind 0, meaning that
// nothing is held for it.
TEST(HeldValue, KindsOfConnectorTypes) {
  for (int type : {CT_STRING, CT_FLOAT, CT_INT, CT_AREA, CT_COLOUR, CT_PAINTTOOL, CT_BOOLEAN, CT_FONT, CT_STRINGFORMAT,
                   CT_FLOATARRAY, CT_INTARRAY, CT_POINTARRAY, CT_STRINGARRAY, CT_POINT})
    EXPECT_EQ(CHeldValue::KindOf(type), type);
  for (int type : {CT_NONE, CT_TEMPLATE, CT_TRIGGER, CT_BITMAP, CT_MIDI, CT_MEM, CT_POLY})
    EXPECT_EQ(CHeldValue::KindOf(type), 0) << type;
}

// What a kind's default stores when nothing of it is held.
TEST(HeldValue, DefaultsWritten) {
  struct Row {
    const char* name;
    int type;
    Bytes expected;
  };
  const Row rows[] = {
      {"String", CT_STRING, Writer().str("").bytes},
      {"Float", CT_FLOAT, Writer().f32(0).bytes},
      {"Int", CT_INT, Writer().i32(0).bytes},
      {"Area", CT_AREA, Writer().f32(0).f32(0).f32(0).f32(0).bytes},
      {"Colour", CT_COLOUR, Writer().i32((int)0xFF000000).bytes},
      {"Boolean", CT_BOOLEAN, Writer().u8(0).bytes},
      {"Font", CT_FONT, Writer().str("Arial").f32(1.0f).i32(0).i32(0).bytes},
      {"StringFormat", CT_STRINGFORMAT, Writer().i32(0).i32(0).i32(0).bytes},
      {"FloatArray", CT_FLOATARRAY, Writer().i32(0).bytes},
      {"IntArray", CT_INTARRAY, Writer().i32(0).bytes},
      {"PointArray", CT_POINTARRAY, Writer().i32(0).bytes},
      {"StringArray", CT_STRINGARRAY, Writer().i32(0).bytes},
      {"Point", CT_POINT, Writer().f32(0).f32(0).bytes},
      {"Template", CT_TEMPLATE, {}},
      {"Trigger", CT_TRIGGER, {}},
  };
  CHeldValue nothing;
  CHeldValue other;
  other.SetString("held");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Saved(nothing, row.type), row.expected);
    // For the string type the second value really holds something and would write "held", so only
    // the empty one is checked there.
    if (row.type != CT_STRING) {
      EXPECT_EQ(Saved(other, row.type), row.expected);
    }
  }
}

// Every stored form read and written back unchanged, with nothing left over.
TEST(HeldValue, StoredFormsRoundTrip) {
  struct Row {
    const char* name;
    int type;
    Bytes record;
  };
  // The font record ends with a second string, and the int before it is 1. The default font above
  // has 0 in that place and no second string, so both shapes of the record are covered.
  const Row rows[] = {
      {"String", CT_STRING, Writer().str("hello").bytes},
      {"Float", CT_FLOAT, Writer().f32(-2.5f).bytes},
      {"Int", CT_INT, Writer().i32(-123456).bytes},
      {"Area", CT_AREA, Writer().f32(1).f32(2).f32(3).f32(4).bytes},
      {"Colour", CT_COLOUR, Writer().i32(0x80112233).bytes},
      {"PaintTool", CT_PAINTTOOL, Writer().i32(0).bytes},
      {"Boolean", CT_BOOLEAN, Writer().u8(1).bytes},
      {"Font", CT_FONT, Writer().str("Courier New").f32(12.5f).i32(3).i32(1).str("DejaVu Sans").bytes},
      {"StringFormat", CT_STRINGFORMAT, Writer().i32(0x1000).i32(1).i32(2).bytes},
      {"FloatArray", CT_FLOATARRAY, Writer().i32(2).f32(1.5f).f32(-3).bytes},
      {"IntArray", CT_INTARRAY, Writer().i32(3).i32(7).i32(-8).i32(9).bytes},
      {"PointArray", CT_POINTARRAY, Writer().i32(1).f32(5).f32(6).bytes},
      {"StringArray", CT_STRINGARRAY, Writer().i32(2).str("a").str("").bytes},
      {"Point", CT_POINT, Writer().f32(-1).f32(2).bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CHeldValue held;
    // Starts at a value no complete read can give, so the 0 below has to come from the archive.
    unsigned long long left = 99;
    LoadFrom(held, row.record, row.type, kVersion, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(held.GetKind(), row.type);
    EXPECT_EQ(Saved(held, row.type), row.record);
  }
}

TEST(HeldValue, StringFormatKeepsItsThreeProperties) {
  CHeldValue held;
  LoadFrom(held, Writer().i32(0x4000).i32(2).i32(1).bytes, CT_STRINGFORMAT);
  const CHeldStringFormat* format = held.GetHeldStringFormat();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->flags, 0x4000);
  EXPECT_EQ(format->alignment, 2);
  EXPECT_EQ(format->lineAlignment, 1);
  // The native object may be absent, in which case only the three held numbers are checked. Where
  // it exists, alignment 2 must arrive as far and 1 as centre.
  if (format->Native()) {
    EXPECT_EQ(Gdiplus::StringFormat::GetFormatFlags(format->Native()), 0x4000);
    EXPECT_EQ(Gdiplus::StringFormat::GetAlignment(format->Native()), Gdiplus::StringAlignmentFar);
    EXPECT_EQ(Gdiplus::StringFormat::GetLineAlignment(format->Native()), Gdiplus::StringAlignmentCenter);
  }
}

TEST(HeldValue, AreaBeforeVersion128ReadsNothing) {
  CHeldValue held;
  unsigned long long left = 0;
  // Version 127 must leave all four floats, 16 bytes, unread and still hold an area, an empty one.
  // Reading them would shift every field after it in an old record.
  LoadFrom(held, Writer().f32(1).f32(2).f32(3).f32(4).bytes, CT_AREA, 127, &left);
  EXPECT_EQ(left, 16u);
  ASSERT_NE(held.GetArea(), nullptr);
  EXPECT_EQ(*held.GetArea(), (CRectF{0, 0, 0, 0}));
}

// A corrupt count ends the read with end-of-file before anything large is allocated.
TEST(HeldValue, ArrayCountsBoundedByTheArchive) {
  for (int type : {CT_FLOATARRAY, CT_INTARRAY, CT_POINTARRAY, CT_STRINGARRAY}) {
    SCOPED_TRACE(type);
    // A count of 3 needs 12 bytes for floats or ints and 24 for points, but only 8 follow. -1 must
    // not pass as an empty array, and 0x7FFFFFFF elements take more bytes than a 32-bit size can
    // express.
    for (int count : {0x7FFFFFFF, -1, 3}) {
      CHeldValue held;
      const Bytes record = Writer().i32(count).i32(0).i32(0).bytes;  // 8 bytes left
      if (type == CT_STRINGARRAY && count == 3) continue;             // three empty strings fit
      try {
        LoadFrom(held, record, type);
        ADD_FAILURE() << "no error for count " << count;
      } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
      }
    }
  }
}

TEST(HeldValue, PrepareKeepsTheValueOfTheSameKind) {
  CHeldValue held;
  held.SetFloat(2.5f);
  // Preparing for the kind already held changes nothing. For another kind the old value is dropped
  // and the new kind's default takes its place, and a getter for a kind not held returns zero, as
  // GetFloat does here.
  held.Prepare(CT_FLOAT);
  EXPECT_EQ(held.GetFloat(), 2.5f);
  held.Prepare(CT_INT);
  EXPECT_EQ(held.GetKind(), CT_INT);
  EXPECT_EQ(held.GetInt(), 0);
  EXPECT_EQ(held.GetFloat(), 0.0f);
  // A type with kind 0 empties the value.
  held.Prepare(CT_TEMPLATE);
  EXPECT_EQ(held.GetKind(), 0);
  held.Prepare(CT_COLOUR);
  ASSERT_NE(held.GetColour(), nullptr);
  // The default colour is opaque black, with full alpha, not a zero value, which would be
  // transparent.
  EXPECT_EQ(*held.GetColour(), 0xFF000000u);
  held.Prepare(CT_FONT);
  ASSERT_NE(held.GetFont(), nullptr);
  EXPECT_EQ(held.GetFont()->GetFace(), CString("Arial"));
  EXPECT_EQ(held.GetFont()->GetSize(), 1.0f);
  EXPECT_EQ(held.GetFont()->GetStyle(), 0);
  held.Prepare(CT_PAINTTOOL);
  ASSERT_NE(held.GetPaintTool(), nullptr);
  EXPECT_EQ(held.GetPaintTool()->GetKind(), CPaintTool::None);
}

TEST(HeldValue, EqualityIsExact) {
  CHeldValue a, b;
  a.SetFloat(1.0f);
  // The nearest float above 1, so any tolerance in the comparison would make the two equal.
  b.SetFloat(1.0000001f);
  EXPECT_FALSE(a.Equals(b));
  b.SetFloat(1.0f);
  EXPECT_TRUE(a.Equals(b));
  // NaN is unequal to itself under IEEE rules, and Equals keeps to that, so a held NaN always
  // looks changed.
  a.SetFloat(NAN);
  b.SetFloat(NAN);
  EXPECT_FALSE(a.Equals(b));
  a.SetString("a");
  b.SetString("A");
  EXPECT_FALSE(a.Equals(b));
  // Different kinds are never equal, whatever they contain.
  b.SetInt(0);
  EXPECT_FALSE(a.Equals(b));
}

}  // namespace
}  // namespace qm::test
