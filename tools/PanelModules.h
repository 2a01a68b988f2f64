// The front-panel modules that the example plug-ins are made of, built from the
// engine's own GUI components as a schematic author would wire them: a knob, a level
// meter, a label and a program list. Each is a module with a front panel of its own
// that shows inside the panel of the module holding it (its View input), at the place
// the builder is given, in grid squares of that panel. The same builders write the
// toolbox's stored-module files of these modules.
#pragma once
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CInst;
class CInstCustom;

namespace qm::tools {

// ---- what the builders share with the example schematics ----

// A component of the type added to the module at (x, y) grid squares of the
// schematic; throws std::runtime_error for a type this build cannot make.
CInst* AddAt(CInstCustom& module, int type, float x, float y);
// A value component holding a text (also read as an area, a colour, a paint tool or
// a font by the pin it feeds), a float or an integer.
CInst* AddText(CInstCustom& module, const CString& text, float x, float y);
CInst* AddFloat(CInstCustom& module, float value, float x, float y);
CInst* AddInt(CInstCustom& module, int value, float x, float y);
// A module input or output of the connector type and label.
CInst* AddModuleInput(CInstCustom& module, int type, const char* label, float y);
CInst* AddModuleOutput(CInstCustom& module, int type, const char* label, float y);
// A font builder of the face, the size (grid squares on a panel) and the style words
// ("bold", "italic", ...), built at once.
CInst* AddFont(CInstCustom& module, const char* face, float size, const char* style, float x, float y);
// An expression component computing `formula` (Float variables become its inputs
// 1, 2, ... in name order); recomputed and sent on at every trigger of an input.
CInst* AddFormula(CInstCustom& module, const char* formula, float x, float y);

// Where a panel module sits in the view of the panel that holds it, grid squares.
struct CPanelPlace {
  float x = 0, y = 0;
};

// ---- the modules ----

// Knob: a disc with a track and a value arc, turned by dragging up and down (a mouse
// area and a drag accumulator), with its name above it and its value below it. The
// value (0 to 1) is a preset parameter of the name, so hosts list and automate it,
// and each program keeps its own. Pins: input 0 View, input 1 Preset (from the preset
// manager); output 0 Float, the value, sent at every change.
struct CKnobSpec {
  const char* name = "Knob";
  // Initial value, 0 to 1.
  float value = 0.5f;
  // What the value text shows: a formula of v (the value) and its printf format,
  // also the text hosts show for the parameter, and the unit hosts show beside it.
  const char* display = "100*v";
  const char* format = "%.0f";
  const char* units = "%";
};
constexpr float kKnobWidth = 8, kKnobHeight = 10;
CInstCustom& AddKnobModule(CInstCustom& parent, const CKnobSpec& spec, CPanelPlace place);

// Level meter: a vertical bar over a dark trough showing the peak level of its
// signal on a 60 dB scale, read 25 times a second while the editor is open. Pins:
// input 0 View, input 1 Stream, the signal.
constexpr float kMeterWidth = 3, kMeterHeight = 16;
CInstCustom& AddMeterModule(CInstCustom& parent, CPanelPlace place);

// Label: one line of text across its area in a font of the face, size (grid squares)
// and style words. Pins: input 0 View.
struct CLabelSpec {
  const char* text = "Label";
  const char* face = "DejaVu Sans";
  float size = 1.5f;
  const char* style = "";
  const char* colour = "#FFFFFF";
  float width = 20, height = 3;
};
CInstCustom& AddLabelModule(CInstCustom& parent, const CLabelSpec& spec, CPanelPlace place);

// Program list: a box showing the current program's name; a click opens a drop list
// of every program, and the one chosen becomes the current program. Pins: input 0
// View, input 1 String (the program names, one a line), input 2 Int (the current
// program), input 3 String (its name); output 0 Int, the program chosen.
constexpr float kProgramListWidth = 22, kProgramListHeight = 3;
CInstCustom& AddProgramListModule(CInstCustom& parent, CPanelPlace place);

// Gives the knob's parameter one value per program (0 to 1) and sends the first
// program's, as a program change would.
void SetParameterPrograms(CInstCustom& knob, const std::vector<float>& values);

// ---- the toolbox's stored modules ----

// Writes each panel module, as the toolbox stores a module, into the folder
// ("Knob.zqd", "Level Meter.zqd", "Label.zqd", "Program List.zqd"); returns the
// paths written. Throws std::runtime_error when a file cannot be written.
std::vector<std::string> WritePanelModuleFiles(const std::string& folder);

}  // namespace qm::tools
