/*
 * Stores MIDI entries in time order and pairs sounding note-ons with their ends as entries arrive.
 * AddEntry and the merging constructor both go through Place, which maintains the pitch range and
 * the list of open notes and passes what it keeps to Insert. CloseOpenNotes ends the notes that
 * are left, and GetNoteRect reads the pairs and the range, so it gives zeros for a note that is
 * still open.
 */
#include "components/media/files/CMidiBuffer.h"

#include <algorithm>

bool CMidiBuffer::CEntry::IsSoundingNoteOn() const {
  return Kind() == 0x90 && m_message->GetLength() >= 3 && m_message->GetByte(2) != 0;
}

bool CMidiBuffer::CEntry::IsNoteEnd() const { return Kind() == 0x80 || (Kind() == 0x90 && !IsSoundingNoteOn()); }

bool CMidiBuffer::CEntryOrder::operator()(const CEntry* a, const CEntry* b) const {
  if (a->m_time != b->m_time) return a->m_time < b->m_time;
  return a->m_message && b->m_message && a->Kind() > b->Kind();
}

CMidiBuffer::CMidiBuffer(const std::vector<const CMidiBuffer*>& buffers, const Filter& filter) {
  for (const CMidiBuffer* buffer : buffers) {
    if (!buffer) continue;
    m_length = std::max(m_length, buffer->m_length);
    for (const CEntry* e : buffer->m_entries) {
      if (!e->m_message || (filter && !filter(*e))) continue;
      Place(new CEntry(e->m_time, new CMidiMessage(*e->m_message)));
    }
  }
  CloseOpenNotes(m_length);
}

CMidiBuffer::~CMidiBuffer() {
  m_openNotes.clear();
  for (CEntry* e : m_entries) delete e;
}

void CMidiBuffer::AddEntry(CEntry* entry) {
  if (!entry || !entry->m_message) {
    delete entry;
    return;
  }
  Place(entry);
}

void CMidiBuffer::Place(CEntry* entry) {
  if (entry->IsSoundingNoteOn()) {
    const uint8_t note = (uint8_t)entry->Note();
    m_lowestNote = std::min(m_lowestNote, note);
    m_highestNote = std::max(m_highestNote, note);
    m_openNotes.push_back(entry);
  } else if (entry->IsNoteEnd()) {
    // The search starts at the oldest open note, so when a pitch is struck again at the very time
    // it ends, and the new note-on sorts first, the end still goes to the earlier note.
    auto open = std::find_if(m_openNotes.begin(), m_openNotes.end(), [&](const CEntry* on) {
      return on->Channel() == entry->Channel() && on->Note() == entry->Note();
    });
    if (open == m_openNotes.end()) {
      delete entry;
      return;
    }
    (*open)->m_partner = entry;
    entry->m_partner = *open;
    m_openNotes.erase(open);
  }
  Insert(entry);
}

void CMidiBuffer::Insert(CEntry* entry) {
  m_entries.insert(entry);  // after its equals: ties keep insertion order
  m_length = std::max(m_length, entry->m_time);
}

void CMidiBuffer::CloseOpenNotes(double t) {
  for (CEntry* on : m_openNotes) {
    auto* off = new CEntry(t, new CMidiMessage(CMidiMessage::FromShortMessage(0x80 + on->Channel(), on->Note(), 0)));
    on->m_partner = off;
    off->m_partner = on;
    Insert(off);
  }
  m_openNotes.clear();
}

bool CMidiBuffer::SetLength(double x) {
  if (x == m_length) return false;
  // The last entry in the order has the latest time, so this one comparison keeps the whole
  // content within the length.
  if (!m_entries.empty() && (*m_entries.rbegin())->m_time > x) return false;
  m_length = x;
  return true;
}

CMidiBuffer::CNoteRect CMidiBuffer::GetNoteRect(const CEntry* entry) const {
  if (!(m_length > 0) || m_lowestNote > m_highestNote || !entry || !entry->IsSoundingNoteOn() || !entry->m_partner ||
      !entry->m_partner->m_message || !(entry->m_time < entry->m_partner->m_time))
    return {};
  const int range = m_highestNote - m_lowestNote + 1;
  const int rows = std::max(range, 10);
  const double h = 1.0 / rows;
  // A narrow range is padded to ten rows: a lone note 60 has pad 9 and bottom 56, so v is 0.4 and
  // y is 1 - 0.4 - 0.1 = 0.5.
  const int pad = std::max(10 - range, 0);
  const int bottom = m_lowestNote - pad / 2;
  const double s = entry->m_time / m_length, e = entry->m_partner->m_time / m_length;
  const double v = (entry->Note() - bottom) * h;
  const double x = std::clamp(s, 0.0, 1.0);
  return {(float)x, (float)(1.0 - std::clamp(v, 0.0, 1.0) - h), (float)(std::clamp(e, 0.0, 1.0) - x), (float)h};
}
