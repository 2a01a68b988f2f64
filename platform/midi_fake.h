// A MIDI back end that tests drive by hand: ports with names, opens that fail on
// request, input delivered from the calling thread, sends recorded.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi_backend.h"

namespace qm {

class CFakeMidiBackend : public IMidiBackend {
 public:
  struct Port {
    std::string name;
    bool failOpen = false;
    std::string sendError;  // not empty: every send fails with this text
  };

  CFakeMidiBackend(std::vector<Port> inputs, std::vector<Port> outputs);
  ~CFakeMidiBackend() override;

  unsigned GetInputCount() override;
  unsigned GetOutputCount() override;
  std::string GetInputName(unsigned index) override;
  std::string GetOutputName(unsigned index) override;
  std::unique_ptr<IMidiInputPort> OpenInput(unsigned index, IMidiPortSink* sink, std::string& error) override;
  std::unique_ptr<IMidiOutputPort> OpenOutput(unsigned index, std::string& error) override;

  // Hands bytes to the open input as its thread would; false when it is not open.
  bool Deliver(unsigned input, const std::vector<uint8_t>& bytes);
  bool DeliverError(unsigned input, const std::vector<uint8_t>& bytes, const std::string& text);
  void SetFailOpen(bool input, unsigned index, bool fail);
  int GetOpenCount(bool input, unsigned index);
  bool IsInputOpen(unsigned index);
  std::vector<std::vector<uint8_t>> GetSent(unsigned output);

 private:
  friend class CFakeInputPort;
  friend class CFakeOutputPort;
  std::recursive_mutex m_mutex;
  std::vector<Port> m_inputs;
  std::vector<Port> m_outputs;
  std::vector<IMidiPortSink*> m_sinks;  // per input: the open port's sink
  std::vector<int> m_inputOpens;
  std::vector<int> m_outputOpens;
  std::vector<std::vector<std::vector<uint8_t>>> m_sent;
};

}  // namespace qm
