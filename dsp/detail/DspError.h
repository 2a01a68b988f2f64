// What the DSP translator throws when it refuses a text: the message after
// "DSP Code Error: " in the one line that a refused translation writes.
#pragma once
#include <stdexcept>
#include <string>

namespace qm::dsp::detail {

class CDspError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qm::dsp::detail
