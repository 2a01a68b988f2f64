// What the font embedding tests share: the component ids, a font file every machine
// with the test fonts has, and a component that lends a list of file names.
#pragma once
#include <vector>

#include "factory/tests/ModuleTestKit.h"

namespace qm::test {

enum : int { kEmbedId = 692, kFilesId = 797 };
inline const char* const kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// A list of file names on output 0.
class FileList : public CInst {
 public:
  using CInst::CInst;
  StringArrayRef R2L_GetStringArray(int, int) override { return LendArray(files); }
  std::vector<CString> files;
};

}  // namespace qm::test
