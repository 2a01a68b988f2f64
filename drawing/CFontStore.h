// Fonts: the value that font pins, text drawing and scripts pass around (a face, a
// size in pixels, a style and fallback faces, resolved on first use), and the fonts a
// schematic carries, loaded into a private collection of its engine. Resolution
// prefers installed faces, then embedded ones, then the fallbacks, and ends at Arial.
#pragma once
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"

class CFontStore {
 public:
  enum : int { kInstalled = 1, kEmbedded = 2 };

  CFontStore() = default;
  ~CFontStore() { Clear(); }
  CFontStore(const CFontStore&) = delete;
  CFontStore& operator=(const CFontStore&) = delete;

  // A new family (the caller deletes it) looked up among the installed faces
  // (kInstalled), then the embedded ones (kEmbedded); null when neither has it.
  Gdiplus::FontFamily* FindFamily(const CString& name, int flags) const;
  // Appends the embedded families (kEmbedded), then the installed ones (kInstalled).
  void ListFamilies(std::vector<CString>& names, int flags) const;
  // Reads the file whole and adds it to the collection; keep holds its bytes for
  // saving. False for a file that does not open, is empty or holds no font.
  bool AddFontFile(const CString& path, bool keep);
  void Clear();
  // Empties the store first. Counts and lengths are bounded by what the archive
  // holds; a larger one raises end-of-file before anything is allocated.
  void Load(CArchive& ar, int version, bool keep);
  void Save(CArchive& ar) const;

  bool HasCollection() const { return m_collection != nullptr; }
  int GetFontFileCount() const { return (int)m_fontFiles.size(); }

 private:
  bool AddFontBytes(std::vector<BYTE>&& bytes, bool keep);

  Gdiplus::PrivateFontCollection* m_collection = nullptr;  // owned; made with the first font
  std::vector<std::vector<BYTE>> m_fontFiles;               // kept for saving
  // The library adds private fonts from files only: each font lives in a temporary
  // file of this process (mode 0600) until the store is cleared.
  std::vector<std::string> m_tempFiles;
};

class CFontDesc {
 public:
  CFontDesc(const CString& face, float size, int style);
  CFontDesc(const CString& face, float size, int style, const std::vector<CString>& fallbackFaces);
  // Copies never take the resolved font: each resolves its own.
  CFontDesc(const CFontDesc& other);
  CFontDesc& operator=(const CFontDesc& other);
  ~CFontDesc();

  CFontDesc* CloneWithSize(float size) const;
  // The resolved font, made on first use; the store matters only then.
  Gdiplus::Font* GetFont(const CFontStore* store);
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar) const;

  const CString& GetFace() const { return m_face; }
  float GetSize() const { return m_size; }
  int GetStyle() const { return m_style; }
  const std::vector<CString>& GetFallbackFaces() const { return m_fallbackFaces; }
  bool IsResolved() const { return m_font != nullptr; }

 private:
  void DropFont();

  Gdiplus::Font* m_font = nullptr;  // owned
  CString m_face;
  float m_size = 0;
  int m_style = 0;
  std::vector<CString> m_fallbackFaces;
};
