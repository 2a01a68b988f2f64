// libjack's own messages go to our log, never to the host's standard error: every
// part of ours that loads the library routes them here. While a thread only asks
// whether a server runs, its complaints that none does are dropped: no server is the
// ordinary case of a machine without JACK.
#pragma once

namespace qm {

// Sets libjack's error and info functions (the library handle of dlopen).
void RouteJackMessagesToLog(void* library);

// While it lives, this thread's JACK messages are dropped.
class CQuietJackMessages {
 public:
  CQuietJackMessages();
  ~CQuietJackMessages();
  CQuietJackMessages(const CQuietJackMessages&) = delete;
  CQuietJackMessages& operator=(const CQuietJackMessages&) = delete;

 private:
  bool m_was;
};

}  // namespace qm
