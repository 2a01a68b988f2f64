// The connector editor's buttons as graphics objects: a frame in the theme's colours
// for its state, and inside it an icon: the connector symbol of a type, or the drawn
// sign of a command (rename, add, delete, move up, move down). They draw in pixels
// (zoom 1, origin 0).
#pragma once
#include <memory>

#include "catalogue/GraphicsObj.h"
#include "editor/panels/ConnectorEditorLayout.h"
#include "platform/gdiplus.h"

class CGOIconConnector;

class CGOIOModifierBtn : public CGOButton {
 public:
  struct Colours {
    Gdiplus::ARGB background, border, icon;
  };
  // A button of the layout's kind (a type button for its connector type).
  explicit CGOIOModifierBtn(const CConnectorEditorButtonSpec& spec);
  ~CGOIOModifierBtn() override;

  int GetTypeId() const override { return m_kind; }
  int GetConnectorType() const { return m_connectorType; }
  bool SetRect(const CRectF& rect) override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  void DrawFrame(Gdiplus::Graphics* graphics);
  void DrawIcon(Gdiplus::Graphics* graphics);
  // The theme's colours for the button's state.
  Colours GetColours() const;
  // Where the icon sits inside the button's rectangle.
  CRectF GetIconRect() const;

 private:
  int m_kind;
  int m_connectorType;
  std::unique_ptr<CGOIconConnector> m_typeIcon;
};
