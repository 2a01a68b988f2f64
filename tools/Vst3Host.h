// A small VST 3 host for tests and tools: loads a bundle's library the way hosts
// do (dlopen, ModuleEntry, GetPluginFactory), and offers the host-side objects a
// plug-in talks to: an in-memory stream, a recording component handler, the host
// application, event and parameter lists.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst3/controller.h"
#include "platform/vst3/factory.h"

namespace qm::tools {

// A loaded plug-in library; ModuleExit and the handle's release on destruction.
class CVst3Library {
 public:
  CVst3Library() = default;
  ~CVst3Library();
  CVst3Library(const CVst3Library&) = delete;
  CVst3Library& operator=(const CVst3Library&) = delete;

  // The library file inside a bundle folder (NAME.vst3/Contents/x86_64-linux/NAME.so),
  // or the path itself when it names a file.
  static std::string LibraryPathOf(const std::string& bundleOrFile);

  // False with a reason when the library does not load or its entry fails.
  bool Load(const std::string& bundleOrFile, std::string& error);
  // A new reference to the factory (the caller releases it), or null.
  vst3::IPluginFactory* GetFactory();

 private:
  void* m_handle = nullptr;
  bool (*m_moduleExit)() = nullptr;
  vst3::IPluginFactory* (*m_getFactory)() = nullptr;
  bool m_entered = false;
};

// Reference counting for the host objects, which live on the host's stack or heap
// and are never deleted through release.
template <class Face>
class CHostObject : public Face {
 public:
  vst3::tresult queryInterface(const char* iid, void** obj) override {
    if (!obj) return vst3::kInvalidArgument;
    if (vst3::IidEquals(iid, vst3::kFUnknownIid) || vst3::IidEquals(iid, FaceIid())) {
      *obj = static_cast<Face*>(this);
      addRef();
      return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return ++m_refs; }
  vst3::uint32 release() override { return --m_refs; }
  int References() const { return (int)m_refs.load(); }

 protected:
  virtual const vst3::Iid& FaceIid() const = 0;
  std::atomic<vst3::uint32> m_refs{1};
};

// A growable byte stream; reads stop at its end.
class CMemoryStream final : public CHostObject<vst3::IBStream> {
 public:
  CMemoryStream() = default;
  explicit CMemoryStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  void Rewind() { m_position = 0; }

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIBStreamIid; }
  std::vector<uint8_t> m_bytes;
  size_t m_position = 0;
};

// Records every call as a line: "beginEdit 1048579", "performEdit 1048579 0.25", ...
class CRecordingHandler final : public CHostObject<vst3::IComponentHandler> {
 public:
  vst3::tresult beginEdit(vst3::ParamID id) override;
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult endEdit(vst3::ParamID id) override;
  vst3::tresult restartComponent(vst3::int32 flags) override;
  std::vector<std::string> calls;

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIComponentHandlerIid; }
};

class CHostApplication final : public CHostObject<vst3::IHostApplication> {
 public:
  explicit CHostApplication(std::u16string name) : m_name(std::move(name)) {}
  vst3::tresult getName(vst3::char16* name) override;
  vst3::tresult createInstance(char* cid, char* iid, void** obj) override;

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIHostApplicationIid; }
  std::u16string m_name;
};

class CEventList final : public CHostObject<vst3::IEventList> {
 public:
  vst3::int32 getEventCount() override { return (vst3::int32)events.size(); }
  vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) override;
  vst3::tresult addEvent(vst3::Event* e) override;
  std::vector<vst3::Event> events;

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIEventListIid; }
};

// A parameter's change in a block as a host sends one: a single point, at offset 0.
class COnePointQueue final : public CHostObject<vst3::IParamValueQueue> {
 public:
  COnePointQueue(vst3::ParamID id, double value) : m_id(id), m_value(value) {}
  vst3::ParamID getParameterId() override { return m_id; }
  vst3::int32 getPointCount() override { return 1; }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32* offset, vst3::ParamValue* value) override;
  vst3::tresult addPoint(vst3::int32, vst3::ParamValue, vst3::int32*) override { return vst3::kResultFalse; }

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIParamValueQueueIid; }
  vst3::ParamID m_id;
  double m_value;
};

// A block's parameter changes: one queue a parameter.
class CBlockChanges final : public CHostObject<vst3::IParameterChanges> {
 public:
  vst3::int32 getParameterCount() override { return (vst3::int32)queues.size(); }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID*, vst3::int32*) override { return nullptr; }
  std::vector<std::unique_ptr<COnePointQueue>> queues;

 private:
  const vst3::Iid& FaceIid() const override { return vst3::kIParameterChangesIid; }
};

// A block's process data in 32-bit samples over the buses given (null where a direction
// has none); the caller adds the events, the changes and the context.
vst3::ProcessData BlockData(vst3::int32 mode, vst3::int32 frames, std::vector<vst3::AudioBusBuffers>& inputs,
                            std::vector<vst3::AudioBusBuffers>& outputs);

// Asks an object for one of its faces: a new reference, or null.
template <class T>
T* Query(vst3::FUnknown* object, const vst3::Iid& iid) {
  void* face = nullptr;
  if (!object || object->queryInterface(reinterpret_cast<const char*>(iid.bytes), &face) != vst3::kResultOk)
    return nullptr;
  return static_cast<T*>(face);
}

// A UTF-16 host string as UTF-8.
std::string ToUtf8(const vst3::char16* text, size_t count = 128);

}  // namespace qm::tools
