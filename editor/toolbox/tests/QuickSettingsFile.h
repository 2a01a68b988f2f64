// The user's quick settings file for the length of a test: written from the text and
// read again at the next look-up, removed afterwards.
#pragma once
#include <filesystem>
#include <fstream>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "editor/toolbox/ToolboxShortcuts.h"

struct QuickSettingsFile {
  explicit QuickSettingsFile(const char* text) {
    CreateFolderPath(GetFolderPart(GetQuickSettingsPath()));
    std::ofstream(OsPathOf(GetQuickSettingsPath())) << text;
    UnloadQuickSettings();
  }
  ~QuickSettingsFile() {
    std::filesystem::remove(OsPathOf(GetQuickSettingsPath()));
    UnloadQuickSettings();
  }
};
