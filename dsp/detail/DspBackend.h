// The points at which the DSP code grammar hands matched text to its back end, and
// the name tables every back end keeps for the grammar. The translator binds the
// points to code generation; a colouring back end binds them to highlight ranges.
#pragma once
#include <set>
#include <string>

namespace qm::dsp::detail {

enum class DspPoint {
  // Program and declarations.
  AddNamedOperands,  // the empty match after the directives
  Compatibility,     // a whole directive, from "#"
  DeclarationType,   // the declaration keyword
  NewName,           // a new scalar name, already in the name table
  NewArrayName,      // a new array name, already in the array table
  ArraySize,         // the size text between the brackets
  Initialiser,       // from "=" to the end of the initialiser
  InitialiserValue,  // a literal initialiser, or the braces with their four literals
  Declare,           // a whole declarator
  // Statements.
  StageNumber,       // the stage number text
  StageEnd,          // "}" of a stage block
  StatementStart,    // the keyword "hop" or "loop"
  HopSize,           // the hop size text
  HopEnd,            // "}" of a hop block
  LoopCount,         // a literal loop count
  LoopTerm,          // a loop count expression
  LoopStart,         // "{" of a loop block
  LoopEnd,           // "}" of a loop block
  AssignTarget,      // the target name of an assignment
  TargetChannelList, // one digit of the target's channel list
  TargetChannel,     // the digit of the target's channel index
  AssignOperator,    // "=" or an operator and "="
  AssignEnd,         // a whole assignment to a scalar
  ArrayAssignEnd,    // a whole assignment to an array element
  // Expressions.
  FloatLiteral,
  DoubleLiteral,
  VariableRef,       // the name of a variable reference
  RefChannelList,    // one digit of a reference's channel list
  RefChannel,        // the digit of a reference's channel index
  VariableRead,      // a whole variable reference with its suffixes
  ArrayRef,          // the name of an array reference
  ArrayRead,         // a whole array reference
  ArrayIndexStart,   // "[" before an index, in a reference or an assignment target
  ArrayIndexEnd,     // "]" after an index
  Conditional,       // a whole "?" ":" group; arg unused
  BinaryOperator,    // arg = operator code ('+', '-', '*', '/', '%', '^', '&', '|', '~', '<', '>', '}')
  Comparison,        // arg = compare predicate
  UnaryOperator,     // arg = '-' or '~'
  FunctionName,      // the name of a call, as soon as it matched
  FunctionCall,      // a whole call; arg = index in the function table
  // Markers: nothing for the translator, ranges for the colouring.
  Keyword,
  Token,             // a punctuation or operator token; arg = its first character
  Number,
  LineComment,
  BlockComment,
};

enum DspCompatibility : int { CM_CURRENT = 0, CM_3_0_8 = 1 };

// What the grammar reads and writes of its back end while it parses.
struct CDspParseState {
  int compatibilityMode = CM_CURRENT;
  std::set<std::string, std::less<>> variableNames;  // scalars, pins and (usually) the named operands
  std::set<std::string, std::less<>> arrayNames;
  void Reset() {
    compatibilityMode = CM_CURRENT;
    variableNames.clear();
    arrayNames.clear();
  }
};

class IDspBackend {
 public:
  virtual ~IDspBackend() = default;
  // [first, last) is the matched text, without leading blanks or comments.
  virtual void Fire(DspPoint point, const char* first, const char* last, int arg) = 0;
  virtual CDspParseState& ParseState() = 0;
  // Actions of an alternative that fails later are taken back: the grammar marks
  // before such an alternative, rewinds to the mark when it fails and releases the
  // mark when it holds. Marks nest.
  virtual int Mark() { return 0; }
  virtual void Rewind(int mark) {}
  virtual void Release(int mark) {}
};

}  // namespace qm::dsp::detail
