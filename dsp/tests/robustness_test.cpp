// Texts that must never hurt the host: a failed translation leaves nothing for the
// next one, deep nesting is refused, and random texts (generated and mutated) either
// translate into text that assembles for both targets or are refused with one line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "dsp/DspColouring.h"
#include "dsp/detail/DspGrammar.h"
#include "dsp/tests/DspRun.h"
#include "platform/log.h"

namespace qm::test {
namespace {

// The translation of b made first is the reference. Anything a failed translation left behind,
// such as a declared name or a counter used in the output, could then show as a difference in the
// later text of b.
TEST(DspRobustness, AFailedTranslationLeavesNothingForTheNext) {
  const std::string a = "streamin in1; streamout out1; float g=2; out1 = in1 * g + 1;";
  const std::string b = "float x, y; int k; y = x{0,1} + 2.5; k = k * k;";
  const DspTranslation alone = Translate(b);
  // Stops here if b is refused, since the comparisons in the loop need its text.
  ASSERT_TRUE(alone.ok);
  EXPECT_TRUE(Translate(a).ok);
  // These texts fail inside an expression, after a declaration and some operands have already been
  // taken in: a conditional without its values, an unclosed parenthesis, and an operator with no
  // right side.
  for (const char* failing : {"float p, q; p = q * 3 + -q ? ;", "float p; p = (p + 1", "int p; p = p << p + ;"}) {
    SCOPED_TRACE(failing);
    EXPECT_FALSE(Translate(failing).ok);
    const DspTranslation after = Translate(b);
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(after.text, alone.text);
  }
}

TEST(DspRobustness, DeepNestingIsRefusedWithOneLine) {
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"parentheses", "float x; x = " + std::string(100000, '(')},
      {"closed parentheses", "float x; x = " + std::string(5000, '(') + "x" + std::string(5000, ')') + ";"},
      {"minus signs", "float x; x = " + std::string(100000, '-') + "x;"},
      {"loops", "float x; " + std::string(20000 * 0, ' ') + [] {
         // Unlike the other rows, this one nests statements rather than expressions: 20000 loops
         // are opened and none is closed.
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "loop(2){";
         return s;
       }()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const DspTranslation t = Translate(r.text);
    EXPECT_FALSE(t.ok);
    // Must be an ASSERT, because the next line reads the first entry of the log.
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0], "DSP Code Error: nesting too deep\r\n");
    EXPECT_EQ(t.text, "");
  }
  // Moderate nesting still translates.
  EXPECT_TRUE(Translate("float x; x = " + std::string(60, '(') + "x" + std::string(60, ')') + ";").ok);
}

// Random texts of the language: declarations, then statements whose expressions use
// the declared names and arrays, literals, every operator and every built-in function.
class CTextGenerator {
 public:
  // The seed fixes the whole sequence of draws, so a failure comes back on the next run of the
  // same build.
  explicit CTextGenerator(uint32_t seed) : m_rng(seed) {}

  std::string Program() {
    // Statements pick from these two lists, so names of the previous program must go or the new
    // text would use undeclared variables. The random state is kept, which makes successive
    // programs differ.
    m_names.clear();
    m_arrays.clear();
    std::string s;
    if (Chance(10)) s += "# COMPATIBILITY_3_0_8\n";
    static const char* kTypes[] = {"float", "double", "int", "bool", "streamin", "streamout", "streamdoublein",
                                   "polyintin", "streamboolout", "floatarrayin", "memin"};
    const int decls = 1 + Pick(4);
    for (int d = 0; d < decls; ++d) {
      // The index into kTypes also decides the form: 0 to 3 may become arrays by chance, 4 to 8
      // stay plain, and 9 and 10 must be declared with a size. Reordering kTypes means changing
      // these bounds too.
      const int kind = Pick(11);
      const char* type = kTypes[kind];
      const bool arrayInput = kind >= 9;
      s += type;
      const int n = 1 + Pick(6);
      for (int i = 0; i < n; ++i) {
        const bool array = arrayInput || (kind < 4 && Chance(25));
        // The number counts both lists, so a name is not used twice in a program: v0 and a1 are
        // followed by v2 or a2.
        const std::string name = (array ? "a" : "v") + std::to_string(m_names.size() + m_arrays.size());
        (array ? m_arrays : m_names).push_back(name);
        s += (i ? ", " : " ") + name;
        if (array) {
          static const char* kSizes[] = {"1", "2", "8", "0x10", "100", "16777216", "16777217", "0"};
          // Mostly one of the first five sizes. In 5 of 100 cases all eight are open, so the last
          // three turn up in about 2 of 100 arrays and do not spoil most programs.
          s += "[" + std::string(kSizes[Pick(Chance(95) ? 5 : 8)]) + "]";
        } else if (type[0] == 'f' && Chance(30)) {
          // Reached for plain float alone, since floatarrayin also starts with f but took the
          // array branch. The first six literals are the ones used as start values.
          s += "=" + Literal(6);
        }
      }
      s += ";\n";
    }
    // With arrays alone, Name() would call Pick(0) and divide by zero. The name v_ cannot clash,
    // as the others end in a number.
    if (m_names.empty()) {
      m_names.push_back("v_");
      s += "float v_;\n";
    }
    const int statements = 1 + Pick(8);
    for (int i = 0; i < statements; ++i) s += Statement(0);
    return s;
  }

