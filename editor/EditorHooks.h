// What the schematic editor needs of the layers above it, in one place: the window
// that embeds it (its client area, a graphics to measure text with, its redraws and
// its front-panel edit layer), the two panel windows and the zoom bar, and how the
// stream layer tells the kinds of section that answer a request. The schematic window
// implements the owner; the panel windows and the zoom bar are windows of their own.
#pragma once
#include "catalogue/GraphicsObj.h"
#include "platform/gdiplus.h"

#include <cstdint>
#include <memory>

#include "platform/CString.h"

class CInst;
class CInstCustom;
class CSchematicEditor;
class IGuiEditLayer;
class IModuleData;
class IToolboxEntry;

// The window an editor belongs to. Points and rectangles are in window pixels.
class ISchematicEditorOwner {
 public:
  virtual ~ISchematicEditorOwner() = default;
  // The client area: left, top, width and height.
  virtual CRectF GetEditorClientRect() = 0;
  // A graphics that measures text as the window draws it; null when there is none.
  virtual Gdiplus::Graphics* GetMeasuringGraphics() = 0;
  // The whole view rendered again at once.
  virtual void RedrawAll() = 0;
  // A part of the view rendered again at once.
  virtual void RedrawViewRect(const CRectF& rect) = 0;
  // Both back buffers made again from the schematic.
  virtual void RebuildBackBuffer() = 0;
  // The front-panel edit layer lets go of the module it edits.
  virtual void ResetGuiEditLayer() = 0;
  // The window leaves its focus state (after an edit is done; undo and redo keep it).
  virtual void ClearFocusItem() {}
  // The action button under the pointer (its position in the selection's tab); -1
  // for none. A window without the tab's hover tracking hovers none.
  virtual int GetHoveredActionButton() { return -1; }
  // The window's front-panel edit layer, and a new layer for one module that the
  // caller deletes; null where the window has none.
  virtual IGuiEditLayer* GetGuiEditLayer() { return nullptr; }
  virtual IGuiEditLayer* MakeGuiEditLayer() { return nullptr; }
  // The toolbox entry that a negative type id and its second word name; null when the
  // toolbox has none (or the window no toolbox).
  virtual IToolboxEntry* FindToolboxEntry(int typeId, int word) { return nullptr; }
  // A loader for the module file at the path; null when the window cannot load one.
  virtual std::unique_ptr<IModuleData> MakeModuleFileLoader(const CString& path) { return nullptr; }
};

// What makes a stored module in a schematic: a toolbox entry's module data or a
// module file's loader.
class IModuleData {
 public:
  virtual ~IModuleData() = default;
  // Makes the module as a child of the target at the position (pixels) with the grid
  // step; the new item, or null when nothing could be made (the target unchanged).
  virtual CInst* CreateModule(CInstCustom* target, const CPointF& position, float gridStep) = 0;
};

// A toolbox entry as the editor places it: module data when it holds a module, else
// the component it names.
class IToolboxEntry {
 public:
  virtual ~IToolboxEntry() = default;
  virtual IModuleData* GetModuleData() = 0;
  virtual int GetTypeId() const = 0;
  virtual int GetWord() const = 0;
};

// The front-panel edit layer as the editor's drawing uses it: the module whose panel
// it edits in place and its drawing over the view (window pixels).
class IGuiEditLayer {
 public:
  virtual ~IGuiEditLayer() = default;
  virtual CInst* GetModule() const = 0;
  virtual void SetModule(CInst* module) = 0;
  virtual void Draw(Gdiplus::Graphics* graphics) = 0;
};

// The list each panel window shows (the navigator's or the bookmarks').
class CGOViewportItemList;

// A panel window of the editor: the navigator or the bookmark list.
class IItemListPanel {
 public:
  virtual ~IItemListPanel() = default;
  // Recounts the list and lays it out again.
  virtual void RebuildList() = 0;
  // Repaints at once; drop-thumbnails first drops the cached pictures of every entry
  // (or, with only-current, of the entry of the module shown).
  virtual void Repaint(bool onlyCurrent, bool dropThumbnails) = 0;
  virtual void ScrollToCurrent(bool smooth) = 0;
  // Shows the list, or none.
  virtual void AttachList(CGOViewportItemList* list) = 0;
  // While off, the panel ignores repaints (an edit is being applied).
  virtual void SetRedrawEnabled(bool enabled) = 0;
  virtual bool IsRedrawEnabled() const = 0;
};

// The zoom bar: a slider that shows the zoom of the module shown.
class IZoomBar {
 public:
  virtual ~IZoomBar() = default;
  // The editor it controls, or none.
  virtual void AttachEditor(CSchematicEditor* editor) = 0;
  virtual void SetZoom(float zoom) = 0;
};

// The user-interface theme as the editor's panels read it: the colour of a named
// entry ("ColorNavigatorBackground"). The window layer's theme table answers it once
// installed; without it every entry reads opaque black, as an unset entry does.
using UiColourLookup = uint32_t (*)(const char* name);
void SetUiColourLookup(UiColourLookup lookup);
uint32_t GetUiColour(const char* name);

// The GUI fonts as the editor's own drawings (the toolbox entries) take them: a new font
// (the caller deletes it) for a GUI text style at `size` pixels. The window layer
// installs its font table with the theme; without it there is no font (null), and
// text is measured by its length alone and not drawn.
using GuiFontMaker = Gdiplus::Font* (*)(int styleId, float size);
void SetGuiFontMaker(GuiFontMaker maker);
Gdiplus::Font* MakeGuiFont(int styleId, float size);

// The kind of section an entry of a request answer belongs to. The stream layer
// installs the test; without it no entry has a kind, so no link is refused for
// joining sections.
enum : int { REQUEST_ENTRY_NONE = -1, REQUEST_ENTRY_MONO = 0, REQUEST_ENTRY_POLY = 1 };
using RequestEntryKindTest = int (*)(CInst* entry);
void SetRequestEntryKindTest(RequestEntryKindTest test);
int GetRequestEntryKind(CInst* entry);

// The authoring environment's export commands for one module ("Create VST/VSTi" and
// "Create Standalone"): each shows its dialog and exports what the user chose; false
// when nothing was written. Installed by the application layer; without one the
// commands do nothing.
class IModuleExporter {
 public:
  virtual ~IModuleExporter() = default;
  virtual bool ExportPlugin(CInstCustom& module) = 0;
  virtual bool ExportExecutable(CInstCustom& module) = 0;
};
void SetModuleExporter(IModuleExporter* exporter);
IModuleExporter* GetModuleExporter();

// Whether the program runtime of the executable export was found (HasExeRuntime,
// base/ExportPaths.h); a test installs its own answer in place of the file beside the
// installation, which other test programs look for at the same time. Null restores it.
using ExeRuntimeTest = bool (*)();
void SetExeRuntimeTest(ExeRuntimeTest test);
bool IsExeRuntimePresent();
