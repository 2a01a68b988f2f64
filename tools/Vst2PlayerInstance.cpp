// The offline player's VST 2 form: the library is opened as hosts open it, its
// entry called with a host callback of ours that answers the version, the time and
// the product, and the record driven through its dispatcher and process calls.
#include <dlfcn.h>

#include <cstring>

#include "platform/elf_check.h"
#include "platform/vst2/abi.h"
#include "tools/detail/PlayerInstance.h"

namespace qm::tools {

using namespace vst2;

namespace {

class CVst2Instance;
// The instance whose entry call is running on this thread. Being per thread, it keeps instances
// opened at the same time on different threads from answering each other's callbacks.
thread_local CVst2Instance* t_opening = nullptr;

// Drives one plug-in through its record: Open must succeed before Process is called, and Close
// ends the record's use. The host callback is a static function, so it finds its instance through
// the record's user field, or through t_opening while there is no record yet.
class CVst2Instance final : public COfflinePlayer::CInstance {
 public:
  ~CVst2Instance() override { Close(); }

  // When this fails m_effect is null, so a later Close makes no call into the plug-in.
  bool Open(const std::string& path, const CPlayOptions& options, std::string& error) override {
    // A damaged library is refused before the dynamic linker maps it.
    const std::string bad = qm::CheckElfFile(path);
    if (!bad.empty()) {
      error = path + ": " + bad;
      return false;
    }
    // RTLD_NOW resolves the library's symbols here, so a missing one fails the load instead of a
    // later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
      const char* reason = dlerror();
      error = path + ": " + (reason ? reason : "the library does not load");
      return false;
    }
    auto entry = reinterpret_cast<AEffect* (*)(HostCallback)>(dlsym(m_library, "VSTPluginMain"));
    // Older VST 2 libraries export their entry under the name main.
    if (!entry) entry = reinterpret_cast<AEffect* (*)(HostCallback)>(dlsym(m_library, "main"));
    if (!entry) {
      error = path + ": the library has no VST 2 entry";
      return false;
    }
    m_time.sampleRate = options.sampleRate;
    m_time.tempo = 120.0;
    m_time.timeSigNumerator = m_time.timeSigDenominator = 4;
    // Tempo and metre stay fixed at 120 and 4/4 for the whole run; only the position and the
    // transport flags change from block to block.
    m_time.flags = kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid;
    // The entry may call back before the record exists.
    t_opening = this;
    m_effect = entry(&HostCallbackImpl);
    t_opening = nullptr;
    if (!m_effect || m_effect->magic != kEffectMagic) {
      // Cleared so that Close does not dispatch through a record that failed the check.
      m_effect = nullptr;
      error = path + ": the plug-in could not be created (see the log above)";
      return false;
    }
    // From here callbacks that pass the record find the instance through it, t_opening being null
    // again.
    m_effect->user = this;
    Call(effOpen);
    // Rate and block size are given while the plug-in is still switched off; effMainsChanged with
    // 1 then starts it with both known.
    Call(effSetSampleRate, 0, 0, nullptr, (float)options.sampleRate);
    Call(effSetBlockSize, 0, options.blockSize);
    Call(effMainsChanged, 0, 1);
    m_inputs.Resize(m_effect->numInputs, options.blockSize);
    m_outputs.Resize(m_effect->numOutputs, options.blockSize);
    // VstEvents ends in an array of pointers whose real length is set by the allocation. Room for
    // kMaxEvents is taken once, so Process need not grow it.
    m_eventStorage.resize(sizeof(VstEvents) + kMaxEvents * sizeof(VstEvent*));
    for (const auto& [index, value] : options.parameters) m_effect->setParameter(m_effect, index, value);
    return true;
  }

  int InputChannels() const override { return (int)m_inputs.pointers.size(); }
  int OutputChannels() const override { return (int)m_outputs.pointers.size(); }
  float* const* Inputs() override { return m_inputs.pointers.data(); }
  float* const* Outputs() override { return m_outputs.pointers.data(); }

