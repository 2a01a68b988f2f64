// What the property components share beyond their text conversions: the control module
// of their panel, and the value that files older than version 159 leave to be built
// from the inputs after the load.
#pragma once

class CInst;
class CPropertyPanelLayout;
class CSynth;

namespace qm::gui {

// Builds the panel's control (a module of type 1 at 0,0 holding the built-in module)
// when the layout holds none yet.
void AttachControlModule(CPropertyPanelLayout* layout, CSynth* engine, int moduleId);

// The font, pen and format builders store their value from file version 159 on. True
// for an older file: nothing is to be read, and the component is put on the
// init-after-load list so that its Initialise builds the value.
bool DeferValueOfOldFile(CInst* inst, int version);

}  // namespace qm::gui
