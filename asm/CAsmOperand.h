// The memory operand record that the encoder fills and the listing rebuilds, the
// register name tables, and the literal readers and writers that declarations and the
// DSP translator share.
#pragma once
#include <cstdint>

#include "platform/CString.h"
#include "platform/types.h"

// Register kinds of GetRegisterName.
enum AsmRegisterKind : int {
  kRegByte = 0,   // al .. bh
  kReg32 = 1,     // eax .. edi
  kReg64 = 2,     // rax .. rdi
  kRegXmm = 3,    // xmm0 .. xmm7
  kRegFpu = 4,    // st(0) .. st(7)
};

constexpr BYTE kNoRegister = 255;

class CAsmOperand {
 public:
  CAsmOperand() { Reset(); }

  void Reset();          // the empty operand
  void ClearAddress();   // address parts only; the name stays
  bool HasAddress() const;
  void SetScale(BYTE field);  // from a SIB byte's two-bit scale field
  CString Format() const;

  CString m_name;         // a named operand's name ('x' of 'x[2]'); empty for a plain address
  BYTE m_base = kNoRegister;
  BYTE m_index = kNoRegister;
  char m_scale = '1';     // '1', '2', '4' or '8'
  int32_t m_displacement = 0;
  CString m_symbol;       // a symbol inside the brackets, fixed up later
};

CString GetRegisterName(int number, int kind);
int GetRegisterNumber(const char* name);

// Literal readers: "true"/"false", 0x-prefixed bit patterns, else atoi/atof.
int32_t ParseIntLiteral(const char* text);
float ParseFloatLiteral(const char* text);
double ParseDoubleLiteral(const char* text);

// Constant writers for generated assembler text; non-finite values and -0.0 are
// written as their bits so that the readers above get them back exactly.
CString FormatIntImmediate(int32_t value);
CString FormatFloatImmediate(float value);
CString FormatDoubleImmediate(double value);
