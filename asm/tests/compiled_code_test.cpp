/*
 * Exercises CCompiledCode from emitting code bytes to saving and loading them. The tests emit
 * operands for variables and outside symbols, bind or patch them, and read the stage buffers back
 * through Stage, Dword and Qword. SaveBytes and LoadBytes move an object through an in-memory
 * archive. EveryKind supplies a well-filled object for the round trip and the damage tests, while
 * OldArchive writes the earlier layouts by hand. A fixture swaps in a wave-table resolver, because
 * emitting and loading both depend on it for table addresses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "asm/WaveTableLink.h"
#include "asm/tests/fakes.h"
#include "platform/archive.h"

namespace {

using qm::test::DataBlock;
using qm::test::FakeConnector;
using qm::test::FakeSoundProcess;
using qm::test::FakeVoiceList;

// Fixed, recognisable table addresses for the wave-table names.
alignas(16) float g_sine[8];
alignas(16) float g_saw[8];
// A null result marks a name as not being a wave table, so symbols such as p_buffer stay open for
// PatchSymbol.
const void* FakeTables(const char* name) {
  if (std::strcmp(name, "sine") == 0) return g_sine;
  if (std::strcmp(name, "sawtooth") == 0) return g_saw;
  return nullptr;
}

// The resolver lives outside the CCompiledCode objects, so the previous one is kept and put back
// after the test; otherwise later tests in the same process would still see the fake tables.
class CompiledCode : public ::testing::Test {
 protected:
  void SetUp() override { m_previous = SetWaveTableResolver(&FakeTables); }
  void TearDown() override { SetWaveTableResolver(m_previous); }
  WaveTableResolver m_previous;
};

std::vector<BYTE> Stage(const CCompiledCode& c, unsigned n) {
  const BYTE* p = c.GetStageData(n);
  return p ? std::vector<BYTE>(p, p + c.GetStageSize(n)) : std::vector<BYTE>();
}

// Copies with memcpy because operands sit at arbitrary positions, such as 1, where a direct
// uint32_t read would be misaligned. There is no bounds check: the stage must hold four bytes from
// pos on.
uint32_t Dword(const CCompiledCode& c, unsigned n, int pos) {
  uint32_t v;
  std::memcpy(&v, c.GetStageData(n) + pos, 4);
  return v;
}
uint64_t Qword(const CCompiledCode& c, unsigned n, int pos) {
  uint64_t v;
  std::memcpy(&v, c.GetStageData(n) + pos, 8);
  return v;
}

std::vector<BYTE> SaveBytes(const CCompiledCode& c) {
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  c.Save(ar);
  return f.Data();
}

// The version tells Load which layout to expect, since the bytes carry no version themselves.
// Exceptions from Load pass through to the caller, which the damage tests depend on.
void LoadBytes(CCompiledCode& c, const std::vector<BYTE>& bytes, short version) {
  CMemFile f(bytes.data(), bytes.size());
  CArchive ar(&f, CArchive::load);
  c.Load(ar, version);
}

// A new object emits into stage 1. SetStage returns the stage it really chose, with 7 clamped to 3
// and -1 to 0, whereas the read functions answer the out-of-range stage 4 with null or zero
// instead of clamping.
TEST_F(CompiledCode, StagesClampAndEmitLittleEndian) {
  CCompiledCode c;
  EXPECT_EQ(c.GetStage(), 1);
  EXPECT_EQ(c.SetStage(7), 3);
  EXPECT_EQ(c.SetStage(-1), 0);
  c.EmitByte(0xAA);
  c.EmitDword(0x11223344);
  c.SetStage(2);
  c.EmitQword(0x0102030405060708ull);
  EXPECT_EQ(Stage(c, 0), (std::vector<BYTE>{0xAA, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(Stage(c, 2), (std::vector<BYTE>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(c.GetStageData(1), nullptr);
  EXPECT_EQ(c.GetStageData(4), nullptr);
  EXPECT_EQ(c.GetStageSize(4), 0);
  BYTE dst[16] = {};
  EXPECT_EQ(c.CopyStage(dst, 4), 0);
  EXPECT_EQ(c.CopyStage(dst, 2), 8);
  EXPECT_EQ(dst[7], 1);
}

TEST_F(CompiledCode, NamedOperandsMakeVariablesHeaderOffsetsAndConstants) {
  CCompiledCode c;
  c.EmitNamedOperand("_PI", 0);
  c.EmitNamedOperand("_PI", 4);
  ASSERT_EQ(c.m_variables.size(), 1u);
  auto* pi = dynamic_cast<CVarFloat*>(c.m_variables[0]);
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->GetReferenceCount(), 2);
  EXPECT_EQ(pi->GetReference(1)->addend, 4);
  EXPECT_EQ(pi->GetReference(2), nullptr);
  EXPECT_EQ(pi->GetReference(-1), nullptr);
  EXPECT_EQ(pi->m_values[3], 3.14159265358979f);
  // Both operands are written as four zero bytes; the addend 4 is kept in the reference and does
  // not show in the code before the variable is bound.
  EXPECT_EQ(Stage(c, 1), std::vector<BYTE>(8, 0));

  c.EmitNamedOperand("_FRAME_POS_OFFSET", 8);  // header offsets ignore the addend
  EXPECT_EQ(Dword(c, 1, 8), 4160u);
  EXPECT_EQ(c.m_variables.size(), 1u);

  c.EmitNamedOperand("_CHANNEL_VOICE_ID_OFFSET", 0);
  c.EmitNamedOperand("_DPI", 0);
  c.EmitNamedOperand("_DDENORM", 0);
  c.EmitNamedOperand("_SIGN", 0);
  ASSERT_EQ(c.m_variables.size(), 5u);
  auto* voice = dynamic_cast<CVarFloat*>(c.m_variables[1]);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->m_values[0], 0.0f);
  auto* dpi = dynamic_cast<CVarDouble*>(c.m_variables[2]);
  ASSERT_NE(dpi, nullptr);
  EXPECT_EQ(dpi->m_values[2], 3.141592653589793);
  EXPECT_EQ(dynamic_cast<CVarDouble*>(c.m_variables[3])->m_values[0], 1e-200);
  uint32_t sign;
  // Compared as bits, since 0x80000000 is negative zero as a float and would compare equal to
  // plain 0.0f.
  std::memcpy(&sign, &dynamic_cast<CVarFloat*>(c.m_variables[4])->m_values[1], 4);
  EXPECT_EQ(sign, 0x80000000u);
}

TEST_F(CompiledCode, NamedConstantValues) {
  struct Row {
    const char* name;
    double value;
  } doubles[] = {{"_DE", 2.718281828459045}, {"_DSQRT2", 1.4142135623730951}, {"_DONE", 1.0},
                 {"_DMONE", -1.0}, {"_DZERO", 0.0}};
  struct FRow {
    const char* name;
    uint32_t bits;
  } floats[] = {{"_E", 0x402DF854}, {"_SQRT2", 0x3FB504F3}, {"_ABS", 0x7FFFFFFF}, {"_DENORM", 0x219392EF},
                {"_ONE", 0x3F800000}, {"_MONE", 0xBF800000}, {"_ZERO", 0}};
  CCompiledCode c;
  for (const auto& r : doubles) {
    c.EmitNamedOperand(r.name, 0);
    auto* v = dynamic_cast<CVarDouble*>(c.FindVariable(r.name));
    ASSERT_NE(v, nullptr) << r.name;
    EXPECT_EQ(v->m_values[1], r.value) << r.name;
  }
  for (const auto& r : floats) {
    c.EmitNamedOperand(r.name, 0);
    auto* v = dynamic_cast<CVarFloat*>(c.FindVariable(r.name));
    ASSERT_NE(v, nullptr) << r.name;
    uint32_t bits;
    // The bit pattern 0x7FFFFFFF is a NaN, which is unequal even to itself, so these constants are
    // checked through their bits.
    std::memcpy(&bits, &v->m_values[2], 4);
    EXPECT_EQ(bits, r.bits) << r.name;
  }
  c.EmitNamedOperand("_DABS", 0);
  uint64_t bits;
  std::memcpy(&bits, &dynamic_cast<CVarDouble*>(c.FindVariable("_DABS"))->m_values[0], 8);
  EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(c.FindVariable("_dabs"), nullptr);  // names are case-sensitive
}

// Binding stores offset plus addend in the variable's operands, whatever stage is current. The
// byte 0x90 pushes the stage 1 operand to position 1, giving 1000 + 8 = 1008 there; stage 3 gets
// 1000 - 4 = 996 at position 4. Binding an unknown name changes none of this.
TEST_F(CompiledCode, BindVariableWritesEveryReferencedStage) {
  CCompiledCode c;
  c.AddVariable(new CVarFloat(&c, "x", 0, 0, 0, 0));
  c.EmitByte(0x90);
  c.EmitNamedOperand("x", 8);
  c.SetStage(0);
  c.EmitNamedOperand("x", 0);
  c.SetStage(3);
  c.EmitDword(0);
  c.EmitNamedOperand("x", -4);
  c.BindVariable("x", 1000);
  c.BindVariable("nothing", 5);
  EXPECT_EQ(c.FindVariable("x")->GetOffset(), 1000);
  EXPECT_EQ(Dword(c, 1, 1), 1008u);
  EXPECT_EQ(Dword(c, 0, 0), 1000u);
  EXPECT_EQ(Dword(c, 3, 4), 996u);
}

// A bind of the offset a variable already wrote leaves its operands alone (a rebuild
// of the same layout does not touch them); after anything that may have changed them
// or its offset, the same bind writes them again.
TEST_F(CompiledCode, RebindOfTheSameOffsetWritesOnlyAfterAChange) {
  struct Case {
    const char* what;
    void (*between)(CCompiledCode&, CVar&);
    bool written;
  };
  // For the writable stage data, asking for the pointer is enough to count as a change, because
  // the object cannot see what is written through it.
  const Case cases[] = {
      {"nothing", [](CCompiledCode&, CVar&) {}, false},
      {"stage data asked for writing", [](CCompiledCode& c, CVar&) { (void)c.GetStageData(1); }, true},
      {"offset set directly", [](CCompiledCode&, CVar& v) { v.SetOffset(1000); }, true},
      {"symbol patched", [](CCompiledCode& c, CVar&) { c.PatchSymbol("none", 0); }, true},
      {"reference added", [](CCompiledCode& c, CVar&) { c.EmitNamedOperand("x", 2); }, true},
      {"references copied in",
       [](CCompiledCode& c, CVar& v) {
         CVarFloat other(&c, "y", 0, 0, 0, 0);
         other.AddReference(1, 8, 1);
         other.CopyReferencesTo(&v);
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CCompiledCode c;
    c.AddVariable(new CVarFloat(&c, "x", 0, 0, 0, 0));
    CVar& x = *c.FindVariable("x");
    c.EmitByte(0x90);
    c.EmitNamedOperand("x", 8);
    c.BindVariable(&x, 1000);
    // Cleared where no bind looks, so that a rebind that writes shows.
    std::memset(const_cast<BYTE*>(static_cast<const CCompiledCode&>(c).GetStageData(1)) + 1, 0, 4);
    k.between(c, x);
    c.BindVariable(&x, 1000);
    EXPECT_EQ(x.GetOffset(), 1000);
    EXPECT_EQ(Dword(c, 1, 1), k.written ? 1008u : 0u);
    if (!k.written) continue;
    // Added references must be written as well: the operand emitted with addend 2 sits at position
    // 5 and becomes 1002.
    for (int i = 0; i < x.GetReferenceCount(); ++i) {
      const CodeReference* r = x.GetReference(i);
      EXPECT_EQ(Dword(c, r->stage, r->position), 1000u + (uint32_t)r->addend);
    }
  }
}

// Symbols get a fix-up whether or not the resolver knows them. Known tables are written at once as
// address plus addend, while an unknown symbol holds just its addend, here -8 widened with its
// sign to 64 bits. The operands of 4, 4, 8 and 8 bytes start at 0, 4, 8 and 16.
TEST_F(CompiledCode, SymbolsResolveWaveTablesAndPatchTheRest) {
  CCompiledCode c;
  c.EmitSymbol32("sine", 4);
  c.EmitSymbol32("p_buffer", 0);
  c.EmitSymbol64("p_buffer", -8);
  c.EmitSymbol64("sawtooth", 16);
  ASSERT_EQ(c.m_fixups.size(), 4u);
  EXPECT_EQ(c.m_fixups[1].offset, 4);
  EXPECT_EQ(c.m_fixups[2].is64, 1);
  EXPECT_EQ(Dword(c, 1, 0), (uint32_t)((uintptr_t)g_sine + 4));
  EXPECT_EQ(Dword(c, 1, 4), 0u);
  EXPECT_EQ(Qword(c, 1, 8), (uint64_t)(int64_t)-8);
  EXPECT_EQ(Qword(c, 1, 16), (uint64_t)(uintptr_t)g_saw + 16);

  c.PatchSymbol("p_buffer", 0x12345678);
  EXPECT_EQ(Dword(c, 1, 4), 0x12345678u);
  EXPECT_EQ(Qword(c, 1, 8), 0x12345670ull);
  c.PatchSymbol("unknown", 1);  // no fix-ups: nothing changes
  EXPECT_EQ(Dword(c, 1, 0), (uint32_t)((uintptr_t)g_sine + 4));
}

TEST_F(CompiledCode, UsersAttachOnceAndDetachTogether) {
  // Allocated with new because the destructor is the last step under test, and it has to run while
  // the fake users still exist.
  auto* c = new CCompiledCode;
  FakeSoundProcess p1, p2;
  FakeVoiceList voices(2);
  EXPECT_TRUE(c->AddSoundProcess(&p1));
  EXPECT_FALSE(c->AddSoundProcess(&p1));
  EXPECT_EQ(p1.addCalls, 1);
  EXPECT_TRUE(c->AddSoundProcess(&p2));
  EXPECT_TRUE(c->AddProcessList(&voices));
  EXPECT_FALSE(c->AddProcessList(&voices));
  EXPECT_TRUE(p1.codes.count(c));

  c->AddVariable(new CVarInt(c, "n", 1, 2, 3, 4));
  c->BindVariable("n", 64);
  // Reinitialising writes the variable's four values into the data blocks of the attached users,
  // starting at the bound offset: the ints land at 64, 68, 72 and 76.
  c->ReinitVariable("n", 1);
  EXPECT_EQ(p1.block.At<int>(64), 1);
  EXPECT_EQ(p2.block.At<int>(76), 4);
  EXPECT_EQ(voices.blocks[1].At<int>(68), 2);

  c->RemoveSoundProcess(&p2);  // nothing is called back
  EXPECT_TRUE(p2.codes.count(c));
  delete c;  // detaches the rest
  EXPECT_TRUE(p1.codes.empty());
  ASSERT_EQ(voices.removed.size(), 1u);
}

TEST_F(CompiledCode, DumpOfEmptyAndFilledObjects) {
  CCompiledCode c;
  EXPECT_EQ(c.Dump(), CString("----- inputs -----\r\n----- outputs -----\r\n----- vars -----\r\n"
                              "\r\n----- stage0 -----\r\nsize=0\r\n----- stage1 -----\r\nsize=0"
                              "\r\n----- stage2 -----\r\nsize=0\r\n----- stage3 -----\r\nsize=0"));
  c.m_inputs.push_back({"in", 39});
  c.SetStage(2);  // shown as text stage 1
  for (int i = 0; i < 11; ++i) c.EmitByte((BYTE)i);
  CString d = c.Dump();
  EXPECT_NE(d.Find("type=39 name=in\r\n"), -1);
  EXPECT_NE(d.Find("----- stage1 -----\r\nsize=11\r\n000--00 01 02 03 04 05 06 07 08 09 \r\n010--0A "), -1);
}

TEST_F(CompiledCode, CloneCopiesCodeNotTargetOrUsers) {
  CCompiledCode c;
  // Target numbers are 1 and 2, so this picks the one the build does not use, and a clone that
  // copied it would show.
  c.m_target = 3 - kBuildTarget;
  c.m_error = 1;
  c.m_inputs.push_back({"a", 6});
  c.m_outputs.push_back({"b", 39});
  auto* arr = new CVarFloatArray(&c, "arr", 3);
  arr->m_mode = kInitValues;
  c.AddVariable(arr);
  c.EmitNamedOperand("arr", 4);
  c.EmitSymbol32("p", 0);
  FakeSoundProcess p;
  c.AddSoundProcess(&p);
  std::unique_ptr<CCompiledCode> k(c.Clone());
  EXPECT_EQ(k->m_target, kBuildTarget);
  EXPECT_EQ(k->m_error, 0);
  EXPECT_EQ(Stage(*k, 1), Stage(c, 1));
  EXPECT_EQ(k->m_inputs[0].name, CString("a"));
  EXPECT_EQ(k->m_outputs[0].type, 39);
  ASSERT_EQ(k->m_fixups.size(), 1u);
  EXPECT_TRUE(k->SoundProcesses().empty());
  auto* karr = dynamic_cast<CVarFloatArray*>(k->FindVariable("arr"));
  ASSERT_NE(karr, nullptr);
  EXPECT_EQ(karr->GetOwner(), k.get());
  EXPECT_EQ(karr->m_count, 3);
  EXPECT_EQ(karr->m_mode, kInitZero);  // arrays copy their shape only
  EXPECT_EQ(karr->GetReferenceCount(), 1);
  // p is destroyed before c, since locals go in reverse order, and c's destructor detaches its
  // remaining users. Detaching now keeps it from reaching a dead object.
  c.DetachAllUsers();
}

// An object with one variable of every kind, references in several stages and fix-ups.
std::unique_ptr<CCompiledCode> EveryKind() {
  auto c = std::make_unique<CCompiledCode>();
  c->m_inputs.push_back({"in", 39});
  c->m_inputs.push_back({"mem", 35});
  c->m_outputs.push_back({"out", 45});
  c->AddVariable(new CVarFloat(c.get(), "f", 1, 2, 3, 4));
  auto* fa = new CVarFloatArray(c.get(), "fa", 4);
  fa->m_mode = kInitRandom;
  fa->m_randomMin = -1;
  fa->m_randomMax = 2;
  c->AddVariable(fa);
  c->AddVariable(new CVarInt(c.get(), "i", -1, 0, 7, 9));
  c->AddVariable(new CVarDouble(c.get(), "d", 0.5, 1.5, 2.5, 3.5));
  auto* da = new CVarDoubleArray(c.get(), "da", 2);
  da->m_mode = kInitValues;
  da->m_values[3] = 9.25;
  c->AddVariable(da);
  auto* ia = new CVarIntArray(c.get(), "ia", 5);
  ia->m_mode = kInitInput;
  ia->m_inputIndex = 1;
  c->AddVariable(ia);
  auto* mr = new CVarMemRef(c.get(), "mr");
  mr->m_inputIndex = 1;
  c->AddVariable(mr);
  c->AddVariable(new CVarMemArrayRef(c.get(), "mar"));
  for (int stage = 0; stage < 4; ++stage) {
    c->SetStage(stage);
    c->EmitByte((BYTE)(0xC0 + stage));
    // Loops over a copy because EmitNamedOperand may append to m_variables, as it does for names
    // like _PI, which could invalidate the iterators. With eight variables, this leaves one byte
    // and eight 4-byte operands in a stage, 33 bytes.
    for (CVar* v : std::vector<CVar*>(c->m_variables)) c->EmitNamedOperand(v->GetName(), stage * 4);
  }
  c->SetStage(2);
  c->EmitSymbol32("p_buffer", 12);
  c->EmitSymbol64("sine", -4);
  // d is the fourth variable, so its operand is at 1 + 3 * 4 = 13 in each of the four stages; with
  // addends of 0, 4, 8 and 12 the bind stores 256, 260, 264 and 268.
  c->BindVariable("d", 256);
  return c;
}

TEST_F(CompiledCode, SaveLoadSaveIsByteIdentical) {
  auto c = EveryKind();
  std::vector<BYTE> first = SaveBytes(*c);
  CCompiledCode loaded;
  LoadBytes(loaded, first, 175);
  EXPECT_EQ(loaded.m_variables.size(), 8u);
  // A stored field that Load dropped or altered would change the second save, so this comparison
  // covers the layout without spelling it out.
  EXPECT_EQ(SaveBytes(loaded), first);
  EXPECT_EQ(loaded.Dump(), c->Dump());
  auto* ia = dynamic_cast<CVarIntArray*>(loaded.FindVariable("ia"));
  ASSERT_NE(ia, nullptr);
  EXPECT_EQ(ia->m_inputIndex, 1);
  EXPECT_EQ(loaded.FindVariable("d")->GetOffset(), 256);
}

TEST_F(CompiledCode, LoadReplacesWhatWasThereAndPatchesWaveTables) {
  CCompiledCode src;
  src.EmitSymbol32("sine", 8);
  src.EmitSymbol32("p_buffer", 0);
  src.PatchSymbol("sine", 0);  // stored bytes need not hold the address
  std::vector<BYTE> bytes = SaveBytes(src);
  CCompiledCode c;
  c.EmitByte(1);
  c.AddVariable(new CVarFloat(&c, "old", 0, 0, 0, 0));
  LoadBytes(c, bytes, 175);
  EXPECT_EQ(c.FindVariable("old"), nullptr);
  // The byte emitted before the load would have put this operand at position 1, so finding it at 0
  // shows that the former code is gone. The stored value was 0 + 8, hence the address has to come
  // from the resolver at load time.
  EXPECT_EQ(Dword(c, 1, 0), (uint32_t)((uintptr_t)g_sine + 8));
  EXPECT_EQ(Dword(c, 1, 4), 0u);
}

// Writers of the older archive forms, as the files of those versions hold them.
struct OldArchive {
  // Declared before ar, which is built on its address: members are constructed in this order and
  // destroyed in reverse, so the archive does not outlive its file.
  CMemFile file;
  CArchive ar{&file, CArchive::store};
  void Pin(BYTE type, const char* name) {
    ar << type;
    WriteArchiveString(ar, name);
  }
  void Bytes(std::initializer_list<BYTE> b) {
    for (BYTE x : b) ar << x;
  }
};

// The layout starts directly with the input count, as version 36 has no target byte, and the
// loaded object takes the build's target. The outputs and a 16-bit variable count follow.
TEST_F(CompiledCode, Version36HasNoBufferZeroAndOldReferenceForms) {
  OldArchive o;
  o.ar << (BYTE)1;
  o.Pin(26, "legacy");  // type 26 reads as 5
  o.ar << (BYTE)0;
  o.ar << (short)2;
  // float: one lane, offset, references with 16-bit positions and addend bytes
  o.ar << (BYTE)kVarFloat;
  WriteArchiveString(o.ar, "f");
  o.ar << 2.5f << (int)32;
  o.ar << (short)1 << (short)1 << (BYTE)1 << (BYTE)3;  // position 1, stage 1, addend 3*4
  // float array before version 38: no mode byte
  o.ar << (BYTE)kVarFloatArray;
  WriteArchiveString(o.ar, "fa");
  o.ar << (int)7 << (int)0 << (short)0;
  // three stage records: buffers 1, 2, 3
  o.ar << (DWORD)5;
  o.Bytes({0x90, 0, 0, 0, 0});
  o.ar << (DWORD)4;
  o.Bytes({1, 2, 3, 4});
  o.ar << (DWORD)0;
  // fix-ups: u8 count, code byte and 16-bit offset; no buffer-0 list before version 92
  o.ar << (BYTE)1 << (BYTE)51 << (short)0;
  CCompiledCode c;
  LoadBytes(c, o.file.Data(), 36);
  EXPECT_EQ(c.m_target, kBuildTarget);
  ASSERT_EQ(c.m_inputs.size(), 1u);
  EXPECT_EQ(c.m_inputs[0].type, 5);
  auto* f = dynamic_cast<CVarFloat*>(c.FindVariable("f"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_values[3], 2.5f);
  EXPECT_EQ(f->GetReference(0)->addend, 12);
  auto* fa = dynamic_cast<CVarFloatArray*>(c.FindVariable("fa"));
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->m_count, 7);
  EXPECT_EQ(fa->m_mode, kInitZero);
  EXPECT_EQ(c.GetStageSize(0), 0);
  EXPECT_EQ(c.GetStageSize(1), 5);
  EXPECT_EQ(c.GetStageSize(2), 4);
  ASSERT_EQ(c.m_fixups.size(), 1u);
  EXPECT_EQ(c.m_fixups[0].symbol, CString("sine"));
  EXPECT_EQ(c.m_fixups[0].stage, 2);
  // The stored bytes 1 2 3 4 have been replaced by the table address, so loading overwrites the
  // operand rather than adding to it.
  EXPECT_EQ(Dword(c, 2, 0), (uint32_t)(uintptr_t)g_sine);
}

TEST_F(CompiledCode, Version140ReadsByteFixupListsForBothPlaces) {
  OldArchive o;
  // Still no target byte, but by this version reference positions and addends are 32 bits wide and
  // all four buffers are stored, in the order 0 to 3.
  o.ar << (BYTE)0 << (BYTE)0 << (short)1;
  o.ar << (BYTE)kVarInt;
  WriteArchiveString(o.ar, "n");
  o.ar << (int)9 << (int)0;
  o.ar << (short)1 << (int)0 << (BYTE)0 << (int)-4;  // version 140 reference form
  o.ar << (DWORD)4;
  o.Bytes({0, 0, 0, 0});
  o.ar << (DWORD)0 << (DWORD)8;
  o.Bytes({0, 0, 0, 0, 0, 0, 0, 0});
  o.ar << (DWORD)0;
  o.ar << (BYTE)1 << (BYTE)51 << (short)4;      // sine in buffer 2
  o.ar << (BYTE)1 << (BYTE)2 << (short)0;       // sawtooth in buffer 0
  CCompiledCode c;
  LoadBytes(c, o.file.Data(), 140);
  auto* n = dynamic_cast<CVarInt*>(c.FindVariable("n"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->m_values[2], 9);
  EXPECT_EQ(n->GetReference(0)->addend, -4);
  ASSERT_EQ(c.m_fixups.size(), 2u);
  EXPECT_EQ(c.m_fixups[0].symbol, CString("sine"));
  EXPECT_EQ(c.m_fixups[0].stage, 2);
  EXPECT_EQ(c.m_fixups[0].offset, 4);
  EXPECT_EQ(c.m_fixups[1].symbol, CString("sawtooth"));
  EXPECT_EQ(c.m_fixups[1].stage, 0);
  EXPECT_EQ(Dword(c, 2, 4), (uint32_t)(uintptr_t)g_sine);
  EXPECT_EQ(Dword(c, 0, 0), (uint32_t)(uintptr_t)g_saw);
}

TEST_F(CompiledCode, Versions142And153ReadKindBytesThenSymbols) {
  for (short version : {142, 153}) {
    SCOPED_TRACE(version);
    OldArchive o;
    o.ar << (BYTE)0 << (BYTE)0 << (short)1;
    o.ar << (BYTE)kVarFloat;
    WriteArchiveString(o.ar, "f");
    o.ar << 1.0f << 2.0f << 3.0f << 4.0f << (int)0 << (short)0;
    for (int i = 0; i < 4; ++i) {
      o.ar << (DWORD)4;
      o.Bytes({0, 0, 0, 0});
    }
    o.ar << (int)1;
    // From version 143 a fix-up carries its symbol's name and a byte for the 64-bit flag; version
    // 142 has a single code byte instead, where 2 stands for sawtooth. Stage 3, offset 0 and
    // addend 4 follow in both.
    if (version >= 143) {
      WriteArchiveString(o.ar, "sawtooth");
      o.ar << (BYTE)0;
    } else {
      o.ar << (BYTE)2;
    }
    o.ar << (BYTE)3 << (int)0 << (int)4;
    CCompiledCode c;
    LoadBytes(c, o.file.Data(), version);
    EXPECT_EQ(c.m_target, kBuildTarget);  // no target byte before version 154
    EXPECT_EQ(dynamic_cast<CVarFloat*>(c.FindVariable("f"))->m_values[3], 4.0f);
    ASSERT_EQ(c.m_fixups.size(), 1u);
    EXPECT_EQ(c.m_fixups[0].symbol, CString("sawtooth"));
    EXPECT_EQ(Dword(c, 3, 0), (uint32_t)((uintptr_t)g_saw + 4));
  }
}

// True means that Load threw and left no variables and no stage 1 code behind. A load that
// succeeds gives false, as does one that throws but keeps either of these.
bool LoadFails(const std::vector<BYTE>& bytes, CString* what = nullptr) {
  CCompiledCode c;
  try {
    LoadBytes(c, bytes, 175);
  } catch (const CArchiveException& e) {
    if (what) *what = "end of file";
    return c.m_variables.empty() && c.GetStageSize(1) == 0;
  } catch (const std::runtime_error& e) {
    if (what) *what = e.what();
    return c.m_variables.empty() && c.GetStageSize(1) == 0;
  }
  return false;
}

TEST_F(CompiledCode, DamagedArchivesAreRejected) {
  auto c = EveryKind();
  const std::vector<BYTE> good = SaveBytes(*c);
  // Every truncation fails cleanly and leaves the object empty.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(LoadFails(std::vector<BYTE>(good.begin(), good.begin() + (long)n)));
  }

  // Version-175 archives with no pins or variables, a stage-1 buffer of `size` bytes
  // and one 32-bit fix-up.
  auto withFixup = [](DWORD size, BYTE stage, int offset, int fixups = 1) {
    OldArchive o;
    o.ar << (BYTE)2 << (BYTE)0 << (BYTE)0 << (short)0;
    for (int n = 0; n < 4; ++n) {
      o.ar << (DWORD)(n == 1 ? size : 0);
      for (DWORD i = 0; n == 1 && i < size; ++i) o.ar << (BYTE)0;
    }
    o.ar << fixups;
    WriteArchiveString(o.ar, "p");
    o.ar << (BYTE)0 << stage << offset << (int)0;
    return o.file.Data();
  };
  // A 32-bit fix-up fits when offset + 4 is at most the buffer size: with 6 bytes, offset 4 would
  // end at 8 and fails, while offset 2 ends at 6 and loads. Oversized counts and sizes must be
  // refused as corrupt, not by running out of data, which LoadFails would report as "end of file".
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
    const char* error;
  } rows[] = {
      {"unknown variable type", {2, 0, 0, 1, 0, 9}, "Missing Loader for VarType"},
      {"stage size beyond the data", {2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, "File corrupted!"},
      {"bad target", {7, 0, 0, 0, 0}, "File corrupted!"},
      {"fix-up past its buffer", withFixup(6, 1, 4), "File corrupted!"},
      {"fix-up before its buffer", withFixup(6, 1, -1), "File corrupted!"},
      {"fix-up stage above 3", withFixup(6, 9, 0), "File corrupted!"},
      {"huge fix-up count", withFixup(6, 1, 0, 0x7FFFFFFF), "File corrupted!"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CString what;
    EXPECT_TRUE(LoadFails(r.bytes, &what));
    EXPECT_EQ(what, CString(r.error));
  }
  {
    CCompiledCode ok;
    LoadBytes(ok, withFixup(6, 1, 2), 175);  // the last field that fits
    EXPECT_EQ(ok.m_fixups.size(), 1u);
  }

  // A variable reference outside its buffer.
  CCompiledCode probe;
  probe.AddVariable(new CVarFloat(&probe, "x", 0, 0, 0, 0));
  // Adding and saving a reference does not check its range; Load does. No four-byte operand fits
  // here, as buffer 1 gets a single byte and the others stay empty.
  probe.FindVariable("x")->AddReference(0, 0, 1);
  probe.SetStage(1);
  probe.EmitByte(0);
  CString what;
  EXPECT_TRUE(LoadFails(SaveBytes(probe), &what));
  EXPECT_EQ(what, CString("File corrupted!"));
}

TEST_F(CompiledCode, RandomDamageNeverCrashes) {
  auto c = EveryKind();
  const std::vector<BYTE> good = SaveBytes(*c);
  // A fixed seed makes a failing round repeatable. One to four bytes are overwritten, and the
  // result may still load, so success and the two exception types are all accepted; another
  // exception or a crash fails the test.
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    std::vector<BYTE> bytes = good;
    const int flips = 1 + (int)(rng() % 4);
    for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] = (BYTE)rng();
    CCompiledCode loaded;
    try {
      LoadBytes(loaded, bytes, 175);
      // Whatever loads can be bound and patched without writing outside its buffers.
      for (CVar* v : loaded.m_variables) loaded.BindVariable(v->GetName(), 0x1000);
      loaded.PatchSymbol("p_buffer", 0x2000);
    } catch (const CArchiveException&) {
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
