/*
 * Runs ColourAssembler over short assembler texts and compares the coloured stretches it returns
 * with hand-written lists. Colour turns the returned ranges into Span values, pairs of text and
 * colour number, so that a failed comparison prints readable text through operator<<. The table
 * test covers texts that assemble, where the reported error is -1. The second test covers sections
 * for the other target and texts that stop at an error position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/AsmColouring.h"
#include "asm/CCompiledCode.h"
#include "platform/log.h"

namespace {

struct Span {
  std::string text;
  int kind;
  bool operator==(const Span& o) const { return text == o.text && kind == o.kind; }
};
std::ostream& operator<<(std::ostream& os, const Span& s) { return os << "{'" << s.text << "', " << s.kind << "}"; }

// The ranges come back as heap objects that the caller owns, so they are deleted here once copied.
// The error position goes out through the optional pointer.
std::vector<Span> Colour(const std::string& text, int* error = nullptr) {
  std::vector<HighlightRange*> ranges;
  const int e = ColourAssembler(CString(text), ranges);
  if (error) *error = e;
  std::vector<Span> out;
  for (HighlightRange* r : ranges) {
    EXPECT_EQ(r->background, -1);
    // The end index is inclusive, hence the + 1: a range from 0 to 5 over "movaps xmm0" gives the
    // six letters of "movaps".
    out.push_back(Span{text.substr((size_t)r->start, (size_t)(r->end - r->start + 1)), r->colour});
    delete r;
  }
  return out;
}

TEST(Colouring, Examples) {
  // Colours depend on the order of statements: in the row that uses v twice, the use before its
  // declaration gets 7 and the one after it gets 6.
  struct Row {
    const char* text;
    std::vector<Span> spans;
  } rows[] = {
      {"", {}},
      {"// line", {{"// line", 0}}},
      {" /* a\nb */ // x\n", {{"/* a\nb */", 1}, {"// x\n", 0}}},
      {"movaps xmm0,xmm1;", {{"movaps", 5}, {"xmm0", 32}, {"xmm1", 33}}},
      {"movaps xmm0,[esi+eax*4+16];",
       {{"movaps", 5}, {"xmm0", 32}, {"esi", 8}, {"eax", 9}, {"4", 10}, {"+16", 12}}},
      {"movaps xmm0,[esi+2 byte];", {{"movaps", 5}, {"xmm0", 32}, {"esi", 8}, {"byte", 11}, {"+2 byte", 12}}},
      {"streamin a;", {{"streamin", 16}, {"a", 18}}},
      {"float b={1,2,3,4};", {{"float", 17}, {"b", 18}, {"1", 21}, {"2", 22}, {"3", 23}, {"4", 24}}},
      {"float c[4]=rand(0,1);",
       {{"float", 17}, {"c", 18}, {"4", 25}, {"rand", 19}, {"0", 26}, {"1", 27}}},
      {"__const p; int n = 3;", {{"__const", 17}, {"p", 28}, {"int", 17}, {"n", 18}, {"3", 20}}},
      {"movss xmm0, v; float v; movss xmm1, v; movss xmm2, _PI;",
       {{"movss", 5}, {"xmm0", 32}, {"v", 7}, {"float", 17}, {"v", 18}, {"movss", 5}, {"xmm1", 32},
        {"v", 6}, {"movss", 5}, {"xmm2", 32}, {"_PI", 6}}},
      {"#COMPATIBILITY_3_0_8 x86; stage 2; l: jmp l; fld st(1);",
       {{"#COMPATIBILITY_3_0_8", 2}, {"x86;", 3}, {"stage 2;", 15}, {"l:", 14}, {"jmp", 5}, {"l", 29},
        {"fld", 5}, {"st(1)", 34}}},
      {"mov rax, sine+4; shl eax, cl;",
       {{"mov", 5}, {"rax", 32}, {"sine", 31}, {"+4", 30}, {"shl", 5}, {"eax", 32}, {"cl", 33}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    int error = 0;
    std::vector<Span> got = Colour(r.text, &error);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(got, r.spans);
  }
}

TEST(Colouring, InactiveSectionsAndErrors) {
  // This build runs the x86-64 sections (or, built for 32-bit x86, the others).
  const bool x64 = kBuildTarget == kTargetX64;
  const std::string text = x64 ? "x86_32; /*c*/ mov eax, 1; l: x86; ret;" : "x86_64; /*c*/ mov eax, 1; l: x86; ret;";
  int error = 0;
  std::vector<Span> got = Colour(text, &error);
  EXPECT_EQ(error, -1);
  // Statements in the skipped section are coloured whole, semicolon included, whereas the mnemonic
  // after the switch back is coloured alone.
  std::vector<Span> expected = {{x64 ? "x86_32;" : "x86_64;", 3}, {"/*c*/", 1}, {"mov eax, 1;", 4},
                                {"l:", 4}, {"x86;", 3}, {"ret;", 5}};
  expected.back() = {"ret", 5};
  EXPECT_EQ(got, expected);

  qm::LogRecorder log;
  got = Colour("mov eax, 1;\nand rax,rbx;", &error);
  // The error is the index where the failing statement starts: 11 characters and a line break come
  // before "and", so 12.
  EXPECT_EQ(error, 12);
  EXPECT_EQ(got.back(), (Span{"and", 5}));
  EXPECT_EQ(log.Count("ASM Code Error near: and rax,rbx;"), 1);
  Colour("ret; /* open", &error);
  EXPECT_EQ(error, 5);
  Colour("ret; #COMPATIBILITY_3_0_8", &error);
  EXPECT_EQ(error, 5);
  // The 64-bit move is coloured as the build would assemble it.
  got = Colour("mov rax,rbx;", &error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(got, (std::vector<Span>{{"mov", 5}, {"rax", 32}, {"rbx", 33}}));
}

}  // namespace
