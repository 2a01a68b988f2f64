// Clippings: a picture of the selected part of the schematic, cut out of the window's
// composite buffer exactly as the window shows it, put on the clipboard as a PNG and, on
// request, saved as a PNG file in "Quillmere/Clippings" under the user's documents
// folder. Shift+C, Shift+X, Shift+D and Shift+F take one; the letter held says whether
// the selection marks stay in the picture (X, D) and whether a file is written (D, F).
#pragma once
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

class CBackBuffer;
class CSchematicWnd;

struct CClippingOptions {
  bool keepSelection = false;
  bool saveFile = false;
  bool withLinks = true;
};
// The options from the keys down now: X or D keep the selection, D or F save a file,
// Ctrl leaves the links out.
CClippingOptions ClippingOptionsFromKeys();

// The documents folder, then "Quillmere", then "Clippings" (not made here).
CString GetClippingsFolder();
// "clip", or the document's file name without its extension followed by " clip", made
// safe for the file system, with ".png".
CString ClippingFileName(const CString& documentPath);

// The picture's rectangle in window pixels for a rectangle of the view at the zoom: the
// rectangle taken in whole grid squares, with a margin of four squares' worth of whole
// pixels (4 x the zoom's integer part) on every side.
Gdiplus::Rect ClippingPictureRect(const CRectF& windowRect, float zoom);
// Whether a picture of that size may be made (the drawing layer's cap).
bool ClippingFits(const Gdiplus::Rect& picture);

// The part of the rendered buffer under the rectangle as a 32-bit premultiplied picture
// (what lies outside the buffer stays transparent); null when it is beyond the cap or
// cannot be made.
std::unique_ptr<Gdiplus::Bitmap> CutClipping(CBackBuffer& source, const Gdiplus::Rect& picture);
// The picture as a PNG file's bytes; false when the encoder fails.
bool EncodePng(const Gdiplus::Bitmap& picture, std::vector<BYTE>& png);
// Writes the bytes under a unique name in the folder (made with every missing level);
// the path written, empty on failure.
CString SaveClipping(const CString& folder, const CString& fileName, const std::vector<BYTE>& png);

// What an export did, for the status line and for tests.
struct CClippingResult {
  enum Outcome : int { kNothingSelected, kTooLarge, kCopied, kSaved, kSaveFailed } outcome = kNothingSelected;
  Gdiplus::Rect picture;
  CString path;  // the file written
};
// The whole export of the window's selection with the keys' options: the picture cut,
// the file written when asked, the picture offered on the clipboard as "image/png".
// Reports a refusal or a failure in the status line.
CClippingResult ExportClipping(CSchematicWnd& window, const CClippingOptions& options);
