/*
 * Gives libjack one callback for both its error and info messages, which prefixes each text and
 * passes it to the log unless the calling thread is inside a quiet scope.
 */
#include "platform/jack_log.h"

#include <dlfcn.h>

#include <string>

#include "platform/jack_flat.h"
#include "platform/log.h"

namespace qm {
namespace {

thread_local bool t_quiet = false;

void JackMessage(const char* text) {
  if (t_quiet || !text) return;
  std::string line = "JACK: ";
  line += text;
  OutputDebugString(line.c_str());
}

}  // namespace

void RouteJackMessagesToLog(void* library) {
  if (!library) return;
  auto setError = reinterpret_cast<decltype(&jack_set_error_function)>(dlsym(library, "jack_set_error_function"));
  auto setInfo = reinterpret_cast<decltype(&jack_set_info_function)>(dlsym(library, "jack_set_info_function"));
  if (setError) setError(&JackMessage);
  if (setInfo) setInfo(&JackMessage);
}

// Saving the earlier value lets scopes nest: an inner one puts back true, so the outer one stays
// quiet.
CQuietJackMessages::CQuietJackMessages() : m_was(t_quiet) { t_quiet = true; }
CQuietJackMessages::~CQuietJackMessages() { t_quiet = m_was; }

}  // namespace qm
