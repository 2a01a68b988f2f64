// Path rules the command-line tools share: the VST 3 bundle a path lies in, so that
// no tool writes one bundle inside another or into a plug-in it reads.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

namespace qm::tools {

// The nearest folder at or above `path` whose name ends in ".vst3" (the path made
// absolute, with links resolved where it exists); empty when there is none.
inline std::filesystem::path BundleHolding(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec) p = path;
  for (; !p.empty(); p = p.parent_path()) {
    if (p.extension() == ".vst3") return p;
    if (p == p.parent_path()) break;
  }
  return {};
}

}  // namespace qm::tools
