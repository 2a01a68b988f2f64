/*
 * Holds one level of a schematic, its components and the links between their pins, and reads,
 * writes, edits, draws, counts and searches them. A component's place in m_children is also its
 * index in the module, and link records name components by that place, so the stream holds the
 * components first and the links after them. Edits that shift places therefore renumber the list.
 * Counting and searching by type go down into nested modules through the contents of each, and
 * loading nests in the same way.
 */
#include "engine/modules/CModuleContents.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "base/RunMode.h"
#include "engine/CInst.h"
#include "engine/detail/LinkWalk.h"
#include "engine/modules/CInstCustom.h"
#include "engine/links/CLink.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/gui/CProgressTracker.h"
#include "engine/root/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineHooks.h"

namespace {

constexpr short kEmptySlot = -1;
constexpr int kScriptTypeId = 1110;
constexpr BYTE kWideCount = 255;
// The shortest link record of a file version: the point count and the two ends,
// then the position bytes, the frozen flags and the blocked flag as they came.
unsigned long long MinLinkRecord(int version) {
  // Used to reject impossible link counts before reading. Version 61 gives 7 bytes, version 170
  // gives 7 + 2 + 2 = 11, and version 174 gives 12.
  return 7 + (version > 61 ? 2 : 0) + (version > 164 ? 2 : 0) + (version > 173 ? 1 : 0);
}

// Modules nest far less deeply in any real schematic; a deeper stream is damaged,
// and reading it on would exhaust the stack.
constexpr int kMaxNesting = 256;
// One counter for each thread, so loads running on different threads do not add up their depths.
thread_local int t_nesting = 0;

struct NestingGuard {
  explicit NestingGuard(CArchive& ar) {
    // The destructor does not run for an object whose constructor throws, so the count is taken
    // back by hand first. Level 256 still loads; level 257 throws.
    if (++t_nesting > kMaxNesting) {
      --t_nesting;
      ar.ThrowException(CArchiveException::badSchema);
    }
  }
  ~NestingGuard() { --t_nesting; }
};

bool Cancelled(const CInstCustom* owner) {
  const CSynth* engine = owner ? owner->GetEngine() : nullptr;
  return engine && engine->GetLoadState().IsCancelled();
}

CInstCustom* AsModule(CInst* inst) { return inst && inst->HasChildren() ? dynamic_cast<CInstCustom*>(inst) : nullptr; }

struct Edges {
  float left, top, right, bottom;
};
Edges EdgesOf(CInst* inst) {
  const CRectF r = inst->GetRect(1.0f);
  return Edges{r.x, r.y, r.x + r.w, r.y + r.h};
}

// Two rectangles share a column when they overlap horizontally by more than three
// quarters of their mean width.
bool ShareColumn(const Edges& a, const Edges& b) {
  // Two boxes 10 wide, at 0 and 2, overlap by 8 of a mean width of 10 and share a column. Moved to
  // 3, the second overlaps by 7, which is not above 7.5.
  if (!(a.right > b.left && b.right > a.left)) return false;
  const float overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float mean = ((a.right - a.left) + (b.right - b.left)) / 2;
  return overlap > 0.75f * mean;
}

}  // namespace

CModuleContents::~CModuleContents() {
  // The whole level goes at once: every link of it is destroyed once, after the
  // pins of this level have let go of their lists, so that no link searches this
  // list or a pin's list on its way out (which made deleting a wide module
  // quadratic). Pins outside the level (the wirings') still drop theirs as usual.
  std::vector<CLink*> links;
  links.swap(m_links);
  auto release = [&links](auto& pins) {
    for (CConnectorBase* pin : pins) {
      if (!pin) continue;
      // A link inside the level turns up in m_links and again at both of its pins, hence the sort
      // and unique below: without them it would be destroyed more than once.
      links.insert(links.end(), pin->m_links.begin(), pin->m_links.end());
      qm::detail::BeforeLinksChange(pin->m_links);
      pin->m_links.clear();
    }
  };
  for (CInst* child : m_children) {
    if (!child) continue;
    release(child->m_inputs);
    release(child->m_outputs);
  }
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  for (CLink* link : links) link->Destroy();
  // Each child leaves the list before it is deleted, so the list does not name a half-destroyed
  // component.
  while (!m_children.empty()) {
    CInst* child = m_children.back();
    m_children.pop_back();
    DeleteComponent(child);
  }
}

