/*
 * Finds font families by name among the installed fonts and those embedded in a schematic, and
 * builds drawing fonts from them. Embedded bytes go to a temporary file, which the private
 * collection loads by name; Clear removes both. Bytes added with keep set are also held for Save.
 * A font value builds its Font on the first GetFont and holds on to it until the value is
 * assigned, loaded or destroyed.
 */
#include "drawing/CFontStore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/Paths.h"
#include "drawing/PictureRecords.h"
#include "platform/codepage.h"

using namespace Gdiplus;

namespace {

std::u16string Wide(const CString& text) { return qm::Cp1252ToUtf16(text.GetString()); }
CString Narrow(const std::u16string& text) { return CString(qm::Utf16ToCp1252(text).c_str()); }

bool WriteAll(int fd, const BYTE* data, size_t size) {
  while (size) {
    // write may take fewer bytes than asked, so the rest is offered again: 4096 taken of 10000
    // leaves 5904.
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= (size_t)n;
  }
  return true;
}

// A private temporary file holding the bytes; empty on failure.
std::string WriteTempFile(const std::vector<BYTE>& bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-font-XXXXXX").string();
  // mkstemp replaces the X's inside pattern itself, so pattern is the real file name from here on.
  const int fd = ::mkstemp(pattern.data());  // created with mode 0600
  if (fd < 0) return {};
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (!written) {
    ::unlink(pattern.c_str());
    return {};
  }
  return pattern;
}

// The library takes any file and simply finds no face in it, so the font formats are
// recognised here by their first four bytes (TrueType, OpenType, collections).
bool LooksLikeFont(const std::vector<BYTE>& bytes) {
  if (bytes.size() < 12) return false;
  // The first tag contains zero bytes, so four bytes are compared with memcmp and not as strings;
  // the size check above keeps that in bounds.
  static const char* const kTags[] = {"\x00\x01\x00\x00", "OTTO", "true", "typ1", "ttcf"};
  for (const char* tag : kTags)
    if (std::memcmp(bytes.data(), tag, 4) == 0) return true;
  return false;
}

}  // namespace

// ---- the store ----

FontFamily* CFontStore::FindFamily(const CString& name, int flags) const {
  if (name.IsEmpty()) return nullptr;
  const std::u16string wide = Wide(name);
  // With both flags set, an installed family wins over an embedded one of the same name. The
  // caller owns the result.
  if (flags & kInstalled) {
    auto family = std::make_unique<FontFamily>(wide.c_str());
    if (family->IsAvailable()) return family.release();
  }
  if ((flags & kEmbedded) && m_collection && m_collection->HasFamily(wide)) {
    auto family = std::make_unique<FontFamily>(wide.c_str(), m_collection);
    if (family->IsAvailable()) return family.release();
  }
  return nullptr;
}

void CFontStore::ListFamilies(std::vector<CString>& names, int flags) const {
  // Names are appended to what the list already holds, embedded ones first; a family in both
  // sources appears twice.
  if ((flags & kEmbedded) && m_collection)
    for (const std::u16string& family : m_collection->GetFamilyNames()) names.push_back(Narrow(family));
  if (flags & kInstalled)
    for (const std::u16string& family : GetInstalledFamilyNames()) names.push_back(Narrow(family));
}

bool CFontStore::AddFontFile(const CString& path, bool keep) {
  std::ifstream in(OsPathOf(path), std::ios::binary);
  if (!in) return false;
  std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) return false;
  return AddFontBytes(std::move(bytes), keep);
}

bool CFontStore::AddFontBytes(std::vector<BYTE>&& bytes, bool keep) {
  if (!LooksLikeFont(bytes)) return false;
  const std::string file = WriteTempFile(bytes);
  if (file.empty()) return false;
  if (!m_collection) m_collection = new PrivateFontCollection();
  const std::u16string widePath = qm::Utf8ToUtf16(file);
  const bool added = m_collection->AddFontFile(widePath.c_str()) == Ok && !m_collection->GetFamilyNames().empty();
  if (!added) {
    ::unlink(file.c_str());
    return false;
  }
  // The file stays on disk while the collection exists; Clear deletes the collection first and
  // then the file.
  m_tempFiles.push_back(file);
  if (keep) m_fontFiles.push_back(std::move(bytes));
  return true;
}

void CFontStore::Clear() {
  delete m_collection;
  m_collection = nullptr;
  m_fontFiles.clear();
  for (const std::string& file : m_tempFiles) ::unlink(file.c_str());
  m_tempFiles.clear();
}

