// The VST 3 factory of the library: one audio-module class whose identity, name,
// vendor data, version and sub-category come from the plug-in header that the
// library's entry read from its own payload. Each created instance is a new
// plug-in object with its own engine.
#pragma once
#include <atomic>

#include "platform/vst3/factory.h"

class CMarvikFactory final : public vst3::IPluginFactory3 {
 public:
  // The current factory with one more reference for the caller, made on first use
  // and again after the host released the previous one.
  static vst3::IPluginFactory* Get();

  vst3::tresult queryInterface(const char* iid, void** obj) override;
  vst3::uint32 addRef() override;
  vst3::uint32 release() override;
  vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
  vst3::int32 countClasses() override;
  vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
  vst3::tresult createInstance(const char* cid, const char* iid, void** obj) override;
  vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;
  vst3::tresult getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override;
  vst3::tresult setHostContext(vst3::FUnknown* context) override;

 private:
  CMarvikFactory() = default;
  ~CMarvikFactory() = default;
  std::atomic<vst3::uint32> m_refs{1};
};

// The factory and class records as the header gives them, filled on first use in
// the process and kept to its end.
const vst3::PFactoryInfo& GetMarvikFactoryInfo();
const vst3::PClassInfo2& GetMarvikClassInfo();