void CModuleContents::Renumber() {
  for (size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i]) m_children[i]->SetIndexInModule((int)i);
}

CInst* CModuleContents::GetChild(int index) const {
  return index >= 0 && index < (int)m_children.size() ? m_children[(size_t)index] : nullptr;
}

// ---- the contents stream ----

void CModuleContents::Load(CArchive& ar, int fileVersion) {
  // Only the low 16 bits count as the version.
  const int version = (int16_t)fileVersion;
  NestingGuard nesting(ar);
  BYTE first;
  ar >> first;
  unsigned count = first;
  // From version 107 a first byte of 255 announces a 16-bit count; in older files it is the count
  // itself.
  if (first == kWideCount && version >= 107) {
    WORD wide;
    ar >> wide;
    count = wide;
  }
  // Every child record holds at least its type id.
  if ((unsigned long long)count * 2 > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);

  // An empty slot holds a stand-in without pins while the links are read: links
  // name components by their place among the records, and a link that reaches an
  // empty slot finds no pin there and is dropped. The stand-ins leave the list
  // again however the load ends.
  std::vector<std::unique_ptr<CInst>> emptySlots;
  struct SlotSweeper {
    CModuleContents& contents;
    std::vector<std::unique_ptr<CInst>>& slots;
    ~SlotSweeper() {
      if (slots.empty()) return;
      // Runs from the back so that an erase does not shift the places still to be visited. The
      // places behind an erased one do change, which is why the renumbering follows.
      for (size_t i = contents.m_children.size(); i-- > 0;) {
        CInst* child = contents.m_children[i];
        if (std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s.get() == child; }))
          contents.m_children.erase(contents.m_children.begin() + (ptrdiff_t)i);
      }
      contents.Renumber();
    }
  } sweeper{*this, emptySlots};

  const float origin[2] = {0.0f, 0.0f};
  for (unsigned i = 0; i < count; ++i) {
    short typeId;
    ar >> typeId;
    if (typeId == kEmptySlot) {
      emptySlots.push_back(std::make_unique<CInst>(0, nullptr, nullptr));
      m_children.push_back(emptySlots.back().get());
    } else {
      CInst* child = CreateComponent((unsigned)(int)typeId, m_owner, origin);
      if (!child) throw std::runtime_error(FormatString("Schematic Load: Type (%d) not found", (int)typeId).GetString());
      // Owned before it reads itself, so that a child that fails goes with the module.
      child->SetIndexInModule((int)i);
      m_children.push_back(child);
      child->Load(ar, version);
    }
    if (Cancelled(m_owner)) return;
  }

  unsigned linkCount;
  if (version >= 78) {
    WORD n;
    ar >> n;
    linkCount = n;
  } else {
    BYTE n;
    ar >> n;
    linkCount = n;
  }
  if ((unsigned long long)linkCount * MinLinkRecord(version) > ar.Remaining())
    ar.ThrowException(CArchiveException::endOfFile);
  for (unsigned i = 0; i < linkCount; ++i) {
    auto* link = new CLink(m_owner);
    try {
      link->Load(ar, version);
    } catch (...) {
      // A link that failed never reached its pins.
      delete link;
      throw;
    }
    if (link->GetSource() && link->GetTarget())
      m_links.push_back(link);
    else
      delete link;
  }
}

