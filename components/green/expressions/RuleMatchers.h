// The matchers behind the parser-rule components: each rule slot holds a shared
// matcher, and composite matchers refer to other components' slots (shared, so a
// slot outlives a deleted component for as long as a matcher refers to it), reading
// whatever matcher a slot holds at matching time. White space is skipped before
// every primitive. The grammar library stays inside RuleMatchers.cpp.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct CRuleMatcher;  // one built rule; immutable once built

class CRuleSlot : public std::enable_shared_from_this<CRuleSlot> {
 public:
  std::shared_ptr<const CRuleMatcher> Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_matcher;
  }
  void Set(std::shared_ptr<const CRuleMatcher> matcher) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_matcher.swap(matcher);
  }  // the old matcher goes outside the lock, when nothing else refers to it

 private:
  // Rebuilt on the user-interface side while a parse may run on another thread.
  mutable std::mutex m_mutex;
  std::shared_ptr<const CRuleMatcher> m_matcher;
};

using RuleSlotRef = std::shared_ptr<CRuleSlot>;

// What a handler reports to: the component that owns it, reached through a link
// that the component cuts when it is deleted. Each matcher carries its own link,
// so parses on different threads never share a record of the current target.
class IRuleHandler {
 public:
  virtual ~IRuleHandler() = default;
  // The text from the first character after the skipped white space to the end of
  // the match.
  virtual void OnRuleMatched(const char* first, const char* last) = 0;
};

struct CRuleHandlerLink {
  std::atomic<IRuleHandler*> target{nullptr};
};
using RuleHandlerRef = std::shared_ptr<CRuleHandlerLink>;

using RuleMatcherRef = std::shared_ptr<const CRuleMatcher>;

namespace qm::rules {

// "Then next": each matcher is followed by the next slot's when next is not null.
RuleMatcherRef MakeAlnum(const RuleSlotRef& next);
RuleMatcherRef MakeAlpha(const RuleSlotRef& next);
// A signed decimal integer within the 32-bit range.
RuleMatcherRef MakeInt(const RuleSlotRef& next, const RuleHandlerRef& handler);
RuleMatcherRef MakeReal(const RuleSlotRef& next, const RuleHandlerRef& handler);
RuleMatcherRef MakeRange(char first, char last, const RuleSlotRef& next);
RuleMatcherRef MakeString(const std::string& literal, const RuleSlotRef& next);
RuleMatcherRef MakeOptional(const RuleSlotRef& rule);
RuleMatcherRef MakePlus(const RuleSlotRef& rule);
RuleMatcherRef MakeStar(const RuleSlotRef& rule);
RuleMatcherRef MakeOr(const RuleSlotRef& first, const RuleSlotRef& second);
RuleMatcherRef MakeSequence(const RuleSlotRef& first, const RuleSlotRef& second);
// sub with the handler, then next (when not null).
RuleMatcherRef MakeAction(const RuleSlotRef& sub, const RuleSlotRef& next, const RuleHandlerRef& handler);

// Matches the slot's rule from first on; true when it matched and ended at last.
// A match that outruns its work budget fails, and says so through outOfWork.
bool MatchWhole(const RuleSlotRef& root, const char* first, const char* last, bool* outOfWork = nullptr);

// A slot entered again at the same position more often than this fails there (a
// cycle of rule links that consumes nothing), and rules nest at most this deep.
constexpr int kMaxReentry = 16;
constexpr int kMaxNesting = 512;

// The work budget of one match, counted in slot entries. The guard above bounds the
// depth of a cycle, not the alternatives tried inside it: a ring of k "or" rules
// tries about 2^(16 k) paths at one position. A match fails once it has entered
// this many slots one after another at one position, or this many in all (plus a
// share for each character of the text).
constexpr long long kMaxWorkAtOnePosition = 200000;
constexpr long long kMaxWork = 1000000;
constexpr long long kWorkPerCharacter = 64;

}  // namespace qm::rules
