// What the offline player asks of a loaded plug-in, whatever its interface: its
// channel buffers and one block at a time. The VST 3 form lives in
// Vst3PlayerInstance.cpp.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst3/processor.h"
#include "tools/COfflinePlayer.h"

namespace qm::tools {

// The host's transport for one block: the song position where the block starts (it
// moves only while playing), whether it plays and whether that changed since the
// last block (always so for the first).
struct CTransport {
  long long position = 0;
  bool playing = false;
  bool changed = false;
};

// A VST 2 plug-in's report of a parameter edit: its host opcode (automate 0, begin
// edit 43, end edit 44), the parameter's index and, for automate, the value.
struct CHostEdit {
  int opcode = 0;
  int index = 0;
  float value = 0.0f;
};

// The edits a VST 2 plug-in reported, in order, from whichever thread reported them
// (the plug-in's own user-interface thread among them).
class CHostEdits {
 public:
  void Add(const CHostEdit& edit) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_edits.push_back(edit);
  }
  std::vector<CHostEdit> Copy() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_edits;
  }
  void Clear() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_edits.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<CHostEdit> m_edits;
};

class COfflinePlayer::CInstance {
 public:
  virtual ~CInstance() = default;
  // The form that can load `path`: a bundle folder or a library that exports the
  // VST 3 factory is played as VST 3, any other library as VST 2.
  static std::unique_ptr<CInstance> Make(const std::string& path);

  // Opens the plug-in and sets the options' parameters.
  virtual bool Open(const std::string& path, const CPlayOptions& options, std::string& error) = 0;
  virtual int InputChannels() const = 0;
  virtual int OutputChannels() const = 0;
  // Block-size buffers, one per channel.
  virtual float* const* Inputs() = 0;
  virtual float* const* Outputs() = 0;
  // One block of `frames` with the messages at frames relative to its start, the
  // transport passed as the interface's hosts pass it.
  virtual bool Process(int frames, const std::vector<CTimedMidi>& midi, const CTransport& transport,
                       std::string& error) = 0;
  virtual void Close() = 0;

  // The editor, for a picture of it: opened into the host's X window `parent`, the
  // host offering its run loop when `hostRunLoop` is set; its size in pixels.
  virtual bool OpenEditor(unsigned long parent, bool hostRunLoop, int& width, int& height, std::string& error) = 0;
  // The host's new size for the open editor; false when the interface has none.
  virtual bool ResizeEditor(int width, int height) = 0;
  // One turn of the host's user-interface side (its run loop or editor idle).
  virtual void IdleEditor() = 0;
  virtual void CloseEditor() = 0;
  // The open editor taken out of the host's window and put into `parent` again, the
  // same view kept between, as hosts that keep a view do; false where the interface
  // has no such view.
  virtual bool RemoveEditor() { return false; }
  virtual bool ReattachEditor(unsigned long) { return false; }
  // The VST 3 component (IComponent), for a caller that talks to it as a host does
  // (its controller, state and program lists); null for other interfaces; a caller may clear it.
  virtual void* Vst3Component() { return nullptr; }
  // The edits a VST 2 plug-in reported to the host, in order; null for other interfaces; a caller may clear it.
  virtual CHostEdits* Vst2HostEdits() { return nullptr; }
};

std::unique_ptr<COfflinePlayer::CInstance> MakeVst3Instance();
std::unique_ptr<COfflinePlayer::CInstance> MakeVst2Instance();

// Channel buffers of one direction, each of the block size.
struct CChannelBuffers {
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
  void Resize(int count, int frames) {
    channels.assign((size_t)std::max(count, 0), std::vector<float>((size_t)std::max(frames, 1), 0.0f));
    pointers.clear();
    for (auto& c : channels) pointers.push_back(c.data());
  }
};

// Block-size buffers for every audio bus of one direction of a VST 3 component, one
// run of channels in bus order, and the buses laid over them; each bus is activated on
// the way, as hosts do at set-up.
void MakeAudioBuses(vst3::IComponent& component, vst3::int32 dir, int blockSize, CChannelBuffers& buffers,
                    std::vector<vst3::AudioBusBuffers>& buses);

}  // namespace qm::tools
