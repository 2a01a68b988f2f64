// The assembler driver: assembler text in, a compiled code object out. Compiles run
// one at a time (a process-wide lock), whichever thread asks.
#pragma once
#include "asm/CCompiledCode.h"
#include "platform/CString.h"

// Always returns a new object owned by the caller. A text that does not assemble
// writes one "ASM Code Error near: ..." line to the debugger output and gives an
// emptied object with its error flag set; so does a jump to a label that its stage
// does not define (reported as "ASM Code Error: undefined label ...").
CCompiledCode* CompileAssembler(const CString& text, int target = kBuildTarget);
