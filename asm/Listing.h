// The disassembly listing: generated machine code back to assembler text, one
// instruction a line with its bytes in a comment, for debug texts and fault reports.
// It reads the forms the encoder writes and rejects every other opcode.
#pragma once
#include "platform/CString.h"
#include "platform/types.h"

// Lists at most maxCount instructions from firstOffset on; instructions before it are
// decoded to stay in step but not shown. Ends at the first error.
CString ListMachineCode(const BYTE* code, int length, int firstOffset, int maxCount);

// Decodes the instruction at code[*position] (position <= last) and advances the
// position past it. On an error the text holds "<-ERROR->", *failed is set and the
// position lies beyond last.
CString DisassembleInstruction(const BYTE* code, int last, int* position, bool* failed);
