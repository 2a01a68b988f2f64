// Golden listings: DSP texts and the assembler text they translate to, byte for byte,
// from cases/listings.txt. Every listing also assembles for both targets.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "dsp/tests/DspRun.h"
#include "platform/log.h"

namespace qm::test {
namespace {

// The fixture files, each a set of cases.
constexpr const char* kListingFiles[] = {"listings.txt", "operators.txt", "arrays.txt"};

struct ListingCase {
  std::string name;
  std::string source;
  std::string expected;
};

// Each mark in a fixture line becomes CR LF; the search goes on two characters later, past the
// pair just put in.
std::string Unmark(const std::string& line) {
  static const std::string kMark = "\u23ce";
  std::string out = line;
  for (size_t at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at + 2))
    out.replace(at, kMark.size(), "\r\n");
  return out;
}

// Reads cases made of "===" and a name, the source, a "---" line and the expected text. A file
// that does not open yields no cases.
void ReadCases(const char* file, std::vector<ListingCase>& cases) {
  std::ifstream in(std::string(QM_DSP_CASES_DIR "/") + file, std::ios::binary);
  std::string line;
  enum { Outside, Source, Expected } part = Outside;
  while (std::getline(in, line)) {
    if (line.rfind("===", 0) == 0) {
      cases.push_back({line.substr(4), "", ""});
      part = Source;
    } else if (part == Source && line == "---") {
      part = Expected;
    } else if (part == Source) {
      // Source lines are joined with '\n' and the last gets none; blank lines before the first
      // text are dropped.
      if (!cases.back().source.empty()) cases.back().source += '\n';
      cases.back().source += line;
    } else if (part == Expected && !line.empty()) {
      // Line ends of the file add nothing here: the expected text gets its line ends from the
      // marks alone, and blank lines are only spacing.
      cases.back().expected += Unmark(line);
    }
  }
}

TEST(DspListing, CasesTranslateByteForByteAndAssembleForBothTargets) {
  std::vector<ListingCase> cases;
  for (const char* file : kListingFiles) {
    const size_t before = cases.size();
    ReadCases(file, cases);
    // A missing or cut-short file fails here, instead of passing with nothing compared.
    ASSERT_GE(cases.size(), before + 20u) << file;
  }
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DspTranslation t = Translate(c.source);
    EXPECT_TRUE(t.ok);
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.text, c.expected) << "source: " << c.source;
    for (int target : {kTargetX86, kTargetX64}) {
      qm::LogRecorder log;
      std::unique_ptr<CCompiledCode> code(CompileAssembler(CString(t.text), target));
      EXPECT_EQ(code->m_error, 0) << "target " << target << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
    }
  }
}

}  // namespace
}  // namespace qm::test
