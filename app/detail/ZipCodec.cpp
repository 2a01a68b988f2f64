#include "app/detail/ZipCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace qm::detail {

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndRecordSig = 0x06054b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kFlagEncrypted = 1;
// A fixed time stamp (1980-01-01 00:00, the first the format can hold), so that the
// same schematic always packs to the same bytes.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = (1 << 5) | 1;
// Deflate cannot expand more than about 1032 to 1; a directory that claims more is
// not believed when memory is reserved.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr size_t kInflateStep = size_t(1) << 16;

uint32_t Crc32Of(const BYTE* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size) {
    uInt n = (uInt)std::min<size_t>(size, 1u << 30);
    crc = crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return (uint32_t)crc;
}

struct EntryPlace {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t packedSize = 0;
  uint64_t size = 0;
  size_t dataOffset = 0;
};

// The end record, searched backwards over the longest comment it may carry.
bool FindEndRecord(const BYTE* zip, size_t size, size_t& at) {
  if (size < kEndRecordSize) return false;
  size_t last = size - kEndRecordSize;
  size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  for (size_t i = last + 1; i-- > first;) {
    if (LoadLe32(zip + i) == kEndRecordSig) {
      at = i;
      return true;
    }
  }
  return false;
}

// Entry 0 of the directory and where its data lies; every position is checked
// against the buffer. The 64-bit form of the format is not read: no entry we accept
// needs it.
bool LocateFirstEntry(const BYTE* zip, size_t size, EntryPlace& place) {
  size_t end;
  if (!FindEndRecord(zip, size, end)) return false;
  const BYTE* e = zip + end;
  uint16_t entries = LoadLe16(e + 10);
  uint32_t dirOffset = LoadLe32(e + 16);
  if (entries == 0 || entries == 0xFFFF || dirOffset == 0xFFFFFFFFu) return false;
  if (dirOffset > size || size - dirOffset < kCentralHeaderSize) return false;
  const BYTE* c = zip + dirOffset;
  if (LoadLe32(c) != kCentralHeaderSig) return false;
  place.flags = LoadLe16(c + 8);
  place.method = LoadLe16(c + 10);
  place.crc = LoadLe32(c + 16);
  place.packedSize = LoadLe32(c + 20);
  place.size = LoadLe32(c + 24);
  uint32_t localOffset = LoadLe32(c + 42);
  if (place.packedSize == 0xFFFFFFFFu || place.size == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu) return false;
  if (localOffset > size || size - localOffset < kLocalHeaderSize) return false;
  const BYTE* l = zip + localOffset;
  if (LoadLe32(l) != kLocalHeaderSig) return false;
  uint64_t data = (uint64_t)localOffset + kLocalHeaderSize + LoadLe16(l + 26) + LoadLe16(l + 28);
  if (data > size || size - data < place.packedSize) return false;
  place.dataOffset = (size_t)data;
  return true;
}

// Inflates into `out` until `want` bytes have come (a prefix) or the stream ends. A
// whole entry must end exactly at its declared size.
bool Inflate(const BYTE* packed, const EntryPlace& place, uint64_t want, std::vector<BYTE>& out) {
  const bool whole = want == place.size;
  out.reserve((size_t)std::min(whole ? want + 1 : want, place.packedSize * kMaxDeflateRatio + kInflateStep));
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  zs.next_in = const_cast<BYTE*>(packed);
  zs.avail_in = (uInt)place.packedSize;
  bool ok = false;
  for (;;) {
    // One byte of room beyond the declared size shows an entry that inflates further.
    uint64_t room = (whole ? want + 1 : want) - out.size();
    size_t step = (size_t)std::min<uint64_t>(room, kInflateStep);
    if (step == 0) break;
    size_t before = out.size();
    out.resize(before + step);
    zs.next_out = out.data() + before;
    zs.avail_out = (uInt)step;
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(before + (step - zs.avail_out));
    if (rc == Z_STREAM_END) {
      ok = !whole || out.size() == want;
      break;
    }
    if (rc != Z_OK) break;  // damaged data, or input ended before the stream did
    if (out.size() > want) break;
    if (!whole && out.size() == want) {
      ok = true;
      break;
    }
  }
  inflateEnd(&zs);
  return ok;
}

