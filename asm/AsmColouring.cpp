/*
 * Turns assembler text into highlight ranges by running the assembler grammar against a back end
 * that records instead of encoding. ColourAssembler takes a lock and passes the text to one
 * long-lived formatter; the grammar reports each recognised piece through Fire, which picks a
 * colour, and Add stores it or merges it with the range before. The grammar also reads and changes
 * the formatter's parse state, so that state is reset around each run and runs must not overlap.
 */
#include "asm/AsmColouring.h"

#include <mutex>

#include "asm/CCompiledCode.h"
#include "asm/WaveTableLink.h"
#include "asm/detail/AsmGrammar.h"
#include "platform/log.h"

namespace {

using qm::assembler::detail::AsmPoint;

// The range list and text pointers are borrowed from the caller and are meaningful only while
// Colour runs.
class CAsmFormatter : public qm::assembler::detail::IAsmBackend {
 public:
  int Colour(const CString& text, std::vector<HighlightRange*>& ranges) {
    // The formatter outlives the call, so names declared in an earlier text would otherwise still
    // count as known.
    Reset();
    m_ranges = &ranges;
    m_text = text.GetString();
    qm::assembler::detail::CAsmGrammar grammar(*this, m_text, m_text + text.GetLength());
    int error = -1;
    if (!grammar.Parse()) {
      CString message = "ASM Code Error near: ";
      message.Append(grammar.StopPosition(), (int)(m_text + text.GetLength() - grammar.StopPosition()));
      message += "\r\n";
      OutputDebugString(message);
      // The offset can be 0 when parsing stops at once, which is why success is -1. Ranges
      // recorded before the stop stay in the caller's list.
      error = (int)(grammar.StopPosition() - m_text);
    }
    Reset();
    m_ranges = nullptr;
    return error;
  }

  // Receives a piece as first up to but not including stop. The grammar may report the same piece
  // again after backtracking, so anything done here has to bear repetition.
  void Fire(AsmPoint point, const char* first, const char* stop, int arg) override {
    switch (point) {
      case AsmPoint::OperandA: return Add(first, stop, kColourFirstRegister);
      case AsmPoint::OperandB: return Add(first, stop, kColourSecondRegister);
      case AsmPoint::MemoryBase: return Add(first, stop, kColourBaseRegister);
      case AsmPoint::MemoryIndex: return Add(first, stop, kColourIndexRegister);
      case AsmPoint::MemoryScale: return Add(first, stop, kColourScale);
      case AsmPoint::ByteMarker: return Add(first, stop, kColourByteKeyword);
      case AsmPoint::Displacement: return Add(first, stop, kColourDisplacement);
      case AsmPoint::MemorySymbol: return Add(first, stop, kColourAddressSymbol);
      case AsmPoint::Immediate: return Add(first, stop, kColourImmediate);
      case AsmPoint::ImmediateSymbol: return Add(first, stop, kColourImmediateSymbol);
      case AsmPoint::LabelOperand: return Add(first, stop, kColourLabelReference);
      case AsmPoint::LabelDefinition: return Add(first, stop, kColourLabelDefinition);
      case AsmPoint::StageStatement: return Add(first, stop, kColourStageStatement);
      case AsmPoint::DeclKind: {
        const CString word(first, (int)(stop - first));
        // The grammar reports type words and other declaration words at the same point, so the
        // spelling decides the colour; the comparison is case-sensitive.
        const bool type = word == "float" || word == "double" || word == "int" || word == "bool" || word == "__const";
        return Add(first, stop, type ? kColourTypeKeyword : kColourDeclarationKeyword);
      }
      case AsmPoint::DeclName: return Add(first, stop, kColourDeclaredName);
      case AsmPoint::DeclCount: return Add(first, stop, kColourArraySize);
      case AsmPoint::DeclValue: return Add(first, stop, kColourInitValue);
      case AsmPoint::DeclLane0: return Add(first, stop, kColourLaneValue0);
      case AsmPoint::DeclLane1: return Add(first, stop, kColourLaneValue1);
      case AsmPoint::DeclLane2: return Add(first, stop, kColourLaneValue2);
      case AsmPoint::DeclLane3: return Add(first, stop, kColourLaneValue3);
      case AsmPoint::DeclRangeLow: return Add(first, stop, kColourRandLow);
      case AsmPoint::DeclRangeHigh: return Add(first, stop, kColourRandHigh);
      case AsmPoint::Mnemonic: return Add(first, stop, kColourMnemonic);
      case AsmPoint::RandKeyword: return Add(first, stop, kColourRandKeyword);
      case AsmPoint::FpuRegister: return Add(first, stop, kColourFpuRegister);
      case AsmPoint::SectionStatement: return Add(first, stop, kColourSectionStatement);
      case AsmPoint::CompatMarker: return Add(first, stop, kColourCompatMarker);
      case AsmPoint::InactiveStatement: return Add(first, stop, kColourInactiveStatement);
      case AsmPoint::KnownName: return Add(first, stop, kColourKnownName);
      case AsmPoint::UnknownName: return Add(first, stop, kColourUnknownName);
      case AsmPoint::ConstName: return Add(first, stop, kColourConstName);
      case AsmPoint::LineComment: return Add(first, stop, kColourLineComment);
      case AsmPoint::BlockComment: return Add(first, stop, kColourBlockComment);
      case AsmPoint::BuiltinNames:
        // The mode is read when this point fires, so a mode the grammar sets later does not take
        // these names back.
        if (m_parse.compatibilityMode != 1)
          for (const BuiltinOperandName& b : BuiltinOperandNames) m_parse.operandNames.insert(b.name);
        return;
      default: return;
    }
  }

