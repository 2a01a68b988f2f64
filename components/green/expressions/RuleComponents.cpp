/*
 * Builds a graph of matchers from linked rule components and runs texts against it. The parser
 * asks the component on its first output for its rule; that one asks its own outputs first and
 * then builds its matcher from their slots, so a rebuild runs depth first under one shared stamp.
 * Each component keeps the same slot for life and only the matcher inside is replaced. A trigger
 * then matches the input text against the root slot, and components with a handler publish their
 * piece during that run, before the parser's own outputs fire.
 */
#include "components/green/expressions/RuleComponents.h"

#include <cctype>
#include <new>

#include "base/ConnectorCodes.h"
#include "catalogue/TypeTexts.h"
#include "components/green/text/detail/LocaleNumbers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/log.h"

namespace {

// Structure changes arrive as engine event group 2.
constexpr int kStructureChangeGroup = 2;

// shared_from_this needs an object already owned by a shared_ptr, which the constructor's
// make_shared provides. The reference keeps the slot alive after its component is gone.
RuleSlotRef SlotOf(CRuleSlot* slot) { return slot ? slot->shared_from_this() : nullptr; }

}  // namespace

// ---- the family ----

CInstRuleBase::CInstRuleBase(int typeId, CInstCustom* parent, const float* position, int nameId, int helpId)
    : CInstNamedByTexts(typeId, parent, position, nameId, helpId),
      m_handler(std::make_shared<CRuleHandlerLink>()),
      m_slot(std::make_shared<CRuleSlot>()) {
  // Matchers hold the link rather than this object, so the destructor can cut them off by clearing
  // one pointer.
  m_handler->target.store(this);
}

CInstRuleBase::~CInstRuleBase() {
  // Matchers elsewhere may still refer to this slot and handler until the next
  // rebuild: they find the handler cut and the slot empty. Emptying the slot also
  // breaks reference cycles that rule links can make.
  m_handler->target.store(nullptr);
  m_slot->Set(nullptr);
}


// Rebuilds this component's rule at most once per stamp, so a rule reached over several links is
// built once and the later callers get the same slot.
CRuleSlot* CInstRuleBase::L2R_GetRule(int stamp, int) {
  if (stamp == m_ruleStamp) return m_slot.get();
  // Recorded first, so that a cycle of rule links comes back here and is answered
  // with the slot as it is.
  m_ruleStamp = stamp;
  RuleSlotRef a, b;
  for (int i = 0; i < GetOutputCount() && i < 2; ++i) {
    CConnectorOut* out = GetOutput(i);
    if (out->GetType() != CT_RULE) continue;
    (i == 0 ? a : b) = SlotOf(out->L2R_GetRule(stamp));
  }
  // A null result leaves the previous matcher in place, so a component that loses its links keeps
  // its last rule.
  if (RuleMatcherRef matcher = Build(a, b, stamp)) m_slot->Set(std::move(matcher));
  return m_slot.get();
}

// last points just past the match, so the difference is its length.
CString CInstRuleBase::MatchedText(const char* first, const char* last) {
  CString text(first, (int)(last - first));
  text.Trim();
  return text;
}

#define QM_RULE_CLASS(cls, nameId, helpId) QM_NAMED_CLASS(cls, CInstRuleBase, nameId, helpId)

QM_RULE_CLASS(CInstRuleAction, 25095, 25094)
QM_RULE_CLASS(CInstRuleAlnum, 25097, 25096)
QM_RULE_CLASS(CInstRuleAlpha, 25099, 25098)
QM_RULE_CLASS(CInstRuleInt, 25101, 25100)
QM_RULE_CLASS(CInstRuleReal, 25111, 25110)
QM_RULE_CLASS(CInstRuleRange, 25109, 25108)
QM_RULE_CLASS(CInstRuleString, 25117, 25116)
QM_RULE_CLASS(CInstRuleOptional, 25103, 25102)
QM_RULE_CLASS(CInstRulePlus, 25107, 25106)
QM_RULE_CLASS(CInstRuleStar, 25115, 25114)
QM_RULE_CLASS(CInstRuleOr, 25105, 25104)
QM_RULE_CLASS(CInstRuleSequence, 25113, 25112)

#undef QM_RULE_CLASS

// ---- what each kind builds ----

RuleMatcherRef CInstRuleAction::Build(const RuleSlotRef& a, const RuleSlotRef& b, int) {
  // Only a rule on output 1 gives the handler something to report. Without it this component takes
  // over the matcher that output 0's slot holds at this moment.
  if (b) return qm::rules::MakeAction(b, a, m_handler);
  return SharedFrom(a);
}

// The text is stored before the trigger, so whatever reads it in response gets the new piece. One
// parser run can match several times, hence a fresh stamp for each.
void CInstRuleAction::OnRuleMatched(const char* first, const char* last) {
  m_text = MatchedText(first, last);
  GetOutput(2)->L2R_TriggerId(NextStamp());
}

RuleMatcherRef CInstRuleAlnum::Build(const RuleSlotRef& a, const RuleSlotRef&, int) {
  return qm::rules::MakeAlnum(a);
}

RuleMatcherRef CInstRuleAlpha::Build(const RuleSlotRef& a, const RuleSlotRef&, int) {
  return qm::rules::MakeAlpha(a);
}

