// The base of the components that keep the values of every preset component of a
// schematic in one block: the preset manager and the preset file components. It
// collects the components below its preset output and writes and reads the preset
// block and the chunk header in front of it.
#pragma once
#include <vector>

#include "components/media/presets/CInstPresetBase.h"

class CInstPresetStorage : public CInst {
 public:
  using CInst::CInst;

  using PresetList = std::vector<CInstPresetBase*>;
  // The preset components reached from output 0, in collection order.
  void CollectPresets(PresetList& list);
  // Host-visible first, then by order value (the host table's order).
  void CollectSortedPresets(PresetList& list);
  // By order value only (the block's order).
  void CollectPresetsByOrder(PresetList& list);
  int CountHostParameters();

  // Writes the block (tag to records); answers the first component's program count.
  int WritePresetData(CArchive& ar, std::vector<CString>& names, bool currentOnly, bool liveForCurrent);
  // Reads a block into scratch and applies it only when all of it is good: answers
  // the program to select, or -1 when the block is refused (nothing is changed
  // then, the names included).
  int ReadPresetData(CArchive& ar, std::vector<CString>& names, bool currentOnly);

  static void WriteChunkHeader(CArchive& ar, int number);
  // True when the header was there; otherwise the archive is left where it was.
  static bool ReadChunkHeader(CArchive& ar, int& number);

 private:
  int ParsePresetData(CArchive& ar, const PresetList& presets, std::vector<CString>& names, bool currentOnly);
};
