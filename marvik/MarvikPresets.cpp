// How the plug-in reaches the preset manager named by its schematic's preset path.
#include "marvik/CMarvikPlugin.h"

// Stand-in until the preset manager lands: a schematic's preset manager offers the
// plug-in no programs, parameters or state.
std::unique_ptr<IMarvikPresets> MakeMarvikPresets(CInst*) { return nullptr; }
