// The example schematics that the README's main command packs into plug-ins. Both
// are written with the engine's own record writers, so they always match the
// archive format of this build.
#pragma once
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CInstCustom;

enum class EExample { Synth, Gain, PassThrough };

// A 16-voice synthesiser: MIDI in, through a voice list into a poly section, where
// each voice's saw runs through a low-pass biquad, is scaled by 1/16 and faded in
// (5 ms) and out (30 ms after its key is let go, the voice held until then); the
// voices are summed to mono and sent to both audio outputs, L and R. Its front panel
// is 40 by 25 grid squares of one background colour (0xFF2E4A62).
// What follows the plug-in header in the schematic stream: font store, bitmap pool,
// the plug-in module's record, the preset-manager and delay-compensation paths.
std::vector<BYTE> BuildExampleSchematic();

// An effect: audio inputs L and R scaled by one preset parameter (0 to 1, stored as
// 1.0) to outputs L and R; its preset path leads to the module's preset manager.
std::vector<BYTE> BuildGainEffectSchematic();

// A plug-in module whose two audio inputs, L and R, feed its two audio outputs.
std::vector<BYTE> BuildPassThroughSchematic();

// A plug-in module as a schematic stream holds it: no fonts and no bitmaps before the
// module's record, no preset-manager or delay-compensation path after it. Its pins are
// put in order first.
std::vector<BYTE> SaveModuleSchematic(CInstCustom& module);

// The same modules added to `parent` (which must live in an engine for the
// synthesiser, whose code components declare their pins only there).
CInstCustom& AddExampleSynth(CInstCustom& parent);
CInstCustom& AddGainEffect(CInstCustom& parent);
CInstCustom& AddPassThrough(CInstCustom& parent);

// The catalogue and the drawing library that building an example needs.
void PrepareExampleBuild();

// A schematic document (as qm_export reads one) whose top module "Examples" holds
// the example module. Throws CFileException when the file cannot be written.
void WriteExampleDocument(EExample example, const CString& path);
