// Starting programs for the file components: always with posix_spawn and an argument
// list, never through a shell, so that no text from a pin can add commands.
#pragma once
#include <sys/types.h>

#include <vector>

#include "platform/CString.h"

namespace qm::files {

// The program (looked up on PATH when it has no folder) with exactly these arguments,
// in folder when it is not empty; standard input from /dev/null. With output set, the
// child's standard output and error go into a pipe whose reading end it receives.
// False when the program cannot be started.
bool StartChild(const CString& program, const std::vector<CString>& arguments, const CString& folder, pid_t& pid,
                int* output);
// Waits for the child; its exit code, or -1 when it did not exit normally.
int WaitForChild(pid_t pid);
// Parameters split at blanks; double quotes group blanks into one parameter and are
// dropped.
std::vector<CString> SplitParameters(const CString& text);
// Runs xdg-open with the text as its one argument and waits for it; whether it exited 0.
bool OpenWithDesktop(const CString& text);

}  // namespace qm::files
