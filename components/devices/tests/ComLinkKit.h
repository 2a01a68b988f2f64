// What the serial-port tests share: a settings folder of the test's own (the COM links
// and the user settings live below it) and a pseudo-terminal pair whose slave end is
// linked as a COM port, while the test plays the device at the master end.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "components/devices/serial/SerialDevices.h"

namespace qm::devtest {

// XDG_CONFIG_HOME points at a new folder while it lives; each test has its own, since
// CTest runs them side by side.
class CScratchConfig {
 public:
  CScratchConfig() {
    const char* previous = getenv("XDG_CONFIG_HOME");
    m_previous = previous ? previous : "";
    char pattern[] = "/tmp/qm-config-XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
    setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
  }
  ~CScratchConfig() {
    std::filesystem::remove_all(m_path);
    setenv("XDG_CONFIG_HOME", m_previous.c_str(), 1);
  }
  CScratchConfig(const CScratchConfig&) = delete;
  CScratchConfig& operator=(const CScratchConfig&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path, m_previous;
};

class CPtyPair {
 public:
  CPtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(master);
    unlockpt(master);
    slavePath = ptsname(master);
    // Held open by the test too, so the pair lives while a port closes its end.
    slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
  ~CPtyPair() { HangUp(); }
  // Closes both ends (the device goes away).
  void HangUp() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    slave = master = -1;
  }
  CPtyPair(const CPtyPair&) = delete;
  CPtyPair& operator=(const CPtyPair&) = delete;

  // COM port `port` names the target (in the settings folder XDG_CONFIG_HOME names).
  static void LinkCom(int port, const std::string& target) {
    std::filesystem::create_directories(qm::serial::ComLinkFolder());
    const std::string link = qm::serial::ComLinkFolder() + "/com" + std::to_string(port);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
  }
  // The bytes that reach the master, until count came or `rounds` waits of 10 ms passed
  // without them.
  std::string ReadMaster(size_t count, int rounds = 500) const {
    std::string bytes;
    for (int round = 0; round < rounds && bytes.size() < count; ++round) {
      pollfd wait = {master, POLLIN, 0};
      if (poll(&wait, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) bytes.append(buffer, (size_t)n);
    }
    return bytes;
  }
  // Whether all the bytes were written to the master.
  bool WriteMaster(const std::string& bytes) const {
    return write(master, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
  }

  int master = -1, slave = -1;
  std::string slavePath;
};

}  // namespace qm::devtest