 private:
  bool Chance(int percent) { return Pick(100) < percent; }
  // n must be above zero. The plain remainder is slightly uneven, but unlike the standard
  // distributions it gives the same numbers with every library.
  int Pick(int n) { return (int)(m_rng() % (uint32_t)n); }
  std::string Name() { return m_names[(size_t)Pick((int)m_names.size())]; }
  // Callers test m_arrays for emptiness first; unlike m_names it has no fallback entry.
  std::string Array() { return m_arrays[(size_t)Pick((int)m_arrays.size())]; }

  // The first `floatForms` are float literals too.
  std::string Literal(int floatForms = 15) {
    static const char* kLiterals[] = {"0", "1", "2.5", "-3", "0.001", "1e10", "0x3f800000", "-0.0", "7", "1e-40",
                                      "0x7fc00000", "3.4e38", ".5", "5.", "0x3ff0000000000000"};
    return kLiterals[Pick(floatForms)];
  }

  // The two parts are drawn independently, giving for example {0,2}, (1), {0,2}(1) or nothing.
  // Lanes may repeat, as in {1,1}.
  std::string Suffix() {
    std::string s;
    if (Chance(15)) {
      s += "{";
      const int n = 1 + Pick(4);
      for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(Pick(4));
      s += "}";
    }
    if (Chance(15)) s += "(" + std::to_string(Pick(4)) + ")";
    return s;
  }

  std::string Expression(int depth) {
    // Ends the recursion: beyond depth 4 the result is a leaf, and before that 35 of 100 calls
    // stop early. Callers that start at depth 2 get shorter expressions.
    if (depth > 4 || Chance(35)) return Chance(40) ? Literal() : Name() + Suffix();
    static const char* kOps[] = {"+", "-", "*", "/", "%", "&", "|", "~", "<<", ">>", ">>>", "^",
                                 "<", "<=", "==", "!=", ">=", ">"};
    static const char* kUnary[] = {"-", "!", "~"};
    if (Chance(8)) return Expression(depth + 1) + " ? " + Expression(depth + 1) + " : " + Expression(depth + 1);
    if (Chance(10)) return "(" + Expression(depth + 1) + ")";
    if (!m_arrays.empty() && Chance(12)) return Array() + "[" + Expression(depth + 1) + "]" + Suffix();
    // The parentheses keep a minus sign apart from a negative literal, as in -(-3).
    if (Chance(8)) return std::string(kUnary[Pick(3)]) + "(" + Expression(depth + 1) + ")";
    if (Chance(15)) {
      // Reads the translator's own table, so a function added there is tried here without a change
      // to the generator.
      static const auto& kFunctions = qm::dsp::detail::kDspFunctions;
      const auto& f = kFunctions[Pick((int)std::size(kFunctions))];
      std::string call = std::string(f.name) + "(" + Expression(depth + 1);
      if (f.arguments == 2) call += ", " + Expression(depth + 1);
      return call + ")";
    }
    // No parentheses are added, so chains of mixed operators depend on the translator's
    // precedence.
    return Expression(depth + 1) + " " + kOps[Pick((int)std::size(kOps))] + " " + Expression(depth + 1);
  }

