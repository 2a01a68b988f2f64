#include "app/PluginClassId.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Our namespace for plug-in class ids; never change it, or every plug-in packed
// without an id gets a new one and hosts lose it in saved projects.
constexpr BYTE kPluginNamespace[16] = {0x3a, 0xb7, 0x68, 0x6e, 0x35, 0x02, 0x4b, 0x3a,
                                       0x93, 0x3f, 0x5a, 0xd6, 0x0d, 0xea, 0x74, 0x06};

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// SHA-1 (FIPS 180-4) of a short message held in memory.
void Sha1(const std::string& message, BYTE (&digest)[20]) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::string m = message;
  const uint64_t bits = (uint64_t)message.size() * 8;
  m.push_back((char)0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back((char)(bits >> (8 * i)));
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
      const auto* p = reinterpret_cast<const BYTE*>(m.data() + block + 4 * t);
      w[t] = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const uint32_t next = Rotl(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = Rotl(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = (BYTE)(h[i] >> (24 - 8 * j));
}

}  // namespace

void NameBasedUuid(const BYTE (&nameSpace)[16], std::string_view name, BYTE (&out)[16]) {
  std::string message(reinterpret_cast<const char*>(nameSpace), 16);
  message.append(name);
  BYTE digest[20];
  Sha1(message, digest);
  std::memcpy(out, digest, 16);
  out[6] = (BYTE)((out[6] & 0x0F) | 0x50);  // version 5
  out[8] = (BYTE)((out[8] & 0x3F) | 0x80);  // the RFC's variant
}

GUID DerivePluginClassId(const CString& vendor, const CString& name) {
  // The vendor and the name apart: no text holds a NUL, so no two pairs meet.
  std::string text(vendor.GetString());
  text.push_back('\0');
  text.append(name.GetString());
  BYTE bytes[16];
  NameBasedUuid(kPluginNamespace, text, bytes);
  GUID id{};
  static_assert(sizeof id == 16);
  std::memcpy(&id, bytes, 16);
  return id;
}

bool IsNullClassId(const GUID& id) {
  static const GUID kNull{};
  return std::memcmp(&id, &kNull, sizeof id) == 0;
}
