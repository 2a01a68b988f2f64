// Start-up and shut-down of the drawing library for the plug-in library's entry and
// exit, and the encoder look-up by MIME type.
#pragma once
#include "platform/types.h"

// Nothing when already started; without the drawing library the token stays 0.
void StartupGdiplus();
// Nothing when not started.
void ShutdownGdiplus();
bool IsGdiplusStarted();
// Index of the first encoder whose MIME type equals mimeType (case-sensitive) and
// its class identifier, or -1.
int GetEncoderClsid(const char* mimeType, GUID* clsidOut);
