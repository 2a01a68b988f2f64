// One toolbox entry as the toolbox and its window see it: a stored module (a
// CToolboxModule) or a prototype component of a primitive or external module type,
// with its usage facts (favourite, last use, insertion count) and its search score.
// The quick selector shows borrowed copies that own neither entry nor prototype.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/EditorHooks.h"
#include "editor/toolbox/ToolboxRanking.h"
#include "editor/toolbox/ToolboxItemLayout.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "platform/gdiplus.h"

class CInst;
class CToolbox;
class CToolboxModule;

class CGOToolboxItem;

// The item's favourite star as a button: it shows the item's favourite mark, which
// changes only through the item.
class CGOToolboxItemFavoriteBtn : public CGOButton {
 public:
  explicit CGOToolboxItemFavoriteBtn(CGOToolboxItem* item) : CGOButton(CRectF{}, true), m_item(item) {}
  int GetTypeId() const override { return 506; }
  bool IsChecked() const override;
  // Refused (false, nothing changes).
  bool SetChecked(bool checked) override;
  void Draw(GpGraphics*, float, const CPointF&) override {}
  CGOToolboxItem* GetItem() const { return m_item; }

 private:
  CGOToolboxItem* m_item;
};

// The item's add-tag button: a press asks the item's toolbox for a new tag of the item
// (CToolbox::EditTags).
class CGOToolboxItemAddTagBtn : public CGOButton {
 public:
  explicit CGOToolboxItemAddTagBtn(CGOToolboxItem* item) : CGOButton(CRectF{}, true), m_item(item) {}
  int GetTypeId() const override { return 508; }
  void Draw(GpGraphics*, float, const CPointF&) override {}
  CGOToolboxItem* GetItem() const { return m_item; }

 private:
  CGOToolboxItem* m_item;
};

class CGOToolboxItem : public CGOButton, public IToolboxRankEntry {
 public:
  static constexpr int kGraphicsTypeId = 504;

  // An item over a stored module, owned.
  CGOToolboxItem(CToolbox* owner, std::unique_ptr<CToolboxModule> module);
  // An item over a prototype component, owned.
  CGOToolboxItem(CToolbox* owner, CInst* prototype);
  // A borrowed copy of another item (no owner toolbox): it shares the entry or
  // prototype, which must outlive it, and its usage facts as they were.
  static std::unique_ptr<CGOToolboxItem> MakeBorrowedCopy(const CGOToolboxItem& source);
  ~CGOToolboxItem() override;
  CGOToolboxItem(const CGOToolboxItem&) = delete;
  CGOToolboxItem& operator=(const CGOToolboxItem&) = delete;

  int GetTypeId() const override { return kGraphicsTypeId; }

  CToolbox* GetToolbox() const { return m_owner; }
  CToolboxModule* GetModule() const { return m_module; }
  CInst* GetPrototype() const { return m_prototype; }
  bool IsBorrowed() const { return m_borrowed; }
  CToolboxItemKey GetKey() const;
  // The component type id the item places (-1 for a stored module).
  int GetComponentTypeId() const;

  CString GetLabel() const override;
  CString GetSearchName() const override;
  CString GetToolTipText() const override;
  CString GetDescription() const override;
  bool IsStoredModule() const override { return m_module != nullptr; }
  bool HasFrontPanel() const override;
  bool HasTypeDescriptor() const override;
  int GetDescriptorFlags() const override;
  bool HasDescriptorFlag(int bit) const { return (GetDescriptorFlags() & bit) != 0; }
  bool AcceptsConnectorType(int type) const override;
  bool HasTag(const CString& tag) const override;
  std::vector<CString> GetTags() const;
  // A stored module's own tags, a primitive's those of its type descriptor.
  void SetTags(const std::vector<CString>& tags);
  bool IsFavourite() const override { return m_favourite; }
  void SetFavourite(bool favourite) { m_favourite = favourite; }
  int64_t GetLastUse() const override { return m_lastUse; }
  uint64_t GetInsertionCount() const override { return m_insertions; }
  void SetUsage(int64_t lastUse, uint64_t insertions) {
    m_lastUse = lastUse;
    m_insertions = insertions;
  }
  void RecordUse(int64_t now) {
    m_lastUse = now;
    ++m_insertions;
  }
  int GetScore() const { return m_score; }
  void SetScore(int score) { m_score = score; }

  // The entry as the schematic editor places it.
  IToolboxEntry* GetPlacementEntry() { return &m_placement; }

  // ---- layout and drawing (CGOToolboxItemDraw.cpp) ----
  // Lays the item out at (x, y) in a list `width` wide with pictures at `scale`;
  // whether anything moved. The graphics measures the texts (null: a rough measure).
  bool Layout(Gdiplus::Graphics* graphics, float x, float y, float width, float scale);
  bool SetRect(const CRectF& rect) override;
  // Draws the item moved by the origin, hatched when its toolbox cannot place it.
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  void DrawItem(Gdiplus::Graphics* graphics, bool hatched);
  // The favourite button, the add-tag button, then the item.
  CGraphicsObj* HitTest(const CPointF& point) override;
  // The quick selector's rows hide the favourite, tags, shortcut and counter.
  void HideParts(bool hide) { m_parts.hidden = hide; }
  const CToolboxItemParts& GetParts() const { return m_parts; }
  CSizeF GetNaturalPictureSize();
  // Above 0 while the item is its window's selected one (more than 1 counts repeated
  // insertions); the item's own toggled byte stands in without an owner.
  void SetSelectionState(int state) { m_selectionState = state; }
  int GetSelectionState() const { return m_owner ? m_selectionState : (m_toggled ? 1 : 0); }
  CGOToolboxItemFavoriteBtn& GetFavouriteButton() { return m_favouriteButton; }
  CGOToolboxItemAddTagBtn& GetAddTagButton() { return m_addTagButton; }
  bool IsChecked() const override { return GetSelectionState() > 0; }

 private:
  CGOToolboxItem(CToolbox* owner, CToolboxModule* module, CInst* prototype, bool borrowed);
  void DrawTags(Gdiplus::Graphics* graphics, bool selected, bool hovered);

  class CPlacement : public IToolboxEntry {
   public:
    explicit CPlacement(CGOToolboxItem* item) : m_item(item) {}
    IModuleData* GetModuleData() override;
    int GetTypeId() const override { return m_item->GetComponentTypeId(); }
    int GetWord() const override { return 0; }

   private:
    CGOToolboxItem* m_item;
  };

  CToolbox* m_owner;
  CToolboxModule* m_module;
  CInst* m_prototype;
  bool m_borrowed;
  bool m_favourite = false;
  int64_t m_lastUse = -1;
  uint64_t m_insertions = 0;
  int m_score = 0;
  float m_naturalWidth = -1000.0f, m_naturalHeight = -1000.0f;
  CPlacement m_placement{this};
  CToolboxItemParts m_parts;
  int m_selectionState = 0;
  bool m_favouriteHover = false;
  CGOToolboxItemFavoriteBtn m_favouriteButton{this};
  CGOToolboxItemAddTagBtn m_addTagButton{this};
};
