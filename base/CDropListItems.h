// The entries of a drop-list item text: comma-separated labels, "<<" and ">>" to
// nest deeper and back, "-----" for a separator. An entry followed by deeper ones is
// the header of their sub-menu and takes no index; every other entry (separators
// too) takes the next index from 0.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/CString.h"

class CDropListItems {
 public:
  struct Entry {
    CString label;
    int32_t level = 0;
    int32_t index = 0;  // -1 for a sub-menu header
    bool isPopup = false;
  };
  static constexpr const char* kSeparator = "-----";

  CDropListItems() = default;
  explicit CDropListItems(const CString& text) { Parse(text); }

  void Parse(const CString& text);
  // The first entry of the index; separators passed over when asked. Null when none.
  const Entry* FindByIndex(int index, bool skipSeparators) const;
  const std::vector<Entry>& GetEntries() const { return m_entries; }
  const CString& GetText() const { return m_text; }

 private:
  CString m_text;
  std::vector<Entry> m_entries;
};
