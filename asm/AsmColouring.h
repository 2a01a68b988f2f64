// Syntax colouring of assembler text for the code editor: the assembler grammar run
// with a back end that records highlight ranges instead of emitting code.
#pragma once
#include <vector>

#include "platform/CString.h"

// Byte offsets into the text; `end` is inclusive. Ranges made here have no background (-1).
struct HighlightRange {
  int start;
  int end;
  int colour;
  int background;
};

enum AsmColourKind : int {
  kColourLineComment = 0, kColourBlockComment, kColourCompatMarker, kColourSectionStatement,
  kColourInactiveStatement, kColourMnemonic, kColourKnownName, kColourUnknownName, kColourBaseRegister,
  kColourIndexRegister, kColourScale, kColourByteKeyword, kColourDisplacement, kColourAddressSymbol,
  kColourLabelDefinition, kColourStageStatement, kColourDeclarationKeyword, kColourTypeKeyword,
  kColourDeclaredName, kColourRandKeyword, kColourInitValue, kColourLaneValue0, kColourLaneValue1,
  kColourLaneValue2, kColourLaneValue3, kColourArraySize, kColourRandLow, kColourRandHigh, kColourConstName,
  kColourLabelReference, kColourImmediate, kColourImmediateSymbol, kColourFirstRegister,
  kColourSecondRegister, kColourFpuRegister,
};

// Appends the ranges of the text, in the order they were recorded, to the caller's
// list (the caller deletes them). Returns -1 for a valid text, else the offset where
// parsing stopped; an invalid text also writes "ASM Code Error near: ..." to the
// debugger output. Calls take turns on a lock of their own, apart from compiles.
int ColourAssembler(const CString& text, std::vector<HighlightRange*>& ranges);