  // `frames` must not exceed the block size given to Open, which is the length of the channel
  // buffers.
  bool Process(int frames, const std::vector<CTimedMidi>& midi, const CTransport& transport, std::string&) override {
    // The time info the plug-in asks for during this block.
    m_time.samplePos = (double)transport.position;
    // Seconds times beats per second: sample 96000 at 48000 Hz is 2 s, and at 120 beats a minute
    // that is quarter note 4.
    m_time.ppqPos = m_time.samplePos / m_time.sampleRate * m_time.tempo / 60.0;
    // Both transport flags are decided afresh for each block, while the validity flags set in Open
    // are kept.
    m_time.flags &= ~(kVstTransportChanged | kVstTransportPlaying);
    if (transport.playing) m_time.flags |= kVstTransportPlaying;
    if (transport.changed) m_time.flags |= kVstTransportChanged;
    m_events.clear();
    for (const CTimedMidi& m : midi) {
      // The pointer table holds kMaxEvents entries; messages past the 512th in one block are
      // dropped.
      if (m_events.size() >= kMaxEvents) break;
      VstMidiEvent e{};
      e.type = kVstMidiType;
      e.byteSize = sizeof e;
      e.deltaFrames = (int32_t)m.frame;
      e.midiData[0] = (char)m.status;
      e.midiData[1] = (char)m.data1;
      e.midiData[2] = (char)m.data2;
      m_events.push_back(e);
    }
    if (!m_events.empty()) {
      auto* list = reinterpret_cast<VstEvents*>(m_eventStorage.data());
      list->numEvents = (int32_t)m_events.size();
      list->reserved = 0;
      // Pointers are taken only after the last push_back, which could have moved the events.
      // m_events is then left alone until the next Process, so they hold while the block is
      // rendered.
      for (size_t i = 0; i < m_events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&m_events[i]);
      // Events go ahead of the audio call because they belong to the block it renders, with
      // deltaFrames counted from that block's start.
      Call(effProcessEvents, 0, 0, list);
    }
    m_effect->processReplacing(m_effect, m_inputs.pointers.data(), m_outputs.pointers.data(), frames);
    return true;
  }

  bool OpenEditor(unsigned long parent, bool, int& width, int& height, std::string& error) override {
    ERect* rect = nullptr;
    if (!m_effect || !(m_effect->flags & effFlagsHasEditor)) {
      error = "the plug-in has no editor";
      return false;
    }
    // `rect` stays null if the plug-in gives no rectangle, and the size is then reported as 0 by
    // 0. The parent window's id travels in the pointer argument.
    Call(effEditGetRect, 0, 0, &rect);
    if (!Call(effEditOpen, 0, 0, reinterpret_cast<void*>(parent))) {
      error = "the editor could not be opened (is there an X display?)";
      return false;
    }
    m_editorOpen = true;
    width = rect ? rect->right - rect->left : 0;
    height = rect ? rect->bottom - rect->top : 0;
    return true;
  }
  bool ResizeEditor(int, int) override { return false; }  // a VST 2 host cannot size an editor
  void IdleEditor() override {
    if (m_editorOpen) Call(effEditIdle);
  }
  void CloseEditor() override {
    if (m_editorOpen) Call(effEditClose);
    m_editorOpen = false;
  }

  // The editor closes first, then processing is switched off, then the plug-in is closed. Clearing
  // m_effect makes a second call harmless, as when the destructor follows an explicit Close.
  void Close() override {
    CloseEditor();
    if (m_effect) {
      Call(effMainsChanged, 0, 0);
      Call(effClose);
      m_effect = nullptr;
    }
    // Plug-in libraries are never unloaded while code of theirs may still run.
    m_library = nullptr;
  }

  CHostEdits* Vst2HostEdits() override { return &m_edits; }

 private:
  static constexpr size_t kMaxEvents = 512;

  // Uses m_effect without a test, so callers make sure there is a record.
  intptr Call(int32_t opcode, int32_t index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
  }

  static intptr HostCallbackImpl(AEffect* effect, int32_t opcode, int32_t index, intptr, void* ptr, float opt) {
    CVst2Instance* self = effect && effect->user ? static_cast<CVst2Instance*>(effect->user) : t_opening;
    switch (opcode) {
      case audioMasterAutomate:
      case audioMasterBeginEdit:
      case audioMasterEndEdit:
        // Begin, change and end are kept in the order they arrive, for the caller to read through
        // Vst2HostEdits.
        if (self) self->m_edits.Add(CHostEdit{opcode, index, opt});
        return 0;
      case audioMasterVersion:
        return kVstVersion;
      case audioMasterGetTime:
        // The plug-in gets the address of the instance's own m_time, which Process brings up to
        // date before it sends events or audio.
        return self ? reinterpret_cast<intptr>(&self->m_time) : 0;
      case audioMasterGetCurrentProcessLevel:
        return kVstProcessLevelOffline;
      case audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "qm_play");
        return 1;
      case audioMasterGetVendorString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Quillmere");
        return 1;
      case audioMasterCanDo:
        // Just these two abilities are confirmed; any other question, or a null string, gets 0.
        return ptr && (!std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") ||
                       !std::strcmp(static_cast<const char*>(ptr), "sendVstMidiEvent"))
                   ? 1
                   : 0;
      default:
        return 0;
    }
  }

  void* m_library = nullptr;
  AEffect* m_effect = nullptr;
  CHostEdits m_edits;
  bool m_editorOpen = false;
  VstTimeInfo m_time{};
  CChannelBuffers m_inputs, m_outputs;
  std::vector<VstMidiEvent> m_events;
  std::vector<unsigned char> m_eventStorage;
};

}  // namespace

std::unique_ptr<COfflinePlayer::CInstance> MakeVst2Instance() { return std::make_unique<CVst2Instance>(); }

}  // namespace qm::tools
