// The files an exported program has beside it on Linux, in place of the icon
// resources of other systems: "Name.png" (the icon) and "Name.desktop" (its launcher
// entry: Type=Application, Name, Exec, Icon, Terminal=false).
#pragma once
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

// The PNG bytes of an icon file's picture: a PNG file as it is; of an ICO file its
// largest image (a PNG image as stored, a 32- or 24-bit bitmap image converted).
// Empty, with `why` set, for a file of neither kind or whose directory or images do
// not fit the file.
std::vector<BYTE> IconFileToPng(const std::vector<BYTE>& file, std::string& why);

// Why the icon file cannot serve as a program's icon ("cannot be read", or why its
// picture is refused); empty when it can.
std::string ExportIconProblem(const CString& iconPath);

// Writes the icon beside the program as its file name with ".png" added (a program
// has no extension of its own). False when the icon
// file cannot be read or is refused; nothing is written then.
bool CreateExportIconResource(const CString& programPath, const CString& iconPath);

// The ".desktop" file's text for the program (an absolute path) and its icon.
std::string MakeDesktopEntry(const std::string& name, const std::string& programPath, const std::string& iconPath);

// Both files beside the program: the icon when `iconPath` names an existing file (the
// .desktop file then names it), and the .desktop file. False when either fails.
bool WriteProgramDesktopFiles(const CString& programPath, const CString& name, const CString& iconPath);