void CModuleContents::Save(CArchive& ar) {
  const CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr;
  const bool exporting = engine && engine->GetLoadState().m_exportSaveFlag;
  const size_t count = m_children.size();
  // Both counts are stored in 16 bits, so a larger level is refused before a byte of it is
  // written.
  if (count > 0xFFFF || m_links.size() > 0xFFFF) ar.ThrowException(CArchiveException::genericException);
  // 254 children take one count byte; 255 are written as the marker 255 followed by the 16-bit
  // count 255, because Load reads a lone 255 as the marker.
  if (count < kWideCount) {
    ar << (BYTE)count;
  } else {
    ar << kWideCount << (WORD)count;
  }
  bool skipped = false;
  for (CInst* child : m_children) {
    CInstCustom* module = AsModule(child);
    if (exporting && module && module->m_skipOnSave) {
      // The empty slot keeps the place of the module left out, so the indices in the link records
      // still fit the components after it.
      ar << kEmptySlot;
      skipped = true;
    } else {
      child->Save(ar);
    }
  }
  // The count and the loop below share this test; if they differed, Load would read too many or
  // too few link records.
  auto written = [&](const CLink* link) { return !skipped || !link->TouchesSkippedComponent(); };
  ar << (WORD)std::count_if(m_links.begin(), m_links.end(), written);
  for (CLink* link : m_links)
    if (written(link)) link->Save(ar);
}

// ---- children and links ----

void CModuleContents::AddComponent(CInst* inst) {
  inst->SetIndexInModule((int)m_children.size());
  m_children.push_back(inst);
}

void CModuleContents::InsertComponent(CInst* inst) {
  // The component goes back to the index it still carries, pushing later ones up by one. An index
  // outside the list appends it.
  const int at = inst->GetIndexInModule();
  if (at < 0 || at >= (int)m_children.size())
    m_children.push_back(inst);
  else
    m_children.insert(m_children.begin() + at, inst);
  inst->RestoreFromUndo();
  Renumber();
}

void CModuleContents::RemoveComponent(CInst* inst) {
  auto it = std::find(m_children.begin(), m_children.end(), inst);
  if (it == m_children.end()) return;
  // Nothing is deleted here. Once off the list the component is out of Renumber's reach, so the
  // renumbering leaves alone the index that InsertComponent reads later.
  m_children.erase(it);
  inst->RemoveForUndo();
  if (CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr) engine->ForgetInsts(inst);
  Renumber();
}

void CModuleContents::AddLink(CLink* link) { m_links.push_back(link); }

// Takes the link off the list without destroying it; a link that is not listed is ignored.
void CModuleContents::RemoveLink(CLink* link) {
  auto it = std::find(m_links.begin(), m_links.end(), link);
  if (it != m_links.end()) m_links.erase(it);
}

// ---- drawing, counting, searching ----

void CModuleContents::DrawContents(GpGraphics* g, float zoom, const CRectF* clip, int flags,
                                   const std::vector<CInst*>& draw, const std::vector<CInst*>& leaveOut) {
  // An empty draw list means all children. leaveOut counts for components only in that case, since
  // an explicit list already says what to draw.
  const std::vector<CInst*>& source = draw.empty() ? m_children : draw;
  // Outside authoring the links are not drawn, and of the components only modules are.
  if (GetRunMode() != RUNMODE_AUTHORING) {
    for (CInst* inst : source)
      if (inst && inst->IsModule()) inst->Draw(g, zoom, clip, flags);
    return;
  }
  auto contains = [](const std::vector<CInst*>& list, const CInst* inst) {
    return inst && std::find(list.begin(), list.end(), inst) != list.end();
  };
  auto drawComponents = [&] {
    for (CInst* inst : source) {
      if (!inst) continue;
      if (draw.empty() && contains(leaveOut, inst)) continue;
      CInstCustom* module = AsModule(inst);
      if ((flags & 0x20) && module && module->GetCurrentGui())
        inst->DrawPinsOnly(g, zoom, clip, flags);
      else
        inst->Draw(g, zoom, clip, flags);
    }
  };
  auto drawLinks = [&] {
    if (flags & 0x80) return;
    for (CLink* link : m_links) {
      if (!link) continue;
      // With this flag the links follow the selection: given a draw list, one listed end is enough
      // to draw a link, while a single end in leaveOut is enough to drop it. Without the flag
      // neither list affects links.
      if (flags & 0x10) {
        CInst* from = link->GetSource() ? link->GetSource()->m_owner : nullptr;
        CInst* to = link->GetTarget() ? link->GetTarget()->m_owner : nullptr;
        if (!draw.empty() && !contains(draw, from) && !contains(draw, to)) continue;
        if (!leaveOut.empty() && (contains(leaveOut, from) || contains(leaveOut, to))) continue;
      }
      CLink::DrawContext dc;
      dc.graphics = g;
      dc.zoom = zoom;
      dc.clip = clip;
      link->Draw(dc);
    }
  };
  // Later drawing covers earlier drawing.
  if (flags & 0x40) {
    drawComponents();
    drawLinks();
  } else {
    drawLinks();
    drawComponents();
  }
}

