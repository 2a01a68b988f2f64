/*
 * Flattens the nested item text into one list in text order, keeping the depth as a number on each
 * entry, and finds entries by a linear search.
 */
#include "base/CDropListItems.h"

#include "base/TextHelpers.h"

void CDropListItems::Parse(const CString& text) {
  m_text = text;
  m_entries.clear();
  if (text.IsEmpty()) return;
  std::vector<CString> pieces;
  SplitString(text, pieces, ",", true, true);
  int32_t level = 0, counter = 0;
  for (const CString& piece : pieces) {
    if (piece == "<<") {
      ++level;
    } else if (piece == ">>") {
      // A surplus ">>" is ignored, so the level never falls below 0.
      if (level > 0) --level;
    } else if (!piece.IsEmpty()) {
      // A deeper entry makes the one before it the header of its sub-menu.
      if (!m_entries.empty() && m_entries.back().level < level) {
        // The header gives its number back: in "A,<<,B" A first takes 0, then becomes -1, and B
        // takes 0.
        m_entries.back().isPopup = true;
        m_entries.back().index = -1;
        --counter;
      }
      m_entries.push_back({piece, level, counter++, false});
    }
  }
}

const CDropListItems::Entry* CDropListItems::FindByIndex(int index, bool skipSeparators) const {
  for (const Entry& entry : m_entries) {
    if (skipSeparators && entry.label == kSeparator) continue;
    if (entry.index == index) return &entry;
  }
  return nullptr;
}
