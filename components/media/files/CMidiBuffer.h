// MIDI material of the sequencer: messages at times in quarter notes, kept in playing
// order, each sounding note-on paired with the note end that closes it. Standard MIDI
// files read into these stores and are written from them (CMidiFile.h).
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "engine/CMidiMessage.h"

class CMidiBuffer {
 public:
  class CEntry {
   public:
    // Takes the message (may be null); no partner yet.
    CEntry(double time, CMidiMessage* message) : m_time(time), m_message(message) {}

    // The message's kind: the status for system messages, without channel bits below.
    int Kind() const { return m_message ? m_message->GetStatus() : 0; }
    int Channel() const { return m_message ? m_message->GetChannel() : 0; }
    int Note() const { return m_message ? m_message->GetByte(1) : 0; }
    // A note-on with a velocity above 0.
    bool IsSoundingNoteOn() const;
    // A note-off, or a note-on that does not sound.
    bool IsNoteEnd() const;

    double m_time;
    std::unique_ptr<CMidiMessage> m_message;
    CEntry* m_partner = nullptr;  // same buffer, not owned
  };

  // Earlier times first; at one time higher kinds first (metas and system messages,
  // then pitch bends ... note-ons, note-offs last). Ties keep insertion order.
  struct CEntryOrder {
    bool operator()(const CEntry* a, const CEntry* b) const;
  };
  using Entries = std::multiset<CEntry*, CEntryOrder>;
  using Filter = std::function<bool(const CEntry&)>;

  struct CNoteRect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const CNoteRect&, const CNoteRect&) = default;
  };

  CMidiBuffer() = default;
  // The merge of several buffers (null ones skipped): copies of the entries that the
  // filter accepts, paired afresh, hanging notes ended at the longest length.
  CMidiBuffer(const std::vector<const CMidiBuffer*>& buffers, const Filter& filter);
  ~CMidiBuffer();
  CMidiBuffer(const CMidiBuffer&) = delete;
  CMidiBuffer& operator=(const CMidiBuffer&) = delete;

  // Takes ownership; an entry without a message, or a note end with no open note of
  // its channel and pitch, is deleted.
  void AddEntry(CEntry* entry);
  // Ends every open note with a note-off at t.
  void CloseOpenNotes(double t);
  // false when x is the length already or below the last entry's time.
  bool SetLength(double x);
  // The note's place in a thumbnail of the whole buffer, 0..1 on both axes with the
  // lowest note at the bottom; all zeros for anything but a closed sounding note.
  CNoteRect GetNoteRect(const CEntry* entry) const;

  const Entries& GetEntries() const { return m_entries; }
  double GetLength() const { return m_length; }
  uint8_t GetLowestNote() const { return m_lowestNote; }
  uint8_t GetHighestNote() const { return m_highestNote; }
  size_t GetOpenNoteCount() const { return m_openNotes.size(); }

 private:
  // Steps 2 to 5 of adding: pairing, insertion, the length.
  void Place(CEntry* entry);
  void Insert(CEntry* entry);

  Entries m_entries;
  uint8_t m_lowestNote = 127;
  uint8_t m_highestNote = 0;
  std::list<CEntry*> m_openNotes;  // oldest first, also in m_entries
  double m_length = 0.0;
};