  std::string Statement(int depth) {
    // Kinds 0 to 6 are assignments, and so is 9 inside a block, because stages are written at the
    // top level alone. Past depth 2 the kind is forced to 0, which ends the recursion after three
    // nested blocks.
    const int kind = depth > 2 ? 0 : Pick(10);
    if (kind == 7) return "hop(" + std::string(Chance(50) ? "16" : "2") + "){" + Body(depth) + "}\n";
    if (kind == 8) return "loop(" + (Chance(50) ? std::to_string(1 + Pick(4)) : Expression(2)) + "){" + Body(depth) + "}\n";
    if (kind == 9 && depth == 0) return "stage(" + std::to_string(Pick(4)) + "){" + Body(depth) + "}\n";
    // Plain assignment is listed three times to make it three times as likely as any one compound
    // form.
    static const char* kAssign[] = {"=", "=", "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "~=", "^="};
    if (!m_arrays.empty() && Chance(25))
      return Array() + "[" + Expression(2) + "]" + Suffix() + " " + kAssign[Pick(12)] + " " + Expression(0) + ";\n";
    return Name() + Suffix() + " " + kAssign[Pick(12)] + " " + Expression(0) + ";\n";
  }

  std::string Body(int depth) {
    std::string s;
    // Pick runs once, as the start value, so a body has one to three statements and is never
    // empty.
    for (int i = Pick(3); i >= 0; --i) s += Statement(depth + 1);
    return s;
  }

  std::mt19937 m_rng;
  std::vector<std::string> m_names;
  std::vector<std::string> m_arrays;
};

std::vector<std::string> FixtureSources() {
  std::vector<std::string> out;
  for (const char* file : {"listings.txt", "operators.txt", "arrays.txt"}) {
    // Binary mode keeps the bytes as stored. A file that cannot be opened adds no sources.
    std::ifstream in(std::string(QM_DSP_CASES_DIR "/") + file, std::ios::binary);
    std::string line;
    bool source = false;
    while (std::getline(in, line)) {
      // A line starting with === opens a new source, and the rest of that line is ignored. Text
      // after --- is skipped until the next such line.
      if (line.rfind("===", 0) == 0) {
        out.emplace_back();
        source = true;
      } else if (line == "---") {
        source = false;
      } else if (source) {
        // out is not empty here, because source is set only after an entry was added. The newline
        // that getline removed is put back.
        out.back() += line + "\n";
      }
    }
  }
  return out;
}

std::string Mutate(std::string s, std::mt19937& rng) {
  static const char* kPieces[] = {";", "(", ")", "{", "}", "=", "+", "-", "x", "0x", "1", "9", "hop", "loop(",
                                  "stage(", "float ", "[", "]", "/*", "//", "#", "\n", ",", "{0,1}", "(2)", "_F_2",
                                  "xmm0", "?", ":", "<<", " ", "e", ".", "int ", "double ", "sin1(", "pow(", "!", "~", "==",
                                  ">>>", "max("};
  const int edits = 1 + (int)(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position may be one past the end, where an insertion appends; the other edits test for
    // it and do nothing.
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0:
        if (!s.empty() && at < s.size()) s.erase(at, 1 + rng() % 4);
        break;
      case 1: s.insert(at, kPieces[rng() % std::size(kPieces)]); break;
      case 2:
        // Repeats up to eight characters in front of themselves, which doubles operators, brackets
        // or parts of names.
        if (at < s.size()) s.insert(at, s.substr(at, 1 + rng() % 8));
        break;
      default:
        if (at < s.size()) s[at] = "({;=x1+ "[rng() % 8];
        break;
    }
  }
  return s;
}

// Checks one text: refused with exactly one line, or assembled for both targets.
void CheckText(const std::string& text, int& accepted) {
  // The ASSERT macros return from this function alone, so callers must look at HasFatalFailure()
  // after each text.
  const DspTranslation t = Translate(text);
  if (!t.ok) {
    ASSERT_EQ(t.log.size(), 1u) << text;
    ASSERT_EQ(t.log[0].rfind("DSP Code Error", 0), 0u) << text;
    return;
  }
  ASSERT_TRUE(t.log.empty()) << text;
  ++accepted;
  // Both targets are assembled whichever one the test itself was built for.
  for (int target : {kTargetX86, kTargetX64}) {
    // A new recorder for each target, so the message printed on failure belongs to this assembly.
    qm::LogRecorder log;
    std::unique_ptr<CCompiledCode> code(CompileAssembler(CString(t.text), target));
    ASSERT_EQ(code->m_error, 0) << "target " << target << "\nDSP:\n" << text << "\nassembler:\n" << t.text << "\n"
                                << (log.Lines().empty() ? "" : log.Lines()[0]);
  }
}

