// The edit controller's host parameters: their information records and normalized
// values, and the program list's program-change parameter whose entries are the
// program names. Looked up by id and by index.
#pragma once
#include <atomic>
#include <unordered_map>
#include <vector>

#include "platform/CString.h"
#include "platform/vst3/controller.h"

// A value that the audio thread and the user-interface thread both read and write:
// atomic, yet copied with the parameter as a plain value.
template <class T>
class CSharedValue {
 public:
  explicit CSharedValue(T value) : m_value(value) {}
  CSharedValue(const CSharedValue& other) : m_value(other.Load()) {}
  CSharedValue& operator=(const CSharedValue& other) { return *this = other.Load(); }
  CSharedValue& operator=(T value) {
    m_value.store(value);
    return *this;
  }
  operator T() const { return Load(); }
  T Load() const { return m_value.load(); }
  T Exchange(T value) { return m_value.exchange(value); }

 private:
  std::atomic<T> m_value;
};

struct CParameter {
  vst3::ParameterInfo info{};
  CSharedValue<vst3::ParamValue> value{0.0};
  // Host automation that arrived while the parameter could not take it (a program
  // being selected): applied when that ends.
  CSharedValue<vst3::ParamValue> pendingValue{0.0};
  CSharedValue<bool> pending{false};
  std::vector<CString> entries;  // a list parameter's texts; empty otherwise

  // A list parameter maps [0, 1] onto its entries as hosts do: step count = entries - 1.
  vst3::ParamValue ToPlain(vst3::ParamValue normalized) const;
  vst3::ParamValue ToNormalized(vst3::ParamValue plain) const;
};

class CParameterList {
  using ParamIdKey = vst3::ParamID;

 public:
  // Appends a parameter; titles and units are 8-bit texts of the system.
  CParameter& Add(vst3::ParamID id, const CString& title, const CString& units, vst3::int32 stepCount,
                  vst3::ParamValue defaultValue, vst3::int32 flags, vst3::int32 unitId);
  // The program-change parameter of a program list: a list over the names.
  CParameter& AddList(vst3::ParamID id, const CString& title, const std::vector<CString>& entries,
                      vst3::int32 flags, vst3::int32 unitId);
  void Clear();

  int Count() const { return (int)m_parameters.size(); }
  CParameter* At(int index);
  CParameter* Find(vst3::ParamID id);

 private:
  std::vector<CParameter> m_parameters;
  std::unordered_map<ParamIdKey, int> m_indexById;
};

// Writes an 8-bit text of the system into a 128-character host string.
void ToString128(const CString& text, vst3::char16* out);
