// The navigator and the bookmarks as graphics objects: two horizontal lists of module
// entries that the editor owns and two panel windows show (CItemListWnd). Each entry
// draws a thumbnail of its module (cached until the editor drops it or the entry's
// size changes), its caption, a small bookmark button and, for the module shown, the
// part of it that the view covers. The navigator list also joins each entry to the
// next by a circle around the child module and an arrow, and marks the ends of the
// wireless walk. Coordinates are panel pixels: the panel draws with zoom 1, origin 0.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/items/CSchematicItemRef.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

class CInst;
class CInstCustom;
class CSchematicEditor;
class CGOViewportItem;

// The entry's small button at the bottom right of its thumbnail: the bookmark's key
// ("F3") when the module has one, else (only on the module shown) a plus that sets one.
class CGOViewportItemBookmarkBtn : public CGOButton {
 public:
  explicit CGOViewportItemBookmarkBtn(CGOViewportItem* owner) : CGOButton(CRectF{}, true), m_owner(owner) {}
  int GetTypeId() const override { return 904; }
  // Only with a label, or on the module shown.
  bool IsVisible() const override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  virtual CSizeF GetButtonSize() const { return {24, 12}; }
  // GUI font 31, made once.
  virtual Gdiplus::Font* GetFont();
  // Kinds: 0 to 2 label background, border and text; 3 to 5 the add look's.
  virtual uint32_t GetColor(int kind) const = 0;
  CGOViewportItem* GetOwner() const { return m_owner; }

 protected:
  // The pressed, hover or normal entry of a row of three names.
  uint32_t PickColour(const char* const names[3]) const;

 private:
  CGOViewportItem* m_owner;
  std::unique_ptr<Gdiplus::Font> m_font;
  bool m_fontMade = false;
};

class CGONavigatorItemBookmarkBtn : public CGOViewportItemBookmarkBtn {
 public:
  using CGOViewportItemBookmarkBtn::CGOViewportItemBookmarkBtn;
  uint32_t GetColor(int kind) const override;
};

class CGOBookmarkItemBookmarkBtn : public CGOViewportItemBookmarkBtn {
 public:
  using CGOViewportItemBookmarkBtn::CGOViewportItemBookmarkBtn;
  uint32_t GetColor(int kind) const override;
};

// One module's entry.
class CGOViewportItem : public CGraphicsObj {
 public:
  // The entry's margins: the thumbnail box is (x + 5, y + 15, w - 10, h - 23).
  static constexpr float kSide = 5, kTop = 15, kBottom = 8;

  CGOViewportItem(CSchematicEditor* editor, CInstCustom* module);
  ~CGOViewportItem() override;
  int GetTypeId() const override { return 902; }
  // A new rectangle places the bookmark button; an unchanged one is left alone.
  bool SetRect(const CRectF& rect) override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  // The bookmark button when it is shown and under the point, else the entry.
  CGraphicsObj* HitTest(const CPointF& point) override;

  virtual CGOViewportItemBookmarkBtn* GetBookmarkButton() = 0;
  virtual bool SetHover(bool hover);
  virtual bool IsHover() const { return m_hover; }
  // Kinds: 0 background, 1 border, 2 caption (each by hover and current), 3 and 4 the
  // view area's fill and frame.
  virtual uint32_t GetColor(int kind) const = 0;
  virtual int GetThumbnailDrawFlags() const;

  CInstCustom* GetModule() const { return m_module; }
  CSchematicEditor* GetEditor() const { return m_editor; }
  CRectF GetThumbnailBox() const;
  // Pixels per grid unit of the thumbnail: the module's extent (at least 55 by 39
  // grid units, with a margin of 5) fitted into the box.
  float GetThumbnailScale() const;
  // The circle's square around a child module (grid units widened by the margin),
  // in panel pixels; empty unless the module is a child of this entry's module.
  CRectF GetChildMarkerRect(const CInst* child, float margin) const;
  // Whether this entry's module is the module shown.
  bool IsCurrent() const;
  void DropThumbnail() { m_thumbnail.reset(); }
  const Gdiplus::Bitmap* GetThumbnail() const { return m_thumbnail.get(); }
  // Fills the bitmap (the box's size) with the module's contents, or the empty hint.
  void RenderThumbnail(Gdiplus::Bitmap* bitmap, int width, int height);
  // Shades what the view does not cover and frames what it does.
  void DrawViewArea(Gdiplus::Graphics* graphics);

