// The DSP code language: translation of a stream code component's DSP text into the
// assembler text that the assembler then compiles. Translations may run on any thread
// but never on the audio thread; each has its own translator.
#pragma once
#include "platform/CString.h"

namespace qm::dsp {

// The assembler text of `source`. On success: the directive lines, the declaration
// lines and the code. A text that does not parse, or that the translator refuses,
// gives the directive lines alone, returns false and writes exactly one line to the
// debugger output: "DSP Code Error near: " and the source from where parsing stopped
// to the end of that line, or "DSP Code Error: " and the reason.
[[nodiscard]] bool TranslateDspCode(const CString& source, CString& text);

}  // namespace qm::dsp
