// The maths expression evaluator: one line of arithmetic text compiled by a
// recursive-descent parser into a flat postfix list, evaluated over a value stack.
// Names found in no table become variables that the owner writes between
// evaluations. Needs nothing but the C library: the expression component and the
// number edit control both use it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/CString.h"

// One record of the process-wide function table: consumes `arity` values from the
// top of the value stack (top points at the top value) and pushes one result.
struct MathFunction {
  void (*function)(double*& top);
  int32_t arity;
  uint8_t foldable;
};

namespace MathEvaluator {

class StackItem {
 public:
  /* 0 */ virtual ~StackItem() = default;
  /* 1 */ virtual void Execute(double*& top) = 0;
  /* 2 */ virtual bool IsFunction() const = 0;
  /* 3 */ virtual bool IsConstant() const = 0;
  /* 4 */ virtual int GetItemCount() const = 0;
};

class StackItemConst : public StackItem {
 public:
  explicit StackItemConst(double value) : m_value(value) {}
  void Execute(double*& top) override { *++top = m_value; }
  bool IsFunction() const override { return false; }
  bool IsConstant() const override { return true; }
  int GetItemCount() const override { return 1; }
  double GetValue() const { return m_value; }

 private:
  double m_value;
};

class StackItemVar : public StackItem {
 public:
  explicit StackItemVar(const double* value) : m_value(value) {}
  void Execute(double*& top) override { *++top = m_value ? *m_value : 0.0; }
  bool IsFunction() const override { return false; }
  bool IsConstant() const override { return false; }
  int GetItemCount() const override { return 1; }
  const double* GetReference() const { return m_value; }

 private:
  const double* m_value;
};

class StackItemFunc : public StackItem {
 public:
  StackItemFunc(const MathFunction& record, bool operandsConstant)
      : m_record(record), m_operandsConstant(operandsConstant) {}
  void Execute(double*& top) override { m_record.function(top); }
  bool IsFunction() const override { return true; }
  bool IsConstant() const override { return m_record.foldable && m_operandsConstant; }
  int GetItemCount() const override { return m_record.arity + 1; }
  const MathFunction& GetRecord() const { return m_record; }

 private:
  MathFunction m_record;
  bool m_operandsConstant;
};

class CExpression {
 public:
  explicit CExpression(bool allowNewVariables);
  ~CExpression();
  CExpression(const CExpression&) = delete;
  CExpression& operator=(const CExpression&) = delete;

  // True when the whole text is one complete sum that produced at least one item.
  // On false the list keeps the complete sub-expressions read before the failure.
  bool Parse(const char* text);
  // False, with out untouched, when the list is empty.
  bool Evaluate(double& out, bool noFold);

  double* FindVariable(const CString& name);
  void ClearVariables();
  int GetVariableCount() const { return (int)m_variables.size(); }
  std::vector<CString> GetVariableNames() const;

  // The compiled list, for owners that show or check it.
  const std::vector<std::unique_ptr<StackItem>>& GetItems() const { return m_items; }
  bool IsFolded() const { return m_folded; }

  // How deep brackets, signs and function calls may nest: a text from a pin must
  // not be able to exhaust the thread's stack.
  static constexpr int kMaxNesting = 256;

 private:
  bool ParseSum();
  bool ParseTerm();
  bool ParsePower();
  bool ParseUnary();
  bool ParseUnaryBody();
  bool ParseInteger(int base);
  bool ParseNumber();
  bool ParseName();
  void SkipSpaces();
  void AppendOperator(const MathFunction& record, size_t rightStart);
  bool IsLastConstant(size_t end) const;
  // Runs the list once, replacing each constant function and its operands by
  // its value; top ends at the result.
  void Fold(double*& top);

  bool m_allowNewVariables;
  bool m_folded = false;
  std::unordered_map<std::string, double> m_variables;
  std::vector<std::unique_ptr<StackItem>> m_items;
  std::vector<double> m_stack;
  const char* m_cursor = nullptr;
  int m_depth = 0;
};

const MathFunction* FindFunction(const std::string& lowerName);
const double* FindConstant(const std::string& lowerName);

}  // namespace MathEvaluator
