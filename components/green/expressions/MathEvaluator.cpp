/*
 * Turns arithmetic text into a list of items in postfix order and runs that list on a stack of
 * doubles. Parse descends from sums through terms and powers to single operands, and each level
 * appends its operands before its operator, so the list order settles precedence. Variable items
 * point into the expression's own map, which Parse leaves alone, so values the owner writes there
 * reach the next Evaluate without parsing again. The first Evaluate that may fold also shortens
 * the list, replacing constant parts by their values.
 */
#include "components/green/expressions/MathEvaluator.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "components/green/text/detail/LocaleNumbers.h"

namespace MathEvaluator {

namespace {

// ---- the function records ----
// Each takes its operands from the stack top (first operand deepest) and leaves one
// value in their place.

template <double (*F)(double)>
void Unary(double*& top) {
  *top = F(*top);
}
template <double (*F)(double, double)>
void Binary(double*& top) {
  // The second operand lies on top and is popped first. For 7 - 2 the stack holds 7, 2; second
  // becomes 2 and the slot of the 7 receives 5.
  const double second = *top--;
  *top = F(*top, second);
}

double Negate(double a) { return -a; }
double Add(double a, double b) { return a + b; }
double Sub(double a, double b) { return a - b; }
double Mul(double a, double b) { return a * b; }
double Div(double a, double b) { return a / b; }
// The result takes the sign of the first operand: -7 % 3 gives -1.
double Mod(double a, double b) { return std::fmod(a, b); }
double Pow(double a, double b) { return std::pow(a, b); }
double Abs(double a) { return std::fabs(a); }
double Sign(double a) { return a < 0 ? -1.0 : (a > 0 ? 1.0 : 0.0); }
double Trunc(double a) { return std::trunc(a); }
double Ceil(double a) { return std::ceil(a); }
double Floor(double a) { return std::floor(a); }
double Round(double a) { return std::round(a); }
double Sqrt(double a) { return std::sqrt(a); }
double Exp(double a) { return std::exp(a); }
double Log2(double a) { return std::log2(a); }
double Log10(double a) { return std::log10(a); }
double Ln(double a) { return std::log(a); }
// The second argument is the base: log(8, 2) is 3.
double LogBase(double a, double base) { return std::log(a) / std::log(base); }
double Rad(double a) { return a * 0.017453292519943295; }
double Deg(double a) { return a * 57.29577951308232; }
double Sin(double a) { return std::sin(a); }
double Cos(double a) { return std::cos(a); }
double Tan(double a) { return std::tan(a); }
double Sinh(double a) { return std::sinh(a); }
double Cosh(double a) { return std::cosh(a); }
double Tanh(double a) { return std::tanh(a); }
double Asin(double a) { return std::asin(a); }
double Acos(double a) { return std::acos(a); }
double Atan(double a) { return std::atan(a); }
double Atan2(double a, double b) { return std::atan2(a, b); }
// A failed comparison returns the first operand, here and in Max, so a NaN gets through only as
// the first argument.
double Min(double a, double b) { return a > b ? b : a; }
double Max(double a, double b) { return b > a ? b : a; }
double Hypot(double a, double b) { return std::hypot(a, b); }

// The last 1 marks the function as foldable, which is valid only while its result depends on
// nothing but its operands.
#define QM_F1(f) MathFunction{&Unary<f>, 1, 1}
#define QM_F2(f) MathFunction{&Binary<f>, 2, 1}

const MathFunction kNegate = QM_F1(Negate);
const MathFunction kAdd = QM_F2(Add);
const MathFunction kSub = QM_F2(Sub);
const MathFunction kMul = QM_F2(Mul);
const MathFunction kDiv = QM_F2(Div);
const MathFunction kMod = QM_F2(Mod);

struct NamedFunction {
  const char* name;
  MathFunction record;
};
// In registration order.
const NamedFunction kNamedFunctions[] = {
    {"pow", QM_F2(Pow)},     {"abs", QM_F1(Abs)},     {"sign", QM_F1(Sign)},    {"trunc", QM_F1(Trunc)},
    {"int", QM_F1(Trunc)},   {"ceil", QM_F1(Ceil)},   {"floor", QM_F1(Floor)},  {"round", QM_F1(Round)},
    {"sqrt", QM_F1(Sqrt)},   {"exp", QM_F1(Exp)},     {"log2", QM_F1(Log2)},    {"log10", QM_F1(Log10)},
    {"ln", QM_F1(Ln)},       {"log", QM_F2(LogBase)}, {"rad", QM_F1(Rad)},      {"deg", QM_F1(Deg)},
    {"sin", QM_F1(Sin)},     {"cos", QM_F1(Cos)},     {"tan", QM_F1(Tan)},      {"sinh", QM_F1(Sinh)},
    {"cosh", QM_F1(Cosh)},   {"tanh", QM_F1(Tanh)},   {"asin", QM_F1(Asin)},    {"acos", QM_F1(Acos)},
    {"atan", QM_F1(Atan)},   {"atan2", QM_F2(Atan2)}, {"min", QM_F2(Min)},      {"max", QM_F2(Max)},
    {"hypot", QM_F2(Hypot)},
};

#undef QM_F1
#undef QM_F2

const std::unordered_map<std::string, MathFunction>& FunctionTable() {
  // Built once; thread-safe initialisation of a function-local static.
  static const std::unordered_map<std::string, MathFunction> table = [] {
    std::unordered_map<std::string, MathFunction> t;
    for (const NamedFunction& f : kNamedFunctions) t.emplace(f.name, f.record);
    return t;
  }();
  return table;
}

const std::unordered_map<std::string, double>& ConstantTable() {
  static const std::unordered_map<std::string, double> table = {
      {"pi", 3.141592653589793},
      {"e", 2.718281828459045},
  };
  return table;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit in the base, or -1.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // A digit too large for the base ends the number: '8' gives 8 in base 16 but -1 in base 8.
  return v < base ? v : -1;
}

// Scale letters after a decimal number; case-sensitive.
bool ScaleFactor(char c, double& factor) {
  // Where char is signed, the byte 0xB5 is negative and would never equal its case label without
  // this cast.
  switch ((unsigned char)c) {
    case 'E': factor = 1e18; return true;
    case 'P': factor = 1e15; return true;
    case 'T': factor = 1e12; return true;
    case 'G': factor = 1e9; return true;
    case 'M': factor = 1e6; return true;
    case 'k': factor = 1e3; return true;
    case 'm': factor = 1e-3; return true;
    case 0xB5: factor = 1e-6; return true;  // the micro sign
    case 'n': factor = 1e-9; return true;
    case 'p': factor = 1e-12; return true;
    case 'f': factor = 1e-15; return true;
    case 'a': factor = 1e-18; return true;
    default: return false;
  }
}

}  // namespace

// The lookup is exact, so the name must already be in lower case. The table is never changed once
// built, so the returned pointer may be kept.
const MathFunction* FindFunction(const std::string& lowerName) {
  const auto& table = FunctionTable();
  auto it = table.find(lowerName);
  return it == table.end() ? nullptr : &it->second;
}

const double* FindConstant(const std::string& lowerName) {
  const auto& table = ConstantTable();
  auto it = table.find(lowerName);
  return it == table.end() ? nullptr : &it->second;
}

CExpression::CExpression(bool allowNewVariables) : m_allowNewVariables(allowNewVariables) {
  m_items.reserve(16);
}

CExpression::~CExpression() = default;

// Starts a new list but keeps the variables, so a value set earlier survives a change of text.
bool CExpression::Parse(const char* text) {
  m_items.clear();
  m_folded = false;
  m_depth = 0;
  if (!text) return false;
  m_cursor = text;
  const bool complete = ParseSum();
  // ParseSum succeeds as soon as it meets a character it cannot continue with, so the end of the
  // text is checked separately: for "1 2" it stops at the 2 and the parse fails.
  return complete && *m_cursor == 0 && !m_items.empty();
}

void CExpression::SkipSpaces() {
  // Only the space character: tabs and line breaks are never skipped.
  while (*m_cursor == ' ') ++m_cursor;
}

bool CExpression::IsLastConstant(size_t end) const {
  return end > 0 && end <= m_items.size() && m_items[end - 1]->IsConstant();
}

// The left operand ends where the right one starts, and the last item of each is its root. For
// x+2*3 the list is x, 2, 3, * with rightStart 1 when the + arrives: the * is constant but x is
// not, so the + is not either.
void CExpression::AppendOperator(const MathFunction& record, size_t rightStart) {
  const bool constant = IsLastConstant(rightStart) && IsLastConstant(m_items.size());
  m_items.push_back(std::make_unique<StackItemFunc>(record, constant));
}

bool CExpression::ParseSum() {
  if (!ParseTerm()) return false;
  // The loop groups from the left: 8-3-2 becomes 8, 3, -, 2, - and gives 3.
  while (*m_cursor == '+' || *m_cursor == '-') {
    const MathFunction& op = *m_cursor == '+' ? kAdd : kSub;
    ++m_cursor;
    const size_t rightStart = m_items.size();
    if (!ParseTerm()) return false;
    AppendOperator(op, rightStart);
  }
  return true;
}

bool CExpression::ParseTerm() {
  if (!ParsePower()) return false;
  while (*m_cursor == '*' || *m_cursor == '/' || *m_cursor == '%') {
    const MathFunction& op = *m_cursor == '*' ? kMul : (*m_cursor == '/' ? kDiv : kMod);
    ++m_cursor;
    const size_t rightStart = m_items.size();
    if (!ParsePower()) return false;
    AppendOperator(op, rightStart);
  }
  return true;
}

bool CExpression::ParsePower() {
  if (!ParseUnary()) return false;
  // Powers group from the left too, so 2^3^2 is 64. Both operands come from ParseUnary, so a sign
  // binds tighter than the power: -2^2 gives 4.
  while (*m_cursor == '^') {
    ++m_cursor;
    const size_t rightStart = m_items.size();
    if (!ParseUnary()) return false;
    // The result is dereferenced unchecked, so the function table must keep its "pow" entry.
    AppendOperator(*FindFunction("pow"), rightStart);
  }
  return true;
}

// Brackets, signs and function arguments all recurse through here, so this one counter bounds them
// together. A number inside 255 brackets uses the last permitted level; one more bracket fails the
// parse.
bool CExpression::ParseUnary() {
  if (m_depth >= kMaxNesting) return false;
  ++m_depth;
  const bool ok = ParseUnaryBody();
  --m_depth;
  return ok;
}

bool CExpression::ParseUnaryBody() {
  SkipSpaces();
  const char c = *m_cursor;
  // Tested before the plain digits, which would otherwise claim the leading 0.
  if (c == '0' && (m_cursor[1] == 'x' || m_cursor[1] == 'b' || m_cursor[1] == 'o')) {
    const int base = m_cursor[1] == 'x' ? 16 : (m_cursor[1] == 'b' ? 2 : 8);
    m_cursor += 2;
    return ParseInteger(base);
  }
  if (c == '$') {
    ++m_cursor;
    return ParseInteger(16);
  }
  if (IsAsciiDigit(c) || c == '.') return ParseNumber();
  if (c == '(') {
    ++m_cursor;
    if (!ParseSum()) return false;
    // Brackets add no item of their own, because the order of the list already expresses the
    // grouping.
    if (*m_cursor != ')') return false;
    ++m_cursor;
    SkipSpaces();
    return true;
  }
  if (c == '+') {
    ++m_cursor;
    return ParseUnary();
  }
  if (c == '-') {
    ++m_cursor;
    if (!ParseUnary()) return false;
    // A successful ParseUnary has appended at least one item, so back() exists and is the
    // operand's root.
    m_items.push_back(std::make_unique<StackItemFunc>(kNegate, m_items.back()->IsConstant()));
    return true;
  }
  if (IsAsciiLetter(c) || c == '_') {
    if (!ParseName()) return false;
    SkipSpaces();
    return true;
  }
  return false;
}

bool CExpression::ParseInteger(int base) {
  // The digits of the base that follow, saturating at 2^64 - 1; none reads as 0.
  uint64_t value = 0;
  bool saturated = false;
  for (int d; (d = DigitValue(*m_cursor, base)) >= 0; ++m_cursor) {
    // Digits are still consumed after saturation, so the cursor ends behind the whole number.
    if (saturated) continue;
    // Checked before multiplying, in a form that cannot itself overflow. Sixteen hexadecimal F
    // digits still fit; a seventeenth saturates.
    if (value > (std::numeric_limits<uint64_t>::max() - (uint64_t)d) / (uint64_t)base) {
      value = std::numeric_limits<uint64_t>::max();
      saturated = true;
    } else {
      value = value * (uint64_t)base + (uint64_t)d;
    }
  }
  m_items.push_back(std::make_unique<StackItemConst>((double)value));
  return true;
}

bool CExpression::ParseNumber() {
  char* end = nullptr;
  double value = qm::green::detail::StrtodC(m_cursor, &end);
  if (end == m_cursor) value = 0.0;  // a lone '.': nothing read, the parse fails later
  m_cursor = end;
  SkipSpaces();
  double factor;
  // Spaces before the letter were skipped, so "2 k" and "2k" both give 2000.
  if (ScaleFactor(*m_cursor, factor)) {
    value *= factor;
    ++m_cursor;
  }
  m_items.push_back(std::make_unique<StackItemConst>(value));
  return true;
}

bool CExpression::ParseName() {
  std::string name;
  while (IsAsciiLetter(*m_cursor) || IsAsciiDigit(*m_cursor) || *m_cursor == '_') {
    char ch = *m_cursor++;
    if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
    name += ch;
  }
  SkipSpaces();
  // Only the bracket makes a name a function; a bare sin is looked up as a constant and then as a
  // variable.
  if (*m_cursor == '(') {
    const MathFunction* record = FindFunction(name);
    if (!record) return false;
    ++m_cursor;
    bool constant = true;
    // Too few arguments fail at the comma test, too many at the closing bracket.
    for (int i = 0; i < record->arity; ++i) {
      if (i > 0) {
        if (*m_cursor != ',') return false;
        ++m_cursor;
      }
      if (!ParseSum()) return false;
      constant = constant && m_items.back()->IsConstant();
    }
    if (*m_cursor != ')') return false;
    ++m_cursor;
    m_items.push_back(std::make_unique<StackItemFunc>(*record, constant));
    return true;
  }
  // Constants come before variables, so pi and e can never become variables.
  if (const double* constant = FindConstant(name)) {
    m_items.push_back(std::make_unique<StackItemConst>(*constant));
    return true;
  }
  auto it = m_variables.find(name);
  if (it == m_variables.end()) {
    if (!m_allowNewVariables) return false;
    it = m_variables.emplace(name, 0.0).first;
  }
  // The item keeps the address of the value in the map. An unordered_map does not move its
  // elements when it grows, so adding variables leaves earlier items valid.
  m_items.push_back(std::make_unique<StackItemVar>(&it->second));
  return true;
}

// Computes the result and rewrites the list in one pass. For 2*3+x the items 2, 3, *, x, + become
// 6, x, +: the * finds its two operands at the end of the new list and replaces them, while the +
// stays because x may change.
void CExpression::Fold(double*& top) {
  // Constant operands of a constant function are single constant items by the time
  // the function is reached, so its operands are exactly the items before it.
  std::vector<std::unique_ptr<StackItem>> folded;
  folded.reserve(m_items.size());
  for (std::unique_ptr<StackItem>& item : m_items) {
    item->Execute(top);
    if (item->IsFunction() && item->IsConstant()) {
      const int operands = item->GetItemCount() - 1;
      folded.resize(folded.size() - (size_t)operands);
      folded.push_back(std::make_unique<StackItemConst>(*top));
      item.reset();
    } else {
      folded.push_back(std::move(item));
    }
  }
  m_items = std::move(folded);
  m_folded = true;
}

bool CExpression::Evaluate(double& out, bool noFold) {
  if (m_items.empty()) return false;
  // An item raises the stack by at most one, so one slot per item is enough. top starts below the
  // first slot because a push increments before it writes.
  m_stack.assign(m_items.size(), 0.0);
  double* top = m_stack.data() - 1;
  // A single item has nothing to fold. Fold leaves the result at top, so the list is not run
  // again.
  if (!m_folded && !noFold && m_items.size() >= 2) {
    Fold(top);
  } else {
    for (auto& item : m_items) item->Execute(top);
  }
  out = *top;
  return true;
}

// Names are stored in lower case, hence the conversion. The owner writes through the returned
// pointer, which holds until ClearVariables or the end of the expression.
double* CExpression::FindVariable(const CString& name) {
  CString lower = name;
  lower.MakeLower();
  auto it = m_variables.find(lower.str());
  return it == m_variables.end() ? nullptr : &it->second;
}

// Variable items in the list point into this map, so a new Parse must come before the next
// Evaluate.
void CExpression::ClearVariables() { m_variables.clear(); }

std::vector<CString> CExpression::GetVariableNames() const {
  std::vector<CString> names;
  names.reserve(m_variables.size());
  // The map has no defined order, so neither do the names.
  for (const auto& [name, value] : m_variables) names.push_back(CString(name));
  return names;
}

}  // namespace MathEvaluator
