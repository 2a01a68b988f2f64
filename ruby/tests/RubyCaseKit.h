// Case tables of Ruby text for the drawing classes' tests: each text is evaluated on
// the interpreter thread and its inspected value compared with the expected text.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/tests/RubyTestKit.h"

namespace qm::test {

struct RubyCase {
  std::string code;
  const char* expected;
};

// The inspected value of Ruby text, or "<raised Class>".
inline std::string RubyInspect(const std::string& code) {
  std::string text = "<not run>";
  OnInterpreter([&] {
    int state = 0;
    VALUE value = qm::ruby::RubyEvalString(code.c_str(), &state);
    if (state) {
      text = std::string("<raised ") + qm::ruby::Rb().rb_obj_classname(qm::ruby::Rb().rb_errinfo()) + ">";
      qm::ruby::Rb().rb_set_errinfo(kQnil);
      return;
    }
    text = qm::ruby::RubyValueToString(qm::ruby::Call(value, "inspect")).str();
  });
  return text;
}

inline void ExpectRubyCases(std::initializer_list<RubyCase> cases) {
  for (const RubyCase& c : cases) EXPECT_EQ(RubyInspect(c.code), c.expected) << c.code;
}

}  // namespace qm::test
