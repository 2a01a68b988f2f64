// The per-program values of the single-value preset components (float, bool,
// bypass, string): the stored list, its scratch copy while a preset block is read,
// the live value, the messages of the preset manager and the block records. The
// lists change under the global engine mutex, because host values arrive on the
// host's audio thread while programs are resized and selected on the
// user-interface side.
#pragma once
#include <algorithm>
#include <atomic>
#include <vector>

#include "components/media/presets/CInstPresetBase.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"

// Stored values of every program, and their scratch copy while a block is read.
template <class T>
struct TProgramValues {
  std::vector<T> stored;
  std::vector<T> staged;
  bool staging = false;

  std::vector<T>& Target() { return staging ? staged : stored; }
  void Begin() {
    staged = stored;
    staging = true;
  }
  void End(bool commit) {
    if (staging && commit) stored.swap(staged);
    staged.clear();
    staging = false;
  }
};

// The live value: atomic where the host's threads read and write it.
template <class T>
class TLiveValue {
 public:
  T Get() const { return m_value.load(std::memory_order_acquire); }
  void Set(const T& v) { m_value.store(v, std::memory_order_release); }

 private:
  std::atomic<T> m_value{};
};
template <>
class TLiveValue<CString> {
 public:
  CString Get() const { return m_value; }
  void Set(const CString& v) { m_value = v; }

 private:
  CString m_value;
};

template <class T>
class TPresetValue : public CInstPresetBase {
 public:
  TPresetValue(uint16_t typeId, CInstCustom* parent, const float* position)
      : CInstPresetBase(typeId, parent, position) {
    m_values.stored.assign(1, T());
  }

  int GetProgramCount() override {
    CSingleLock lock(&GetGlobalEngineMutex());
    return (int)m_values.stored.size();
  }
  T GetLive() const { return m_live.Get(); }
  T GetStored(int program) {
    CSingleLock lock(&GetGlobalEngineMutex());
    return program >= 0 && program < (int)m_values.stored.size() ? m_values.stored[(size_t)program] : T();
  }

  // ---- messages of the preset manager ----
  void L2R_SetNProgs(int count, int in, int reset) override {
    const T def = ReadDefault();
    CSingleLock lock(&GetGlobalEngineMutex());
    std::vector<T>& list = m_values.stored;
    if (reset) list.clear();
    list.resize((size_t)std::max(count, 1), def);
  }

