// Links as the editor sees them: a handle on one existing link (its ends, its curve
// through the bend points, the curve's bounds and a rectangle test for rubber bands)
// and a link described by its ends alone, with the test whether making it would join
// a poly section to a mono one. Both tolerate an empty handle and answer empty.
#pragma once
#include <vector>

#include "catalogue/GraphicsObj.h"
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
  // 0 for a forced-straight link, else the "Link Curvature" setting.
  float GetTension() const;
  // Appends the source pin, the bend points and the target pin, in grid units.
  void GetPointsWithEnds(std::vector<CPointF>& points) const;
  // The curve's bounds in pixels at the zoom; zero without link.
  CRectF GetBounds(float zoom) const;
  // Whether the curve, as wide as the drawn link, meets the rectangle (pixels at the
  // zoom); only links of the module the engine shows answer.
  bool HitTestRect(const CRectF& rect, float zoom) const;

 private:
  // The curve flattened into a polyline, in pixels at the zoom.
  std::vector<CPointF> Flattened(float zoom) const;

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
  // True when the link would join a poly section with a mono one and must not be made.
  bool HasPolyConflict() const;
};

// The links of the items' module with both ends on the given items, in link order.
std::vector<CLink*> CollectInternalLinks(const std::vector<CSchematicItemRef>& items);
