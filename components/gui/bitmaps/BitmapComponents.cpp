/*
 * Creates, copies, resizes, samples, saves and edits bitmaps for the components of a graph. Work
 * is mostly done on a trigger: the component pulls its inputs, replaces the bitmap or array it
 * holds, and then triggers its outputs, whose readers pull the held value back. Held values belong
 * to the component and are freed when replaced, so a picture taken from an input is copied before
 * it is kept. Components with a view output also let the chain behind it draw into their bitmap.
 * Writing a pixel is the exception: it changes the picture of another component, after finding out
 * whether that may be written.
 */
#include "components/gui/bitmaps/BitmapComponents.h"

#include <fstream>
#include <memory>

#include "base/FolderTree.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "components/gui/ViewInputs.h"
#include "drawing/DrawGuards.h"
#include "drawing/HeldBitmaps.h"
#include "drawing/PictureRecords.h"
#include "engine/links/CLink.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/log.h"

using namespace Gdiplus;
using namespace qm::gui;

// BASE is looked up where the macro is used, not where it is defined, so it must name the direct
// base class at each use. That is why it is redefined between the groups below.
#define QM_BITMAP_COMPONENT_CODE(cls)                                                         \
  QM_GUI_FACTORY(cls)                                                                         \
  cls::cls(uint16_t typeId, CInstCustom* parent, const float* position) : BASE(typeId, parent, position) {}

#define BASE CInst
QM_BITMAP_COMPONENT_CODE(CInstBitmapArea)
QM_BITMAP_COMPONENT_CODE(CInstBitmapSize)
QM_BITMAP_COMPONENT_CODE(CInstBitmapCreate)
QM_BITMAP_COMPONENT_CODE(CInstBitmapDrawToBitmap)
QM_BITMAP_COMPONENT_CODE(CInstBitmapResize)
QM_BITMAP_COMPONENT_CODE(CInstBitmapSampleAndHold)
QM_BITMAP_COMPONENT_CODE(CInstBitmapSave)
QM_BITMAP_COMPONENT_CODE(CInstGetPixel)
QM_BITMAP_COMPONENT_CODE(CInstSetPixel)
#undef BASE
#define BASE CInstBitmapArrayBase
QM_BITMAP_COMPONENT_CODE(CInstBitmapArrayFromBitmap)
QM_BITMAP_COMPONENT_CODE(CInstBitmapArrayFromFile)
#undef BASE

