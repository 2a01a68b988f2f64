// What the device family's component tests share: an engine with the catalogue's
// descriptors, value sources that answer what a test sets on each kind of output, and
// watches that count (and report) the triggers reaching them; fake vendor libraries
// loaded through the product's own path, and waits on worker threads without sleeping.
#pragma once
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/green/allbase/tests/ComponentBench.h"

namespace qm::devtest {

enum : int { kValueId = 943, kWatchId = 944 };

// Answers a text, a number, a flag and a text array on its outputs String, Int,
// Boolean and StringArray.
class CValue : public CInst {
 public:
  using CInst::CInst;
  CString R2L_GetString(int, int) override { return text; }
  int R2L_GetInt(int, int) override { return number; }
  bool R2L_GetBoolean(int, int) override { return flag; }
  StringArrayRef R2L_GetStringArray(int, int) override { return hasArray ? LendArray(array) : nullptr; }
  void SetArray(std::vector<CString> items) {
    array = std::move(items);
    hasArray = true;
  }
  CString text;
  int number = 0;
  bool flag = false;
  std::vector<CString> array;
  bool hasArray = false;
};

// Counts the triggers that reach its one input, calling its function for each.
class CWatch : public CInst {
 public:
  using CInst::CInst;
  void L2R_TriggerId(int, int) override {
    ++count;
    if (onTrigger) onTrigger();
  }
  int count = 0;
  std::function<void()> onTrigger;
};

// A fake vendor library: the variable that names the product's library file points at it
// before the product first looks for the library, and the test reaches its controls.
class CFakeLibrary {
 public:
  CFakeLibrary(const char* path, const char* variable) {
    setenv(variable, path, 1);
    m_lib = dlopen(path, RTLD_NOW);
  }
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(m_lib, name));
  }

 private:
  void* m_lib;
};

// Waits, yielding, until pred holds or five seconds passed; whether it holds.
inline bool WaitFor(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class DeviceBench : public qm::test::ComponentBench {
 protected:
  DeviceBench() {
    qm::test::DefineType(kValueId, {}, {CT_STRING, CT_INT, CT_BOOLEAN, CT_STRINGARRAY});
    qm::test::DefineType(kWatchId, {CT_TRIGGER}, {});
    m_bench->Add<qm::test::CPluginOutputStandIn>(qm::test::kOutputId);
  }

  // A value source linked to the input, through the output of the input's kind.
  CValue* Feed(CInst* to, int in) {
    CValue* value = m_bench->Add<CValue>(kValueId);
    const int type = to->GetInput(in)->GetType();
    Link(value, type == CT_STRING ? 0 : type == CT_INT ? 1 : type == CT_BOOLEAN ? 2 : 3, to, in);
    return value;
  }
  // A source on every input of a kind a value source answers, by input index (null
  // for the others).
  std::vector<CValue*> FeedAll(CInst* to) {
    std::vector<CValue*> values((size_t)to->GetInputCount(), nullptr);
    for (int in = 0; in < to->GetInputCount(); ++in) {
      const int type = to->GetInput(in)->GetType();
      if (type == CT_STRING || type == CT_INT || type == CT_BOOLEAN || type == CT_STRINGARRAY)
        values[(size_t)in] = Feed(to, in);
    }
    return values;
  }
  CWatch* Watch(CInst* from, int out) {
    CWatch* watch = m_bench->Add<CWatch>(kWatchId);
    Link(from, out, watch, 0);
    return watch;
  }
  static void Trigger(CInst* inst, int in) { inst->L2R_TriggerId(inst->NextStamp(), in); }
  // The user-interface pass: the clock moves on, then the due events fire.
  void Gui() {
    m_bench->Block(1);
    Engine()->DispatchGuiEvents();
  }
};

}  // namespace qm::devtest