void CFontStore::Load(CArchive& ar, int /*version*/, bool keep) {
  Clear();
  const int count = ReadInt32(ar);
  if (count <= 0) return;
  CheckStoredCount(ar, count, 4);
  for (int i = 0; i < count; ++i) {
    const int length = ReadInt32(ar);
    CheckStoredCount(ar, length, 1);
    // Empty records are dropped: lengths 5000, 0, 800 loaded with keep are saved again as two
    // files.
    if (length <= 0) continue;
    std::vector<BYTE> bytes((size_t)length);
    ar.ReadExact(bytes.data(), (UINT)length);
    // A stored file the library refuses is still written back by a later save.
    std::vector<BYTE> copy = keep ? bytes : std::vector<BYTE>();
    if (!AddFontBytes(std::move(bytes), keep) && keep) m_fontFiles.push_back(std::move(copy));
  }
}

void CFontStore::Save(CArchive& ar) const {
  if (!ar.IsStoring()) ar.ThrowException(CArchiveException::readOnly);
  WriteInt32(ar, (int)m_fontFiles.size());
  for (const std::vector<BYTE>& file : m_fontFiles) {
    WriteInt32(ar, (int)file.size());
    if (!file.empty()) ar.Write(file.data(), (UINT)file.size());
  }
}

// ---- the font value ----

CFontDesc::CFontDesc(const CString& face, float size, int style)
    : m_face(face.IsEmpty() ? CString("Arial") : face), m_size(size), m_style(style) {}

CFontDesc::CFontDesc(const CString& face, float size, int style, const std::vector<CString>& fallbackFaces)
    : m_face(face.IsEmpty() ? CString("Arial") : face), m_size(size), m_style(style), m_fallbackFaces(fallbackFaces) {}

// m_font is left out because the destructor deletes it: two values sharing one Font would delete
// it twice. The copy builds its own on demand.
CFontDesc::CFontDesc(const CFontDesc& other)
    : m_face(other.m_face), m_size(other.m_size), m_style(other.m_style), m_fallbackFaces(other.m_fallbackFaces) {}

CFontDesc& CFontDesc::operator=(const CFontDesc& other) {
  if (this == &other) return *this;
  // The cached Font was made from the old face and size; if it stayed, GetFont would go on
  // returning it.
  DropFont();
  m_face = other.m_face;
  m_size = other.m_size;
  m_style = other.m_style;
  m_fallbackFaces = other.m_fallbackFaces;
  return *this;
}

CFontDesc::~CFontDesc() { DropFont(); }

void CFontDesc::DropFont() {
  delete m_font;
  m_font = nullptr;
}

CFontDesc* CFontDesc::CloneWithSize(float size) const { return new CFontDesc(m_face, size, m_style, m_fallbackFaces); }

Font* CFontDesc::GetFont(const CFontStore* store) {
  // The store matters on the first call alone; a later call with another store gets the cached
  // Font. The value keeps ownership, so the pointer is dead after DropFont.
  if (m_font) return m_font;
  std::unique_ptr<FontFamily> family;
  if (store) {
    family.reset(store->FindFamily(m_face, CFontStore::kInstalled | CFontStore::kEmbedded));
    for (size_t i = 0; !family && i < m_fallbackFaces.size(); ++i)
      family.reset(store->FindFamily(m_fallbackFaces[i], CFontStore::kInstalled | CFontStore::kEmbedded));
  }
  // Reached without a store, or when the store has none of the faces. Fallback faces are not tried
  // here, just the value's own face and then Arial.
  if (!family) {
    CFontStore installedOnly;
    family.reset(installedOnly.FindFamily(m_face, CFontStore::kInstalled));
    if (!family) family.reset(installedOnly.FindFamily("Arial", CFontStore::kInstalled));
  }
  m_font = new Font(family.get(), m_size, m_style, UnitPixel);
  return m_font;
}

void CFontDesc::Load(CArchive& ar, int version) {
  DropFont();
  m_fallbackFaces.clear();
  ar >> m_face >> m_size >> m_style;
  // Older records end after the style; the list was cleared above so that the previous value's
  // fallbacks do not survive.
  if (version < 171) return;
  const int count = ReadInt32(ar);
  if (count <= 0) return;
  CheckStoredCount(ar, count, 1);
  m_fallbackFaces.resize((size_t)count);
  for (CString& face : m_fallbackFaces) ar >> face;
}

void CFontDesc::Save(CArchive& ar) const {
  // The field order mirrors Load. The fallback count is written unconditionally, so the record has
  // to be read back as version 171 or later.
  ar << m_face << m_size << m_style << (int)m_fallbackFaces.size();
  for (const CString& face : m_fallbackFaces) ar << face;
}
