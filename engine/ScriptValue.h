// Interpreter values as the engine carries them: the embedded interpreter's 64-bit
// value words, never narrowed. The engine builds only nil, true and false itself;
// the script layer checks these against the interpreter's own constants.
#pragma once
#include <cstdint>

// Same type as the interpreter's own VALUE on x86-64 Linux (unsigned long), so both
// declarations may meet in one translation unit.
using VALUE = uintptr_t;

namespace qm {
// The interpreter's special constants on a 64-bit build with flonums.
inline constexpr VALUE kQfalse = 0x00;
inline constexpr VALUE kQtrue = 0x14;
inline constexpr VALUE kQnil = 0x08;
}  // namespace qm
