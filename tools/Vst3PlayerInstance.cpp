// The offline player's VST 3 form: the in-tree host loads the bundle, makes the
// first class's instance and drives it as a host's audio thread would.
#include <dlfcn.h>
#include <poll.h>

#include <cmath>
#include <filesystem>

#include "tools/Vst3Host.h"
#include "platform/elf_check.h"
#include "tools/detail/PlayerInstance.h"

namespace qm::tools {

using namespace vst3;

namespace {

// The index is ORed into the base, so index 3 becomes 0x100003. This equals an addition only while
// indices stay below 0x100000.
constexpr ParamID kPresetParameterBase = 0x100000;

// The host's frame around an editor, with its run loop when one is offered: the
// view's timer and window connection are served when the host turns.
class CEditorFrame final : public CHostObject<IPlugFrame>, public IRunLoop {
 public:
  explicit CEditorFrame(bool runLoop) : m_runLoop(runLoop) {}
  tresult queryInterface(const char* iid, void** obj) override {
    // IRunLoop is a second base with its own address inside the object, so the pointer handed out
    // must come from this cast. With m_runLoop false the request falls through to the base class
    // like one for any other interface.
    if (obj && m_runLoop && IidEquals(iid, kIRunLoopIid)) {
      *obj = static_cast<IRunLoop*>(this);
      addRef();
      return kResultOk;
    }
    return CHostObject<IPlugFrame>::queryInterface(iid, obj);
  }
  // References taken through either base go to one shared count.
  uint32 addRef() override { return CHostObject<IPlugFrame>::addRef(); }
  uint32 release() override { return CHostObject<IPlugFrame>::release(); }
  tresult resizeView(IPlugView* view, ViewRect* rect) override { return view && rect ? view->onSize(rect) : kInvalidArgument; }
  // There is one slot for a handler and its descriptor; a later registration takes the place of
  // the earlier one.
  tresult registerEventHandler(IEventHandler* handler, int fd) override {
    m_handler = handler;
    m_fd = fd;
    return kResultOk;
  }
  tresult unregisterEventHandler(IEventHandler* handler) override {
    // A handler other than the registered one changes nothing. m_fd keeps its value, so it is the
    // null handler that stops Turn from watching the descriptor.
    if (handler == m_handler) m_handler = nullptr;
    return kResultOk;
  }
  tresult registerTimer(ITimerHandler* timer, uint64) override {
    m_timer = timer;
    return kResultOk;
  }
  tresult unregisterTimer(ITimerHandler* timer) override {
    if (timer == m_timer) m_timer = nullptr;
    return kResultOk;
  }
  // As a host's loop: the connection's handler only when the descriptor is readable,
  // the timer every turn.
  void Turn() {
    // The poll below has a zero timeout, so a turn never waits for the connection; a failed poll
    // returns -1 and counts as nothing to serve.
    pollfd watched{m_fd, POLLIN, 0};
    if (m_handler && m_fd >= 0 && poll(&watched, 1, 0) > 0) m_handler->onFDIsSet(m_fd);
    // m_timer is read after the handler has run, so a timer that the handler unregisters is not
    // called in the same turn.
    if (m_timer) m_timer->onTimer();
  }

 private:
  const Iid& FaceIid() const override { return kIPlugFrameIid; }
  bool m_runLoop;
  IEventHandler* m_handler = nullptr;
  ITimerHandler* m_timer = nullptr;
  int m_fd = -1;
};

// Open builds the state that Process needs, and Close undoes it. The interface pointers are raw
// and hold references that Close and CloseEditor release by hand, so a new one needs its release
// there too.
class CVst3Instance final : public COfflinePlayer::CInstance {
 public:
  // A failed Open returns without undoing its earlier steps; Close, run at the latest from here,
  // releases whatever was reached.
  ~CVst3Instance() override { Close(); }

