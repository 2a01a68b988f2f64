// The VST 3 plug-in factory interfaces and their information records.
#pragma once
#include "platform/vst3/base.h"

namespace vst3 {

// The texts take 64 + 256 + 128 = 448 bytes and flags the last four.
struct PFactoryInfo {
  enum { kClassesDiscardable = 1, kLicenseCheck = 2, kComponentNonDiscardable = 8, kUnicode = 16 };
  char vendor[64];
  char url[256];
  char email[128];
  int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452);

// Its fields are repeated at the same offsets at the start of PClassInfo2, so a change here has to
// be made there as well.
struct PClassInfo {
  enum { kManyInstances = 0x7FFFFFFF };
  uint8_t cid[16];
  int32 cardinality;
  char category[32];
  char name[64];
};
static_assert(sizeof(PClassInfo) == 116);

// Adds 4 + 128 + 3 * 64 = 324 bytes to the 116 of PClassInfo, which gives 440.
struct PClassInfo2 {
  uint8_t cid[16];
  int32 cardinality;
  char category[32];
  char name[64];
  uint32 classFlags;
  char subCategories[128];
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};
static_assert(sizeof(PClassInfo2) == 440);

// Just name, vendor, version and sdkVersion are UTF-16; category and subCategories stay 8-bit, so
// they need different copy functions. From name onward the offsets differ from PClassInfo2.
struct PClassInfoW {
  uint8_t cid[16];
  int32 cardinality;
  char category[32];
  char16 name[64];
  uint32 classFlags;
  char subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};
static_assert(sizeof(PClassInfoW) == 696);

// Classes are listed by index, from 0 to countClasses() - 1, but created by the 16-byte cid taken
// from the record.
class IPluginFactory : public FUnknown {
 public:
  /* 3 */ virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  /* 4 */ virtual int32 countClasses() = 0;
  /* 5 */ virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  /* 6 */ virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0;
};
inline constexpr Iid kIPluginFactoryIid = MakeIid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

// Extends the vtable of IPluginFactory without moving slots 0 to 6, so one object can serve all
// three factory ids.
class IPluginFactory2 : public IPluginFactory {
 public:
  /* 7 */ virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};
inline constexpr Iid kIPluginFactory2Iid = MakeIid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

class IPluginFactory3 : public IPluginFactory2 {
 public:
  /* 8 */ virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  /* 9 */ virtual tresult setHostContext(FUnknown* context) = 0;
};
inline constexpr Iid kIPluginFactory3Iid = MakeIid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

}  // namespace vst3
