// Text forms of drawing values: colours, pen and brush settings, font styles,
// string-format flags, alignments and cursor names, as typed into edit components,
// attribute components and scripts. Every parser takes a keyword (any case) or the
// value's decimal number; an empty text gives 0 (the colour parser opaque black).
#pragma once
#include "platform/CString.h"
#include "platform/types.h"

DWORD ParseColorName(const CString& text);
// A colour of the named-colour table by its exact name in any case; false for others.
bool FindNamedColour(const CString& name, DWORD& argb);
int ParseDashCap(const CString& text);
int ParseDashStyle(const CString& text);
CString DashStyleToText(int style);
int ParseFontStyle(const CString& text);
CString FontStyleToText(int style);
int ParseHatchStyle(const CString& text);
int ParseLineCap(const CString& text);
int ParseLineJoin(const CString& text);
int ParsePenAlignment(const CString& text);
int ParseTextAlignment(const CString& text, bool vertical);
int ParseStringFormatFlags(const CString& text);
int ParseWrapMode(const CString& text);
// Cursor code 0 to 23; unknown names and numbers outside that range give 0.
int ParseCursorName(const CString& text);
// The cursor a code shows: below 32000 one of the library's own (5001 to 5025),
// else a standard system cursor.
int CursorResourceFromCode(int code);