CPointF CModuleContents::GetExtent() const {
  CPointF extent;
  for (CInst* child : m_children) {
    if (!child) continue;
    const Edges e = EdgesOf(child);
    // The two maxima are independent and may come from different children: right edges 10 and 30
    // with bottoms 50 and 20 give (30, 50).
    extent.x = std::max(extent.x, e.right);
    extent.y = std::max(extent.y, e.bottom);
  }
  return extent;
}

// Matches of wireless inputs and the sub-modules of property panels are counted
// once wireless links and property panels are built here.
void CModuleContents::CountStatistics(ModuleStatistics& s, bool countSynced) const {
  // The depth is only read here and holds for the whole walk below. A nested module counts once
  // itself, and its contents add to the same totals.
  const bool inPanel = s.panelDepth > 0;
  for (CInst* child : m_children) {
    if (!child) continue;
    if (CInstCustom* module = AsModule(child)) {
      if (countSynced && module->HasSyncedCopies(nullptr)) ++s.syncedModules;
      ++(inPanel ? s.panelModules : s.modules);
      module->GetContents()->CountStatistics(s, countSynced);
    } else if (!inPanel) {
      ++s.primitives;
      // A script component counts twice, as a primitive and in its own total.
      if (child->GetTypeId() == kScriptTypeId) ++s.rubyComponents;
    } else {
      ++s.panelPrimitives;
    }
  }
  (inPanel ? s.panelLinks : s.links) += (int32_t)m_links.size();
}

// True means the maximum is reached and ends the search at every level above; a maximum of 0 sets
// no limit. The limit is compared with the size of the list, so entries the caller left in it
// count too. A module that matches the type is added but not searched inside.
bool CModuleContents::FindComponentsByTypeInto(std::vector<CInst*>& result, int typeId, int maximum) const {
  for (CInst* child : m_children) {
    if (!child) continue;
    if (child->GetTypeId() == typeId)
      result.push_back(child);
    else if (CInstCustom* module = AsModule(child)) {
      if (module->GetContents()->FindComponentsByTypeInto(result, typeId, maximum)) return true;
    } else {
      continue;
    }
    if (maximum != 0 && (int)result.size() >= maximum) return true;
  }
  return false;
}

void CModuleContents::FindComponentsByType(std::vector<CInst*>& result, int typeId, int maximum) const {
  FindComponentsByTypeInto(result, typeId, maximum);
}

