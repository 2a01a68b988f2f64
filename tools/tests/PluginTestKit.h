// Shared by both plug-in shells' tests: headers and schematic streams made in memory and
// installed as the library's payload, a plug-in module whose module inputs and outputs
// carry the given types and labels.
#pragma once
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/CPluginHeader.h"
#include "app/ModuleEntry.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/modules/CInstCustom.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/archive.h"
#include "platform/vst3/base.h"
#include "tools/PayloadPacker.h"

namespace qm::test {

// A temporary folder, removed with everything in it.
class CScratchFolder {
 public:
  CScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qm-plugin-test-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~CScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// An X server of its own on a free display number, for as long as the object lives.
class CVirtualDisplay {
 public:
  // `screen`: the screen's width, height and depth as the server takes them.
  explicit CVirtualDisplay(const char* screen = "640x480x24") {
    // The server picks a free display number and writes it to the pipe once it
    // listens: test programs started side by side never race for one number.
    int ready[2];
    if (pipe(ready) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(ready[1]);
      // Without auto-repeat: a key that XTest holds down while a loaded machine keeps
      // the test from letting it go must not type again.
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-r", "-screen", "0", screen,
            (char*)nullptr);
      _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
      close(ready[0]);
      return;
    }
    m_pid = pid;
    std::string number;
    char c = 0;
    // A signal of another thread (the script interpreter's timer) may interrupt the read.
    for (;;) {
      const ssize_t n = read(ready[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      number += c;
    }
    close(ready[0]);
    if (number.empty()) {
      Stop();
      return;
    }
    m_name = ":" + number;
  }
  ~CVirtualDisplay() { Stop(); }
  bool Started() const { return m_pid > 0; }
  const std::string& Name() const { return m_name; }

 private:
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }
  pid_t m_pid = 0;
  std::string m_name;
};

struct PluginPin {
  int type;
  const char* label;
};

inline CPluginHeader PluginHeader(const char* name) {
  CPluginHeader h;
  h.m_name = name;
  h.m_vendor = "Quillmere Tests";
  h.m_version = 1;
  h.m_vst3Target = true;
  h.m_classId.Data1 = 0x51AB0001;
  return h;
}

// What the library's entry reads from its payload, given in memory: the header in
// force and the schematic the next plug-in object is built from.
inline void InstallSchematic(const CPluginHeader& header, const std::vector<BYTE>& schematic) {
  GetMarvikApp().m_header = header;
  const std::vector<BYTE> entry = BuildSchematicEntry(header, schematic, false, 0);
  GetMarvikApp().m_schematicFile = std::make_unique<CMemFile>(entry.data(), entry.size());
}

// How many damaged copies a test hands over: fewer under the sanitizers, which run
// the same code ten and more times slower, so that the test ends well inside its
// time limit; the copies are the first ones of the same random sequence.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kDamagedRounds = 10000;
#else
inline constexpr int kDamagedRounds = 100000;
#endif

// A copy of `good` after one to four random edits (a bit flipped, a byte replaced, the
// bytes cut short, a byte inserted), never empty: what a host may hand back damaged.
inline std::vector<BYTE> DamagedCopy(const std::vector<BYTE>& good, std::mt19937& random) {
  std::vector<BYTE> bytes = good;
  const int edits = 1 + (int)(random() % 4);
  for (int k = 0; k < edits; ++k) {
    switch (random() % 4) {
      case 0:
        bytes[random() % bytes.size()] ^= (BYTE)(1u << (random() % 8));
        break;
      case 1:
        bytes[random() % bytes.size()] = (BYTE)random();
        break;
      case 2:
        bytes.resize(random() % (bytes.size() + 1));
        break;
      default:
        bytes.insert(bytes.begin() + (long)(random() % (bytes.size() + 1)), (BYTE)random());
        break;
    }
    if (bytes.empty()) bytes.push_back(0);
  }
  return bytes;
}

// The header in force when a test starts, put back (and the installed schematic
// forgotten) when it ends.
class CSavedPluginEntry {
 public:
  void Save() { m_header = GetMarvikApp().m_header; }
  void Restore() {
    GetMarvikApp().m_schematicFile.reset();
    GetMarvikApp().m_header = m_header;
  }

 private:
  CPluginHeader m_header;
};

inline vst3::Iid ClassIdOf(const CPluginHeader& header) {
  vst3::Iid id{};
  std::memcpy(id.bytes, &header.m_classId, 16);
  return id;
}

// What follows the header in a schematic stream: empty font store and bitmap pool,
// the given component record, empty preset-manager and delay-compensation paths.
inline std::vector<BYTE> SchematicWithRecord(const std::vector<BYTE>& record, int presetPathLength = 0,
                                            const std::vector<int>& presetPath = {}) {
  Writer w;
  w.i32(0).i32(0);
  w.bytes.insert(w.bytes.end(), record.begin(), record.end());
  w.i32(presetPathLength);
  for (int index : presetPath) w.i32(index);
  w.i32(0);
  return w.bytes;
}

// Module inputs and outputs in `module`, top to bottom, carrying the types and labels
// given; with `linkThrough`, input i feeds output i, so that the plug-in passes what
// it gets straight through.
inline void AddPluginPins(CInstCustom& module, const std::vector<PluginPin>& inputs,
                          const std::vector<PluginPin>& outputs, bool linkThrough) {
  std::vector<CInst*> ins, outs;
  float y = 2;
  for (const PluginPin& pin : inputs) {
    auto* in = Make<CInstAllIn>(138, &module, 2, y);
    in->SetOutputType(0, pin.type);
    in->SetLabel(pin.label);
    ins.push_back(in);
    y += 4;
  }
  y = 2;
  for (const PluginPin& pin : outputs) {
    auto* out = Make<CInstAllOut>(139, &module, 20, y);
    out->SetInputType(0, pin.type);
    out->SetLabel(pin.label);
    outs.push_back(out);
    y += 4;
  }
  if (linkThrough)
    for (size_t i = 0; i < ins.size() && i < outs.size(); ++i) module.LinkPins(ins[i], 0, outs[i], 0);
  module.UpdatePinOrder();
}

// A plug-in module with the given children and module pins, saved as its component
// record.
inline std::vector<BYTE> ModuleRecord(const std::vector<PluginPin>& inputs, const std::vector<PluginPin>& outputs,
                                      bool linkThrough = false, const std::vector<int>& children = {}) {
  CInstCustom module(1, nullptr, nullptr);
  for (int type : children) Make<CInst>(type, &module, 30, 2);
  AddPluginPins(module, inputs, outputs, linkThrough);
  return SaveRecord(&module);
}

inline std::vector<BYTE> SchematicStream(const std::vector<PluginPin>& inputs,
                                         const std::vector<PluginPin>& outputs = {}, bool linkThrough = false) {
  return SchematicWithRecord(ModuleRecord(inputs, outputs, linkThrough));
}

}  // namespace qm::test