QM_GUI_FACTORY(CInstBitmapArrayGetAt)
CInstBitmapArrayGetAt::CInstBitmapArrayGetAt(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInst(typeId, parent, position) {
  AddToInitAfterLoad();
}

namespace {

// The bitmap value at an input; null when unlinked or the source has none.
CPoolBitmap* ValueIn(const CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetBitmap(stamp) : nullptr;
}
// Null also when the value has no picture. The picture still belongs to the source's value, so a
// caller that keeps it must copy it.
Bitmap* PictureIn(const CInst* inst, int in, int stamp) {
  CPoolBitmap* value = ValueIn(inst, in, stamp);
  return value ? value->GetDrawing() : nullptr;
}

void FireOut(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

// The scale of a bitmap's view: view units to pixels, 8 unlinked.
float ScaleIn(const CInst* inst, int in, int stamp) { return FloatOr(inst, in, stamp, 8.0f); }

// Lets the view chain of the output draw into the bitmap: origin (0, 0), the scale, no
// update rectangle, draw flags 4 (a drawing into a bitmap), smooth rendering.
void DrawChainInto(CInst* inst, int out, Bitmap* bitmap, float scale, int stamp) {
  // A Bitmap object can exist without a native image, and then there is nothing to draw into.
  if (!bitmap || !bitmap->Native()) return;
  Graphics graphics(bitmap);
  CRenderHintGuard hints;
  hints.SetSmooth(&graphics, false);
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_Draw(stamp, graphics.Native(), CPointF{0, 0}, scale, nullptr, 4);
  hints.Restore();
}

// The image record of the storage format; "none" writes no image (flag 0).
void WriteEntry(CArchive& ar, const CPoolBitmap* value, const CString& format) {
  // A missing value or picture still writes its flag byte, which keeps the entries of an array in
  // step when they are read back.
  Bitmap* picture = value ? value->GetDrawing() : nullptr;
  if (!picture || format == "none") {
    WriteByte(ar, 0);
    return;
  }
  WriteByte(ar, 1);
  WriteImage(ar, picture, ImageMimeType(format));
}

// A flag byte and, after a 1, the image record: a new bitmap (possibly without image),
// or null for a flag 0 or a byte count of 0.
Bitmap* ReadEntry(CArchive& ar) {
  BYTE flag = 0;
  ar >> flag;
  if (!flag) return nullptr;
  return ReadBitmap(ar);
}

// Looks in the global pool and then in the engine's; a component without an engine is checked
// against the global pool alone.
bool IsPooled(const CInst* inst, const CPoolBitmap* value) {
  if (GetGlobalBitmapPool().IndexOf(value) >= 0) return true;
  CSynth* engine = inst->GetEngine();
  return engine && engine->GetBitmapPool().IndexOf(value) >= 0;
}

}  // namespace

// ---- the held bitmap ----

void CHeldBitmap::Reset(Bitmap* bitmap) {
  // Frees the old value together with its picture, so pointers handed out earlier end here. The
  // new bitmap must not be the one held so far; the callers pass a new one or a copy.
  delete m_value;
  m_value = HoldBitmap(bitmap);
}

// ---- area and size ----

CRectF* CInstBitmapArea::R2L_GetArea(int stamp, int) {
  CPoolBitmap* value = ValueIn(this, 0, stamp);
  if (!value) return nullptr;
  // Pixel counts taken as view units.
  m_area = CRectF{0, 0, (float)value->m_pixelWidth, (float)value->m_pixelHeight};
  return &m_area;
}

void CInstBitmapArea::L2R_TriggerId(int stamp, int) { FireOut(this, 0, stamp); }

int CInstBitmapSize::R2L_GetInt(int stamp, int out) {
  CPoolBitmap* value = ValueIn(this, 0, stamp);
  if (!value) return 0;
  return out == 0 ? value->m_pixelWidth : out == 1 ? value->m_pixelHeight : 0;
}

void CInstBitmapSize::L2R_TriggerId(int stamp, int) {
  // Both outputs carry the same stamp, the width before the height.
  FireOut(this, 0, stamp);
  FireOut(this, 1, stamp);
}

// ---- made and drawn into ----

CPoolBitmap* CInstBitmapCreate::R2L_GetBitmap(int, int out) { return out == OUT_BITMAP ? m_bitmap.Get() : nullptr; }

CRectF* CInstBitmapCreate::R2L_GetViewArea(int stamp, int out) {
  if (out != OUT_VIEW) return nullptr;
  const int w = IntOr(this, IN_WIDTH, stamp, 0), h = IntOr(this, IN_HEIGHT, stamp, 0);
  const float scale = ScaleIn(this, IN_SCALE, stamp);
  // Written as a negated comparison so that a scale that is not a number is refused as well as
  // zero and negative ones.
  if (w <= 0 || h <= 0 || !(scale > 0)) return nullptr;
  // Pixels divided by the scale: 320 x 160 pixels at scale 8 are a view of 40 x 20 units.
  m_viewArea = CRectF{0, 0, (float)w / scale, (float)h / scale};
  return &m_viewArea;
}

// Creating starts from a new bitmap, while redrawing draws over the picture already held without
// clearing it. Any other input ends without a trigger at the outputs.
void CInstBitmapCreate::L2R_TriggerId(int stamp, int in) {
  if (in == IN_CREATE) {
    const int w = IntOr(this, IN_WIDTH, stamp, 0), h = IntOr(this, IN_HEIGHT, stamp, 0);
    const float scale = ScaleIn(this, IN_SCALE, stamp);
    // A size that is not positive gives a bitmap without image and no drawing pass.
    m_bitmap.Reset(w > 0 && h > 0 ? new Bitmap(w, h, PixelFormat32bppARGB) : new Bitmap(nullptr, InvalidParameter));
    DrawChainInto(this, OUT_VIEW, m_bitmap.Drawing(), scale, stamp);
  } else if (in == IN_REDRAW) {
    // A redraw before the first create has no bitmap to draw into and triggers nothing.
    if (!m_bitmap.Get()) return;
    DrawChainInto(this, OUT_VIEW, m_bitmap.Drawing(), ScaleIn(this, IN_SCALE, stamp), stamp);
  } else {
    return;
  }
  // The bitmap's readers are triggered first, so whatever hangs on OUT_DONE runs after them.
  FireOut(this, OUT_BITMAP, stamp);
  FireOut(this, OUT_DONE, stamp);
}

CPoolBitmap* CInstBitmapDrawToBitmap::R2L_GetBitmap(int, int out) {
  return out == OUT_BITMAP ? m_bitmap.Get() : nullptr;
}

void CInstBitmapDrawToBitmap::L2R_TriggerId(int stamp, int) {
  Bitmap* source = PictureIn(this, IN_BITMAP, stamp);
  // Without a source picture the earlier result stays and no output is triggered.
  if (!source) return;
  const float scale = ScaleIn(this, IN_SCALE, stamp);
  // The chain draws on a copy, which leaves the source's picture unchanged.
  m_bitmap.Reset(CopyBitmap(source));
  DrawChainInto(this, OUT_VIEW, m_bitmap.Drawing(), scale, stamp);
  FireOut(this, OUT_BITMAP, stamp);
  FireOut(this, OUT_DONE, stamp);
}

CPoolBitmap* CInstBitmapResize::R2L_GetBitmap(int, int out) { return out == 0 ? m_bitmap.Get() : nullptr; }

void CInstBitmapResize::L2R_TriggerId(int stamp, int in) {
  if (in != IN_RESIZE) return;
  Bitmap* source = PictureIn(this, IN_BITMAP, stamp);
  if (!source) return;
  const float factor = FloatOr(this, IN_FACTOR, stamp, 0.0f);
  // Truncated toward zero; a size of 0 gives a bitmap without image.
  const double w = (double)source->GetWidth() * factor, h = (double)source->GetHeight() * factor;
  // The range is tested before the cast, because converting a double that does not fit an int is
  // undefined; a factor that is not a number fails the tests and gives 0. A picture of 100 x 50 at
  // factor 0.5 becomes 50 x 25; at 0.015 the width is 1 but the height 0.75 becomes 0, so there is
  // no image.
  const int iw = w >= 1 && w < 2147483647.0 ? (int)w : 0, ih = h >= 1 && h < 2147483647.0 ? (int)h : 0;
  auto* resized = iw > 0 && ih > 0 ? new Bitmap(iw, ih, PixelFormat32bppARGB) : new Bitmap(nullptr, InvalidParameter);
  // Also skips drawing when the native bitmap could not be made.
  if (resized->Native()) {
    Graphics graphics(resized);
    graphics.DrawImage(source, RectF{0, 0, (REAL)iw, (REAL)ih}, 0, 0, (REAL)source->GetWidth(),
                       (REAL)source->GetHeight(), UnitPixel);
  }
  // Stored after the drawing, since Reset frees the picture held until now.
  m_bitmap.Reset(resized);
  // Both outputs share one new stamp instead of the trigger's, so a reader that remembers the last
  // stamp it handled sees a new one.
  const int fired = NextStamp();
  FireOut(this, 0, fired);
  FireOut(this, 1, fired);
}

// ---- sample and hold ----

CPoolBitmap* CInstBitmapSampleAndHold::R2L_GetBitmap(int, int out) { return out == 0 ? m_bitmap.Get() : nullptr; }

void CInstBitmapSampleAndHold::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SAMPLE) return;
  Bitmap* source = PictureIn(this, IN_BITMAP, stamp);
  // Unlike resizing, a missing source does not stop here: the held value is replaced and both
  // outputs are triggered.
  m_bitmap.Reset(CopyBitmap(source));
  FireOut(this, 0, stamp);
  FireOut(this, 1, stamp);
}

