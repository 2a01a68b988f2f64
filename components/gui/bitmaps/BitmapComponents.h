// The bitmap components: a bitmap's area (399) and size (226); bitmaps made and
// drawn into by a view chain (282), copied and drawn into (278), resized (275),
// sampled and held (281) and saved to a file (274); arrays of bitmaps set from a
// bitmap (280) or loaded from files (269), and one entry picked (270); a pixel read
// (375) and written (376).
// A bitmap value is a CPoolBitmap the producer owns; consumers borrow it for the
// call and copy what they keep. Pictures are encoded and decoded in memory.
#pragma once
#include <vector>

#include "drawing/CBitmapPool.h"
#include "engine/CInst.h"
#include "engine/EngineTypes.h"
#include "platform/gdiplus.h"

#define QM_BITMAP_COMPONENT_HEAD(cls)                                          \
 public:                                                                       \
  static constexpr const char* kClassName = #cls;                              \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position); \
  cls(uint16_t typeId, CInstCustom* parent, const float* position);

// A held bitmap value: replaced whole, deleted with its component.
class CHeldBitmap {
 public:
  CHeldBitmap() = default;
  ~CHeldBitmap() { Reset(nullptr); }
  CHeldBitmap(const CHeldBitmap&) = delete;
  CHeldBitmap& operator=(const CHeldBitmap&) = delete;
  // Takes the bitmap (null: holds nothing; a bitmap without image: a value without image).
  void Reset(Gdiplus::Bitmap* bitmap);
  CPoolBitmap* Get() const { return m_value; }
  Gdiplus::Bitmap* Drawing() const { return m_value ? m_value->GetDrawing() : nullptr; }

 private:
  CPoolBitmap* m_value = nullptr;
};

class CInstBitmapArea : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapArea)
  CRectF* R2L_GetArea(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  CRectF m_area{};
};

class CInstBitmapSize : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapSize)
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
};

// Makes a width × height bitmap (inputs 0, 1) and lets the view chain of output 1
// draw into it at the scale (input 2, 8 unlinked) on a trigger at input 3; input 4
// draws into the held bitmap again without clearing it.
class CInstBitmapCreate : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapCreate)
  enum : int { IN_WIDTH = 0, IN_HEIGHT, IN_SCALE, IN_CREATE, IN_REDRAW };
  enum : int { OUT_BITMAP = 0, OUT_VIEW, OUT_DONE };
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  CRectF* R2L_GetViewArea(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  CHeldBitmap m_bitmap;
  CRectF m_viewArea{};
};

// A copy of the bitmap at input 0, drawn into by the view chain of output 1.
class CInstBitmapDrawToBitmap : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapDrawToBitmap)
  enum : int { IN_BITMAP = 0, IN_SCALE, IN_DRAW };
  enum : int { OUT_BITMAP = 0, OUT_VIEW, OUT_DONE };
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  CHeldBitmap m_bitmap;
};

class CInstBitmapResize : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapResize)
  enum : int { IN_BITMAP = 0, IN_FACTOR, IN_RESIZE };
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  CHeldBitmap m_bitmap;
};

// Holds a copy of input 0's bitmap on a trigger at input 1; stored with the schematic
// in the format of input 2 ("none": not stored).
class CInstBitmapSampleAndHold : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapSampleAndHold)
  enum : int { IN_BITMAP = 0, IN_SAMPLE, IN_FORMAT };
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  CHeldBitmap m_bitmap;
};

// Saves input 0's bitmap to the file of input 1 in the format of input 3 on a
// trigger at input 2, making missing folders; fires only after a successful save.
class CInstBitmapSave : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapSave)
  enum : int { IN_BITMAP = 0, IN_PATH, IN_SAVE, IN_FORMAT };
  void L2R_TriggerId(int stamp, int in) override;

 private:
  bool m_failureLogged = false;  // a failing save is logged once until one succeeds
};

// What the two array components share: the held array, its clearing and its stored
// form (count, then per entry a flag byte and an image record).
class CInstBitmapArrayBase : public CInst {
 public:
  using CInst::CInst;
  ~CInstBitmapArrayBase() override;
  enum : int { IN_INDEX = 1, IN_SET = 2, IN_FORMAT = 3, IN_CLEAR = 4 };
  // Indices above this leave the array unchanged, so that a stray index cannot make
  // the array grow to millions of entries.
  static constexpr int kMaxIndex = 65535;

  CBitmapArray* R2L_GetBitmapArray(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 protected:
  void Clear();
  // Puts the bitmap (owned, null allowed) at the index, growing the array with nulls.
  void PutAt(int index, Gdiplus::Bitmap* bitmap);
  void FireBoth();
  CBitmapArray m_array;  // entries owned, null allowed
};

class CInstBitmapArrayFromBitmap : public CInstBitmapArrayBase {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapArrayFromBitmap)
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstBitmapArrayFromFile : public CInstBitmapArrayBase {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapArrayFromFile)
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstBitmapArrayGetAt : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstBitmapArrayGetAt)
  enum : int { IN_ARRAY = 0, IN_INDEX, IN_PICK };
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;

 private:
  void Pick(int stamp);
  CHeldBitmap m_bitmap;
};

class CInstGetPixel : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstGetPixel)
  enum : int { IN_BITMAP = 0, IN_X, IN_Y, IN_READ };
  void L2R_TriggerId(int stamp, int in) override;
  ARGB* R2L_GetColor(int stamp, int out) override;

 private:
  ARGB m_colour = 0xFF000000u;
};

// Writes a pixel into the producer's own picture. A picture that a bitmap pool
// shares with other components is written only through a producer that first takes
// a private copy of it (IBitmapWriteTarget); otherwise it is left unchanged.
class CInstSetPixel : public CInst {
  QM_BITMAP_COMPONENT_HEAD(CInstSetPixel)
  enum : int { IN_BITMAP = 0, IN_X, IN_Y, IN_COLOUR, IN_WRITE };
  void L2R_TriggerId(int stamp, int in) override;
};

#undef QM_BITMAP_COMPONENT_HEAD
