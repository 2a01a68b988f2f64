// Parser-rule components (CInstRuleAction 250, CInstRuleAlnum 251, CInstRuleAlpha
// 254, CInstRuleInt 245, CInstRuleReal 244, CInstRuleRange 265, CInstRuleString 247,
// CInstRuleOptional 264, CInstRulePlus 255, CInstRuleStar 248, CInstRuleOr 246,
// CInstRuleSequence 252) and the custom parser (CInstCustomParser 243). Wiring rule
// components builds a grammar: each answers its rule slot up a Rule link, built from
// the slots on its own Rule outputs; the parser matches a text against the rule on
// its output, and the matched pieces come out of the action, integer and real rules
// while it runs.
#pragma once
#include <atomic>
#include <memory>

#include "components/green/expressions/RuleMatchers.h"
#include "components/green/allbase/CInstNamedByTexts.h"
#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"

// What the rule components share: the slot, rebuilt once per stamp, and the handler
// link that a handled matcher reports through.
class CInstRuleBase : public CInstNamedByTexts, public IRuleHandler {
 public:
  CInstRuleBase(int typeId, CInstCustom* parent, const float* position, int nameId, int helpId);
  ~CInstRuleBase() override;

  bool IsInputLinked(int) override { return false; }
  CRuleSlot* L2R_GetRule(int stamp, int in) override;
  void OnRuleMatched(const char*, const char*) override {}

  const RuleSlotRef& GetSlot() const { return m_slot; }

 protected:
  // Builds the rule from the slots of output 0 and output 1 (null where unlinked or
  // not a Rule output); null keeps the slot's matcher as it is.
  virtual RuleMatcherRef Build(const RuleSlotRef& a, const RuleSlotRef& b, int stamp) = 0;
  // The slot's current matcher, for the kinds that share a child's.
  static RuleMatcherRef SharedFrom(const RuleSlotRef& s) { return s ? s->Get() : nullptr; }
  // The matched text with white space trimmed from both ends.
  static CString MatchedText(const char* first, const char* last);

  RuleHandlerRef m_handler;

 private:
  RuleSlotRef m_slot;
  int m_ruleStamp = -1;
};

#define QM_RULE_CLASS_HEAD(cls)                                                  \
 public:                                                                         \
  cls(int typeId, CInstCustom* parent, const float* position);                   \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);  \
                                                                                 \
 protected:                                                                      \
  RuleMatcherRef Build(const RuleSlotRef& a, const RuleSlotRef& b, int stamp) override;

class CInstRuleAction : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleAction)

 public:
  CString R2L_GetString(int, int) override { return m_text; }
  void OnRuleMatched(const char* first, const char* last) override;

 private:
  CString m_text;
};

class CInstRuleAlnum : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleAlnum)
};

class CInstRuleAlpha : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleAlpha)
};

class CInstRuleInt : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleInt)

 public:
  int R2L_GetInt(int, int) override { return m_value; }
  void OnRuleMatched(const char* first, const char* last) override;

 private:
  int m_value = 0;
};

class CInstRuleReal : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleReal)

 public:
  float R2L_GetFloat(int, int) override { return m_value; }
  void OnRuleMatched(const char* first, const char* last) override;

 private:
  float m_value = 0;
};

class CInstRuleRange : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleRange)

 public:
  bool IsInputLinked(int in) override { return CInst::IsInputLinked(in); }

 private:
  CString m_text;
};

class CInstRuleString : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleString)

 private:
  CString m_text;
};

class CInstRuleOptional : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleOptional)

 public:
  bool IsInputLinked(int in) override { return CInst::IsInputLinked(in); }
};

class CInstRulePlus : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRulePlus)
};

class CInstRuleStar : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleStar)
};

class CInstRuleOr : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleOr)
};

class CInstRuleSequence : public CInstRuleBase {
  QM_RULE_CLASS_HEAD(CInstRuleSequence)
};

#undef QM_RULE_CLASS_HEAD

class CInstCustomParser : public CInst, public ISynthListener {
 public:
  CInstCustomParser(int typeId, CInstCustom* parent, const float* position);
  ~CInstCustomParser() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override;
  CString GetDescription() override;
  void Initialise() override;
  void OnSynthEvent(int group, void* payload) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int, int out) override { return out == 1 && m_success; }
  bool IsInputLinked(int) override { return false; }

  // Rebuilds the rule graph reachable from output 0 and keeps its root.
  void FetchRootRule();

 private:
  RuleSlotRef m_root;
  bool m_success = false;
  std::atomic<bool> m_outOfWorkLogged{false};  // a match given up is reported once
};
