// What the program tests share: running the tools and an exported program, and the
// example programs exported into a scratch folder.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/ScratchFiles.h"
#include "tools/tests/ToolRun.h"

namespace qm::test {

// A program runs at its own pace: polled until the condition holds or the limit
// passes (then false), so that a stalled program fails the case instead of hanging.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// An example document exported as a program into `folder`; its path, or empty.
inline std::string ExportExampleProgram(const ScratchFolder& folder, const char* example, const std::string& name,
                                        std::vector<std::string> options = {}) {
  const std::string document = folder / (name + ".qms");
  std::vector<std::string> exampleArguments;
  if (*example) exampleArguments.push_back(example);
  exampleArguments.insert(exampleArguments.end(), {"--document", document});
  const CToolRun written = RunTool(QM_EXAMPLE_TOOL, exampleArguments);
  EXPECT_EQ(written.status, 0) << written.output;
  options.insert(options.end(), {"--program", "--name", name, "--folder", folder.Path(), "--ruby-libraries", "none",
                                 document});
  const CToolRun exported = RunTool(QM_EXPORT_TOOL, options);
  EXPECT_EQ(exported.status, 0) << exported.output;
  return exported.status == 0 ? folder / name : std::string();
}

}  // namespace qm::test
