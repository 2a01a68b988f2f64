// Running another program: never through a shell, standard input from /dev/null,
// optionally capturing what it writes while the user interface is kept alive.
#pragma once
#include <string>
#include <vector>

#include "platform/CString.h"

// The program file the way a command line finds it: a path as given (made absolute,
// since a child may change folder first), a bare name along $PATH; empty when none
// is there to run.
std::string FindProgram(const CString& program);
// Starts the program with exactly these arguments, in workingFolder when given. With
// capture, waits for it and returns what it wrote to standard output and standard
// error; without, returns an empty text at once and lets it run.
CString RunProcess(const CString& program, const std::vector<CString>& arguments,
                   const CString& workingFolder, bool capture, bool pumpMessages);
