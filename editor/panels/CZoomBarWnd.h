// The zoom bar window: the zoom of the module shown as a logarithmic slider from 1 to
// 200 (zoom 1 + 9 x 199 / 99 sits in the middle) with an end button either side, the
// value group and a caption, placed from the right edge inwards (Layout). Dragging the
// slider or pressing its end buttons zooms the module shown; without an editor the
// slider's parts are shown pressed and the value reads "---".
#pragma once
#include <algorithm>
#include <memory>

#include "drawing/DrawGuards.h"
#include "editor/EditorHooks.h"
#include "editor/core/ZoomBarPieces.h"
#include "editor/panels/CBufferedPanelWnd.h"

class CSchematicEditor;

// One of the slider's three parts (left button, track, right button) with its states.
class CGOZoomSliderPart : public CGOButton {
 public:
  CGOZoomSliderPart() : CGOButton(CRectF{}, true) {}
  void Draw(GpGraphics*, float, const CPointF&) override {}
};

class CZoomBarWnd : public CBufferedPanelWnd, public IZoomBar {
 public:
  static constexpr float kMinZoom = 1, kMaxZoom = 200;
  // Zoom to slider position and back: p = ln((z - 1) / 199 x 99 + 1) / ln 100, and
  // z = 1 + (100^p - 1) x 199 / 99, rounded, at least 1.
  static float PositionOfZoom(float zoom);
  static float ZoomOfPosition(float position);

  CZoomBarWnd();
  ~CZoomBarWnd() override;

  void AttachEditor(CSchematicEditor* editor) override;
  void SetZoom(float zoom) override;
  // The groups from the right edge of the inset client area, 10 pixels apart.
  void Layout();

  CSchematicEditor* GetEditor() const { return m_editor; }
  float GetPosition() const { return m_position; }
  CGOZoomBarCaption& GetCaption() { return m_caption; }
  CGOZoomBarValue& GetValue() { return m_value; }
  CGOZoomBarButton& GetButton() { return m_button; }
  CGOZoomBarSlider& GetSlider() { return m_slider; }
  // 0 the left end button, 1 the track, 2 the right end button.
  CGOZoomSliderPart& GetSliderPart(int part) { return m_parts[std::clamp(part, 0, 2)]; }
  // The slider's knob: its centre lies on the track at the position.
  CRectF GetKnobRect() const;

 protected:
  void Render(Gdiplus::Graphics* graphics) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void PlaceSliderParts();
  // The slider dragged to a client x: the zoom of that position on the module shown.
  void DragTo(float x);
  void ApplyZoom(float zoom);
  void OnLButtonDown(int x, int y);

  CSchematicEditor* m_editor = nullptr;
  CGOZoomBarCaption m_caption{"Zoom"};
  CGOZoomBarValue m_value;
  CGOZoomBarButton m_button;
  CGOZoomBarSlider m_slider;
  CGOZoomSliderPart m_parts[3];
  float m_position = 0;
  bool m_dragging = false;
  bool m_attaching = false;
};
