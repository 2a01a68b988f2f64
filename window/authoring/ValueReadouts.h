// The value readout of a connector: the small rounded panel the authoring view fades in
// beside a hovered pin or link, showing what flows there (a green value's text, a
// colour's channels, an area's fields, a bitmap thumbnail, the last MIDI messages, an
// oscilloscope of a stream) with a count of the events that passed, the type's symbol
// and an arrow to the pin.
//
// Reading and drawing are apart: `ReadConnectorReadout` copies what a connector shows
// now into a snapshot (under the engine's window lock, which the overlay painting
// holds), and `DrawValueReadout` draws a snapshot. The snapshot owns its copies, so a
// drawing never reaches back into a component that may be gone by then.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "engine/CMidiMessage.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

class CConnectorBase;
class CGOConnectorSymbol;

// What a connector type shows; None for the types without a readout.
enum class EReadoutKind : int { None, Text, Colour, Area, Bitmap, Stream, StreamDouble, MonoBoolean, Midi };
EReadoutKind ReadoutKindOf(int connectorType);
// Lanes an oscilloscope shows: 4 for the four-lane stream types, else 1.
int ReadoutLaneCount(int connectorType);

// A stream sample as the readout writes it: a mantissa and an exponent text with its
// sign and three digits ("+000" for values written without exponent). `plain` when
// the exponent ends in "000" (drawn in the quiet colour).
struct CReadoutNumber {
  CString mantissa;
  CString exponent;
  bool plain = true;
};
CReadoutNumber SplitReadoutNumber(double value);
// A MIDI message's byte text as a readout row shows it: longer than 8 characters, its
// first 6 and "...".
CString ShortMidiBytes(const CString& bytes);
// Pixels per bitmap pixel of a bitmap readout at the zoom: the thumbnail fits 19 by
// 11 grid squares, and never shows more than one pixel per eighth of a square.
float BitmapReadoutScale(int width, int height, float zoom);

// What a connector showed when it was read.
struct CReadoutSnapshot {
  EReadoutKind kind = EReadoutKind::None;
  int type = 0;
  bool output = false;
  uint64_t count = 0;  // triggers received (MIDI messages for a MIDI pin)
  Gdiplus::ARGB linkColour = 0xFF000000u;  // the panel: the link colour at factor 0.75
  Gdiplus::ARGB altColour = 0xFFFFFFFFu;   // texts: the alternative colour
  Gdiplus::ARGB altColourDim = 0xFFFFFFFFu;  // the counter glyph: the alternative colour at 0.75
  CGOConnectorSymbol* symbol = nullptr;  // the type table's; lives as long as the process
  CString text;                  // Text
  Gdiplus::ARGB colour = 0xFF000000u;     // Colour
  CRectF area;                   // Area
  std::shared_ptr<Gdiplus::Bitmap> bitmap;  // Bitmap: a copy; null for none
  std::vector<CMidiMessage> midi;           // Midi: oldest first, at most 3
  bool captured = false;  // stream kinds: whether the probe held anything
  int lanes = 1;
  std::vector<double> samples;  // lanes x 256, lane after lane, oldest first
  double minimum = 0, maximum = 0;
};

// Copies what the connector shows now; kind None for a type without a readout. Reads
// values with a new stamp, as any consumer would. The caller holds the engine's
// window lock.
CReadoutSnapshot ReadConnectorReadout(CConnectorBase* pin);

// Where a readout goes, in window pixels: the point its arrow ends at (a pin's hit
// centre, or the nearest point on a link), the area the panel may use and the zoom.
struct CReadoutPlace {
  CPointF anchor;
  CRectF area;
  float zoom = 8;
  bool link = false;  // the arrow is a curve to a point on a link
};

// A text the readout drew, with its colour (before the fade): tests and hit texts read
// what a readout says through these.
struct CReadoutText {
  CString text;
  Gdiplus::ARGB colour = 0;
  CRectF rect;
};

// Draws the panel, its content, its footer and symbol, and the arrow; `fade` in [0, 1]
// scales every alpha. Appends each text drawn to `texts` when given. Answers the panel's
// rectangle (empty when the kind draws nothing).
CRectF DrawValueReadout(Gdiplus::Graphics* g, const CReadoutSnapshot& value, const CReadoutPlace& place, float fade,
                        std::vector<CReadoutText>* texts = nullptr);

// The theme colour of a schematic entry by its name; opaque black for a name the
// table does not hold.
Gdiplus::ARGB StyleColourByName(const char* name);
float StyleNumberByName(const char* name);
