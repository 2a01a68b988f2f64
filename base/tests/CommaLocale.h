// Switches LC_NUMERIC to a locale with a decimal comma for its lifetime; builds one
// into a temporary folder when none is installed. Numbers read from texts must not
// follow it.
#pragma once
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace qm::test {

class CommaLocale {
 public:
  CommaLocale() {
    const char* current = setlocale(LC_NUMERIC, nullptr);
    m_saved = current ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (setlocale(LC_NUMERIC, name)) {
        m_active = true;
        return;
      }
    char dir[] = "/tmp/qm-locale-XXXXXX";
    if (!mkdtemp(dir)) return;
    m_dir = dir;
    const std::string command = "localedef -i de_DE -f UTF-8 " + m_dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", m_dir.c_str(), 1);
    m_active = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    setlocale(LC_NUMERIC, m_saved.c_str());
    if (m_dir.empty()) return;
    unsetenv("LOCPATH");
    std::filesystem::remove_all(m_dir);
  }
  bool Active() const { return m_active && localeconv()->decimal_point[0] == ','; }

 private:
  std::string m_saved, m_dir;
  bool m_active = false;
};

}  // namespace qm::test