void CInstBitmapSampleAndHold::SaveData(CArchive& ar) {
  // The format is pulled at the moment of saving, with a new stamp because no trigger supplies
  // one.
  WriteEntry(ar, m_bitmap.Get(), StringIn(this, IN_FORMAT, NextStamp()));
}

void CInstBitmapSampleAndHold::LoadData(CArchive& ar, int) { m_bitmap.Reset(ReadEntry(ar)); }

// ---- save ----

void CInstBitmapSave::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SAVE) return;
  Bitmap* picture = PictureIn(this, IN_BITMAP, stamp);
  if (!picture) return;
  const CString path = StringIn(this, IN_PATH, stamp);
  const CString folder = GetFolderPart(path);
  // A bare file name has no folder part and skips this step.
  if (!folder.IsEmpty()) CreateFolderPath(folder);
  std::vector<BYTE> bytes;
  // Encoded in memory before the file is opened: opening truncates, so a picture that fails to
  // encode leaves an existing file as it was. An empty path fails before any encoding.
  bool saved = !path.IsEmpty() && EncodeImage(picture, ImageMimeType(StringIn(this, IN_FORMAT, stamp)), bytes);
  if (saved) {
    std::ofstream file(OsPathOf(path), std::ios::binary | std::ios::trunc);
    // The stream buffers its output, so some write errors only show at the flush.
    saved = file && file.write((const char*)bytes.data(), (std::streamsize)bytes.size()) && file.flush();
  }
  if (!saved) {
    // Logged once for a run of failures; the next successful save arms the message again. A failed
    // save triggers nothing.
    if (!m_failureLogged) DebugPrintf("Bitmap save: could not save \"%s\"\n", (const char*)path);
    m_failureLogged = true;
    return;
  }
  m_failureLogged = false;
  FireOut(this, 0, NextStamp());
}