void CModuleContents::CollectInReadingOrder(std::vector<CInst*>& result, bool tabStopsOnly) const {
  std::vector<CInst*> candidates;
  for (CInst* child : m_children)
    if (child && (!tabStopsOnly || child->IsTabStop())) candidates.push_back(child);
  // Sorting by left edge gives the columns; the stable sort keeps the children's order where left
  // edges are equal.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](CInst* a, CInst* b) { return EdgesOf(a).left < EdgesOf(b).left; });
  result.clear();
  for (CInst* c : candidates) {
    const Edges ce = EdgesOf(c);
    // Each component goes before the first one of its column that lies lower, else to the end.
    // Take two boxes 10 wide, A at left 0, top 50 and B at left 1, top 10: A comes first by its
    // left edge, then B overlaps it by 9 and is put before it. Sharing a column is not transitive,
    // so this could not be a sort comparator.
    auto at = std::find_if(result.begin(), result.end(), [&](CInst* e) {
      const Edges ee = EdgesOf(e);
      return ShareColumn(ce, ee) && ee.top > ce.top;
    });
    result.insert(at, c);
  }
}

CInst* CModuleContents::GetNextInOrder(CInst* child, bool tabStopsOnly) const {
  std::vector<CInst*> order;
  CollectInReadingOrder(order, tabStopsOnly);
  // No child asks for a starting point and gets the first in order. A child missing from the
  // order, such as one that is no tab stop when those are asked for, gives null; after the last
  // the walk wraps to the first.
  if (!child) return order.empty() ? nullptr : order.front();
  auto it = std::find(order.begin(), order.end(), child);
  if (it == order.end()) return nullptr;
  return ++it == order.end() ? order.front() : *it;
}

CInst* CModuleContents::GetPreviousInOrder(CInst* child, bool tabStopsOnly) const {
  std::vector<CInst*> order;
  CollectInReadingOrder(order, tabStopsOnly);
  // Here too no child gives the first component, not the last. Going back from the first wraps to
  // the last.
  if (!child) return order.empty() ? nullptr : order.front();
  auto it = std::find(order.begin(), order.end(), child);
  if (it == order.end()) return nullptr;
  return it == order.begin() ? order.back() : *(it - 1);
}

bool CModuleContents::FindLeftNeighbours(CInst* component, std::vector<CInst*>& result, float distance) const {
  if (!component) return false;
  const Edges r = EdgesOf(component);
  for (CInst* s : m_children) {
    if (!s || s == component) continue;
    const Edges e = EdgesOf(s);
    // A neighbour lies wholly to the left and shares some height, where touching edges are enough.
    // The gap must be below the distance: with the component's left edge at 100 and a neighbour
    // ending at 90, a distance of 10 leaves it out and 11 takes it in.
    if (!(e.right <= r.left && e.top <= r.bottom && r.top <= e.bottom && r.left - e.right < distance)) continue;
    // Keeps the list ordered by left edge from right to left, so lefts 40 and 70 come out as 70,
    // 40; equal lefts go from top to bottom.
    auto at = std::find_if(result.begin(), result.end(), [&](CInst* x) {
      const Edges xe = EdgesOf(x);
      return xe.left < e.left || (xe.left == e.left && xe.top > e.top);
    });
    result.insert(at, s);
  }
  // The list is not cleared at the start, so entries the caller passed in also make this true.
  return !result.empty();
}

bool CModuleContents::FindRightNeighbours(CInst* component, std::vector<CInst*>& result, float distance) const {
  if (!component) return false;
  const Edges r = EdgesOf(component);
  for (CInst* s : m_children) {
    if (!s || s == component) continue;
    const Edges e = EdgesOf(s);
    // The mirror of the left search: the neighbour starts at or beyond the right edge, and the gap
    // is measured from there.
    if (!(e.left >= r.right && e.top <= r.bottom && r.top <= e.bottom && e.left - r.right < distance)) continue;
    // Ordered by left edge from left to right, equal ones from top to bottom.
    auto at = std::find_if(result.begin(), result.end(), [&](CInst* x) {
      const Edges xe = EdgesOf(x);
      return xe.left > e.left || (xe.left == e.left && xe.top > e.top);
    });
    result.insert(at, s);
  }
  return !result.empty();
}
