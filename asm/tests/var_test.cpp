/*
 * Places each kind of stream variable at a byte offset in a data block, has it write its initial
 * values and checks the bytes lane by lane. A variable spans four lanes, and lane k of an array
 * element sits k value sizes past the start of that element. Fake connectors stand in as the
 * source for arrays in input mode and for the memory references, whose descriptors are checked
 * field by field. The last tests cover the oversize warning and loading from archive bytes laid
 * out as different versions wrote them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "base/AppSettings.h"
#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "asm/tests/fakes.h"
#include "platform/archive.h"
#include "platform/msgbox.h"

namespace {

using qm::test::DataBlock;
using qm::test::FakeConnector;

// Reads n values that lie one after another, stepping by the size of T from a byte offset.
// Read<float>(b, 64, 4) covers bytes 64 to 79, the four lanes of one float variable.
template <typename T>
std::vector<T> Read(const DataBlock& b, size_t offset, size_t n) {
  std::vector<T> out;
  for (size_t i = 0; i < n; ++i) out.push_back(b.At<T>(offset + i * sizeof(T)));
  return out;
}

TEST(StreamVariables, ScalarsWriteTheirLanesAndText) {
  CCompiledCode owner;
  CVarFloat x(&owner, "x", 1, 2, 3, 4);
  x.SetOffset(64);
  DataBlock b;
  x.WriteInitialValues(0, b.Place());
  EXPECT_EQ(Read<float>(b, 64, 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(x.ToText(), CString("x={1.000000,2.000000,3.000000,4.000000}\r\n"));
  x.AddReference(10, 0, 1);
  // In the text the third argument comes before the dot and the first one after it, so (20, 8, 0)
  // prints as 0.20. The addend 8 does not appear in the text at all.
  x.AddReference(20, 8, 0);
  EXPECT_EQ(x.ReferencesToText(), CString("  1.10,0.20,\r\n"));
  EXPECT_EQ(x.ToText(), CString("x={1.000000,2.000000,3.000000,4.000000}\r\n  1.10,0.20,\r\n"));

  CVarDouble d(&owner, "d", 0.5, 1, 2, -3);
  d.SetOffset(128);
  // Lane 3 of a double lies at 128 + 3 * 8 = 152. The check of lane 0 after it relies on the fresh
  // block reading as zero there.
  d.WriteLane(0, b.Place(), 3);
  EXPECT_EQ(b.At<double>(128 + 24), -3.0);
  EXPECT_EQ(b.At<double>(128), 0.0);  // one lane only
  EXPECT_EQ(d.GetDataSize(), 32);
  CVarInt n(&owner, "n", -1, 0, 5, 7);
  EXPECT_EQ(n.ToText(), CString("n={-1,0,5,7}\r\n"));
  EXPECT_EQ(n.GetDataSize(), 16);

  // The clone carries the values, the references and the offset, since its text and offset must
  // match. The caller owns it and deletes it.
  CVar* copy = x.Clone(&owner);
  EXPECT_EQ(copy->ToText(), x.ToText());
  EXPECT_EQ(copy->GetOffset(), 64);
  x.CopyReferencesTo(&x);  // onto itself: unchanged
  EXPECT_EQ(x.GetReferenceCount(), 2);
  delete copy;
}

TEST(StreamVariables, ArraysByMode) {
  CCompiledCode owner;
  DataBlock b;
  CVarFloatArray fa(&owner, "fa", 3);
  fa.m_mode = kInitValues;
  // m_values holds one value per lane, not per element. The same four values are therefore
  // repeated for all three elements: 12 floats, 48 bytes.
  fa.m_values[0] = 1;
  fa.m_values[1] = 2;
  fa.m_values[2] = 3;
  fa.m_values[3] = 4;
  fa.SetOffset(32);
  fa.WriteInitialValues(0, b.Place());
  EXPECT_EQ(Read<float>(b, 32, 12), (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(fa.GetDataSize(), 48);
  EXPECT_EQ(fa.ToText(), CString("fa[3]={1.000000,2.000000,3.000000,4.000000}\r\n"));

  CVarIntArray ia(&owner, "ia", 4);
  ia.m_mode = kInitRandom;
  // Equal bounds leave the draw only one possible result, so all 4 * 4 = 16 ints can be compared
  // exactly.
  ia.m_randomMin = ia.m_randomMax = 5;
  ia.SetOffset(256);
  ia.WriteInitialValues(0, b.Place());
  EXPECT_EQ(Read<int>(b, 256, 16), std::vector<int>(16, 5));
  EXPECT_EQ(ia.ToText(), CString("ia[4]=rand(5,5)\r\n"));

  CVarDoubleArray da(&owner, "da", 2);
  da.m_mode = kInitRandom;
  da.m_randomMin = -2;
  da.m_randomMax = -1;
  da.SetOffset(512);
  da.WriteInitialValues(0, b.Place());
  // Two elements of four doubles give 8 values, or 64 bytes from offset 512.
  for (double v : Read<double>(b, 512, 8)) {
    EXPECT_GE(v, -2.0);
    EXPECT_LE(v, -1.0);
  }
  EXPECT_EQ(da.GetDataSize(), 64);
  // The random pass left a value between -2 and -1 in this lane, so reading 0.0 shows that zero
  // mode writes zeros and does not just skip the lane.
  da.m_mode = kInitZero;
  da.WriteLane(0, b.Place(), 1);
  EXPECT_EQ(b.At<double>(512 + 8), 0.0);
  EXPECT_EQ(da.ToText(), CString("da[2]=Zero\r\n"));
}

// issue 10: the whole-int default range made the draw divide by zero.
TEST(StreamVariables, IntRandomWithDefaultOrReversedRangeIsDefined) {
  CCompiledCode owner;
  DataBlock b;
  CVarIntArray ia(&owner, "ia", 8);
  ia.m_mode = kInitRandom;
  EXPECT_EQ(ia.m_randomMin, INT_MIN);
  EXPECT_EQ(ia.m_randomMax, INT_MAX);
  // No offset is set, so the 8 * 4 = 32 ints are read from byte 0. With the full range the results
  // must still stay within the lowest 32768 values, INT_MIN to INT_MIN + 32767.
  ia.WriteInitialValues(0, b.Place());
  for (int v : Read<int>(b, 0, 32)) {
    EXPECT_GE(v, INT_MIN);
    EXPECT_LE(v, INT_MIN + 32767);
  }
  // With the bounds reversed every draw must give the minimum, here 10.
  ia.m_randomMin = 10;
  ia.m_randomMax = 3;
  ia.WriteInitialValues(0, b.Place());
  EXPECT_EQ(Read<int>(b, 0, 32), std::vector<int>(32, 10));
}

TEST(StreamVariables, ArraysFromInputs) {
  CCompiledCode owner;
  DataBlock b;
  CVarFloatArray fa(&owner, "fa", 10);
  fa.m_mode = kInitInput;
  const float samples[4] = {0.5f, -1.5f, 2.75f, 3.0f};
  FakeConnector mem(CT_MEM);
  mem.hasMem = true;
  // A block of 16 bytes with one channel: four float samples for an array of ten elements.
  mem.mem = {samples, 16, 1};
  // The fill pattern makes untouched bytes recognisable, which the check beyond the source's end
  // depends on.
  b.Fill(0xEE);
  fa.SetConnector(&mem);
  fa.WriteInitialValues(1, b.Place());
  for (int lane = 0; lane < 4; ++lane) {
    // Sample i goes to element i, and the single channel is repeated in all four lanes.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.At<float>((size_t)(16 * i + 4 * lane)), samples[i]);
    EXPECT_EQ(b.At<uint32_t>((size_t)(16 * 4 + 4 * lane)), 0xEEEEEEEEu);  // beyond the source: kept
  }
  mem.hasMem = false;  // delivers nothing: zeros
  // Element 9 was past the end of the four samples and still held the fill pattern. A zero there
  // shows that clearing reaches the last element and is not limited to the length of an earlier
  // source.
  fa.WriteLane(1, b.Place(), 2);
  EXPECT_EQ(b.At<float>(16 * 9 + 8), 0.0f);
  fa.SetConnector(nullptr);
  // A null connector is handled like one that delivers nothing. Lane 0 of element 9 is used
  // because the step before cleared lane 2 only.
  fa.WriteLane(1, b.Place(), 0);
  EXPECT_EQ(b.At<float>(16 * 9), 0.0f);

  // Int arrays truncate toward zero; the processor's indefinite value for NaN.
  CVarIntArray ia(&owner, "ia", 3);
  ia.m_mode = kInitInput;
  FakeConnector floats(CT_FLOATARRAY);
  floats.hasArray = true;
  floats.floats = {-2.9f, 7.9f, std::nanf("")};
  ia.SetConnector(&floats);
  ia.WriteLane(1, b.Place(), 0);
  EXPECT_EQ(b.At<int>(0), -2);
  EXPECT_EQ(b.At<int>(16), 7);
  EXPECT_EQ(b.At<int>(32), INT_MIN);

  // Double arrays widen ints.
  CVarDoubleArray da(&owner, "da", 2);
  da.m_mode = kInitInput;
  FakeConnector ints(CT_INTARRAY);
  ints.hasArray = true;
  // The source has one int more than the array has elements, and the third is not used. Lane 1 of
  // the two elements lies at bytes 8 and 32 + 8 = 40.
  ints.ints = {-3, 4, 5};
  da.SetConnector(&ints);
  da.WriteLane(1, b.Place(), 1);
  EXPECT_EQ(b.At<double>(8), -3.0);
  EXPECT_EQ(b.At<double>(40), 4.0);

  // A connector of another type writes zeros.
  FakeConnector other(CT_STREAM);
  da.SetConnector(&other);
  // Byte 40 held 4.0 from the step before, so the zero must have been written.
  da.WriteLane(1, b.Place(), 1);
  EXPECT_EQ(b.At<double>(40), 0.0);
}

// The descriptor is four 64-bit fields (address, size in bytes, number of samples, channels)
// followed by the last frame index as a float in all four lanes: 32 + 16 = 48 bytes. Here 800
// bytes are 200 samples, which in two channels make 100 frames, so the index is 99.
TEST(StreamVariables, MemoryReferenceDescriptor) {
  CCompiledCode owner;
  DataBlock b;
  CVarMemRef mr(&owner, "m");
  mr.SetOffset(64);
  std::vector<float> samples(200);
  FakeConnector mem(CT_MEM);
  mem.hasMem = true;
  mem.mem = {samples.data(), 800, 2};
  mr.SetConnector(&mem);
  b.Fill(0xEE);
  mr.WriteInitialValues(0, b.Place());
  EXPECT_EQ(b.At<int64_t>(64), (int64_t)(intptr_t)samples.data());
  EXPECT_EQ(b.At<int64_t>(72), 800);
  EXPECT_EQ(b.At<int64_t>(80), 200);
  EXPECT_EQ(b.At<int64_t>(88), 2);
  EXPECT_EQ(Read<float>(b, 96, 4), std::vector<float>(4, 99.0f));
  // Byte 112 is the first after the descriptor (64 + 48) and must keep the fill pattern.
  EXPECT_EQ(b.At<uint32_t>(112), 0xEEEEEEEEu);
  EXPECT_EQ(mr.GetDataSize(), 48);
  EXPECT_EQ(mr.ToText(), CString("m\r\n"));
  mem.hasMem = false;
  // Without a source the whole descriptor is cleared, so code that reads it finds a null address
  // and zero sizes, not the values of the former source.
  mr.WriteInitialValues(0, b.Place());
  EXPECT_EQ(Read<int64_t>(b, 64, 6), std::vector<int64_t>(6, 0));
}

// The 64-byte descriptor holds the entry count in four int lanes, the last index in four float
// lanes, then four pointers to tables of channel counts, addresses, sizes and last frame indices.
// A source of 300 entries is cut to 256, so the last index is 255.
TEST(StreamVariables, MemoryArrayReferenceFillsAtMost256Entries) {
  CCompiledCode owner;
  DataBlock b;
  CVarMemArrayRef ma(&owner, "ma");
  ma.SetOffset(128);
  std::vector<float> samples(100);
  FakeConnector arr(CT_MEMARRAY);
  arr.hasArray = true;
  arr.memArray.resize(300, CVarMemValue{samples.data(), 400, 1});
  // The empty entry keeps its slot with a null address, so the entries after it keep their index.
  arr.memArray[1] = CVarMemValue{};  // an empty entry
  ma.SetConnector(&arr);
  ma.WriteInitialValues(0, b.Place());
  EXPECT_EQ(Read<int>(b, 128, 4), std::vector<int>(4, 256));
  EXPECT_EQ(Read<float>(b, 144, 4), std::vector<float>(4, 255.0f));
  auto* channels = reinterpret_cast<int32_t*>((intptr_t)b.At<int64_t>(160));
  auto* addresses = reinterpret_cast<uint64_t*>((intptr_t)b.At<int64_t>(168));
  auto* sizes = reinterpret_cast<int32_t*>((intptr_t)b.At<int64_t>(176));
  auto* last = reinterpret_cast<float*>((intptr_t)b.At<int64_t>(184));
  // The block points into the variable's own table, so the variable has to live as long as the
  // block is used.
  EXPECT_EQ(channels, ma.m_channelCounts);
  EXPECT_EQ(addresses[0], (uint64_t)(intptr_t)samples.data());
  EXPECT_EQ(addresses[1], 0u);
  EXPECT_EQ(sizes[255], 400);
  // 400 bytes of mono floats are 100 frames, so the last index is 99.
  EXPECT_EQ(last[2], 99.0f);
  EXPECT_EQ(channels[3], 1);
  EXPECT_EQ(ma.GetDataSize(), 64);

  arr.hasArray = false;
  ma.WriteInitialValues(0, b.Place());
  // The pointers in the block are now null; the next check still works because sizes was copied
  // out before.
  EXPECT_EQ(Read<int64_t>(b, 128, 8), std::vector<int64_t>(8, 0));
  EXPECT_EQ(sizes[255], 400);  // tables untouched
}

TEST(StreamVariables, OversizeWarningIsShownOncePerProcess) {
  // The flag lives in the settings object shared by the whole process, so an earlier test may have
  // set it already.
  GetAppSettings().m_arrayWarningShown = false;
  qm::MessageBoxRecorder boxes;
  CCompiledCode owner;
  CVarFloatArray small(&owner, "a", 6000000);
  EXPECT_TRUE(boxes.Boxes().empty());
  // The limit is exclusive: 6000000 elements pass silently and one more warns. The warning does
  // not shorten the array.
  CVarFloatArray big(&owner, "b", 6000001);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].type, (UINT)MB_OK);
  EXPECT_EQ(big.m_count, 6000001);
  CVarIntArray second(&owner, "c", 7000000);
  std::unique_ptr<CVar> clone(big.Clone(&owner));
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

std::vector<BYTE> Bytes(const std::function<void(CArchive&)>& write) {
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  write(ar);
  return f.Data();
}

// Loads v from the bytes as the given version. Nothing may remain afterwards: a leftover byte
// would mean that the load skipped a field which that version stored.
template <typename V>
void LoadVar(V& v, const std::vector<BYTE>& bytes, int version) {
  CMemFile f(bytes.data(), bytes.size());
  CArchive ar(&f, CArchive::load);
  v.Load(ar, version);
  EXPECT_EQ(ar.Remaining(), 0u);
}

TEST(StreamVariables, ArchiveFormsByVersion) {
  CCompiledCode owner;
  // Float array of version 37: no mode byte; mode 3 before 138: no input index.
  CVarFloatArray fa(&owner, "load", 0);
  LoadVar(fa, Bytes([](CArchive& ar) {
            WriteArchiveString(ar, "fa");
            ar << (int)5 << (int)16 << (short)0;
          }),
          37);
  EXPECT_EQ(fa.m_mode, kInitZero);
  EXPECT_EQ(fa.m_count, 5);
  // The same variable is loaded again, so the mode and the index must come from this load. Version
  // 100 has the mode byte, and the missing index becomes -1.
  LoadVar(fa, Bytes([](CArchive& ar) {
            WriteArchiveString(ar, "fa");
            ar << (int)5 << (int)16 << (short)0 << (BYTE)3;
          }),
          100);
  EXPECT_EQ(fa.m_mode, kInitInput);
  EXPECT_EQ(fa.m_inputIndex, -1);
  // Int array of any version reads the mode byte and the input index.
  CVarIntArray ia(&owner, "load", 0);
  LoadVar(ia, Bytes([](CArchive& ar) {
            WriteArchiveString(ar, "ia");
            ar << (int)2 << (int)0 << (short)0 << (BYTE)3 << (int)4;
          }),
          30);
  EXPECT_EQ(ia.m_inputIndex, 4);
  // Mode 1 before 142: one value for all lanes.
  CVarDoubleArray da(&owner, "load", 0);
  // The single 1.5 must reach every lane, which is checked on the last one.
  LoadVar(da, Bytes([](CArchive& ar) {
            WriteArchiveString(ar, "da");
            ar << (int)2 << (int)0 << (short)0 << (BYTE)1 << 1.5;
          }),
          141);
  EXPECT_EQ(da.m_values[3], 1.5);
  // References of version 100: addend byte times four.
  CVarFloat f(&owner, "load", 0, 0, 0, 0);
  // One stored float fills all lanes. The short 1 announces one reference: position 10, then two
  // bytes, of which the second is the addend, 3 * 4 = 12.
  LoadVar(f, Bytes([](CArchive& ar) {
            WriteArchiveString(ar, "f");
            ar << 2.0f << (int)0 << (short)1 << (int)10 << (BYTE)2 << (BYTE)3;
          }),
          100);
  ASSERT_EQ(f.GetReferenceCount(), 1);
  EXPECT_EQ(f.GetReference(0)->addend, 12);
  EXPECT_EQ(f.GetReference(0)->position, 10);
  EXPECT_EQ(f.m_values[2], 2.0f);
  // A negative stored count is damage.
  EXPECT_THROW(LoadVar(fa, Bytes([](CArchive& ar) {
                         WriteArchiveString(ar, "fa");
                         ar << (int)-1 << (int)0 << (short)0;
                       }),
                       175),
               std::runtime_error);
}

}  // namespace
