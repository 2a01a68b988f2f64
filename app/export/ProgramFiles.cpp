/*
 * Converts an icon file to PNG bytes and writes them, with a desktop launcher entry, beside an
 * exported program. The check and the writer both pass the file through IconFileToPng, so they
 * refuse the same files for the same reasons. Only the check also decodes the picture, so a caller
 * that needs that certainty runs it before writing. Inside the conversion a stored PNG passes
 * through untouched, while a bitmap image is rebuilt as RGBA rows and encoded again. An empty
 * result means failure throughout, with the reason left in the string passed along.
 */
#include "app/export/ProgramFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/Files.h"
#include "base/Paths.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"

namespace {

namespace fs = std::filesystem;

constexpr BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Directory entry i starts at 6 + 16 * i, so entry 2 is at byte 38. The bitmap size is the
// smallest header accepted, and longer ones are skipped by their own length field.
constexpr size_t kIcoHeaderSize = 6, kIcoEntrySize = 16, kBitmapHeaderSize = 40;
// Larger pictures than any icon are refused before memory is taken for them.
constexpr uint32_t kMaxIconSide = 1024;

// These readers build little-endian values byte by byte, so they work at unaligned offsets: the
// bytes 10 01 (hex) give 0x0110, which is 272. They check no bounds, so the caller must do so
// first.
uint16_t U16(const BYTE* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t U32(const BYTE* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
int32_t S32(const BYTE* p) { return (int32_t)U32(p); }

bool IsPng(const BYTE* p, size_t n) { return n >= 8 && std::memcmp(p, kPngSignature, 8) == 0; }

void PutBigEndian(std::vector<BYTE>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((BYTE)(v >> shift));
}

// A chunk is the data length, four type letters, the data and a CRC. The length counts the data
// alone, but the CRC covers type and data, hence the start index taken after the length. An index
// also stays valid when the vector grows. An empty IEND chunk takes 12 bytes.
void PutChunk(std::vector<BYTE>& out, const char* type, const std::vector<BYTE>& data) {
  PutBigEndian(out, (uint32_t)data.size());
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start)));
}

// An 8-bit RGBA picture, top row first, as a PNG file.
std::vector<BYTE> EncodePng(uint32_t width, uint32_t height, const std::vector<BYTE>& rgba) {
  std::vector<BYTE> raw;
  raw.reserve((size_t)height * (width * 4 + 1));
  // Each row gets its own filter byte in front, so a picture 16 pixels wide takes 65 bytes per
  // row.
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    const BYTE* row = rgba.data() + (size_t)y * width * 4;
    raw.insert(raw.end(), row, row + (size_t)width * 4);
  }
  // The size goes in as the buffer's capacity and comes back as the bytes used, so the buffer is
  // cut to it afterwards.
  uLongf packedSize = compressBound((uLong)raw.size());
  std::vector<BYTE> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 9) != Z_OK) return {};
  packed.resize(packedSize);
  std::vector<BYTE> header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  std::vector<BYTE> out(kPngSignature, kPngSignature + 8);
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

