/*
 * Runs the DSP grammar over editor text with a back end that notes colours instead of generating
 * code. As the grammar matches, it calls Fire, which picks a colour kind from the action point and
 * in a few cases from the matched word; Add then appends a range to the caller's list or moves the
 * end of the last one. ColourDspCode joins the two and turns the outcome into -1 or an offset. The
 * style table stands apart from this and is built once from the same list that defines the colour
 * kinds.
 */
#include "dsp/DspColouring.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "asm/CCompiledCode.h"
#include "dsp/detail/DspError.h"
#include "dsp/detail/DspGrammar.h"

namespace qm::dsp {
namespace {

using detail::DspPoint;

// The whole word has to match, case included; a declaration type that is not listed here gets
// kDspColourDeclTypeIO.
bool IsLocalTypeWord(std::string_view w) { return w == "float" || w == "double" || w == "int" || w == "bool"; }

// The grammar's back end that turns its action points into ranges. Alternatives that
// fail later keep their ranges (no marks), as the editor expects.
class CDspFormatter : public detail::IDspBackend {
 public:
  CDspFormatter(const char* text, std::vector<HighlightRange*>& ranges) : m_text(text), m_ranges(ranges) {}

  void Fire(DspPoint point, const char* first, const char* last, int arg) override {
    const std::string_view w(first, (size_t)(last - first));
    switch (point) {
      case DspPoint::AddNamedOperands:
        // The names go into the parse state that the grammar gets from ParseState, so built-in
        // operands count as known variables without a declaration. In CM_3_0_8 mode they stay out,
        // by the same rule as in the translator's Fire.
        if (m_parse.compatibilityMode != detail::CM_3_0_8)
          for (const BuiltinOperandName& b : BuiltinOperandNames) m_parse.variableNames.insert(b.name);
        return;
      case DspPoint::LineComment: return Add(first, last, kDspColourLineComment);
      case DspPoint::BlockComment: return Add(first, last, kDspColourBlockComment);
      case DspPoint::Token:
        if (arg == '#') return;  // part of the directive
        return Add(first, last, kDspColourSymbol);
      case DspPoint::Compatibility: return Add(first, last, kDspColourCompilerDirective);
      case DspPoint::DeclarationType:
        return Add(first, last, IsLocalTypeWord(w) ? kDspColourDeclTypeLocal : kDspColourDeclTypeIO);
      case DspPoint::NewName:
      case DspPoint::NewArrayName: return Add(first, last, kDspColourDeclVarName);
      case DspPoint::ArraySize: return Add(first, last, kDspColourDeclItemsCount);
      case DspPoint::InitialiserValue: return Add(first, last, kDspColourDeclInitVal);
      case DspPoint::Keyword:
        if (w == "rand") return Add(first, last, kDspColourDeclInitFunc);
        if (w == "hop") return Add(first, last, kDspColourHopKeyword);
        if (w == "loop") return Add(first, last, kDspColourLoopKeyword);
        if (w == "stage") return Add(first, last, kDspColourStageKeyword);
        return;  // declaration keywords come as their type; "true", "false" and the directive's word
      case DspPoint::FunctionName: return Add(first, last, kDspColourFuncName);
      case DspPoint::FloatLiteral: return Add(first, last, kDspColourOperandConstFloat);
      case DspPoint::DoubleLiteral: return Add(first, last, kDspColourOperandConstDouble);
      case DspPoint::VariableRef: return Add(first, last, kDspColourOperandVarName);
      case DspPoint::ArrayRef: return Add(first, last, kDspColourOperandArrayVarName);
      case DspPoint::RefChannelList: return Add(first, last, kDspColourOperandVarChannel);
      case DspPoint::RefChannel: return Add(first, last, kDspColourOperandVarBroadcastChan);
      case DspPoint::AssignTarget: return Add(first, last, kDspColourAssignmentVarName);
      case DspPoint::TargetChannelList: return Add(first, last, kDspColourAssignmentChannel);
      case DspPoint::TargetChannel: return Add(first, last, kDspColourAssignmentBroadcastChan);
      case DspPoint::HopSize: return Add(first, last, kDspColourHopNumber);
      case DspPoint::LoopCount: return Add(first, last, kDspColourLoopNumber);
      case DspPoint::StageNumber: return Add(first, last, kDspColourStageNumber);
      default: return;  // code generation points
    }
  }
  detail::CDspParseState& ParseState() override { return m_parse; }

 private:
  // A range that starts at or before the end of the last range of the same kind (a
  // token matched again after backtracking, "<" then "<="), moves that range's end.
  void Add(const char* first, const char* last, int kind) {
    // Offsets count chars from the start of the text and the end is inclusive: a token on offsets
    // 5 and 6 has last at 7 and gives s = 5, e = 6.
    const int s = (int)(first - m_text), e = (int)(last - m_text) - 1;
    if (!m_ranges.empty()) {
      HighlightRange* back = m_ranges.back();
      // With "<" at offset 5 the list ends in {5, 5}; "<=" then comes with s = 5, e = 6, and since
      // 5 >= 5 the entry becomes {5, 6}. The start is never moved, and only the last entry is
      // compared.
      if (back->colour == kind && back->end >= s) {
        back->end = e;
        return;
      }
    }
    m_ranges.push_back(new HighlightRange{s, e, kind, -1});
  }

  const char* m_text;
  std::vector<HighlightRange*>& m_ranges;
  detail::CDspParseState m_parse;
};

}  // namespace

std::span<const DspColourStyle> DspColourStyles() {
  // The rows keep c_str() pointers into backgrounds, so a Table has to stay where it was built:
  // the rows of a copy would still point into the first object's strings.
  struct Table {
    std::array<std::string, kDspColourKinds> backgrounds;
    std::array<DspColourStyle, kDspColourKinds> rows;
    Table() {
      int k = 0;
// A style has to end in "Foreground", because that many characters at its end are replaced:
// "XForeground" gives "XBackground". For a shorter style the position would wrap round and replace
// would throw.
#define DSP_COLOUR(kind, name, style)                                                                   \
  backgrounds[k] = std::string(style).replace(std::strlen(style) - std::strlen("Foreground"),          \
                                              std::strlen("Foreground"), "Background");                 \
  rows[k] = {kind, 412 + kind, 438 + kind, style, backgrounds[k].c_str()};                              \
  ++k;
#include "dsp/data/colour_styles.def"
#undef DSP_COLOUR
    }
  };
  // Built on the first call and kept until the program ends, so the returned span and its name
  // pointers stay valid for callers that store them.
  static const Table table;
  return table.rows;
}

int ColourDspCode(const CString& text, std::vector<HighlightRange*>& ranges) {
  const char* start = text.GetString();
  const char* end = start + text.GetLength();
  CDspFormatter formatter(start, ranges);
  // Declared outside the try block because its stop position is still needed after an exception.
  detail::CDspGrammar grammar(formatter, start, end);
  try {
    if (grammar.Parse()) return -1;
  } catch (const detail::CDspError&) {
    // Nested too deep: the offset where the limit was reached.
  }
  return (int)(grammar.StopPosition() - start);
}

}  // namespace qm::dsp
