// What the program tests share: running the tools and an exported program, and the
// example programs exported into a scratch folder.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

// While it lives, the programs this process starts find no JACK server: they ask for
// one of a name that none has and start none.
class CNoJackServer {
 public:
  CNoJackServer() {
    Keep("JACK_DEFAULT_SERVER", m_server, m_hadServer);
    Keep("JACK_NO_START_SERVER", m_noStart, m_hadNoStart);
    setenv("JACK_DEFAULT_SERVER", "qm-no-such-server", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
  }
  ~CNoJackServer() {
    Restore("JACK_DEFAULT_SERVER", m_server, m_hadServer);
    Restore("JACK_NO_START_SERVER", m_noStart, m_hadNoStart);
  }
  CNoJackServer(const CNoJackServer&) = delete;
  CNoJackServer& operator=(const CNoJackServer&) = delete;

 private:
  static void Keep(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (v) value = v;
  }
  static void Restore(const char* name, const std::string& value, bool had) {
    if (had)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }
  std::string m_server, m_noStart;
  bool m_hadServer = false, m_hadNoStart = false;
};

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