bool Deflate(const BYTE* data, size_t size, int level, std::vector<BYTE>& packed) {
  z_stream zs{};
  if (deflateInit2(&zs, std::min(level, 9), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  packed.resize(deflateBound(&zs, (uLong)size));
  zs.next_in = const_cast<BYTE*>(data);
  zs.avail_in = (uInt)size;
  zs.next_out = packed.data();
  zs.avail_out = (uInt)packed.size();
  int rc = deflate(&zs, Z_FINISH);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

}  // namespace

ZipEntryRead ReadFirstZipEntry(const BYTE* zip, size_t size, std::vector<BYTE>& out, uint64_t prefix) {
  ZipEntryRead result;
  out.clear();
  EntryPlace place;
  if (!zip || !LocateFirstEntry(zip, size, place)) return result;
  result.entrySize = place.size;
  if (place.size > kZipEntryLimit) {
    result.status = ZipReadStatus::TooLarge;
    return result;
  }
  if (place.flags & kFlagEncrypted) return result;
  const BYTE* packed = zip + place.dataOffset;
  const uint64_t want = std::min(prefix, place.size);
  bool ok = false;
  if (place.method == kMethodStore) {
    ok = place.packedSize == place.size;
    if (ok) out.assign(packed, packed + want);
  } else if (place.method == kMethodDeflate) {
    ok = Inflate(packed, place, want, out);
  }
  if (ok && want == place.size) ok = Crc32Of(out.data(), out.size()) == place.crc;
  if (!ok) {
    out.clear();
    out.shrink_to_fit();
    return result;
  }
  result.status = ZipReadStatus::Ok;
  return result;
}

bool WriteSingleEntryZip(const char* name, const BYTE* data, size_t size, int level, std::vector<BYTE>& out) {
  out.clear();
  if (size > kZipEntryLimit) return false;
  const uint16_t method = level <= 0 ? kMethodStore : kMethodDeflate;
  std::vector<BYTE> deflated;
  if (method == kMethodDeflate && !Deflate(data, size, level, deflated)) return false;
  const BYTE* packed = method == kMethodDeflate ? deflated.data() : data;
  const uint32_t packedSize = (uint32_t)(method == kMethodDeflate ? deflated.size() : size);
  const uint32_t crc = Crc32Of(data, size);
  const uint16_t nameLength = (uint16_t)std::strlen(name);
  const uint16_t version = method == kMethodDeflate ? 20 : 10;

  auto common = [&] {  // the fields that the local and the central header share
    AppendLe16(out, version);
    AppendLe16(out, 0);  // flags
    AppendLe16(out, method);
    AppendLe16(out, kDosTime);
    AppendLe16(out, kDosDate);
    AppendLe32(out, crc);
    AppendLe32(out, packedSize);
    AppendLe32(out, (uint32_t)size);
    AppendLe16(out, nameLength);
    AppendLe16(out, 0);  // extra field length
  };
  out.reserve(kLocalHeaderSize + kCentralHeaderSize + kEndRecordSize + 2 * nameLength + packedSize);
  AppendLe32(out, kLocalHeaderSig);
  common();
  out.insert(out.end(), name, name + nameLength);
  out.insert(out.end(), packed, packed + packedSize);

  const uint32_t dirOffset = (uint32_t)out.size();
  AppendLe32(out, kCentralHeaderSig);
  AppendLe16(out, version);  // made by
  common();
  AppendLe16(out, 0);  // comment length
  AppendLe16(out, 0);  // disk number
  AppendLe16(out, 0);  // internal attributes
  AppendLe32(out, 0);  // external attributes
  AppendLe32(out, 0);  // local header offset
  out.insert(out.end(), name, name + nameLength);
  const uint32_t dirSize = (uint32_t)out.size() - dirOffset;

  AppendLe32(out, kEndRecordSig);
  AppendLe16(out, 0);  // this disk
  AppendLe16(out, 0);  // disk of the directory
  AppendLe16(out, 1);  // entries on this disk
  AppendLe16(out, 1);  // entries
  AppendLe32(out, dirSize);
  AppendLe32(out, dirOffset);
  AppendLe16(out, 0);  // comment length
  return true;
}

}  // namespace qm::detail
