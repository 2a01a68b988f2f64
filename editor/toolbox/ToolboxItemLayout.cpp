// Toolbox item and list measures.
#include "editor/toolbox/ToolboxItemLayout.h"

#include <algorithm>
#include <cmath>

namespace {
// The room the item keeps beside its picture.
constexpr float kPictureMargin = 24;
constexpr float kJumpDistance = 10;
constexpr int kScrollSteps = 5;
}  // namespace

CToolboxItemPicture GetToolboxItemPicture(float w, float h, float width, float scale) {
  CToolboxItemPicture picture;
  // The negated comparisons also catch NaN and the negative size of a module not yet measured.
  if (!(scale > 0) || !(w > 0) || !(h > 0)) return picture;
  const float room = width - kPictureMargin;
  // With w = 200, h = 100, width 124 and scale 1, the room is 100, so the height becomes 100 * 100
  // / 200 = 50. A room of zero or less ends below 1 and shows nothing.
  const float height = w * scale > room ? h * room / w : h * scale;
  if (height >= 1) {
    picture.shown = true;
    picture.height = height;
  }
  return picture;
}

float GetToolboxItemHeight(const CToolboxItemPicture& picture) {
  return picture.shown ? std::round(picture.height) + kToolboxItemPictureExtra : kToolboxItemPlainHeight;
}

CToolboxLabelFit FitToolboxLabel(const CString& label, float maxWidth, float maxHeight,
                                 const ToolboxTextMeasure& measure) {
  CToolboxLabelFit fit;
  auto fits = [&](const CSizeF& size) { return size.w <= maxWidth && size.h <= maxHeight; };
  fit.text = label;
  fit.size = measure(label);
  if (fits(fit.size)) return fit;
  // Tries the longest cut first and measures each one. The last candidate is "..." alone, returned
  // even if it does not fit.
  for (int count = label.GetLength() - 1; count >= 0; --count) {
    fit.count = count;
    fit.text = label.Left(count) + "...";
    fit.size = measure(fit.text);
    if (fits(fit.size)) return fit;
  }
  return fit;
}

CString GetToolboxShortcutText(const CToolboxItemKey& key) {
  const std::vector<CToolboxShortcut> shortcuts = GetShortcutsForKey(key);
  return shortcuts.empty() ? CString() : FormatShortcut(shortcuts.front());
}

float ClampToolboxScroll(float offset, float clientHeight, float contentBottom, float* fraction) {
  // A client height of 200 over content of 500 gives a lowest offset of -300, so -150 is a
  // fraction of 0.5. Content that fits gives 0, which must not reach the division.
  const float lowest = std::min(0.0f, clientHeight - contentBottom);
  const float clamped = std::max(lowest, std::min(offset, 0.0f));
  if (fraction) *fraction = lowest == 0 ? 0 : std::clamp(clamped / lowest, 0.0f, 1.0f);
  return clamped;
}

std::vector<float> PlanToolboxScroll(float offset, float itemTop, float itemBottom, float clientHeight, bool animate) {
  float target = offset;
  // A top edge above the view is handled first. Otherwise the bottom is aligned: an item from 250
  // to 280 in a height of 200 moves the offset from 0 to -80, animated as -16, -32, -48, -64, -80.
  if (itemTop + offset < 0)
    target = -itemTop;
  else if (itemBottom + offset > clientHeight)
    target = clientHeight - itemBottom;
  else
    return {};
  const float distance = target - offset;
  if (!animate || std::fabs(distance) <= kJumpDistance) return {target};
  std::vector<float> steps;
  for (int k = 1; k <= kScrollSteps; ++k) steps.push_back(offset + distance * (float)k / kScrollSteps);
  return steps;
}

bool IsOutsideToolboxBand(float itemTop, float itemBottom, float offset, float clientHeight) {
  // For a height of 200, the item's bottom must lie above -200 or its top below 400 in view
  // coordinates.
  return itemBottom + offset < -clientHeight || itemTop + offset > 2 * clientHeight;
}

const char* GetToolboxEmptyText(float progress) { return progress < 1 ? "Loading..." : "<no items>"; }

float GetToolboxProgressWidth(float clientWidth, float progress) {
  return progress > 0 && progress < 1 ? clientWidth * progress : 0;
}
