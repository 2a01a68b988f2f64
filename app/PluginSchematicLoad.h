// How both plug-in shells build their engine from the schematic the library carries:
// the stored part read into a fresh engine, the plug-in module's pins made the
// engine's audio and MIDI pins, and the load ended; and how they let it go. What a
// shell keeps of it (its preset table, its buses, its host record) stays with the
// shell.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CArchive;
class CInst;
class CInstCustom;
class CSynth;
class IVstPlugin;

// What the shell takes over once the stored part is read.
struct CPluginSchematicParts {
  CInstCustom* module = nullptr;   // the plug-in's own module, a child of the root
  CInst* presetManager = nullptr;  // where the stored preset path leads, if a preset manager
};

// Runs `read` over the schematic the library carries, from a copy of its own: hosts
// may make instances on several threads at once, and each read moves a file's
// position. Throws "File corrupted!" when the library carries none.
void ReadLibrarySchematic(const std::function<void(CArchive&)>& read);

// Reads the schematic into a new engine made in `engine` (kept by the caller, so
// that a failed load leaves it to the caller's clean-up) that reports to `plugin`.
// `onEngineMade` runs once the engine is in its bulk change, before anything is read
// into it. The delay compensation the stored path leads to sets `latency`. Throws
// "File corrupted!" when the stored component is not a module.
CPluginSchematicParts ReadPluginSchematic(CArchive& ar, std::unique_ptr<CSynth>& engine, IVstPlugin* plugin,
                                          std::atomic<int>& latency,
                                          const std::function<void(CSynth&)>& onEngineMade = {});

// The same for an exported program's schematic: the program header block (its
// values put in force), the module and its preset path, then the panel colour
// (`colour`, opaque).
CPluginSchematicParts ReadProgramSchematic(CArchive& ar, std::unique_ptr<CSynth>& engine, DWORD& colour,
                                           const std::function<void(CSynth&)>& onEngineMade = {});

// The module's mono inputs and outputs (stream pins become mono) become the
// engine's audio pins, named after their partners inside the module and listed in
// `inputNames` / `outputNames`; its MIDI pins become the engine's MIDI pins.
void MapPluginModulePins(CSynth& engine, CInstCustom& module, std::vector<CString>& inputNames,
                         std::vector<CString>& outputNames);

// Ends the load: components that waited for the whole schematic initialise,
// pictures no component took are freed, and the bulk change ends with the sound
// rebuilt. `beforeBulkEnds` runs while the bulk change still holds.
void FinishPluginSchematicLoad(CSynth& engine, const std::function<void()>& beforeBulkEnds);

// Takes the engine out of `engine` under the engine mutex, so that code holding the
// mutex never sees a half-deleted engine; the caller deletes it outside the mutex.
std::unique_ptr<CSynth> TakeEngine(std::unique_ptr<CSynth>& engine);