RuleMatcherRef CInstRuleInt::Build(const RuleSlotRef& a, const RuleSlotRef&, int) {
  return qm::rules::MakeInt(a, m_handler);
}

void CInstRuleInt::OnRuleMatched(const char* first, const char* last) {
  m_value = qm::green::detail::AtoiC(MatchedText(first, last));
  GetOutput(1)->L2R_TriggerId(NextStamp());
}

RuleMatcherRef CInstRuleReal::Build(const RuleSlotRef& a, const RuleSlotRef&, int) {
  return qm::rules::MakeReal(a, m_handler);
}

// The value is narrowed to float, so digits beyond its precision are lost.
void CInstRuleReal::OnRuleMatched(const char* first, const char* last) {
  m_value = (float)qm::green::detail::AtofC(MatchedText(first, last));
  GetOutput(1)->L2R_TriggerId(NextStamp());
}

// The first two characters are the bounds and any others are ignored: "az" passes a and z. The
// input is read only here, so a changed text takes effect with the next rebuild.
RuleMatcherRef CInstRuleRange::Build(const RuleSlotRef& a, const RuleSlotRef&, int stamp) {
  m_text = GetInput(1)->R2L_GetString(stamp);
  if (m_text.GetLength() < 2) return nullptr;
  return qm::rules::MakeRange(m_text[0], m_text[1], a);
}

RuleMatcherRef CInstRuleString::Build(const RuleSlotRef& a, const RuleSlotRef&, int stamp) {
  m_text = GetInput(1)->R2L_GetString(stamp);
  return qm::rules::MakeString(m_text.str(), a);
}

RuleMatcherRef CInstRuleOptional::Build(const RuleSlotRef& a, const RuleSlotRef&, int) {
  return a ? qm::rules::MakeOptional(a) : nullptr;
}

RuleMatcherRef CInstRulePlus::Build(const RuleSlotRef& a, const RuleSlotRef&, int) {
  return a ? qm::rules::MakePlus(a) : nullptr;
}

RuleMatcherRef CInstRuleStar::Build(const RuleSlotRef& a, const RuleSlotRef&, int) {
  return a ? qm::rules::MakeStar(a) : nullptr;
}

// With a single child the choice is just that child's matcher; with none the result is null and
// the slot stays as it was. Sequence follows the same pattern.
RuleMatcherRef CInstRuleOr::Build(const RuleSlotRef& a, const RuleSlotRef& b, int) {
  if (a && b) return qm::rules::MakeOr(a, b);
  return SharedFrom(a ? a : b);
}

RuleMatcherRef CInstRuleSequence::Build(const RuleSlotRef& a, const RuleSlotRef& b, int) {
  if (a && b) return qm::rules::MakeSequence(a, b);
  return SharedFrom(a ? a : b);
}

// ---- the parser ----

CInstCustomParser::CInstCustomParser(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), ISynthListener(m_engine) {
  // Paired with the Unregister in the destructor, which must name the same group.
  ISynthListener::Register(kStructureChangeGroup);
  AddToInitAfterLoad();
}

CInstCustomParser::~CInstCustomParser() { ISynthListener::Unregister(kStructureChangeGroup); }

CInst* CInstCustomParser::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCustomParser(typeId, parent, position);
}

CString CInstCustomParser::GetName() { return LoadTypeText(21167); }
CString CInstCustomParser::GetDescription() { return LoadTypeText(21166); }

// The new stamp differs from the one the components remember, which makes them rebuild. With
// nothing linked the root becomes null, and a trigger then reports failure.
void CInstCustomParser::FetchRootRule() {
  if (!GetEngine()) return;
  m_root = SlotOf(GetOutput(0)->L2R_GetRule(NextStamp()));
}

void CInstCustomParser::Initialise() {
  CInst::Initialise();
  FetchRootRule();
}

void CInstCustomParser::OnSynthEvent(int group, void*) {
  if (group == kStructureChangeGroup) FetchRootRule();
}

void CInstCustomParser::L2R_TriggerId(int stamp, int) {
  const CString text = GetInput(0)->R2L_GetString(stamp);
  if (!m_root) {
    m_success = false;
    GetOutput(1)->L2R_TriggerId(stamp);
    return;
  }
  // The match works on pointers into text, so this local copy has to live until MatchWhole
  // returns.
  const char* first = text.GetString();
  const char* last = first + text.GetLength();
  while (first < last && std::isspace((unsigned char)*first)) ++first;
  // Handlers fire while matching; trailing white space is not skipped, so a text
  // that ends with some does not match completely.
  bool outOfWork = false;
  m_success = qm::rules::MatchWhole(m_root, first, last, &outOfWork);
  // The exchange runs only after a match was given up, and lets the message through once per
  // parser.
  if (outOfWork && !m_outOfWorkLogged.exchange(true))
    DebugPrintf("Parser rules: a match was given up after too many steps; its rules may form a cycle\n");
  // m_success is already set, so a component reading it during any of these triggers sees this
  // run's result.
  GetOutput(2)->L2R_TriggerId(stamp);
  GetOutput(1)->L2R_TriggerId(stamp);
  GetOutput(3)->L2R_TriggerId(stamp);
}