// ---- arrays ----

CInstBitmapArrayBase::~CInstBitmapArrayBase() { Clear(); }

CBitmapArray* CInstBitmapArrayBase::R2L_GetBitmapArray(int, int out) { return out == 0 ? &m_array : nullptr; }

void CInstBitmapArrayBase::Clear() {
  // Entries may be null where PutAt left gaps, and deleting null does nothing.
  for (CPoolBitmap* value : m_array) delete value;
  m_array.clear();
}

// Takes over the bitmap. The index must not be negative, which the callers check. Putting at index
// 5 in an array of 2 grows it to 6 and leaves entries 2 to 4 null.
void CInstBitmapArrayBase::PutAt(int index, Bitmap* bitmap) {
  if ((size_t)index >= m_array.size()) m_array.resize((size_t)index + 1, nullptr);
  delete m_array[(size_t)index];
  m_array[(size_t)index] = HoldBitmap(bitmap);
}

void CInstBitmapArrayBase::FireBoth() {
  // Each output gets a stamp of its own.
  FireOut(this, 0, NextStamp());
  FireOut(this, 1, NextStamp());
}

void CInstBitmapArrayBase::SaveData(CArchive& ar) {
  // Pulled once, so that the whole array is stored in one format.
  const CString format = StringIn(this, IN_FORMAT, NextStamp());
  WriteInt32(ar, (int)m_array.size());
  for (const CPoolBitmap* value : m_array) WriteEntry(ar, value, format);
}

void CInstBitmapArrayBase::LoadData(CArchive& ar, int) {
  Clear();
  const int count = ReadInt32(ar);
  // Every entry holds at least its flag byte.
  CheckStoredCount(ar, count, 1);
  // An array of picture, gap, picture therefore loads as two entries, the second at index 1 and no
  // longer at 2.
  for (int i = 0; i < count; ++i) {
    // Entries stored without a picture are not restored: later ones move forward.
    if (Bitmap* bitmap = ReadEntry(ar)) m_array.push_back(HoldBitmap(bitmap));
  }
}

void CInstBitmapArrayFromBitmap::L2R_TriggerId(int stamp, int in) {
  if (in == IN_CLEAR) {
    // Clearing triggers no output; readers find the empty array at their next pull.
    Clear();
    return;
  }
  if (in != IN_SET) return;
  const int index = IntOr(this, IN_INDEX, stamp, 0);
  // The upper limit matters because PutAt grows the array up to the index. An index outside the
  // range changes nothing, yet both outputs are still triggered.
  if (index >= 0 && index <= kMaxIndex) {
    // Copied before PutAt frees the entry it replaces.
    Bitmap* copy = CopyBitmap(PictureIn(this, 0, stamp));
    PutAt(index, copy);
  }
  FireBoth();
}