  // The statements of the sections this build does not run are inactive; the wide
  // forms are offered where this build would offer them.
  bool AllowsWideForms() override {
    // An x64 build needs only bit 2, while another build needs exactly 2: the value 3 allows the
    // wide forms on x64 but not elsewhere.
    if (kBuildTarget == kTargetX64) return (m_parse.architecture & 2) != 0;
    return m_parse.architecture == 2;
  }
  bool SectionMatchesTarget() override {
    // Bit 2 stands for x64 and bit 1 for the other target, so the value 3 matches in both builds.
    return (m_parse.architecture & (kBuildTarget == kTargetX64 ? 2 : 1)) != 0;
  }
  qm::assembler::detail::CAsmParseState& ParseState() override { return m_parse; }

 private:
  void Reset() {
    m_parse.architecture = qm::assembler::detail::kArchBoth;
    m_parse.compatibilityMode = 0;
    m_parse.operandNames.clear();
    m_parse.symbolNames.clear();
    // Clearing also removed the wave table names, which count as known symbols without a
    // declaration and so must go back in before each run.
    for (const char* n : WaveTableNames) m_parse.symbolNames.insert(n);
  }

  void Add(const char* first, const char* stop, int kind) {
    if (!m_ranges) return;
    // The stored end is inclusive: a three-letter word at offset 4 has stop at 7 and is kept as 4
    // to 6.
    const int s = (int)(first - m_text), e = (int)(stop - m_text) - 1;
    if (!m_ranges->empty()) {
      HighlightRange* last = m_ranges->back();
      // A repeat after backtracking, or a continuation, extends the last range.
      if (last->colour == kind && last->end >= s) {
        // The end is overwritten, not raised to the larger value, so a shorter second match
        // shrinks the range. With 4 to 6 stored, a piece of the same colour starting at 6 or
        // earlier lands here; one starting at 7 gets a range of its own.
        last->end = e;
        return;
      }
    }
    m_ranges->push_back(new HighlightRange{s, e, kind, -1});
  }

  qm::assembler::detail::CAsmParseState m_parse;
  std::vector<HighlightRange*>* m_ranges = nullptr;
  const char* m_text = nullptr;
};

std::mutex g_formatterMutex;

}  // namespace

int ColourAssembler(const CString& text, std::vector<HighlightRange*>& ranges) {
  std::lock_guard<std::mutex> lock(g_formatterMutex);
  // Built on the first call, under the lock, and then reused; the lock is held until Colour has
  // returned.
  static CAsmFormatter formatter;
  return formatter.Colour(text, ranges);
}
