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

// How a type button's icon is faded in each state: its opacity and how far its colours
// go grey (0 none, 1 all).
struct CIconFade {
  float opacity = 1;
  float greyness = 0;
};
struct CTypeIconFades {
  CIconFade plain, hovered, pressed, toggled, toggledHovered;
};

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
  // A type button's icon fades by state (the theme's floats, read by the popup).
  void SetIconFades(const CTypeIconFades& fades) { m_fades = fades; }
  CIconFade GetIconFade() const;

 private:
  int m_kind;
  int m_connectorType;
  std::unique_ptr<CGOIconConnector> m_typeIcon;
  std::unique_ptr<Gdiplus::Bitmap> m_iconPicture;  // the type icon at its pixel size
  CTypeIconFades m_fades;
};
