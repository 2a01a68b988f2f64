#include "marvik/CMarvikFactory.h"

#include <mutex>
#include <string>

#include "app/ModuleEntry.h"
#include "base/AppSettings.h"
#include "base/ErrorBoundary.h"
#include "marvik/CMarvikPlugin.h"
#include "platform/CString.h"
#include "platform/codepage.h"

namespace {

using namespace vst3;

// The host calls the factory on its main thread; the lock only keeps two hosts'
// threads in one process from making two factories.
std::mutex g_factoryMutex;
CMarvikFactory* g_factory = nullptr;

// Hosts store projects under the class id: it stays byte for byte what the export
// wrote, the 16 bytes of the header's class GUID in stored order.
void FillClassId(uint8_t* cid) {
  const GUID& g = GetMarvikApp().m_header.m_classId;
  static_assert(sizeof(GUID) == 16);
  std::memcpy(cid, &g, 16);
}

void Widen(char16* field, size_t count, const char* text) {
  std::u16string wide = qm::Cp1252ToUtf16(text ? text : "");
  CopyToField16(field, count, wide.c_str());
}

}  // namespace

const PFactoryInfo& GetMarvikFactoryInfo() {
  static const PFactoryInfo info = [] {
    PFactoryInfo i{};
    const CPluginHeader& h = GetMarvikApp().m_header;
    CopyToField(i.vendor, sizeof(i.vendor), h.m_vendor);
    CopyToField(i.url, sizeof(i.url), h.m_webAddress);
    CopyToField(i.email, sizeof(i.email), h.m_email);
    i.flags = PFactoryInfo::kUnicode;
    return i;
  }();
  return info;
}

const PClassInfo2& GetMarvikClassInfo() {
  static const PClassInfo2 info = [] {
    PClassInfo2 i{};
    const CPluginHeader& h = GetMarvikApp().m_header;
    FillClassId(i.cid);
    i.cardinality = PClassInfo::kManyInstances;
    CopyToField(i.category, sizeof(i.category), "Audio Module Class");
    CopyToField(i.name, sizeof(i.name), h.m_name);
    i.classFlags = 0;
    CopyToField(i.subCategories, sizeof(i.subCategories), GetMarvikSubCategory(h.m_kind));
    CopyToField(i.vendor, sizeof(i.vendor), "");
    CopyToField(i.version, sizeof(i.version), FormatString("1.%d.0.0", h.m_version));
    CopyToField(i.sdkVersion, sizeof(i.sdkVersion), "VST 3.6.13");
    return i;
  }();
  return info;
}

IPluginFactory* CMarvikFactory::Get() {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  if (g_factory) {
    g_factory->addRef();
    return g_factory;
  }
  GetMarvikFactoryInfo();
  GetMarvikClassInfo();
  g_factory = new CMarvikFactory;  // its first reference belongs to the caller
  return g_factory;
}

tresult CMarvikFactory::queryInterface(const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (IidEquals(iid, kFUnknownIid) || IidEquals(iid, kIPluginFactoryIid) ||
      IidEquals(iid, kIPluginFactory2Iid) || IidEquals(iid, kIPluginFactory3Iid)) {
    addRef();
    *obj = static_cast<IPluginFactory3*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 CMarvikFactory::addRef() { return ++m_refs; }

uint32 CMarvikFactory::release() {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  const uint32 left = --m_refs;
  if (left == 0) {
    // The next GetPluginFactory makes a new factory from the same records.
    if (g_factory == this) g_factory = nullptr;
    delete this;
  }
  return left;
}

tresult CMarvikFactory::getFactoryInfo(PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  *info = GetMarvikFactoryInfo();
  return kResultOk;
}

int32 CMarvikFactory::countClasses() { return 1; }

tresult CMarvikFactory::getClassInfo(int32 index, PClassInfo* info) {
  if (index != 0 || !info) return kInvalidArgument;
  const PClassInfo2& c = GetMarvikClassInfo();
  std::memcpy(info->cid, c.cid, 16);
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof(info->category));
  std::memcpy(info->name, c.name, sizeof(info->name));
  return kResultOk;
}

tresult CMarvikFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (index != 0 || !info) return kInvalidArgument;
  *info = GetMarvikClassInfo();
  return kResultOk;
}

tresult CMarvikFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  if (index != 0 || !info) return kInvalidArgument;
  const PClassInfo2& c = GetMarvikClassInfo();
  std::memcpy(info->cid, c.cid, 16);
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof(info->category));
  Widen(info->name, 64, GetMarvikApp().m_header.m_name);
  info->classFlags = c.classFlags;
  std::memcpy(info->subCategories, c.subCategories, sizeof(info->subCategories));
  Widen(info->vendor, 64, c.vendor);
  Widen(info->version, 64, c.version);
  Widen(info->sdkVersion, 64, c.sdkVersion);
  return kResultOk;
}

tresult CMarvikFactory::setHostContext(FUnknown*) { return kResultOk; }

tresult CMarvikFactory::createInstance(const char* cid, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!IidEquals(cid, *reinterpret_cast<const Iid*>(GetMarvikClassInfo().cid))) return kNoInterface;
  // A damaged payload or a schematic that cannot be read must not take the host
  // down: the failure is logged and the host gets no instance.
  FUnknown* instance = nullptr;
  if (!CatchAtBoundary("Plug-in instance", [&] { instance = CMarvikPlugin::Create(); }) || !instance)
    return kResultFalse;
  const tresult result = instance->queryInterface(iid, obj);
  instance->release();
  return result;
}
