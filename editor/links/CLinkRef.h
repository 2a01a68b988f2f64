// Links as the editor sees them: a handle on one existing link (its ends, its curve
// through the bend points, the curve's bounds and a rectangle test for rubber bands)
// and a link described by its ends alone, with the test whether making it would join
// a poly section to a mono one. Both tolerate an empty handle and answer empty.
#pragma once
#include <utility>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/gdiplus_flat.h"
#include "editor/items/CSchematicItemRef.h"

class CLink;

class CLinkRef {
 public:
  CLinkRef() = default;
  explicit CLinkRef(CLink* link) : m_link(link) {}
  CLink* GetLink() const { return m_link; }
  bool IsNull() const { return m_link == nullptr; }
  friend bool operator==(const CLinkRef&, const CLinkRef&) = default;

  CSchematicItemRef GetSourceItem() const;
  CSchematicItemRef GetTargetItem() const;
  // Flat pin index of the source output on its item; 0 without link.
  int GetSourcePinIndex() const;
  // Index of the target input; 0 without link.
  int GetTargetPinIndex() const;
  // The link's places in its output's and its input's link lists; -1 without link.
  int GetSourceOrder() const;
  int GetTargetOrder() const;
  // Pin positions in grid units; (0, 0) without link.
  CPointF GetSourcePinPosition() const;
  CPointF GetTargetPinPosition() const;
  // Connector type of the source output; 0 without link.
  int GetDataType() const;
  // The link's colours for an emphasis from 0 to 1; the theme's defaults without link.
  ARGB GetColor(float emphasis) const;
  ARGB GetHighlightColor(float emphasis) const;
  // 0 for a forced-straight link, else the "Link Curvature" setting.
  float GetTension() const;
  bool IsBlockingTrigger() const;
  bool IsForcedStraight() const;
  // Cut by the engine's depth guard (a feedback loop), in either direction.
  bool IsFrozen() const;
  // Whether the link has a bend-point list, even an empty one.
  bool HasBendPoints() const;
  // Appends the bend points in grid units, in list order.
  void GetBendPoints(std::vector<CPointF>& points) const;
  std::vector<CPointF> GetScaledBendPoints(float zoom) const;
  // Appends the source pin, the bend points and the target pin, in grid units.
  void GetPointsWithEnds(std::vector<CPointF>& points) const;
  // The curve's bounds in pixels at the zoom; zero without link.
  CRectF GetBounds(float zoom) const;
  // The curve segment (0 from the source pin) that a pen as wide as the link plus
  // 4 pixels, drawn along it, covers at the point (pixels); -1 for none.
  int HitSegment(const CPointF& point, float zoom) const;
  // Whether the point (pixels) lies on the curve drawn with the link's pen widened by
  // extraWidth pixels; only links of the module the engine shows answer.
  bool HitTest(const CPointF& point, float zoom, float extraWidth) const;
  // Whether the curve, as wide as the drawn link, meets the rectangle (pixels at the
  // zoom); only links of the module the engine shows answer.
  bool HitTestRect(const CRectF& rect, float zoom) const;
  // The point of the curve nearest to the point (pixels), the curve's unit normal
  // there, and the distance; 1e38 without link.
  float NearestPointOnCurve(const CPointF& point, float zoom, CPointF& outPoint, CPointF& outNormal) const;
  // The first bend point whose proximity square holds the point (pixels): its index
  // and its place in pixels; -1 and (0, 0) for none.
  int BendPointAtPoint(const CPointF& point, float zoom, CPointF& outPoint) const;

  // ---- changes (none without link) ----
  void SetBlockingTrigger(bool blocking) const;
  void SetForcedStraight(bool straight) const;
  // A bend point at the point (pixels) on the segment under it: answers the new
  // point's index, or -1 when no segment is hit or the list is full.
  int AddBendPoint(const CPointF& point, float zoom) const;
  // Removing the last bend point deletes the list: the link is drawn straight again.
  void RemoveBendPoint(int index) const;
  // Moves bend point i to the point (pixels), clamped to 0 ... 32767 units.
  void MoveBendPoint(int index, const CPointF& point, float zoom) const;
  // Adds the offsets (truncated) to every bend point.
  void OffsetBendPoints(float dx, float dy) const;
  // Replaces the bend points with the points (pixels); none deletes the list.
  void SetBendPoints(const std::vector<CPointF>& points, float zoom) const;

 private:
  // The curve flattened into a polyline, in pixels at the zoom.
  std::vector<CPointF> Flattened(float zoom) const;
  // The cardinal curve through the points flattened: all of it, or only one segment.
  static std::vector<CPointF> FlattenCurve(const std::vector<CPointF>& points, float tension, int segment);
  std::vector<CPointF> ScaledPointsWithEnds(float zoom) const;
  bool IsInShownModule() const;

  CLink* m_link = nullptr;
};

// A link named by its ends: the source item's output (its place among the outputs)
// and the target item's input.
struct CLinkSpec {
  CSchematicItemRef source;
  CSchematicItemRef target;
  int outputIndex = -1;
  int inputIndex = -1;

  CLinkSpec() = default;
  // From the source's flat output pin index.
  CLinkSpec(const CSchematicItemRef& from, int flatOutput, const CSchematicItemRef& to, int input)
      : source(from), target(to), outputIndex(flatOutput - from.InputCount()), inputIndex(input) {}
  static CLinkSpec FromLink(const CLink* link);
  friend bool operator==(const CLinkSpec& a, const CLinkSpec& b) {
    return a.source == b.source && a.target == b.target && a.outputIndex == b.outputIndex &&
           a.inputIndex == b.inputIndex;
  }
  // The first link into the input from the output; null when there is none.
  CLink* FindLink() const;
  // The output's link colour for the emphasis; the theme's default without output.
  ARGB GetColor(float emphasis) const;
  // The same link in a synchronised copy: both ends taken to their counterparts
  // below toRoot, the flat output pin and the input kept.
  CLinkSpec TranslateTo(const CSchematicItemRef& fromAncestor, const CSchematicItemRef& toRoot) const;
  // True when the link would join a poly section with a mono one and must not be made.
  bool HasPolyConflict() const;
};

// Every link that touches one of the items, each once: item by item, the links of
// its inputs (pin by pin, each pin's links in order), then those of its outputs
// except the links back into the item itself.
std::vector<CLink*> LinksOfItems(const std::vector<CSchematicItemRef>& items);
// Of those: the links with both ends on the items; the links that enter (leave) the
// items from (to) items outside them; the links without both ends on the items (the
// links that deleting the items removes).
std::vector<CLink*> CollectInternalLinks(const std::vector<CSchematicItemRef>& items);
std::vector<CLink*> CollectIncomingLinks(const std::vector<CSchematicItemRef>& items);
std::vector<CLink*> CollectOutgoingLinks(const std::vector<CSchematicItemRef>& items);
std::vector<CLink*> CollectBoundaryLinks(const std::vector<CSchematicItemRef>& items);
// Handles on the link's source and target items.
std::pair<CSchematicItemRef, CSchematicItemRef> LinkEndItems(const CLink* link);
// Copies of the items appended to the module, in the items' order, joined by copies of
// the links among the items in their orders, with their bend points and straightness.
std::vector<CSchematicItemRef> CloneItemsInto(const std::vector<CSchematicItemRef>& items,
                                              const CSchematicItemRef& module);
