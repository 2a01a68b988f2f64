// The pointer's shape and the hint texts of the authoring window: after every pointer
// move, press and release the window asks what lies under the pointer and what the
// gesture in progress is, and gets back the cursor, the tool tip (text and window
// rectangle) and the title and description the main frame's status line shows. Outside
// the authoring run mode only the cursor a front-panel control asks for (or the arrow)
// comes back. The texts are fixed wording, kept in one table (data/hint_texts.def).
#pragma once
#include "editor/CSchematicEditor.h"
#include "platform/CString.h"
#include "window/authoring/CAuthoringView.h"
#include "window/authoring/CGuiEditLayer.h"
#include "window/authoring/PanelEditing.h"

// Cursor resource ids: below 32000 our own, 32512 and up the system's.
enum : int {
  kCursorDragBend = 5001,
  kCursorOverBend = 5002,
  kCursorOverLink = 5003,
  kCursorDeny = 5004,
  kCursorPanning = 5005,
  kCursorReadyToPan = 5006,
  kCursorLinkValid = 5008,
  kCursorLinkInvalid = 5009,
  kCursorPinPulsing = 5010,
  kCursorMoving = 5012,
  kCursorComponent = 5014,
  kCursorSyncOverModule = 5015,
  kCursorSyncElsewhere = 5016,
  kCursorPanelControl = 5017,
  kCursorToToolbox = 5018,
  kCursorPanelToggle = 5020,
  kCursorStraighten = 5024,
  kCursorLinkPreview = 5025,
  kCursorArrow = 32512,
  kCursorIBeam = 32513,
  kCursorSizeNwse = 32642,
  kCursorSizeNesw = 32643,
  kCursorSizeWe = 32644,
  kCursorSizeNs = 32645,
};

enum class EHintText : int {
#define HINT_TEXT(name, text) name,
#include "window/data/hint_texts.def"
#undef HINT_TEXT
};
const char* GetHintText(EHintText id);

// What the window knows beyond the editor and the gestures.
struct CPointerFacts {
  CPointF point;  // window pixels
  CAuthoringKeys keys;
  bool authoring = false;
  bool leftButton = false;
  bool leftAlt = false;
  // A move (state 2): the pointer inside the client area, over the toolbox window, and
  // whether the items were taken out to the toolbox.
  bool insideClient = true;
  bool overToolbox = false;
  bool itemsTakenOut = false;
  // A link drag (state 3) whose free end shows a component preview.
  bool previewShown = false;
  // The selection's action button under the pointer (-1 none) and its rectangle.
  int actionButton = -1;
  CRectF actionRect;
  // The rename target set by name hover: the item and its pin (-1 the caption).
  bool renaming = false;
  CSchematicItemRef renameItem;
  int renamePin = -1;
};

struct CPointerHints {
  int cursor = kCursorArrow;
  CString tip;
  CRectF tipRect;  // window pixels
  CString title;
  CString description;
};

CPointerHints ComputePointerHints(CSchematicEditor& editor, const CAuthoringView& view, const CPanelEditing& panel,
                                  const CGuiEditLayer& layer, const CPointerFacts& facts);

// The summary of the selection the status line shows when nothing else speaks.
void SummariseSelection(const CSchematicEditor& editor, CString& title, CString& description);
