// What the program tests share: running the tools and an exported program, and the
// example programs exported into a scratch folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/ScratchFiles.h"
#include "tools/tests/ToolRun.h"

namespace qm::test {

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
