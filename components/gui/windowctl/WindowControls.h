// Components that act on the windows around a front panel: the pointer's visibility
// (329), the main window's zoom (688) and full-screen state (485), the focus mode
// (1067), and the two superseded module GUIs of older schematics (16 the front
// panel's, 400 the properties panel's).
#pragma once
#include "engine/CInst.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/EngineListeners.h"
#include "platform/CX11Window.h"

class CInstShowCursor : public CInst {
 public:
  static constexpr const char* kClassName = "CInstShowCursor";
  CInstShowCursor(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  // What the components believe of the pointer, shared by all of them: they never
  // hide it twice or show it twice, so the display counter stays balanced.
  static bool IsPointerShown();

 private:
  POINT m_saved{0, 0};
  bool m_restore = false;
};

// The authoring mode's main frame, to which zoom and full-screen requests go as
// WM_NOTIFY messages 99004 and 99005; null (the default) where there is none. In a
// stand-alone program they go to the engine's program frame instead.
void SetMainFrameWindow(HWND window);
HWND GetMainFrameWindow();

// The header of the requests, as the main frame reads it.
struct CWindowNotifyHeader {
  HWND from;
  UINT_PTR id;
  UINT code;
};
struct CZoomRequest {
  CWindowNotifyHeader header;
  float zoom;
  int32_t reserved;
};
enum : WPARAM { kZoomRequestId = 99004, kFullScreenRequestId = 99005 };

class CInstZoom : public CInst, public IZoomListener {
 public:
  static constexpr const char* kClassName = "CInstZoom";
  CInstZoom(int typeId, CInstCustom* parent, const float* position);
  ~CInstZoom() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int, int) override { return 0; }
  void OnZoom(float zoom) override;
};

class CInstFullScreen : public CInst, public IFullScreenListener {
 public:
  static constexpr const char* kClassName = "CInstFullScreen";
  CInstFullScreen(int typeId, CInstCustom* parent, const float* position);
  ~CInstFullScreen() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int, int) override { return false; }
  void OnFullScreen(bool fullScreen) override;
};

class CInstFocusMode : public CInst {
 public:
  static constexpr const char* kClassName = "CInstFocusMode";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int, int) override {}
  bool IsInputLinked(int) override { return false; }
};

// Behaves as the current module GUI of its kind (16 the front panel's, 400 the
// properties panel's) with its older pins: inputs 1 and 2 place the panel, outputs 1
// and 2 report its size.
class CInstModuleGuiSupersed : public CInstModuleGui {
 public:
  static constexpr const char* kClassName = "CInstModuleGuiSupersed";
  enum : int { kFrontPanelSupersededId = 16, kPropertiesSupersededId = 400 };
  CInstModuleGuiSupersed(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int stamp, int out) override;
  bool IsPropertiesGui() override { return IsPropertiesKind(); }
  bool IsHoverEnabled() override;
  bool IsFramed() override;
  void SetInnerArea(const CRectF& area, bool notify) override;
  void ApplyEdgeAnchors() override;

 private:
  bool IsPropertiesKind() const { return GetTypeId() == kPropertiesSupersededId; }
  // Outputs 1 and 2, once the schematic has loaded.
  void FireSize();
};
