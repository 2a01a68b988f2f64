// For a test's scope, a failed check throws as it does in the shipped libraries (test
// programs abort), so that the error boundary it reaches can be watched.
#pragma once
#include "platform/check.h"

namespace qm::test {

struct CShippedChecks {
  CShippedChecks() { qm::checks::SetFailure(qm::checks::EFailure::Throw); }
  ~CShippedChecks() { qm::checks::SetFailure(qm::checks::EFailure::Abort); }
  CShippedChecks(const CShippedChecks&) = delete;
  CShippedChecks& operator=(const CShippedChecks&) = delete;
};

}  // namespace qm::test
