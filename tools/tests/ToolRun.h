// Runs a command-line tool (or an exported program) with its arguments, no shell
// words interpreted, and collects what it prints and its exit status.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qm::test {

struct CToolRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline CToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = ShellQuote(program);
  for (const std::string& a : arguments) command += " " + ShellQuote(a);
  command += " 2>&1";
  CToolRun run;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) run.output += buffer;
  const int raw = pclose(p);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// The peak level that the offline player or an exported program prints after a
// render, in dBFS; -1000 for silence or no level printed.
inline double PrintedPeak(const std::string& output) {
  const size_t at = output.find("peak ");
  if (at == std::string::npos) return -1000;
  const std::string value = output.substr(at + 5);
  return value.rfind("-inf", 0) == 0 ? -1000 : std::stod(value);
}

}  // namespace qm::test
