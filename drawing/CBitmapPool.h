// The bitmaps components show, held once per engine: entries are shared by pixels
// and counted by reference, and stored once in the schematic as PNG records. One
// further pool serves components that belong to no engine.
// Pools change on the user-interface side and the loading thread only.
#pragma once
#include <vector>

#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"

class CPoolBitmap {
 public:
  // Keeps the bitmap for drawing (null allowed) and stores a premultiplied copy.
  explicit CPoolBitmap(Gdiplus::Bitmap* bitmap);
  // Decodes the file, turned upright by its EXIF orientation.
  explicit CPoolBitmap(const CString& path);
  // An entry decoded from stored bytes (a pool record); a picture the decoder
  // refuses leaves the entry without bitmaps.
  static CPoolBitmap* FromStoredBytes(const BYTE* bytes, size_t size);
  ~CPoolBitmap();
  CPoolBitmap(const CPoolBitmap&) = delete;
  CPoolBitmap& operator=(const CPoolBitmap&) = delete;

  // Only entries with a drawing bitmap can equal anything.
  bool Equals(const CPoolBitmap& other) const;
  // Decoded from the file's bytes; nothing for a missing file or a folder.
  void LoadFromPath(const CString& path);

  Gdiplus::Bitmap* GetDrawing() const { return m_drawing; }
  Gdiplus::Bitmap* GetStored() const { return m_stored; }
  int GetRefCount() const { return m_refCount; }

  CString m_path;
  int m_pixelWidth = 0;
  int m_pixelHeight = 0;
  int m_refCount = 0;
  Gdiplus::Bitmap* m_stored = nullptr;   // owned; what the archive receives
  Gdiplus::Bitmap* m_drawing = nullptr;  // owned; handed out and compared

 private:
  CPoolBitmap() = default;
  // Takes the decoded picture as the stored bitmap, with a premultiplied drawing copy.
  void TakeDecoded(Gdiplus::Bitmap* decoded);
};

// Pixel equality of two bitmaps as they look over opaque white: sizes first, then
// every pixel as a 32-bit value. Two null bitmaps are equal.
bool CompareBitmaps(const Gdiplus::Bitmap* a, const Gdiplus::Bitmap* b);

class CBitmapPool {
 public:
  CBitmapPool() = default;
  ~CBitmapPool() { Clear(); }
  CBitmapPool(const CBitmapPool&) = delete;
  CBitmapPool& operator=(const CBitmapPool&) = delete;

  // An entry with equal pixels gains a count (the caller keeps its bitmap); else a
  // new entry takes the bitmap over. Null gives null.
  CPoolBitmap* AddBitmap(Gdiplus::Bitmap* bitmap);
  // Null for a path that names no file, or a folder.
  CPoolBitmap* AddFile(const CString& path);
  // Takes the new entry; deletes it when an equal one is already here.
  CPoolBitmap* AddEntry(CPoolBitmap* entry);
  // The entry with its count raised; null out of range.
  CPoolBitmap* GetAt(int index);
  Gdiplus::Bitmap* GetBitmapAt(int index) const;
  int FindIndex(const Gdiplus::Bitmap* bitmap) const;
  // -1 for an entry that is not in this pool, so that a component never stores
  // another entry's index.
  int IndexOf(const CPoolBitmap* entry) const;
  // True when the last reference went: in the authoring run mode the entry stays at
  // its index with count 0 until the next purge or save; elsewhere it is deleted.
  bool Release(CPoolBitmap* entry);
  void Purge(bool deleteEntries);
  // Between these two the pool holds only what a save writes (referenced entries
  // with a picture), so the indices components write are those of the saved record.
  void BeginSave();
  void EndSave();
  void Save(CArchive& ar) const;
  // Appends the stored entries with count 0; a record of size 0 adds nothing.
  void Load(CArchive& ar);
  void Clear();

  int GetCount() const { return (int)m_entries.size(); }

 private:
  std::vector<CPoolBitmap*> m_entries;       // owned, in index order
  std::vector<CPoolBitmap*> m_savedEntries;  // between BeginSave and EndSave; owns nothing
};

// The pool of components without an engine; emptied by the library's exit.
CBitmapPool& GetGlobalBitmapPool();

// Whether a bitmap property of an engine stores its picture as a position in the
// engine's pool (on, the default) or as PNG bytes of its own (off: a module written
// on its own carries its pictures with it). Process-wide.
bool SaveBitmapsByPoolIndex();
void SetSaveBitmapsByPoolIndex(bool on);
