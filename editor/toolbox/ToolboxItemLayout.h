// The measures of the toolbox's list and of its items that need no display: an item's
// height from its picture, its label cut to fit with "...", the shortcut it shows, the
// list's scroll limits, the steps of a scroll to an item, which items keep their
// modules loaded, and what an empty list reads.
#pragma once
#include <functional>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "platform/CString.h"

// An item's height without a picture, and what a picture adds to its own height.
constexpr float kToolboxItemPlainHeight = 21;
constexpr float kToolboxItemPictureExtra = 30;

struct CToolboxItemPicture {
  bool shown = false;
  float height = 0;
};
// The picture of natural size (w, h) in an item `width` wide at picture scale `scale`:
// scaled down to the width left beside it when the scale would make it wider.
CToolboxItemPicture GetToolboxItemPicture(float naturalWidth, float naturalHeight, float width, float scale);
float GetToolboxItemHeight(const CToolboxItemPicture& picture);

// The size a text takes in the label's font.
using ToolboxTextMeasure = std::function<CSizeF(const CString&)>;
struct CToolboxLabelFit {
  int count = -1;  // characters shown; -1 all
  CString text;    // what is drawn
  CSizeF size;
};
// The label as it fits into the width and height: whole, or cut from the end with "...".
CToolboxLabelFit FitToolboxLabel(const CString& label, float maxWidth, float maxHeight,
                                 const ToolboxTextMeasure& measure);

// What an item shows as its shortcut: the first shortcut bound to its key; empty for none.
CString GetToolboxShortcutText(const CToolboxItemKey& key);

// The list's scroll offset (0 or negative) kept between the lowest offset and 0; the
// fraction it has scrolled (0 … 1) comes back through `fraction`.
float ClampToolboxScroll(float offset, float clientHeight, float contentBottom, float* fraction = nullptr);
// The offsets a scroll to the item (its top and bottom in list pixels) goes through:
// none when it is in view, one when it jumps, five equal steps when animated over more
// than 10 pixels.
std::vector<float> PlanToolboxScroll(float offset, float itemTop, float itemBottom, float clientHeight, bool animate);
// Whether an item lies wholly outside the band from one page above the view to one
// page below it (its module is then unloaded).
bool IsOutsideToolboxBand(float itemTop, float itemBottom, float offset, float clientHeight);

// What an empty list reads at the loading progress (0 … 1).
const char* GetToolboxEmptyText(float progress);
// The width of the loading strip at the top of the list; 0 when none is drawn.
float GetToolboxProgressWidth(float clientWidth, float progress);

// Where an item's parts lie after its layout (list pixels).
struct CToolboxItemParts {
  bool hidden = false;  // the quick selector's rows show picture and label only
  CToolboxItemPicture picture;
  CRectF pictureRect, stripeRect, favouriteRect, labelRect, shortcutRect, tagsRect, addTagRect;
  bool stripe = false;
  CToolboxLabelFit label;
  CString shortcut;
  CSizeF shortcutSize;
};
