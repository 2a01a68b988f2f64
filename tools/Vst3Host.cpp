/*
 * Loads a VST 3 library and implements the host-side objects a plug-in is handed. CVst3Library
 * goes from a bundle path to the library file, opens it, runs its entry and then gives out its
 * factory; its destructor undoes this in reverse. The stream, lists and handler keep what passes
 * through them in ordinary vectors, which a caller can fill beforehand or inspect afterwards.
 * BlockData gathers the buses of one process call into the structure the plug-in receives.
 */
#include "tools/Vst3Host.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/elf_check.h"

namespace qm::tools {

using namespace vst3;

// ModuleExit runs only if ModuleEntry succeeded, and before dlclose, which may unmap its code.
// Objects obtained from the library must be released before this point.
CVst3Library::~CVst3Library() {
  if (m_entered && m_moduleExit) m_moduleExit();
  if (m_handle) dlclose(m_handle);
}

// "/p/Synth.vst3/" gives "/p/Synth.vst3/Contents/x86_64-linux/Synth.so". The suffix alone marks a
// bundle, whether or not the path exists; a folder without it keeps its full name for the library.
std::string CVst3Library::LibraryPathOf(const std::string& bundleOrFile) {
  std::string folder = bundleOrFile;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string name = folder.substr(folder.find_last_of('/') + 1);
  // More than 5 characters are required, so a bare ".vst3" does not leave an empty library name.
  const bool bundleName = name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0;
  struct stat st{};
  const bool isFolder = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!bundleName && !isFolder) return bundleOrFile;
  if (bundleName) name.resize(name.size() - 5);
  return folder + "/Contents/x86_64-linux/" + name + ".so";
}

// Meant for one load per object. If a step after dlopen fails, the handle is kept for the
// destructor to close, and m_entered stays false so ModuleExit is not called.
bool CVst3Library::Load(const std::string& bundleOrFile, std::string& error) {
  const std::string path = LibraryPathOf(bundleOrFile);
  // A damaged library is refused before the dynamic linker maps it.
  const std::string bad = qm::CheckElfFile(path);
  if (!bad.empty()) {
    error = path + ": " + bad;
    return false;
  }
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    const char* why = dlerror();
    error = why ? why : path + ": cannot load";
    return false;
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(m_handle, "ModuleEntry"));
  m_moduleExit = reinterpret_cast<bool (*)()>(dlsym(m_handle, "ModuleExit"));
  m_getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(m_handle, "GetPluginFactory"));
  if (!entry || !m_moduleExit || !m_getFactory) {
    error = path + ": not a VST 3 library (entry points missing)";
    return false;
  }
  if (!entry(m_handle)) {
    error = path + ": ModuleEntry failed";
    return false;
  }
  m_entered = true;
  return true;
}

IPluginFactory* CVst3Library::GetFactory() { return m_getFactory ? m_getFactory() : nullptr; }

tresult CMemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  // The inner min matters when a seek has gone past the end: with 10 bytes and position 15 it
  // gives 10 - 10 = 0 instead of wrapping below zero. At position 8 a request for 4 reads 2. A
  // short read still returns kResultOk, and the count tells the caller.
  const size_t n = std::min((size_t)numBytes, m_bytes.size() - std::min(m_position, m_bytes.size()));
  if (n) std::memcpy(buffer, m_bytes.data() + m_position, n);
  m_position += n;
  if (numBytesRead) *numBytesRead = (int32)n;
  return kResultOk;
}

tresult CMemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  // Writing inside the stream overwrites and grows it only as needed. With 10 bytes and position
  // 15, writing 4 makes it 19 long, the 5 skipped bytes being zero.
  if (m_position + (size_t)numBytes > m_bytes.size()) m_bytes.resize(m_position + (size_t)numBytes);
  if (numBytes) std::memcpy(m_bytes.data() + m_position, buffer, (size_t)numBytes);
  m_position += (size_t)numBytes;
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult CMemoryStream::seek(int64 pos, int32 mode, int64* result) {
  // An unknown mode falls through to the end here but is refused on the next line, before the
  // position changes. Seeking by -4 from the end of 10 bytes gives 6; a position past the end is
  // allowed.
  int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64)m_position : (int64)m_bytes.size();
  if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0) return kInvalidArgument;
  m_position = (size_t)(base + pos);
  if (result) *result = (int64)m_position;
  return kResultOk;
}

tresult CMemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = (int64)m_position;
  return kResultOk;
}

tresult CRecordingHandler::beginEdit(ParamID id) {
  calls.push_back("beginEdit " + std::to_string(id));
  return kResultOk;
}

tresult CRecordingHandler::performEdit(ParamID id, ParamValue value) {
  char text[64];
  // %g keeps six significant digits, so 0.25 is recorded as "0.25" and 0.12345678 as "0.123457".
  std::snprintf(text, sizeof text, "performEdit %u %g", id, value);
  calls.push_back(text);
  return kResultOk;
}

tresult CRecordingHandler::endEdit(ParamID id) {
  calls.push_back("endEdit " + std::to_string(id));
  return kResultOk;
}

tresult CRecordingHandler::restartComponent(int32 flags) {
  calls.push_back("restartComponent " + std::to_string(flags));
  return kResultOk;
}

tresult CHostApplication::getName(char16* name) {
  if (!name) return kInvalidArgument;
  // The interface's name field holds 128 UTF-16 units.
  CopyToField16(name, 128, m_name.c_str());
  return kResultOk;
}

// Creates nothing for any class, and clears the result so that the caller is not left with an old
// pointer.
tresult CHostApplication::createInstance(char*, char*, void** obj) {
  if (obj) *obj = nullptr;
  return kResultFalse;
}

tresult CEventList::getEvent(int32 index, Event* e) {
  if (!e || index < 0 || index >= (int32)events.size()) return kInvalidArgument;
  *e = events[(size_t)index];
  return kResultOk;
}

tresult CEventList::addEvent(Event* e) {
  if (!e) return kInvalidArgument;
  events.push_back(*e);
  return kResultOk;
}

tresult COnePointQueue::getPoint(int32 index, int32* offset, ParamValue* value) {
  // Offset 0 makes the value apply from the block's first sample.
  if (index != 0 || !offset || !value) return kInvalidArgument;
  *offset = 0;
  *value = m_value;
  return kResultOk;
}

IParamValueQueue* CBlockChanges::getParameterData(int32 index) {
  // The queue still belongs to the list, and no reference is added for the caller.
  return index >= 0 && index < (int32)queues.size() ? queues[(size_t)index].get() : nullptr;
}

// The result points into the two vectors, so they must outlive the process call and not be resized
// before it. Fields not set here stay zero.
ProcessData BlockData(int32 mode, int32 frames, std::vector<AudioBusBuffers>& inputs,
                      std::vector<AudioBusBuffers>& outputs) {
  ProcessData data{};
  data.processMode = mode;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numInputs = (int32)inputs.size();
  data.numOutputs = (int32)outputs.size();
  data.inputs = inputs.empty() ? nullptr : inputs.data();
  data.outputs = outputs.empty() ? nullptr : outputs.data();
  return data;
}

std::string ToUtf8(const char16* text, size_t count) {
  // Stops at the first null or at `count`, so a full field without a terminator is not read past
  // its end.
  size_t n = 0;
  while (n < count && text[n]) ++n;
  return qm::Utf16ToUtf8(std::u16string_view(text, n));
}

}  // namespace qm::tools