 protected:
  // The entry of a row of four names: plain, hover, current, current and hover.
  uint32_t PickColour(const char* const names[4]) const;
  std::unique_ptr<CGOViewportItemBookmarkBtn> m_button;  // made on first use

 private:
  CSchematicEditor* m_editor;
  CInstCustom* m_module;
  std::unique_ptr<Gdiplus::Bitmap> m_thumbnail;
  bool m_hover = false;
};

class CGONavigatorItem : public CGOViewportItem {
 public:
  using CGOViewportItem::CGOViewportItem;
  CGOViewportItemBookmarkBtn* GetBookmarkButton() override;
  uint32_t GetColor(int kind) const override;
};

class CGOBookmarkItem : public CGOViewportItem {
 public:
  CGOBookmarkItem(CSchematicEditor* editor, CInstCustom* module, int number)
      : CGOViewportItem(editor, module), m_number(number) {}
  CGOViewportItemBookmarkBtn* GetBookmarkButton() override;
  uint32_t GetColor(int kind) const override;
  int GetNumber() const { return m_number; }
  void SetNumber(int number) { m_number = number; }

 private:
  int m_number = -1;
};

// A strip of entries, scrolled sideways. Owns its entries.
class CGOViewportItemList : public CGraphicsObj {
 public:
  explicit CGOViewportItemList(CSchematicEditor* editor);
  ~CGOViewportItemList() override;
  int GetTypeId() const override { return 903; }
  bool SetRect(const CRectF& rect) override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  // The first entry (or its button) under the point; the list itself elsewhere inside.
  CGraphicsObj* HitTest(const CPointF& point) override;
  // Kind 0: the strip's background.
  virtual uint32_t GetColor(int kind) const = 0;

  void Clear();
  int GetCount() const { return (int)m_entries.size(); }
  CGOViewportItem* GetEntry(int index) const;
  // The entries in order; the editor rebuilds the chain through it.
  std::vector<CGOViewportItem*>& Entries() { return m_entries; }
  // The first entry whose module is the module shown; -1 for none.
  int GetCurrentIndex() const;
  // How far the strip can scroll left (0 or negative); 0 when it is empty.
  float GetScrollRange() const;
  float GetScroll() const { return m_scroll; }
  // Whether it changed; a new value lays the entries out again.
  bool SetScroll(float scroll);
  void DropThumbnails(bool onlyCurrent);
  // Entry width trunc(1.33 h), placed left to right from trunc(scroll) + 3.
  void Relayout();
  int GetFirstVisible() const { return m_firstVisible; }
  int GetLastVisible() const { return m_lastVisible; }
  CSchematicEditor* GetEditor() const { return m_editor; }

 protected:
  // Fills an ellipse around the marker rectangle (centre rounded) with the fill colour
  // and strokes it, clipped to the box; answers the circle's centre and radius.
  static void DrawMarkerCircle(Gdiplus::Graphics* graphics, const CRectF& marker, const CRectF& clip, uint32_t fill,
                               uint32_t border, Gdiplus::PointF* centre, float* radius);

  CSchematicEditor* m_editor;
  std::vector<CGOViewportItem*> m_entries;
  float m_scroll = 0;
  int m_firstVisible = -1;
  int m_lastVisible = -1;
};

class CGONavigatorItemList : public CGOViewportItemList {
 public:
  using CGOViewportItemList::CGOViewportItemList;
  // The entries, then each child marker with its arrow, then the wireless walk's marks.
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  uint32_t GetColor(int kind) const override;

 private:
  void DrawParentArrows(Gdiplus::Graphics* graphics);
  void DrawWirelessMarks(Gdiplus::Graphics* graphics);
};

class CGOBookmarkItemList : public CGOViewportItemList {
 public:
  using CGOViewportItemList::CGOViewportItemList;
  uint32_t GetColor(int kind) const override;
  CGOBookmarkItem* FindByModule(const CSchematicItemRef& module) const;
  CGOBookmarkItem* FindByNumber(int number) const;
  // The module shown before the last jump to a bookmark (a second press goes back).
  const CSchematicItemRef& GetPreviousModule() const { return m_previous; }
  void SetPreviousModule(const CSchematicItemRef& module) { m_previous = module; }

 private:
  CSchematicItemRef m_previous;
};
