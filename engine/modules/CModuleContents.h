// The contents of a module: its child components in order (a child's index in
// its module is its position here) and its links, both owned. It reads and
// writes the module contents stream of the schematic archive, adds, removes and
// puts back children, and counts, searches and orders them for the editor.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/archive.h"

// Counters of a module tree. The first six count outside property panels only.
struct ModuleStatistics {
  int32_t links = 0;
  int32_t modules = 0;
  int32_t primitives = 0;
  int32_t rubyComponents = 0;
  int32_t wirelessConnections = 0;
  int32_t syncedModules = 0;
  int32_t panelLinks = 0;
  int32_t panelModules = 0;
  int32_t panelPrimitives = 0;
  int32_t panelDepth = 0;  // work counter: 0 outside property panels
};

class CModuleContents {
 public:
  explicit CModuleContents(CInstCustom* owner) : m_owner(owner) {}
  // Children go before links.
  ~CModuleContents();
  CModuleContents(const CModuleContents&) = delete;
  CModuleContents& operator=(const CModuleContents&) = delete;

  // Reads the children, then the links. Throws std::runtime_error "Schematic Load:
  // Type (%d) not found" for a type id the catalogue cannot create, and the
  // archive's exception for data that ends early or counts it cannot hold (end of
  // file) or modules nested beyond any real schematic (bad schema). The
  // children read before a failure belong to the module and go with it.
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar);

  // Gives the component the next index and appends it.
  void AddComponent(CInst* inst);
  // Puts a removed child back at its recorded index (appended when the index is
  // out of range) and into the schematic.
  void InsertComponent(CInst* inst);
  // Takes a child out of the list and out of the schematic; it is not deleted.
  void RemoveComponent(CInst* inst);
  // Appends the link (no duplicate test).
  void AddLink(CLink* link);
  // Removes the first occurrence; nothing when absent. The link is not deleted.
  void RemoveLink(CLink* link);

  void DrawContents(GpGraphics* g, float zoom, const CRectF* clip, int flags, const std::vector<CInst*>& draw,
                    const std::vector<CInst*>& leaveOut);
  // The largest right and bottom edges of the children at zoom 1.
  CPointF GetExtent() const;
  void CountStatistics(ModuleStatistics& statistics, bool countSynced) const;
  // Depth first; a module that matches is appended and not entered; stops at the
  // maximum (0: no limit).
  void FindComponentsByType(std::vector<CInst*>& result, int typeId, int maximum) const;
  // Left to right by columns, top to bottom within a column.
  void CollectInReadingOrder(std::vector<CInst*>& result, bool tabStopsOnly) const;
  CInst* GetNextInOrder(CInst* child, bool tabStopsOnly) const;
  CInst* GetPreviousInOrder(CInst* child, bool tabStopsOnly) const;
  bool FindLeftNeighbours(CInst* component, std::vector<CInst*>& result, float distance) const;
  bool FindRightNeighbours(CInst* component, std::vector<CInst*>& result, float distance) const;

  CInstCustom* GetOwner() const { return m_owner; }
  int GetChildCount() const { return (int)m_children.size(); }
  CInst* GetChild(int index) const;

  CInstCustom* m_owner;
  std::vector<CLink*> m_links;
  std::vector<CInst*> m_children;

 private:
  void Renumber();
  bool FindComponentsByTypeInto(std::vector<CInst*>& result, int typeId, int maximum) const;
};