// A bitmap image of an ICO file (header, colours, then the AND mask) as PNG.
std::vector<BYTE> BitmapImageToPng(const BYTE* p, size_t n, std::string& why) {
  // The length test comes first because the header size is read from the same bytes.
  if (n < kBitmapHeaderSize || U32(p) < kBitmapHeaderSize || U32(p) > n) {
    why = "an icon image is not a bitmap";
    return {};
  }
  const uint32_t headerSize = U32(p);
  // An ICO bitmap counts the colour rows and the mask rows in one height, so a 32 by 32 icon
  // stores 64 here and is halved below.
  const int32_t width = S32(p + 4), doubledHeight = S32(p + 8);
  const int bits = U16(p + 14);
  const uint32_t compression = U32(p + 16);
  if (width <= 0 || doubledHeight <= 0 || (uint32_t)width > kMaxIconSide || (uint32_t)doubledHeight / 2 > kMaxIconSide ||
      compression != 0 || (bits != 32 && bits != 24)) {
    why = "an icon image has a form this export cannot read (only 24- and 32-bit bitmaps)";
    return {};
  }
  const uint32_t w = (uint32_t)width, h = (uint32_t)doubledHeight / 2;
  // Rows are padded to whole groups of four bytes. At 17 pixels and 24 bits, 408 bits round up to
  // 52 bytes of colour, and the mask row takes 4.
  const size_t stride = (((size_t)w * (size_t)bits + 31) / 32) * 4;
  const size_t maskStride = (((size_t)w + 31) / 32) * 4;
  const size_t colours = stride * h;
  // A 32-bit image carries its own alpha, so its mask is neither required to be present nor read.
  const bool hasMask = bits == 24;
  if (headerSize + colours + (hasMask ? maskStride * h : 0) > n) {
    why = "an icon image claims more bytes than the file holds";
    return {};
  }
  std::vector<BYTE> rgba((size_t)w * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    const BYTE* row = p + headerSize + (size_t)(h - 1 - y) * stride;  // stored bottom row first
    const BYTE* mask = p + headerSize + colours + (size_t)(h - 1 - y) * maskStride;
    for (uint32_t x = 0; x < w; ++x) {
      BYTE* out = rgba.data() + ((size_t)y * w + x) * 4;
      const BYTE* in = row + (size_t)x * (size_t)(bits / 8);
      // The bitmap stores blue, green, red; the PNG wants red first.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      // The mask holds one bit per pixel, highest bit first, and a set bit means transparent.
      // Pixel 10 tests 0x20 in byte 1.
      if (bits == 32)
        out[3] = in[3];
      else
        out[3] = (mask[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    }
  }
  return EncodePng(w, h, rgba);
}

bool ReadWhole(const CString& path, std::vector<BYTE>& out) {
  std::ifstream in(OsPathOf(path), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Closing before the test makes errors of the final flush count as well. A failed open also ends
// here as false.
bool WriteWhole(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), (std::streamsize)size);
  out.close();
  return !out.fail();
}

}  // namespace

std::vector<BYTE> IconFileToPng(const std::vector<BYTE>& file, std::string& why) {
  const BYTE* p = file.data();
  const size_t n = file.size();
  if (IsPng(p, n)) return file;
  if (n < kIcoHeaderSize || U16(p) != 0 || U16(p + 2) != 1 || U16(p + 4) == 0) {
    why = "not a PNG or ICO file";
    return {};
  }
  const size_t count = U16(p + 4);
  if (kIcoHeaderSize + count * kIcoEntrySize > n) {
    why = "the icon directory claims more entries than the file holds";
    return {};
  }
  // Every entry is checked before any image is used: none may reach past the end.
  size_t best = count;
  uint32_t bestArea = 0;
  for (size_t i = 0; i < count; ++i) {
    const BYTE* e = p + kIcoHeaderSize + i * kIcoEntrySize;
    const uint32_t size = U32(e + 8), offset = U32(e + 12);
    // The offset is tested first so that the subtraction cannot wrap. Adding offset and size in 32
    // bits could overflow and let a bad entry pass.
    if (size == 0 || offset > n || size > n - offset) {
      why = "an icon image claims more bytes than the file holds";
      return {};
    }
    // A side is one byte, so 256 is stored as 0. An entry of 0 by 0 counts as 65536 pixels and
    // beats one of 128 by 128.
    const uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // On equal areas the earlier entry stays. The directory sizes serve only for this choice; a
    // bitmap's real size comes from its own header.
    if (best == count || w * h > bestArea) {
      best = i;
      bestArea = w * h;
    }
  }
  const BYTE* e = p + kIcoHeaderSize + best * kIcoEntrySize;
  const BYTE* image = p + U32(e + 12);
  const size_t size = U32(e + 8);
  if (IsPng(image, size)) return std::vector<BYTE>(image, image + size);
  return BitmapImageToPng(image, size, why);
}

std::string ExportIconProblem(const CString& iconPath) {
  std::vector<BYTE> file;
  std::error_code ec;
  // The error code overload makes a missing path answer false instead of throwing, and the test
  // also keeps folders out.
  if (!fs::is_regular_file(OsPathOf(iconPath), ec) || !ReadWhole(iconPath, file)) return "cannot be read";
  std::string why;
  const std::vector<BYTE> png = IconFileToPng(file, why);
  if (png.empty()) return why;
  // A signature alone, or a damaged picture behind it, would be copied as an icon
  // that no desktop shows: the picture has to decode.
  // A PNG without its header chunk is refused before the decoder, which would print
  // its own complaint about it.
  if (png.size() < 33 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return "the picture does not decode";
  StartupGdiplus();
  const Gdiplus::Image picture(png.data(), png.size());
  if (picture.GetLastStatus() != Gdiplus::Ok || !picture.Native() || picture.GetWidth() == 0 || picture.GetHeight() == 0)
    return "the picture does not decode";
  return std::string();
}

bool CreateExportIconResource(const CString& programPath, const CString& iconPath) {
  std::vector<BYTE> file;
  if (!ReadWhole(iconPath, file)) return false;
  std::string why;
  const std::vector<BYTE> png = IconFileToPng(file, why);
  if (png.empty()) return false;
  return WriteWhole(OsPathOf(programPath) + ".png", png.data(), png.size());
}

std::string MakeDesktopEntry(const std::string& name, const std::string& programPath, const std::string& iconPath) {
  // The Exec key takes its argument quoted, with the characters that quoting
  // leaves special escaped; a name or path holds no line breaks.
  auto oneLine = [](std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
  };
  // First pass, for the quoted argument: a dollar sign gains one backslash, and a percent sign is
  // doubled because a single one would begin a field code.
  std::string exec;
  for (char c : oneLine(programPath)) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
    if (c == '%') exec += '%';
    exec += c;
  }
  // The escapes of the quoted argument are read once more as the file's own escapes.
  std::string execValue;
  // Second pass: every backslash is doubled again, so a dollar sign ends up behind two backslashes
  // and a backslash in the path becomes four.
  for (char c : exec) {
    if (c == '\\') execValue += '\\';
    execValue += c;
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=" + oneLine(name) + "\nExec=\"" + execValue + "\"\n";
  if (!iconPath.empty()) text += "Icon=" + oneLine(iconPath) + "\n";
  text += "Terminal=false\n";
  return text;
}

bool WriteProgramDesktopFiles(const CString& programPath, const CString& name, const CString& iconPath) {
  std::error_code ec;
  // The launcher may be started from any folder, so its paths must be absolute.
  const std::string program = fs::absolute(OsPathOf(programPath), ec).lexically_normal().string();
  std::string icon;
  if (!iconPath.IsEmpty() && FileExists(iconPath)) {
    // The icon goes first: if it fails, no launcher entry is written that would name a missing
    // picture. An icon path that names no file is no failure, and the entry then has no Icon line.
    if (!CreateExportIconResource(programPath, iconPath)) return false;
    icon = program + ".png";
  }
  const std::string text = MakeDesktopEntry(name.GetString(), program, icon);
  return WriteWhole(program + ".desktop", text.data(), text.size());
}
