#include "components/green/expressions/RuleMatchers.h"

#include <iterator>

#include <boost/spirit/include/classic_core.hpp>

namespace sp = boost::spirit::classic;

namespace {

// White space (isspace) is skipped before every primitive; operators skip nothing.
using Scanner = sp::scanner<const char*, sp::scanner_policies<sp::skipper_iteration_policy<>>>;
using Rule = sp::rule<Scanner>;

}  // namespace

struct CRuleMatcher {
  Rule rule;
  std::string literal;  // the text that a literal matcher points into
};

namespace {

// Slots entered on this thread, innermost last: their positions never decrease
// towards the top, so the entries at one position are the top run of the stack.
struct SlotEntry {
  const CRuleSlot* slot;
  const char* at;
};
thread_local SlotEntry t_entries[qm::rules::kMaxNesting];
thread_local int t_depth = 0;

class SlotGuard {
 public:
  SlotGuard(const CRuleSlot* slot, const char* at) {
    if (t_depth >= qm::rules::kMaxNesting) return;
    int again = 0;
    for (int i = t_depth - 1; i >= 0 && t_entries[i].at == at; --i)
      if (t_entries[i].slot == slot) ++again;
    if (again >= qm::rules::kMaxReentry) return;
    t_entries[t_depth++] = SlotEntry{slot, at};
    m_entered = true;
  }
  ~SlotGuard() {
    if (m_entered) --t_depth;
  }
  bool Entered() const { return m_entered; }

 private:
  bool m_entered = false;
};

// The budget of the match running on this thread; a match started from a handler
// inside another keeps its own and gives the outer one back when it ends.
struct WorkBudget {
  long long left;
  long long leftHere = qm::rules::kMaxWorkAtOnePosition;
  const char* here = nullptr;
  bool spent = false;
};
thread_local WorkBudget* t_budget = nullptr;

// Counts one slot entry at `at`; false once the budget is spent, after which every
// slot fails at once and the match unwinds without trying anything further.
bool TakeWork(const char* at) {
  WorkBudget* budget = t_budget;
  if (!budget) return true;
  if (budget->spent) return false;
  if (at != budget->here) {
    budget->here = at;
    budget->leftHere = qm::rules::kMaxWorkAtOnePosition;
  }
  if (--budget->left < 0 || --budget->leftHere < 0) budget->spent = true;
  return !budget->spent;
}

class BudgetScope {
 public:
  explicit BudgetScope(WorkBudget& budget) : m_outer(t_budget) { t_budget = &budget; }
  ~BudgetScope() { t_budget = m_outer; }

 private:
  WorkBudget* m_outer;
};

// A reference to a slot: matches with whatever matcher the slot holds now.
struct slot_parser : sp::parser<slot_parser> {
  typedef slot_parser self_t;
  template <typename ScannerT>
  struct result {
    typedef typename sp::match_result<ScannerT, sp::nil_t>::type type;
  };
  explicit slot_parser(RuleSlotRef s) : slot(std::move(s)) {}

  typename sp::parser_result<self_t, Scanner>::type parse(Scanner const& scan) const {
    const RuleMatcherRef matcher = slot->Get();
    if (!matcher || !TakeWork(scan.first)) return scan.no_match();
    SlotGuard guard(slot.get(), scan.first);
    if (!guard.Entered()) return scan.no_match();
    return matcher->rule.parse(scan);
  }

  RuleSlotRef slot;
};

// Repetition that ends at a pass consuming nothing, which would repeat forever.
template <typename S>
struct repeat_parser : sp::unary<S, sp::parser<repeat_parser<S>>> {
  typedef repeat_parser<S> self_t;
  typedef sp::unary<S, sp::parser<self_t>> base_t;
  template <typename ScannerT>
  struct result {
    typedef typename sp::match_result<ScannerT, sp::nil_t>::type type;
  };
  repeat_parser(S const& s, int min) : base_t(s), minimum(min) {}

  template <typename ScannerT>
  typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const {
    typedef typename ScannerT::iterator_t iterator_t;
    const iterator_t start = scan.first;
    int passes = 0;
    for (;;) {
      const iterator_t save = scan.first;
      if (!this->subject().parse(scan)) {
        scan.first = save;
        break;
      }
      ++passes;
      if (scan.first == save) break;
    }
    if (passes < minimum) {
      scan.first = start;
      return scan.no_match();
    }
    return scan.create_match((std::size_t)std::distance(start, scan.first), sp::nil_t(), start, scan.first);
  }

