// The bitmap file property (type id 105): one bitmap for the front panel, loaded from
// the file named on input 0, pasted from the clipboard or cleared, and shown in its
// module's property panel through the bitmap control (module 4008). The picture is an
// entry of the engine's shared pool (the process-wide pool without an engine), so that
// a picture used by many components is held and stored once.
#pragma once
#include <memory>

#include "drawing/CBitmapPool.h"
#include "drawing/HeldBitmaps.h"
#include "engine/modules/CInstProperty.h"

class CInstBitmapFile : public CInstProperty, public IBitmapWriteTarget, public IPictureDropTarget {
 public:
  static constexpr const char* kClassName = "CInstBitmapFile";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstBitmapFile(int typeId, CInstCustom* parent, const float* position);
  ~CInstBitmapFile() override;

  enum : int { IN_PATH = 0, IN_LOAD, IN_PASTE, IN_CLEAR };
  enum : int { OUT_BITMAP = 0, OUT_WIDTH, OUT_HEIGHT };

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  bool IsInputLinked(int) override { return false; }
  void ToggleProperty() override;
  void PropertyChanged(int stamp, int value) override;
  void CreatePropertyControl() override;
  int R2L_GetInt(int stamp, int out) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  // A picture written into (a pixel set) is first made the component's own, so that
  // no other user of the pool entry sees the change; it is stored as PNG bytes.
  Gdiplus::Bitmap* GetWritableBitmap(int out) override;

  // Loads the file into the pool; null (and nothing sent) when it cannot be loaded.
  CPoolBitmap* LoadFile(const CString& path);
  // Takes the bitmap over as the new picture (dropped files and pasted pictures).
  void SetFromBitmap(Gdiplus::Bitmap* bitmap);
  // Dropped onto the schematic: LoadFile and SetFromBitmap, answering the picture shown.
  const Gdiplus::Bitmap* TakePictureFile(const CString& path) override;
  const Gdiplus::Bitmap* TakePicture(Gdiplus::Bitmap* bitmap) override;

  CPoolBitmap* GetEntry() const { return m_entry; }
  int GetPoolIndex() const { return m_poolIndex; }

 private:
  CBitmapPool& Pool() const;
  // Gives the pool reference and the own copy back.
  void Drop();
  // The value the outputs show: the own copy, else the pool entry.
  CPoolBitmap* Shown() const { return m_own ? m_own.get() : m_entry; }
  void Send();
  void PasteFromClipboard();

  CPoolBitmap* m_entry = nullptr;  // one reference of the pool's
  int m_poolIndex = -1;            // the entry's position while detached
  std::unique_ptr<CPoolBitmap> m_own;
};