void CInstBitmapArrayFromFile::L2R_TriggerId(int stamp, int in) {
  if (in == IN_CLEAR) {
    Clear();
    return;
  }
  if (in != IN_SET) return;
  const CString path = StringIn(this, 0, stamp);
  const int index = IntOr(this, IN_INDEX, stamp, 0);
  // A path that is missing or names a folder leaves the array unchanged, but the outputs are
  // triggered all the same.
  if (index >= 0 && index <= kMaxIndex && FileExists(path) && !IsFolder(path)) {
    // Decoded from the file's bytes and passed through PNG in memory, so that the
    // file is not kept open; a picture that does not decode leaves a bitmap without
    // image.
    std::vector<BYTE> bytes;
    {
      std::ifstream file(OsPathOf(path), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The first decoded picture is freed at the end of this block; only the one decoded from the
    // PNG bytes goes into the array.
    std::unique_ptr<Bitmap> decoded(DecodeBitmap(bytes.data(), bytes.size()));
    std::vector<BYTE> png;
    Bitmap* loaded = decoded && EncodeImage(decoded.get(), "image/png", png) ? DecodeBitmap(png.data(), png.size())
                                                                            : nullptr;
    PutAt(index, loaded ? loaded : new Bitmap(nullptr, InvalidParameter));
  }
  FireBoth();
}

// ---- get at ----

CPoolBitmap* CInstBitmapArrayGetAt::R2L_GetBitmap(int, int out) { return out == 0 ? m_bitmap.Get() : nullptr; }

// Holds a clone, so the pick stays valid when the array later replaces or frees its entry. A
// missing array, an index out of range or an entry without image replaces the earlier pick with
// null.
void CInstBitmapArrayGetAt::Pick(int stamp) {
  CConnectorIn* pin = GetInput(IN_ARRAY);
  CBitmapArray* array = pin ? pin->GetBitmapArray(stamp) : nullptr;
  const int index = IntOr(this, IN_INDEX, stamp, 0);
  Bitmap* picked = nullptr;
  // The sign is tested before the cast, which would turn a negative index into a huge one. The
  // entry itself may be a null gap.
  if (array && index >= 0 && (size_t)index < array->size() && (*array)[(size_t)index]) {
    // In the entry's own pixel format.
    Bitmap* entry = (*array)[(size_t)index]->GetDrawing();
    picked = entry && entry->Native() ? entry->Clone() : nullptr;
  }
  m_bitmap.Reset(picked);
}

void CInstBitmapArrayGetAt::Initialise() { Pick(NextStamp()); }

void CInstBitmapArrayGetAt::L2R_TriggerId(int stamp, int in) {
  // Changes to the array or the index take effect only at the next pick.
  if (in != IN_PICK) return;
  Pick(stamp);
  const int fired = NextStamp();
  FireOut(this, 0, fired);
  FireOut(this, 1, fired);
}

// ---- pixels ----

ARGB* CInstGetPixel::R2L_GetColor(int, int out) { return out == 0 ? &m_colour : nullptr; }

void CInstGetPixel::L2R_TriggerId(int stamp, int in) {
  if (in != IN_READ) return;
  CPoolBitmap* value = ValueIn(this, IN_BITMAP, stamp);
  // Without a bitmap value the last colour stays and the output is not triggered.
  if (!value) return;
  Bitmap* picture = value->GetDrawing();
  const int x = IntOr(this, IN_X, stamp, 0), y = IntOr(this, IN_Y, stamp, 0);
  if (picture && picture->Native() && x >= 0 && y >= 0 && x < (int)picture->GetWidth() &&
      y < (int)picture->GetHeight()) {
    ARGB colour = 0;
    // If the read fails, the previous colour is kept, but the output is still triggered.
    if (picture->GetPixel(x, y, &colour) == Ok) m_colour = colour;
  } else {
    // Opaque black stands for a position outside the picture or a value without image.
    m_colour = 0xFF000000u;
  }
  FireOut(this, 0, stamp);
}

// Writes into the picture in place and triggers no output, so views of it are not told from here.
void CInstSetPixel::L2R_TriggerId(int stamp, int in) {
  if (in != IN_WRITE) return;
  CConnectorIn* pin = GetInput(IN_BITMAP);
  CPoolBitmap* value = pin ? pin->R2L_GetBitmap(stamp) : nullptr;
  CConnectorIn* colourPin = GetInput(IN_COLOUR);
  const ARGB* colour = colourPin ? colourPin->R2L_GetColor(stamp) : nullptr;
  if (!value || !value->GetDrawing() || !colour) return;
  const int x = IntOr(this, IN_X, stamp, 0), y = IntOr(this, IN_Y, stamp, 0);
  const Bitmap* seen = value->GetDrawing();
  // Tested before a producer is asked for its writable picture, so a position outside does not
  // cost a private copy.
  if (x < 0 || y < 0 || x >= (int)seen->GetWidth() || y >= (int)seen->GetHeight()) return;
  // The producer's own picture: one that a pool shares is written only after its
  // producer took a private copy.
  Bitmap* target = nullptr;
  CLink* link = pin->GetLinkCount() > 0 ? pin->GetLink(0) : nullptr;
  CConnectorOut* source = link ? link->GetSource() : nullptr;
  // Null when the component at the other end of the first link does not offer write access.
  auto* producer = source ? dynamic_cast<IBitmapWriteTarget*>(source->GetOwner()) : nullptr;
  // The producer decides which picture of that output may be written. Without one, the picture is
  // written directly unless it is in a pool, where it stays unchanged because others may share it.
  if (producer)
    target = producer->GetWritableBitmap(source->GetIndex());
  else if (!IsPooled(this, value))
    target = value->GetDrawing();
  // Measured again because the writable picture need not be the one checked above.
  if (target && target->Native() && x < (int)target->GetWidth() && y < (int)target->GetHeight())
    target->SetPixel(x, y, *colour);
}