  int minimum;
};

// Reports the matched text to the handler, whether or not the whole parse succeeds.
template <typename S>
struct handler_parser : sp::unary<S, sp::parser<handler_parser<S>>> {
  typedef handler_parser<S> self_t;
  typedef sp::unary<S, sp::parser<self_t>> base_t;
  template <typename ScannerT>
  struct result {
    typedef typename sp::match_result<ScannerT, sp::nil_t>::type type;
  };
  handler_parser(S const& s, RuleHandlerRef h) : base_t(s), handler(std::move(h)) {}

  template <typename ScannerT>
  typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const {
    typedef typename ScannerT::iterator_t iterator_t;
    scan.at_end();  // lets the skipper pass the white space first
    const iterator_t save = scan.first;
    const auto hit = this->subject().parse(scan);
    if (!hit) return scan.no_match();
    if (IRuleHandler* target = handler->target.load()) target->OnRuleMatched(save, scan.first);
    return scan.create_match(hit.length(), sp::nil_t(), save, scan.first);
  }

  RuleHandlerRef handler;
};

template <typename S>
repeat_parser<S> repeat(S const& s, int min) {
  return repeat_parser<S>(s, min);
}
template <typename S>
handler_parser<S> handled(S const& s, const RuleHandlerRef& h) {
  return handler_parser<S>(s, h);
}

// The primitive, followed by the next slot's rule when there is one.
template <typename P>
RuleMatcherRef ThenNext(const P& primitive, const RuleSlotRef& next) {
  auto m = std::make_shared<CRuleMatcher>();
  if (next) m->rule = primitive >> slot_parser(next);
  else m->rule = primitive;
  return m;
}

template <typename P>
RuleMatcherRef Only(const P& parser) {
  auto m = std::make_shared<CRuleMatcher>();
  m->rule = parser;
  return m;
}

}  // namespace

namespace qm::rules {

RuleMatcherRef MakeAlnum(const RuleSlotRef& next) { return ThenNext(sp::alnum_p, next); }
RuleMatcherRef MakeAlpha(const RuleSlotRef& next) { return ThenNext(sp::alpha_p, next); }

RuleMatcherRef MakeInt(const RuleSlotRef& next, const RuleHandlerRef& handler) {
  // int_p does not match a number beyond the 32-bit range.
  return ThenNext(handled(sp::int_p, handler), next);
}

RuleMatcherRef MakeReal(const RuleSlotRef& next, const RuleHandlerRef& handler) {
  return ThenNext(handled(sp::real_p, handler), next);
}

RuleMatcherRef MakeRange(char first, char last, const RuleSlotRef& next) {
  // A reversed range holds no character (the library's range refuses one).
  if (last < first) return ThenNext(sp::nothing_p, next);
  return ThenNext(sp::range_p(first, last), next);
}

RuleMatcherRef MakeString(const std::string& literal, const RuleSlotRef& next) {
  auto m = std::make_shared<CRuleMatcher>();
  m->literal = literal;
  const char* begin = m->literal.data();
  const char* end = begin + m->literal.size();
  if (next) m->rule = sp::str_p(begin, end) >> slot_parser(next);
  else m->rule = sp::str_p(begin, end);
  return m;
}

RuleMatcherRef MakeOptional(const RuleSlotRef& rule) { return Only(!slot_parser(rule)); }
RuleMatcherRef MakePlus(const RuleSlotRef& rule) { return Only(repeat(slot_parser(rule), 1)); }
RuleMatcherRef MakeStar(const RuleSlotRef& rule) { return Only(repeat(slot_parser(rule), 0)); }

RuleMatcherRef MakeOr(const RuleSlotRef& first, const RuleSlotRef& second) {
  return Only(slot_parser(first) | slot_parser(second));
}

RuleMatcherRef MakeSequence(const RuleSlotRef& first, const RuleSlotRef& second) {
  return Only(slot_parser(first) >> slot_parser(second));
}

RuleMatcherRef MakeAction(const RuleSlotRef& sub, const RuleSlotRef& next, const RuleHandlerRef& handler) {
  return ThenNext(handled(slot_parser(sub), handler), next);
}

bool MatchWhole(const RuleSlotRef& root, const char* first, const char* last, bool* outOfWork) {
  if (outOfWork) *outOfWork = false;
  if (!root) return false;
  WorkBudget budget{kMaxWork + kWorkPerCharacter * (long long)(last - first)};
  bool hit = false;
  {
    BudgetScope scope(budget);
    Scanner scan(first, last);
    hit = (bool)slot_parser(root).parse(scan);
  }
  if (outOfWork) *outOfWork = budget.spent;
  return hit && first == last && !budget.spent;
}

}  // namespace qm::rules