  void L2R_SetCurrentProg(int program, int in, int force) override {
    if (!IsPresetMember()) return;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      const int current = GetCurrentProgram();
      if (program < 0) program = current;
      if (program < 0 || program >= (int)m_values.stored.size()) return;
      if (program == current && !force) return;
      m_currentProgram.store(program, std::memory_order_release);
      m_live.Set(m_values.stored[(size_t)program]);
    }
    if (!OutputsSuppressed()) FireOutput(0, NextStamp());
  }

  void L2R_ClearCurrentProg(int in, int fire) override {
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      const int current = GetCurrentProgram();
      if (current < 0 || current >= (int)m_values.stored.size()) return;
      ResetToDefault(true);
      m_live.Set(m_values.stored[(size_t)current]);
    }
    if (fire && !OutputsSuppressed()) FireOutput(0, NextStamp());
  }

  void L2R_SaveCurrentProg(int in) override {
    CSingleLock lock(&GetGlobalEngineMutex());
    const int current = GetCurrentProgram();
    if (current >= 0 && current < (int)m_values.stored.size()) m_values.stored[(size_t)current] = m_live.Get();
  }

  // ---- the preset block ----
  void SaveValues(CArchive& ar, bool currentOnly, bool liveForCurrent) override {
    if (currentOnly) {
      WriteOne(ar, m_live.Get());
      return;
    }
    std::vector<T> values;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      values = m_values.stored;
    }
    const int current = GetCurrentProgram();
    if (liveForCurrent && current >= 0 && current < (int)values.size()) values[(size_t)current] = m_live.Get();
    ar << (int32_t)values.size();
    for (const T& v : values) WriteOne(ar, v);
  }

  bool LoadValues(CArchive& ar, bool currentOnly, int blockVersion) override {
    std::vector<T>& list = m_values.Target();
    if (currentOnly) {
      const int current = GetCurrentProgram();
      T v = ReadOne(ar);
      if (current < 0 || current >= (int)list.size()) return false;
      list[(size_t)current] = v;
      return true;
    }
    int32_t n;
    ar >> n;
    if (n < 0 || (ULONGLONG)n > ar.Remaining() / MinRecordBytes()) ar.ThrowException(CArchiveException::endOfFile);
    const T def = ReadDefault();
    // Stored values beyond the component's program count are read and dropped, so
    // that the next record stays aligned.
    for (int i = 0; i < n; ++i) {
      T v = ReadOne(ar);
      if (i < (int)list.size()) list[(size_t)i] = v;
    }
    for (size_t i = (size_t)std::max(n, 0); i < list.size(); ++i) list[i] = def;
    return true;
  }

  // ---- the text table ----
  void ValuesToText(CString& text, bool currentOnly) override {
    if (currentOnly) {
      AppendValueText(text, m_live.Get());
      return;
    }
    std::vector<T> values;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      values = m_values.stored;
    }
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text += '\t';
      AppendValueText(text, values[i]);
    }
  }

  bool ValuesFromText(qm::presets::detail::TableText& text, bool currentOnly) override {
    const T def = ReadDefault();
    CSingleLock lock(&GetGlobalEngineMutex());
    std::vector<T>& list = m_values.Target();
    bool ok = true;
    if (currentOnly) {
      const int current = GetCurrentProgram();
      const T v = ReadValueText(text, def);
      if (current >= 0 && current < (int)list.size())
        list[(size_t)current] = v;
      else
        ok = false;
    } else {
      for (size_t i = 0; i < list.size(); ++i) list[i] = ReadValueText(text, def);
    }
    CString rest;
    qm::presets::detail::TakeTableLine(text, rest, CString());
    return ok;
  }

  bool ResetToDefault(bool currentOnly) override {
    const T def = ReadDefault();
    CSingleLock lock(&GetGlobalEngineMutex());
    std::vector<T>& list = m_values.Target();
    if (currentOnly) {
      const int current = GetCurrentProgram();
      if (current < 0 || current >= (int)list.size()) return false;
      list[(size_t)current] = def;
      return true;
    }
    std::fill(list.begin(), list.end(), def);
    return true;
  }

  void BeginStaging() override {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_values.Begin();
  }
  void EndStaging(bool commit) override {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_values.End(commit);
  }

 protected:
  // The default value input.
  virtual T ReadDefault() = 0;
  // The new-value input.
  virtual T ReadValueInput(int stamp) = 0;
  virtual void WriteOne(CArchive& ar, const T& v) = 0;
  virtual T ReadOne(CArchive& ar) = 0;
  // One value of a table row, and the next one read from the row (the default when
  // the row holds no more).
  virtual void AppendValueText(CString& text, const T& v) = 0;
  virtual T ReadValueText(qm::presets::detail::TableText& text, const T& def) = 0;
  // The fewest bytes a stored value takes, to bound counts before reading.
  virtual ULONGLONG MinRecordBytes() const = 0;
  // After a value from the new-value input was taken (outputs 0 and 2 at least).
  virtual void OnValueTaken(int stamp) = 0;

  // A new value on input 1: output 1 first, then the value, then OnValueTaken.
  void TakeValueInput(int stamp) {
    if (!CurrentInList()) return;
    FireOutput(1, stamp);
    const T v = ReadValueInput(stamp);
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      m_live.Set(v);
      const int current = GetCurrentProgram();
      if (!IsLocked() && current >= 0 && current < (int)m_values.stored.size())
        m_values.stored[(size_t)current] = v;
    }
    OnValueTaken(stamp);
  }

  bool CurrentInList() {
    CSingleLock lock(&GetGlobalEngineMutex());
    const int current = GetCurrentProgram();
    return current >= 0 && current < (int)m_values.stored.size();
  }

  // The live value, or the empty value while the current program names none.
  T LiveOrEmpty() { return CurrentInList() ? m_live.Get() : T(); }

  // Sets the live value and, unless locked, the current program's stored value;
  // the caller holds the global engine mutex.
  void SetLiveAndStoredLocked(const T& v) {
    m_live.Set(v);
    const int current = GetCurrentProgram();
    if (!IsLocked() && current >= 0 && current < (int)m_values.stored.size()) m_values.stored[(size_t)current] = v;
  }

  // The component's own record: n, n values.
  void SaveProgramList(CArchive& ar) {
    std::vector<T> values;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      values = m_values.stored;
    }
    ar << (int32_t)values.size();
    for (const T& v : values) WriteOne(ar, v);
  }
  void LoadProgramList(CArchive& ar) {
    int32_t n;
    ar >> n;
    if (n < 0 || (ULONGLONG)n > ar.Remaining() / MinRecordBytes()) ar.ThrowException(CArchiveException::endOfFile);
    std::vector<T> values;
    values.reserve((size_t)n);
    for (int i = 0; i < n; ++i) values.push_back(ReadOne(ar));
    CSingleLock lock(&GetGlobalEngineMutex());
    m_values.stored.swap(values);
  }

  TProgramValues<T> m_values;
  TLiveValue<T> m_live;
};
