// Note and voice list tests: a recorder of synth events and a provider of notes
// whose list the test fills by hand.
#pragma once
#include <vector>

#include "components/media/midi/CQmNoteList.h"
#include "components/media/midi/tests/MidiTestKit.h"
#include "engine/root/EngineListeners.h"

namespace qm::miditest {

// Records synth events of the groups it is registered for.
class SynthRecorder : public ISynthListener {
 public:
  SynthRecorder(CSynth* engine, std::vector<int> groups) : ISynthListener(engine), m_groups(std::move(groups)) {
    for (int g : m_groups) Register(g);
  }
  ~SynthRecorder() override {
    for (int g : m_groups) Unregister(g);
  }
  void OnSynthEvent(int group, void* payload) override {
    events.push_back({group, payload});
    if (group == kSynthGroupNoteRemoved) removedIds.push_back(static_cast<CQmNote*>(payload)->id);
  }
  int Count(int group) const {
    int n = 0;
    for (const auto& e : events) n += e.group == group;
    return n;
  }
  struct Event {
    int group;
    void* payload;
  };
  std::vector<Event> events;
  std::vector<uint32_t> removedIds;

 private:
  std::vector<int> m_groups;
};

// A Notes output (source output kOutNotes) over a list the test fills; counts the
// requests that collect it.
class NoteProvider : public Source, public INoteListOwner {
 public:
  NoteProvider(uint16_t id, CInstCustom* parent, const float* at)
      : Source(id, parent, at), list(0, this, m_engine) {}
  ~NoteProvider() override { list.Clear(false); }
  void R2L_Request(int, int kind, CRequestList& l, int out) override {
    if (kind != kRequestNoteLists || out != kOutNotes) return;
    ++collected;
    AddListToRequest(l, &list);
  }
  CQmNote* AddNote(int channel, float pitch, float velocity) {
    CQmNote* n = list.Add();
    n->channel = channel;
    n->pitch = pitch;
    n->velocity = velocity;
    return n;
  }
  // Tells the consumers, as a note-making component does.
  void Changed() {
    CRequestList r;
    GetOutput(kOutNotes)->L2R_Request(NextStamp(), kRequestNotesChanged, r);
  }
  CQmNoteList list;
  int collected = 0;
};

}  // namespace qm::miditest
