/*
 * Turns the selected part of the schematic into a PNG for the clipboard and, on request, a file.
 * ExportClipping drives the rest: it measures the selection, clears the marks and redraws when
 * they are not wanted, turns the rectangle into whole pixels, copies those from the window's
 * composite and encodes them. Measuring must come before clearing, and redrawing before copying,
 * because the picture is taken from what the composite holds at that moment.
 */
#include "window/authoring/Clippings.h"

#include <cmath>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/SystemFolders.h"
#include "drawing/DrawGuards.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/clipboard.h"
#include "platform/detail/image_limits.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"
#include "window/detail/WindowLock.h"

namespace {

CString Trimmed(CString text) {
  text.Trim();
  return text;
}

}  // namespace

CClippingOptions ClippingOptionsFromKeys() {
  CClippingOptions o;
  o.keepSelection = IsKeyDown('X') || IsKeyDown('D');
  o.saveFile = IsKeyDown('D') || IsKeyDown('F');
  o.withLinks = !IsKeyDown(VK_CONTROL);
  return o;
}

CString GetClippingsFolder() { return GetDocumentsFolder() + "\\Quillmere\\Clippings"; }

// The folder part goes first, so a dot in a folder name cannot cut the path. Only the last
// extension is dropped: "pad.v2.abc" gives "pad.v2 clip". A name that is all extension leaves "
// clip", which the trim turns into "clip".
CString ClippingFileName(const CString& documentPath) {
  CString base = "clip";
  if (!documentPath.IsEmpty()) {
    CString name = documentPath;
    const int slash = std::max(name.ReverseFind('\\'), name.ReverseFind('/'));
    if (slash >= 0) name = name.Mid(slash + 1);
    const int dot = name.ReverseFind('.');
    if (dot >= 0) name = name.Left(dot);
    base = Trimmed(name + " clip");
  }
  return MakeSafeFileName(base) + ".png";
}

// A zoom of zero or less counts as 1. At zoom 2.5, x = 26 is 10.4 squares, rounded to 10, so 25
// pixels; the margin is 4 * 2 = 8, giving a left edge of 17. A width of 51 becomes 20 squares, 50
// pixels, and 66 with both margins. Below zoom 1 the margin is 0.
Gdiplus::Rect ClippingPictureRect(const CRectF& r, float zoom) {
  const float z = zoom > 0 ? zoom : 1;
  const float x = std::round(r.x / z), y = std::round(r.y / z);
  const float w = std::round(r.w / z), h = std::round(r.h / z);
  const int margin = 4 * (int)z;
  return {(int)(x * z - margin), (int)(y * z - margin), (int)(w * z) + 2 * margin, (int)(h * z) + 2 * margin};
}

bool ClippingFits(const Gdiplus::Rect& picture) {
  return picture.Width > 0 && picture.Height > 0 &&
         qm::detail::ImageSizeWithinLimits(picture.Width, picture.Height);
}

std::unique_ptr<Gdiplus::Bitmap> CutClipping(CBackBuffer& source, const Gdiplus::Rect& picture) {
  if (!ClippingFits(picture)) return nullptr;
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(picture.Width, picture.Height, Gdiplus::PixelFormat32bppPARGB);
  if (bitmap->GetLastStatus() != Gdiplus::Ok || !bitmap->Native()) return nullptr;
  if (source.m_bitmap) {
    Gdiplus::Graphics g(bitmap.get());
    // Shifts the drawing so that the window pixel at the picture's top-left lands on the bitmap's
    // (0, 0).
    g.TranslateTransform((float)-picture.X, (float)-picture.Y);
    Gdiplus::Rect update = picture;
    source.Present(&g, &update);
  }
  return bitmap;
}

bool EncodePng(const Gdiplus::Bitmap& picture, std::vector<BYTE>& png) {
  png.clear();
  GUID png_encoder{};
  if (GetEncoderClsid("image/png", &png_encoder) < 0) return false;
  return picture.Save(png, &png_encoder) == Gdiplus::Ok && !png.empty();
}

CString SaveClipping(const CString& folder, const CString& fileName, const std::vector<BYTE>& png) {
  CreateFolderPath(folder);
  CString name = fileName;
  // Runs after the folder is made and may change the name; modeCreate below would empty an
  // existing file of the same name.
  MakeUniqueFileName(folder, name);
  const CString path = folder + "\\" + name;
  CFile file;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) return CString();
  file.Write(png.data(), (UINT)png.size());
  file.Close();
  return path;
}

CClippingResult ExportClipping(CSchematicWnd& window, const CClippingOptions& options) {
  CClippingResult result;
  CSchematicEditor& editor = window.GetEditor();
  if (editor.GetSelection().empty()) return result;
  CRectF rect;
  if (options.keepSelection) {
    rect = editor.RectToView(editor.GetSelectionBounds(options.withLinks));
  } else {
    rect = editor.RectToView(editor.GetSelectionRect(options.withLinks, true, options.withLinks));
    // Read before StopFollowingWireless ends the walk, as the panels are refreshed only if one was
    // under way.
    const bool walking = editor.IsFollowingWireless();
    editor.ClearSelection(true);
    editor.StopFollowingWireless();
    editor.ResetFindCycle();
    if (walking) editor.RefreshPanels(false, false);
    window.RedrawAll(0);
  }
  result.picture = ClippingPictureRect(rect, editor.GetViewScale());
  if (!ClippingFits(result.picture)) {
    // Far beyond what may be drawn: say so instead of failing without a word.
    result.outcome = CClippingResult::kTooLarge;
    NotifyStatusText(&window,
                     FormatString("The clipping of %d x %d pixels is too large; zoom out and try again.",
                                  result.picture.Width, result.picture.Height),
                     "Clipping", true);
    return result;
  }
  std::unique_ptr<Gdiplus::Bitmap> picture;
  {
    // The lock covers only the copy; encoding and saving run after its release.
    CWindowLock lock(window.GetEngine());
    picture = CutClipping(const_cast<CBackBuffer&>(window.GetComposite()), result.picture);
  }
  std::vector<BYTE> png;
  if (!picture || !EncodePng(*picture, png)) {
    result.outcome = CClippingResult::kSaveFailed;
    NotifyStatusText(&window, "The clipping could not be made.", "Clipping", true);
    return result;
  }
  result.outcome = CClippingResult::kCopied;
  // Saving has to precede the clipboard call, which moves the bytes out of png.
  if (options.saveFile) {
    CSynth* engine = window.GetEngine();
    // Without an engine the path is empty and the file name starts from "clip".
    const CString document = engine ? engine->GetLoadState().m_schematicPath : CString();
    const CString folder = GetClippingsFolder();
    result.path = SaveClipping(folder, ClippingFileName(document), png);
    if (result.path.IsEmpty()) {
      result.outcome = CClippingResult::kSaveFailed;
      NotifyStatusText(&window, "The clipping could not be saved in " + folder + ".", "Clipping", true);
    } else {
      result.outcome = CClippingResult::kSaved;
    }
  }
  // A failed save still leaves the picture on the clipboard.
  qm::SetClipboardData(&window, "image/png", std::move(png));
  return result;
}
