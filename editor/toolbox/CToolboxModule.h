// A stored module of the toolbox: a module kept as a ".zqd" file in the module library.
// The entry knows its file, loads the module from it on demand as a prototype (and lets
// it go again), keeps the facts the toolbox filters on (connector types, tool-tip text,
// front panel, size, tags), renders a picture of the module's bodies and places copies
// of it into schematics. The file format is this class's: Save writes it, Load reads it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/EditorHooks.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"
#include "editor/ModuleLocation.h"

class CArchive;
class CFile;
class CInst;
class CInstCustom;

class CToolboxModule : public IModuleData {
 public:
  // Oldest and newest file versions a module file may have.
  static constexpr int kOldestVersion = 78;
  static constexpr int kNewestVersion = 175;

  // An empty entry, for a one-off load.
  CToolboxModule();
  // A new entry named `name`; with a module, a copy of it becomes the prototype.
  CToolboxModule(const CString& name, CInstCustom* module);
  ~CToolboxModule() override;
  CToolboxModule(const CToolboxModule&) = delete;
  CToolboxModule& operator=(const CToolboxModule&) = delete;

  // Reads the file at the location (which becomes the entry's). With header only the
  // module record is not read. False for an empty location, an entry whose file had an
  // unreadable version once (never opened again), an unreadable or damaged file, or a
  // ".zqe" file asked for its header only; the entry then keeps no module.
  bool Load(const CModuleLocation& location, bool headerOnly, uint16_t& version);
  // Load's reading of an open file; `zqe` tells an item file from a module file.
  bool LoadFrom(CFile& file, bool zqe, bool headerOnly, uint16_t& version);
  // Writes the entry to the location (the entry's location afterwards); false when
  // there is no module to write or the file cannot be created.
  bool Save(const CModuleLocation& location);
  // Reads the facts of the module (loading it when absent) unless they were read
  // already and force is off.
  void GatherInfo(bool force);
  // The picture of the module's bodies fitted into w × h pixels, on a bitmap 10 pixels
  // larger each way; answers whether the cached picture changed.
  bool RenderPicture(float w, float h);
  // The picture rendered at the rectangle's size, drawn 5 pixels up and left of it.
  void DrawPicture(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect);
  // A copy of the module placed in the parent at (x, y) pixels on a grid of step g;
  // null when the module cannot be loaded or there is no parent.
  CInstCustom* Instantiate(CInstCustom* parent, float x, float y, float gridStep);
  CInst* CreateModule(CInstCustom* target, const CPointF& position, float gridStep) override;
  // Lets the prototype go, unless the entry is in use.
  void Unload();

  bool AcceptsConnectorType(int type) const;
  float GetWidth(float scale);
  float GetHeight(float scale);
  const CString& GetToolTipText() const { return m_toolTipText; }
  const CString& GetName() const { return m_name; }
  void SetName(const CString& name) { m_name = name; }
  const CModuleLocation& GetLocation() const { return m_location; }
  // The file the entry stands for, without reading it.
  void SetLocation(const CModuleLocation& location) { m_location = location; }
  const std::vector<int>& GetConnectorTypes() const { return m_connectorTypes; }
  const std::vector<CString>& GetTags() const { return m_tags; }
  void SetTags(const std::vector<CString>& tags) { m_tags = tags; }
  bool HasFrontPanel() const { return m_hasFrontPanel; }
  bool HasLoadFailed() const { return m_loadFailed; }
  bool IsLoaded() const { return m_module != nullptr; }
  CInstCustom* GetModule() const { return m_module; }
  Gdiplus::Bitmap* GetPicture() const { return m_picture.get(); }
  // The next picture is rendered again.
  void DropPicture() { m_picture.reset(); }
  void SetInUse(bool inUse) { m_inUse = inUse; }
  bool IsInUse() const { return m_inUse; }

  // The module file's bytes as Save writes them; empty without a module.
  std::vector<BYTE> SaveToBytes();

 private:
  // Reads a module file from the archive; throws the archive's errors.
  bool ReadFile(CArchive& ar, bool zqe, bool headerOnly, uint16_t& version);
  void WriteFile(CArchive& ar);
  void DeleteModule();

  CInstCustom* m_module = nullptr;
  bool m_firstLoad = true;
  CModuleLocation m_location;
  std::unique_ptr<Gdiplus::Bitmap> m_picture;
  float m_width = -1, m_height = -1;
  CString m_name;
  bool m_loadFailed = false;
  std::vector<int> m_connectorTypes;
  CString m_toolTipText;
  bool m_infoGathered = false;
  bool m_hasFrontPanel = false;
  std::vector<CString> m_tags;
  bool m_inUse = false;
};

// Copies a module as the toolbox keeps and places it: both module GUIs of the copy
// lose their edge anchors and sit at (0, 0). Appended to the parent when one is given.
CInstCustom* CopyModuleForToolbox(CInstCustom* module, CInstCustom* parent);
