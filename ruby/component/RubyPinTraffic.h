// What a Ruby component's pins pass between its script and their links: which View
// outputs pass the view traffic on, and the engine-side copies of the outputs' values
// with the pulls' cache. The interpreter thread writes the copies; pulls read them on
// any thread under the copies' own mutex, never the script's objects.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/CInst.h"
#include "platform/ruby_flat.h"

class CRubyPinTraffic {
 public:
  // The pins are the component's own.
  explicit CRubyPinTraffic(CInst& pins);
  ~CRubyPinTraffic();
  CRubyPinTraffic(const CRubyPinTraffic&) = delete;
  CRubyPinTraffic& operator=(const CRubyPinTraffic&) = delete;

  // ---- the view traffic ----
  // Any thread: output out's pass-through bit (outputs 0 to 63; all set at first).
  void SetPassthrough(int out, bool pass);
  bool IsPassthrough(int out) const;
  // Output out when it is a View output that passes the view traffic on, else null.
  CConnectorOut* PassOutput(int out) const;
  // Input in when it is a View input, else null.
  CConnectorIn* ViewInput(int in) const;
  CConnectorIn* FirstViewInput() const;
  template <class Fn>
  void ForPassOutputs(Fn fn) const {
    for (int o = 0; o < m_pins.GetOutputCount(); ++o)
      if (CConnectorOut* out = PassOutput(o)) fn(out, o);
  }
  template <class Fn>
  void ForViewInputs(Fn fn) const {
    for (int i = 0; i < m_pins.GetInputCount(); ++i)
      if (CConnectorIn* in = ViewInput(i)) fn(in);
  }

  // ---- the outputs' copies (interpreter thread) ----
  // Converts the script's value for output index once, by the output's type.
  void StoreCopy(int index, VALUE value);
  // Copies every output's value from the script's @outs again; an output past its end
  // has no copy.
  void RefreshCopies(VALUE outs);
  // An edit of the outputs (inserted, removed, moved), made on the copies as it is
  // made on @outs, while the pins still stand as before it: from holds, for each
  // output as it will stand, the index it has now (-1 for a new one). Until the edit
  // ends, the copies that the script's runs make take the outputs as they will stand.
  void BeginOutputEdit(const std::vector<int>& from);
  void EndOutputEdit();
  // An output or a script call may have changed a value: every pull of an object
  // takes it from the copy again.
  void MarkChanged() { m_changeCounter.fetch_add(1, std::memory_order_acq_rel); }

  // ---- pulls (any thread) ----
  bool GetBoolean(int out) const;
  int GetInt(int out) const;
  float GetFloat(int out) const;
  CPointF GetPoint(int out) const;
  CString GetString(int out) const;
  // The cached object of a pull when output out's copy has the type kind, rebuilt from
  // the copy after any change; the cache owns it until then (handle shares it).
  template <class T>
  const T* Pull(int out, int kind, std::shared_ptr<const T>* handle = nullptr);

 private:
  struct SOutputCopy;
  struct SCacheEntry {
    int32_t counter = 0;
    std::shared_ptr<const void> object;
    int32_t kind = 0;
  };
  // The output's copy when it exists and its type is kind (any type for kind 0).
  const SOutputCopy* FindCopy(int out, int kind) const;  // under m_mutex
  // The type of output index as the copies take it, -1 for no such output, and how
  // many outputs there are (as they will stand during an edit).
  int CopyType(int index) const;
  int CopyCount() const;

  CInst& m_pins;
  std::atomic<uint64_t> m_passthrough{~uint64_t{0}};
  std::atomic<int32_t> m_changeCounter{-1};
  // The copies and the cache, by output index.
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<const SOutputCopy>> m_copies;
  std::vector<SCacheEntry> m_cache;
  bool m_editing = false;
  std::vector<int> m_editTypes;  // during an output edit: the types as they will stand
};
