// What the SDK tests share: the recorder that the test modules report to (the test
// program exports QmSdkTestRecord), and a list set up afresh for each test with the
// real in-memory loader and a scratch folder as the plug-in's folder.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/CMemoryModuleLoader.h"
#include "base/RunMode.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "platform/tests/ScratchFiles.h"

namespace qm::sdktest {

struct Call {
  std::string copy;
  int opcode;
  int code;
};

// What the modules reported, in order; `onCall` sees each value while it is valid.
class Recorder {
 public:
  static Recorder& Instance() {
    static Recorder recorder;
    return recorder;
  }
  void Add(const char* copy, int opcode, int code, const void* value) {
    std::function<void(const Call&, const void*)> hook;
    Call call{copy, opcode, code};
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back(call);
      hook = onCall;
    }
    if (hook) hook(call, value);
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  // The opcodes of one copy, in order (-1 for all copies).
  std::vector<int> Opcodes(const std::string& copy = std::string()) const {
    std::vector<int> result;
    for (const Call& c : Calls())
      if (copy.empty() || c.copy == copy) result.push_back(c.opcode);
    return result;
  }
  // The codes of one opcode's calls.
  std::vector<int> Codes(int opcode) const {
    std::vector<int> result;
    for (const Call& c : Calls())
      if (c.opcode == opcode) result.push_back(c.code);
    return result;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    onCall = nullptr;
  }
  std::function<void(const Call&, const void*)> onCall;

 private:
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
};

// Each test starts with an empty list whose folder is a scratch folder.
class SdkListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_VST3);
    InstallSdkModuleLoader();
    Reset();
    CSdkModuleList::Instance().SetTempFolder(m_folder.Path().c_str());
    Recorder::Instance().Clear();
  }
  void TearDown() override {
    Reset();
    Recorder::Instance().Clear();
  }
  static void Reset() {
    UnloadSdkModules();
    CSdkModuleList::Instance().ForgetEmbeddedModules();
  }
  // Copies a built module into the folder under a module name.
  void PlaceFile(const char* built, const std::string& name) {
    qm::test::WriteAll(m_folder / (name + kSdkModuleExtension), qm::test::ReadAll(built));
  }
  bool Embed(const char* built, const std::string& name) {
    std::vector<BYTE> bytes = qm::test::ReadAll(built);
    return CSdkModuleList::Instance().AddEmbeddedModule(CString(name + kSdkModuleExtension), std::move(bytes));
  }
  Recorder& Calls() { return Recorder::Instance(); }

  qm::test::ScratchFolder m_folder{"qm-sdk"};
};

}  // namespace qm::sdktest