  bool OpenEditor(unsigned long parent, bool hostRunLoop, int& width, int& height, std::string& error) override {
    // The controller is asked of the component itself, so a plug-in whose component does not
    // answer for IEditController ends here with an error.
    IEditController* controller = m_component ? Query<IEditController>(m_component, kIEditControllerIid) : nullptr;
    if (!controller) {
      error = "the plug-in has no edit controller";
      return false;
    }
    m_view = controller->createView("editor");
    controller->release();
    if (!m_view) {
      error = "the plug-in offers no editor";
      return false;
    }
    m_frame = std::make_unique<CEditorFrame>(hostRunLoop);
    // The frame is set before the view is attached, so that the plug-in can already ask it for the
    // run loop while it opens its window.
    m_view->setFrame(m_frame.get());
    // The X window's number itself travels in the pointer argument; it is not the address of
    // anything.
    if (m_view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID") != kResultOk) {
      error = "the editor could not be opened (is there an X display?)";
      CloseEditor();
      return false;
    }
    ViewRect rect{};
    m_view->getSize(&rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
  }
  bool ResizeEditor(int width, int height) override {
    ViewRect rect{0, 0, width, height};
    return m_view && m_view->onSize(&rect) == kResultOk;
  }
  void IdleEditor() override {
    if (m_frame) m_frame->Turn();
  }
  void* Vst3Component() override { return m_component; }
  // The view and its frame both stay in place, which lets ReattachEditor attach the same view
  // again without a new setFrame.
  bool RemoveEditor() override { return m_view && m_view->removed() == kResultOk; }
  bool ReattachEditor(unsigned long parent) override {
    return m_view && m_view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID") == kResultOk;
  }
  void CloseEditor() override {
    if (m_view) {
      m_view->removed();
      // The view lets go of the frame before m_frame destroys it below; in the other order the
      // view would be left with a dangling pointer.
      m_view->setFrame(nullptr);
      m_view->release();
    }
    m_view = nullptr;
    m_frame.reset();
  }

  bool Open(const std::string& path, const CPlayOptions& options, std::string& error) override {
    if (!m_library.Load(path, error)) return false;
    IPluginFactory* factory = m_library.GetFactory();
    if (!factory || factory->countClasses() < 1) {
      if (factory) factory->release();
      error = path + ": the library offers no plug-in class";
      return false;
    }
    PClassInfo info{};
    // Only class 0 is looked at, so in a library with several classes the others are not played.
    factory->getClassInfo(0, &info);
    void* made = nullptr;
    const tresult created = factory->createInstance(reinterpret_cast<const char*>(info.cid),
                                                    reinterpret_cast<const char*>(kIComponentIid.bytes), &made);
    // The factory is released before the result is tested, so the failure and success paths both
    // give it back.
    factory->release();
    if (created != kResultOk || !made) {
      error = path + ": the plug-in could not be created (see the log above)";
      return false;
    }
    m_component = static_cast<IComponent*>(made);
    if (m_component->initialize(&m_host) != kResultOk) {
      error = path + ": the plug-in refused to initialise";
      return false;
    }
    // Remembered apart from m_component, because Close may call terminate only on a component
    // whose initialize succeeded.
    m_initialized = true;
    m_processor = Query<IAudioProcessor>(m_component, kIAudioProcessorIid);
    if (!m_processor) {
      error = path + ": the plug-in has no audio processor";
      return false;
    }
    // VST 3 wants the setup and the bus activation while the component is inactive, so both come
    // before setActive, and setProcessing comes last.
    ProcessSetup setup{kOffline, kSample32, options.blockSize, options.sampleRate};
    m_processor->setupProcessing(&setup);
    MakeAudioBuses(*m_component, kInput, options.blockSize, m_inputs, m_inBuses);
    MakeAudioBuses(*m_component, kOutput, options.blockSize, m_outputs, m_outBuses);
    for (int32 b = 0; b < m_component->getBusCount(kEvent, kInput); ++b) m_component->activateBus(kEvent, kInput, b, 1);
    m_component->setActive(1);
    m_processor->setProcessing(1);
    m_active = true;
    // Controllers reach the plug-in as the parameters it maps them to, as hosts send them.
    m_midiMapping = Query<IMidiMapping>(m_component, kIMidiMappingIid);
    m_context = ProcessContext{};
    m_context.sampleRate = options.sampleRate;
    m_context.tempo = 120.0;
    m_context.timeSigNumerator = m_context.timeSigDenominator = 4;
    // Preset parameters reach the plug-in with the first block.
    for (const auto& [index, value] : options.parameters)
      m_changes.queues.push_back(std::make_unique<COnePointQueue>(kPresetParameterBase | (ParamID)index, (double)value));
    return true;
  }

  int InputChannels() const override { return (int)m_inputs.pointers.size(); }
  int OutputChannels() const override { return (int)m_outputs.pointers.size(); }
  float* const* Inputs() override { return m_inputs.pointers.data(); }
  float* const* Outputs() override { return m_outputs.pointers.data(); }

  bool Process(int frames, const std::vector<CTimedMidi>& midi, const CTransport& transport,
               std::string& error) override {
    m_inEvents.events.clear();
    for (const CTimedMidi& m : midi) {
      ParamID mapped = 0;
      // Status 0xB2 is a controller on channel 2. If the plug-in maps it, data2 becomes a
      // normalised value, 64 giving 64 / 127, about 0.504; an unmapped controller goes on and is
      // dropped by the last branch below.
      if ((m.status & 0xF0) == 0xB0 && m_midiMapping &&
          m_midiMapping->getMidiControllerAssignment(0, (int16)(m.status & 0x0F), (int16)m.data1, &mapped) ==
              kResultTrue) {
        m_changes.queues.push_back(std::make_unique<COnePointQueue>(mapped, (double)m.data2 / 127.0));
        continue;
      }
      Event e{};
      e.sampleOffset = (int32)m.frame;
      e.flags = Event::kIsLive;
      const int kind = m.status & 0xF0;
      const int16 channel = (int16)(m.status & 0x0F);
      // A note-on with velocity 0 is MIDI's other way to write a note-off, so 0x90 with data2 0
      // falls to the next branch. The two event structs order their fields differently; the -1 in
      // each is the note id, meaning none.
      if (kind == 0x90 && m.data2 != 0) {
        e.type = Event::kNoteOnEvent;
        e.noteOn = {channel, (int16)m.data1, 0.0f, (float)m.data2 / 127.0f, 0, -1};
      } else if (kind == 0x80 || kind == 0x90) {
        e.type = Event::kNoteOffEvent;
        e.noteOff = {channel, (int16)m.data1, (float)m.data2 / 127.0f, -1, 0.0f};
      } else {
        continue;  // VST 3 carries controllers as parameters; the phrase's notes are what counts here
      }
      m_inEvents.events.push_back(e);
    }
    ProcessData data = BlockData(kOffline, frames, m_inBuses, m_outBuses);
    data.inputEvents = &m_inEvents;
    data.outputEvents = &m_outEvents;
    data.inputParameterChanges = m_changes.queues.empty() ? nullptr : &m_changes;
    m_context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                      ProcessContext::kProjectTimeMusicValid | ProcessContext::kContTimeValid |
                      (transport.playing ? ProcessContext::kPlaying : 0u);
    m_context.projectTimeSamples = transport.position;
    // Musical time counts quarter notes: at 48000 Hz and tempo 120, position 48000 is 1 second, or
    // 2 quarters.
    m_context.projectTimeMusic = (double)transport.position / m_context.sampleRate * m_context.tempo / 60.0;
    data.processContext = &m_context;
    // The result is kept rather than returned at once, so that the clean-up below also runs after
    // a refused block and its parameter changes are not sent twice.
    const bool ok = m_processor->process(&data) == kResultOk;
    // Continuous time advances with every block, even while the transport stands still and the
    // project position does not.
    m_context.continousTimeSamples += frames;
    m_changes.queues.clear();
    m_outEvents.events.clear();
    if (!ok) error = "the plug-in refused a block";
    return ok;
  }

  void Close() override {
    // The teardown runs Open backwards: editor, processing, activity, then the interfaces and the
    // component. Pointers and flags are reset on the way, so a second Close, such as the
    // destructor's, finds nothing to do.
    CloseEditor();
    if (m_active) {
      m_processor->setProcessing(0);
      m_component->setActive(0);
      m_active = false;
    }
    if (m_processor) m_processor->release();
    m_processor = nullptr;
    if (m_midiMapping) m_midiMapping->release();
    m_midiMapping = nullptr;
    if (m_component) {
      if (m_initialized) m_component->terminate();
      m_component->release();
    }
    m_component = nullptr;
    m_initialized = false;
  }

 private:
  // Declared first and so destroyed last, after the host object, the buffers and the frame.
  CVst3Library m_library;
  CHostApplication m_host{u"qm_play"};
  IComponent* m_component = nullptr;
  IAudioProcessor* m_processor = nullptr;
  IMidiMapping* m_midiMapping = nullptr;
  ProcessContext m_context{};
  bool m_initialized = false, m_active = false;
  // The bus lists below point into these objects' pointer arrays, so resizing the buffers means
  // building the buses again.
  CChannelBuffers m_inputs, m_outputs;
  std::vector<AudioBusBuffers> m_inBuses, m_outBuses;
  CEventList m_inEvents, m_outEvents;
  CBlockChanges m_changes;
  IPlugView* m_view = nullptr;
  std::unique_ptr<CEditorFrame> m_frame;
};

}  // namespace

void MakeAudioBuses(IComponent& component, int32 dir, int blockSize, CChannelBuffers& buffers,
                    std::vector<AudioBusBuffers>& buses) {
  const int32 count = component.getBusCount(kAudio, dir);
  std::vector<int32> widths;
  int total = 0;
  for (int32 b = 0; b < count; ++b) {
    BusInfo info{};
    component.getBusInfo(kAudio, dir, b, &info);
    // A negative channel count is taken as 0, so it cannot move the offsets of the buses after it.
    widths.push_back(std::max(info.channelCount, 0));
    total += widths.back();
    component.activateBus(kAudio, dir, b, 1);
  }
  // The widths are gathered first because the pointer array must have its final size before any
  // bus points into it. With buses of 2 and 1 channels the total is 3, and the second bus starts
  // at pointer 2.
  buffers.Resize(total, blockSize);
  buses.clear();
  int at = 0;
  for (int32 w : widths) {
    AudioBusBuffers bus{};
    bus.numChannels = w;
    bus.channelBuffers32 = buffers.pointers.data() + at;
    buses.push_back(bus);
    at += w;
  }
}

std::unique_ptr<COfflinePlayer::CInstance> MakeVst3Instance() { return std::make_unique<CVst3Instance>(); }

std::unique_ptr<COfflinePlayer::CInstance> COfflinePlayer::CInstance::Make(const std::string& path) {
  // A bundle folder, or a library with the VST 3 factory, plays as VST 3; any other
  // library as VST 2.
  std::error_code ec;
  // The text is sought anywhere in the path, so a library inside a bundle, such as
  // Name.vst3/Contents/x86_64-linux/Name.so, is taken as VST 3 without being opened.
  if (std::filesystem::is_directory(path, ec) || path.find(".vst3") != std::string::npos) return MakeVst3Instance();
  // A file the dynamic linker must not map is not opened to look for the factory;
  // the instance reports why.
  if (!qm::CheckElfFile(path).empty()) return MakeVst2Instance();
  // RTLD_NOLOAD gives a handle only if the library is already in the process, and loads nothing.
  // The handle still counts as a reference, which dlclose gives back.
  if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    const bool vst3 = dlsym(library, "GetPluginFactory") != nullptr;
    dlclose(library);
    if (vst3) return MakeVst3Instance();
  } else if (void* opened = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
    const bool vst3 = dlsym(opened, "GetPluginFactory") != nullptr;
    dlclose(opened);
    if (vst3) return MakeVst3Instance();
  } else {
    return MakeVst3Instance();  // it reports why the file does not load
  }
  return MakeVst2Instance();
}

}  // namespace qm::tools
