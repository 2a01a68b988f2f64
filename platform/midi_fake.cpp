/*
 * Stands in for real MIDI ports in memory, with one mutex over the shared per-port tables. Opening
 * an input stores its sink in the slot for that index; Deliver and DeliverError call that sink on
 * the caller's thread, and destroying the port empties the slot. Opening an output returns a port
 * whose sends are appended to a per-output list that GetSent reads back. The ports point back to
 * the back end, which must outlive them.
 */
#include "platform/midi_fake.h"

namespace qm {

// The index needs no check here: OpenInput creates the port only after testing it against
// m_inputs, and the tables keep their size.
class CFakeInputPort : public IMidiInputPort {
 public:
  CFakeInputPort(CFakeMidiBackend* owner, unsigned index) : m_owner(owner), m_index(index) {}
  ~CFakeInputPort() override {
    // Under the backend's lock, so a delivery in flight ends first.
    std::lock_guard<std::recursive_mutex> lock(m_owner->m_mutex);
    m_owner->m_sinks[m_index] = nullptr;
  }

 private:
  CFakeMidiBackend* m_owner;
  unsigned m_index;
};

class CFakeOutputPort : public IMidiOutputPort {
 public:
  CFakeOutputPort(CFakeMidiBackend* owner, unsigned index) : m_owner(owner), m_index(index) {}
  bool Send(const uint8_t* bytes, size_t count, std::string& error) override {
    std::lock_guard<std::recursive_mutex> lock(m_owner->m_mutex);
    // A refused send leaves no trace in m_sent, so the record holds accepted messages only.
    if (!m_owner->m_outputs[m_index].sendError.empty()) {
      error = m_owner->m_outputs[m_index].sendError;
      return false;
    }
    m_owner->m_sent[m_index].emplace_back(bytes, bytes + count);
    return true;
  }

 private:
  CFakeMidiBackend* m_owner;
  unsigned m_index;
};

// The tables are sized from the members, as the parameters are already moved from; this relies on
// m_inputs and m_outputs being declared first. Two inputs and one output give two sink slots and
// one sent list.
CFakeMidiBackend::CFakeMidiBackend(std::vector<Port> inputs, std::vector<Port> outputs)
    : m_inputs(std::move(inputs)),
      m_outputs(std::move(outputs)),
      m_sinks(m_inputs.size(), nullptr),
      m_inputOpens(m_inputs.size(), 0),
      m_outputOpens(m_outputs.size(), 0),
      m_sent(m_outputs.size()) {}

CFakeMidiBackend::~CFakeMidiBackend() = default;

// No lock is needed: the port lists are never resized after construction.
unsigned CFakeMidiBackend::GetInputCount() { return (unsigned)m_inputs.size(); }
unsigned CFakeMidiBackend::GetOutputCount() { return (unsigned)m_outputs.size(); }

std::string CFakeMidiBackend::GetInputName(unsigned index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return index < m_inputs.size() ? m_inputs[index].name : std::string();
}

std::string CFakeMidiBackend::GetOutputName(unsigned index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return index < m_outputs.size() ? m_outputs[index].name : std::string();
}

std::unique_ptr<IMidiInputPort> CFakeMidiBackend::OpenInput(unsigned index, IMidiPortSink* sink, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (index >= m_inputs.size() || m_inputs[index].failOpen) {
    error = "The specified device is not available.";
    return nullptr;
  }
  // Counts successful opens over the back end's life; closing a port does not lower it.
  ++m_inputOpens[index];
  m_sinks[index] = sink;
  return std::make_unique<CFakeInputPort>(this, index);
}

std::unique_ptr<IMidiOutputPort> CFakeMidiBackend::OpenOutput(unsigned index, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (index >= m_outputs.size() || m_outputs[index].failOpen) {
    error = "The specified device is not available.";
    return nullptr;
  }
  ++m_outputOpens[index];
  return std::make_unique<CFakeOutputPort>(this, index);
}

bool CFakeMidiBackend::Deliver(unsigned input, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (input >= m_sinks.size() || !m_sinks[input]) return false;
  // The sink runs with the lock held; the mutex is recursive so that it can call back into this
  // back end, for example to send, on the same thread.
  m_sinks[input]->OnPortMessage(bytes.data(), bytes.size());
  return true;
}

bool CFakeMidiBackend::DeliverError(unsigned input, const std::vector<uint8_t>& bytes, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (input >= m_sinks.size() || !m_sinks[input]) return false;
  m_sinks[input]->OnPortError(bytes.data(), bytes.size(), text);
  return true;
}

// Affects later opens only; a port already open keeps working.
void CFakeMidiBackend::SetFailOpen(bool input, unsigned index, bool fail) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto& ports = input ? m_inputs : m_outputs;
  if (index < ports.size()) ports[index].failOpen = fail;
}

int CFakeMidiBackend::GetOpenCount(bool input, unsigned index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto& opens = input ? m_inputOpens : m_outputOpens;
  return index < opens.size() ? opens[index] : 0;
}

bool CFakeMidiBackend::IsInputOpen(unsigned index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return index < m_sinks.size() && m_sinks[index];
}

// Returns a copy taken under the lock, so later sends do not change it; the record outlasts the
// port that wrote it.
std::vector<std::vector<uint8_t>> CFakeMidiBackend::GetSent(unsigned output) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return output < m_sent.size() ? m_sent[output] : std::vector<std::vector<uint8_t>>();
}

}  // namespace qm
