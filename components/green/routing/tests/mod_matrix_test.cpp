// The modulation matrix: the routes text, the SSE code it writes and what that code
// computes over a data block, its types and its stored record.
#include <gtest/gtest.h>

#include <cstring>

#include "asm/CExecutableBuffer.h"
#include "components/green/routing/CInstModMatrix.h"
#include "components/green/routing/tests/RoutingTestKit.h"

namespace qm::test {
namespace {

constexpr int kMonoDoubleSource = 767;

// The fixture wires one matrix to probes, lets it write machine code into a buffer and compares
// the bytes with hand-built instructions. Wire must run before Compile, because the code depends
// on the linked sources, the outputs and the routes text.
class ModMatrix : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    // A source type with no inputs and one double stream output, registered here for the test that
    // offers the matrix a double source.
    MakeTypeDef(kMonoDoubleSource, {}, {{CT_MONODOUBLE, 4}});
    matrix = Component<CInstModMatrix>(541);
  }
  // Two stream sources at 1024 and 1040, one consumer, and the routes text.
  void Wire(int outputs, const char* routes) {
    for (int i = 0; i < 2; ++i) {
      sources[i] = Probe<StreamProbe>(kStreamSource);
      sources[i]->offset = 1024 + 16 * i;
      // Input 0 takes the routes text, so stream input i sits on pin i + 1.
      Link(sources[i], 0, matrix, i + 1);
    }
    for (int j = 0; j < outputs; ++j) Link(matrix, j, Probe<StreamProbe>(kStreamSink), 0);
    text = Probe(kValueSource);
    text->stringValue = routes;
    // The text is linked last, when the pins its routes name are already there.
    Link(text, kOutString, matrix, 0);
  }
  std::vector<BYTE> Compile(int stage) {
    // The matrix takes its output offsets from this cursor, 16 bytes apart: 2048, 2064 and 2080
    // for three outputs.
    int cursor = 2048;
    // Each call uses a new pass number, shared by the allocation and the compile that follows it.
    matrix->R2L_AllocateOffsets(++pass, cursor, 0);
    std::vector<BYTE> code(256);
    int position = 0;
    matrix->R2L_Compile(pass, stage, code.data(), position, 0);
    // The compile advances position by the bytes it wrote, so cutting there leaves just the code;
    // an empty result means nothing was emitted.
    code.resize((size_t)position);
    return code;
  }
  static std::vector<BYTE> Op(BYTE opcode, int offset) {
    // Encodes an SSE instruction between xmm0 and [rbp + offset] with a 32-bit displacement: 0x28
    // loads, 0x58 adds and 0x29 stores. Offset 1024 fills the last four bytes with 00 04 00 00.
    std::vector<BYTE> b = {0x0F, opcode, 0x85, 0, 0, 0, 0};
    std::memcpy(b.data() + 3, &offset, 4);
    return b;
  }
  static std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  CInstModMatrix* matrix = nullptr;
  StreamProbe* sources[2] = {};
  ProbeInst* text = nullptr;
  int pass = 0;
};

