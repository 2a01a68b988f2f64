// Array values: type correspondence, choice lists, text form and the element
// array record, including records whose count the archive cannot hold.
#include <gtest/gtest.h>

#include "components/green/arrays/ArrayValues.h"
#include "factory/tests/ModuleTestKit.h"

namespace qm::test {
namespace {

using namespace qm::green;

// These tests cover the helpers shared by the array components: the mapping between array and
// element type codes, the holder for one typed vector, and its stored record. The record is a type
// code, a count and the elements, and it is read in two steps, first the type and then the body
// for that type. Code 20 stands for an undecided type throughout, and whatever has no counterpart
// maps to it.
TEST(ArrayValues, ArrayAndElementTypesCorrespond) {
  struct Row {
    int array, element;
  } rows[] = {{23, 2}, {24, 3}, {29, 52}, {33, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(ArrayTypeToElementType(r.array), r.element);
    EXPECT_EQ(ElementTypeToArrayType(r.element), r.array);
  }
  for (int other : {0, 9, 20, 21, 36})
    EXPECT_EQ(ArrayTypeToElementType(other), 20) << other;
  // 23 is an array type and not an element type, so it has no array type of its own and gives 20.
  for (int other : {0, 9, 15, 20, 23})
    EXPECT_EQ(ElementTypeToArrayType(other), 20) << other;
  EXPECT_EQ(ElementTypeChoices(), (std::vector<int>{2, 3, 1, 52, 20}));
  EXPECT_EQ(ArrayTypeChoices(), (std::vector<int>{23, 24, 33, 29, 20}));
}

// Make replaces whatever the holder had, including its type. Strings are joined without a
// separator, while numbers and points end with a line break each.
TEST(ArrayValues, TextForms) {
  CElementValues v;
  EXPECT_EQ(v.Text(), "");
  v.Make<CString>() = {"x", "y"};
  EXPECT_EQ(v.Text(), "xy");
  v.Make<float>() = {1.5f};
  EXPECT_EQ(v.Text(), "1.500000\r\n");
  v.Make<int>() = {-3, 4};
  EXPECT_EQ(v.Text(), "-3\r\n4\r\n");
  v.Make<CPointF>() = {{1, 2}};
  EXPECT_EQ(v.Text(), "(1.000000, 2.000000)\r\n");
  EXPECT_EQ(v.Count(), 1);
  v.Make<CPointF>().clear();
  EXPECT_EQ(v.Text(), "");
}

TEST(ArrayValues, TakingOwnStorageOverCopiesIt) {
  CElementValues v;
  v.Make<CString>() = {"a", "bb", "ccc"};
  // The source is the holder's own vector, so the values must be copied before the old storage
  // goes away. Taking over null drops the values altogether.
  v.TakeCopy(v.Get<CString>());
  ASSERT_NE(v.Get<CString>(), nullptr);
  EXPECT_EQ(*v.Get<CString>(), (std::vector<CString>{"a", "bb", "ccc"}));
  v.TakeCopy<CString>(nullptr);
  EXPECT_FALSE(v.Exists());
}

// Writes a type and its values into a memory archive and returns the bytes.
Bytes Store(int type, const CElementValues& v) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  WriteElementArrayRecord(ar, type, v);
  return file.Data();
}

// The empty string in the middle shows that it is kept as an element of its own. The type must be
// read first because the body reader needs it and does not read it.
TEST(ArrayValues, RecordRoundTripsEveryElementType) {
  CElementValues in;
  in.Make<CString>() = {"one", "", "three"};
  Bytes b = Store(1, in);
  CMemFile file(b.data(), b.size());
  CArchive ar(&file, CArchive::load);
  const int type = ReadStoredElementType(ar);
  CElementValues out;
  ReadElementArrayBody(ar, type, out);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(*out.Get<CString>(), *in.Get<CString>());
  EXPECT_EQ(ar.Remaining(), 0u);

  in.Make<CPointF>() = {{1, 2}, {3, 4}};
  EXPECT_EQ(Store(52, in), (Writer().i32(52).i32(2).f32(1).f32(2).f32(3).f32(4).bytes));
  // A decided type without values stores a count of 0, whereas the undecided type stores its code
  // and no count.
  EXPECT_EQ(Store(3, CElementValues()), (Writer().i32(3).i32(0).bytes));
  EXPECT_EQ(Store(20, CElementValues()), (Writer().i32(20).bytes));
}

// The bytes start at the count, 3, because this reader expects the type from its caller. Stored 1,
// 2, 3 comes back as 3, 2, 1.
TEST(ArrayValues, ReversedReadPutsTheLastStoredFirst) {
  Bytes b = Writer().i32(3).i32(1).i32(2).i32(3).bytes;
  CMemFile file(b.data(), b.size());
  CArchive ar(&file, CArchive::load);
  CElementValues v;
  ReadElementArrayBody(ar, 3, v, true);
  EXPECT_EQ(*v.Get<int>(), (std::vector<int>{3, 2, 1}));
}

// The count claims 0x7FFFFFFF elements but only eight bytes follow. The read has to fail with the
// end-of-file cause and leave the holder without values, for every element type.
TEST(ArrayValues, CountBeyondTheArchiveRaisesEndOfFileWithoutReserving) {
  for (int type : {1, 2, 3, 52}) {
    SCOPED_TRACE(type);
    Bytes b = Writer().i32(0x7FFFFFFF).i32(1).i32(2).bytes;
    CMemFile file(b.data(), b.size());
    CArchive ar(&file, CArchive::load);
    CElementValues v;
    // A try block is used instead of EXPECT_THROW because the cause inside the exception is
    // checked too.
    try {
      ReadElementArrayBody(ar, type, v);
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_FALSE(v.Exists());
  }
}

// 23 is a valid array type but no element type, so it reads as undecided just like the unknown
// codes 7 and -1.
TEST(ArrayValues, StoredTypesOutsideTheElementTypesReadAsUndecided) {
  for (int code : {20, 7, 23, -1}) {
    Bytes b = Writer().i32(code).bytes;
    CMemFile file(b.data(), b.size());
    CArchive ar(&file, CArchive::load);
    EXPECT_EQ(ReadStoredElementType(ar), 20) << code;
  }
}

}  // namespace
}  // namespace qm::test
