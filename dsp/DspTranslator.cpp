/*
 * Gives the source to a translator made for this one call, logs the error text on failure, and
 * hands over the composed text either way.
 */
#include "dsp/DspTranslator.h"

#include <string>

#include "dsp/detail/CDspTranslator.h"
#include "platform/log.h"

namespace qm::dsp {

bool TranslateDspCode(const CString& source, CString& text) {
  detail::CDspTranslator translator;
  std::string out, error;
  const bool ok = translator.Translate(std::string_view(source.GetString(), (size_t)source.GetLength()), out, error);
  if (!ok) OutputDebugString(error.c_str());
  text = CString(std::move(out));
  return ok;
}

}  // namespace qm::dsp