TEST_F(ModMatrix, RoutesTextPairsInputsWithOutputs) {
  Wire(2, "");
  ASSERT_EQ(matrix->RealValueInputs(), 2);
  ASSERT_EQ(matrix->RealOutputs(), 2);
  struct Row {
    const char* name;
    const char* routes;
    std::vector<std::vector<int>> byOutput;
  };
  // The expected value holds one list per output with the inputs routed to it. For "1,1,1,1" the
  // pair (1,1) occurs twice, so output 1 lists input 1 twice. Index 2 is the spare pin on either
  // side and is dropped.
  const Row rows[] = {
      {"two inputs summed", "0,0,1,0", {{0, 1}, {}}},
      {"odd tail ignored", "0,0,0", {{0}, {}}},
      {"not a number reads 0", "x,0", {{0}, {}}},
      {"spare input ignored", "2,0", {{}, {}}},
      {"spare output ignored", "0,2", {{}, {}}},
      {"negative ignored", "-1,0", {{}, {}}},
      {"written twice routes twice", "1,1,1,1", {{}, {1, 1}}},
      {"spaces and lines", " 1 , 0\r\n0,1", {{1}, {0}}},
      {"saturating", "99999999999,0", {{}, {}}},
      {"one item", "1", {{}, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    matrix->ParseRoutes(row.routes);
    EXPECT_EQ(matrix->GetRoutesByOutput(), row.byOutput);
  }
}

TEST_F(ModMatrix, TwoRoutesOfOneOutputEmitLoadAddStore) {
  Wire(1, "0,0,1,0");
  ASSERT_TRUE(IsConnectorTypeInClass(matrix->GetOutputType(), CC_STREAM));
  const std::vector<BYTE> code = Compile(0);
  EXPECT_EQ(code, Join({Op(0x28, 1024), Op(0x58, 1040), Op(0x29, 2048)}));

  // Run over a data block the way the process code does: the block in rbp.
  std::vector<BYTE> program = {0x55, 0x48, 0x89, 0xFD};  // push rbp; mov rbp, rdi
  program.insert(program.end(), code.begin(), code.end());
  program.insert(program.end(), {0x5D, 0xC3});  // pop rbp; ret
  CExecutableBuffer executable;
  ASSERT_TRUE(executable.Assign(program.data(), program.size()));
  // The aligned load and store fault on an address that is no multiple of 16, so the block needs
  // this alignment as well as the offsets.
  alignas(16) static BYTE block[4200];
  std::memset(block, 0, sizeof block);
  // The sums are 1.5, 0, 13 and 4, all exact in a float, so comparing with equality is sound.
  const float a[4] = {1, 2, 3, 4}, b[4] = {0.5f, -2, 10, 0};
  std::memcpy(block + 1024, a, 16);
  std::memcpy(block + 1040, b, 16);
  // The block's address arrives in rdi under the System V calling convention, and the prologue
  // above copies it to rbp.
  reinterpret_cast<void (*)(BYTE*)>(const_cast<BYTE*>(executable.Data()))(block);
  float sum[4];
  std::memcpy(sum, block + 2048, 16);
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(sum[lane], a[lane] + b[lane]) << lane;
}

TEST_F(ModMatrix, UnroutedOutputsStoreTheZeroVectorInStageOne) {
  Wire(3, "1,1");
  // Output 1 at 2064 copies input 1 at 1040; stage 0 emits nothing for the unrouted outputs 0 and
  // 2.
  EXPECT_EQ(Compile(0), Join({Op(0x28, 1040), Op(0x29, 2064)}));
  // One load of the zero vector serves both unrouted outputs, 2048 and 2080.
  EXPECT_EQ(Compile(1), Join({Op(0x28, 1040), Op(0x29, 2064), Op(0x28, CInstModMatrix::kZeroVectorOffset),
                             Op(0x29, 2048), Op(0x29, 2080)}));
}

TEST_F(ModMatrix, UnalignedOffsetsAreNotCompiled) {
  Wire(1, "0,0");
  // 1028 is not a multiple of 16, so an aligned load from it would fault; the matrix must leave
  // the route out.
  sources[0]->offset = 1028;
  EXPECT_TRUE(Compile(0).empty());
}

TEST_F(ModMatrix, AGreenSourceMakesAStreamMatrixAndADoubleOneIsRefused) {
  auto* doubles = Probe(kMonoDoubleSource);
  Link(doubles, 0, matrix, 1);
  EXPECT_EQ(matrix->GetOutputType(), CT_TEMPLATE);
  EXPECT_EQ(matrix->GetOutput(0)->GetType(), CT_TEMPLATE);
  // The float link on input 2 settles the type for the whole matrix, as stream rather than float,
  // and input 1 changes with it.
  Link(Probe(kValueSource), kOutFloat, matrix, 2);
  EXPECT_EQ(matrix->GetOutputType(), CT_STREAM);
  EXPECT_EQ(matrix->GetInput(1)->GetType(), CT_STREAM);
}

TEST_F(ModMatrix, UnlinkingTheRoutesInputClearsEveryRoute) {
  Wire(1, "0,0,1,0");
  ASSERT_EQ(matrix->GetRoutesByOutput()[0].size(), 2u);
  // Only the text link is cut; the stream links stay, so the empty list comes from the lost text.
  Cut(matrix->GetInput(0)->GetLinks()[0]);
  EXPECT_TRUE(matrix->GetRoutesByOutput()[0].empty());
}

TEST_F(ModMatrix, RecordRoundTrips) {
  Wire(2, "1,0");
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(matrix), 175, nullptr);
  auto* loaded = dynamic_cast<CInstModMatrix*>(back.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetInputCount(), matrix->GetInputCount());
  EXPECT_EQ(loaded->GetOutputCount(), matrix->GetOutputCount());
  EXPECT_EQ(loaded->GetRoutesText(), CString("1,0"));
  EXPECT_EQ(loaded->GetRoutesByOutput(), matrix->GetRoutesByOutput());
  EXPECT_EQ(loaded->GetOutput(0)->GetType(), matrix->GetOutputType());
  // The last output is the spare, which stays a template while output 0 has the matrix's type.
  EXPECT_EQ(loaded->GetOutput(loaded->GetOutputCount() - 1)->GetType(), CT_TEMPLATE);
}

}  // namespace
}  // namespace qm::test