// The colouring stops exactly where the translator's parse stops: -1 for a text that
// translates, else the offset that the translator's error line quotes from. Texts the
// translator refuses for another reason are not compared.
void CheckColouringAgrees(const std::string& text, int& compared) {
  std::vector<HighlightRange*> ranges;
  const int offset = qm::dsp::ColourDspCode(CString(text), ranges);
  for (HighlightRange* r : ranges) {
    // The end is inclusive, hence below the size. EXPECT lets the loop go on, so the remaining
    // ranges are still deleted; the caller owns them.
    EXPECT_TRUE(r->start >= 0 && r->start <= r->end && r->end < (int)text.size()) << r->start << " " << r->end;
    delete r;
  }
  const DspTranslation t = Translate(text);
  if (t.ok) {
    ASSERT_EQ(offset, -1) << text;
    ++compared;
    return;
  }
  const std::string near = "DSP Code Error near: ";
  // Leaves without counting, so compared holds only the texts that were really checked.
  if (t.log.size() != 1 || t.log[0].rfind(near, 0) != 0) return;
  ASSERT_GE(offset, 0) << text;
  ASSERT_LE(offset, (int)text.size()) << text;
  // The error line quotes from the offset to the end of that text line, or to the end of the text
  // if no line break follows.
  const size_t lineEnd = text.find_first_of("\r\n", (size_t)offset);
  std::string quoted = text.substr((size_t)offset, lineEnd == std::string::npos ? std::string::npos : lineEnd - offset);
  quoted = quoted.substr(0, quoted.find('\0'));  // the log line is a C string
  ASSERT_EQ(t.log[0], near + quoted + "\r\n") << text;
  ++compared;
}

TEST(DspRobustness, ColouringStopsWhereTheTranslatorStops) {
  int compared = 0;
  for (const std::string& text : FixtureSources()) {
    CheckColouringAgrees(text, compared);
    if (HasFatalFailure()) return;
  }
  // The explicit length 16 keeps the zero byte and what follows it in the string; without it the
  // text would end at the first semicolon.
  for (const std::string& text : {std::string(""), std::string("float a;\0 a = 1;", 16), std::string("float x; x = 1 +;"),
                                   std::string("float big[16777217];"), std::string("# COMPATIBILITY_3_0_8\nfloat a; a = _PI;")}) {
    CheckColouringAgrees(text, compared);
    if (HasFatalFailure()) return;
  }
  CTextGenerator generator(777);
  std::mt19937 rng(99);
  const std::vector<std::string> fixtures = FixtureSources();
  for (int i = 0; i < 600; ++i) {
    const std::string text = i % 2 ? generator.Program() : Mutate(fixtures[(size_t)(rng() % fixtures.size())], rng);
    CheckColouringAgrees(text, compared);
    if (HasFatalFailure()) return;
  }
  // Guards against a test that passes because nearly all texts took the uncounted way out.
  EXPECT_GT(compared, 500);
  // Nesting beyond the limit still gives an offset.
  std::vector<HighlightRange*> ranges;
  const int offset = qm::dsp::ColourDspCode(CString("float x; x = " + std::string(100000, '(')), ranges);
  EXPECT_GE(offset, 0);
  for (HighlightRange* r : ranges) delete r;
}

TEST(DspRobustness, RandomTextsNeverCrashAndAssembleWhenAccepted) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
  CTextGenerator generator(20261217);
  std::mt19937 rng(4711);
  const std::vector<std::string> fixtures = FixtureSources();
  // An empty list would make the remainder in the loop divide by zero.
  ASSERT_FALSE(fixtures.empty());
  int accepted = 0, total = 0;
  // The first hundred texts run whatever the machine's speed (a checked build on a
  // loaded machine may take the whole time for fewer); the rest while time is left.
  for (int i = 0; i < 4000 && (i < 100 || Clock::now() < deadline); ++i, ++total) {
    const std::string text =
        i % 2 ? generator.Program() : Mutate(fixtures[(size_t)(rng() % fixtures.size())], rng);
    CheckText(text, accepted);
    if (HasFatalFailure()) return;
  }
  EXPECT_GE(total, 100);
  // Shows that the generator still writes valid programs; with 4000 texts, more than 500 must be
  // accepted.
  EXPECT_GT(accepted, total / 8) << accepted << " of " << total;
}

}  // namespace
}  // namespace qm::test
