// Stands in for the industrial camera library: one camera (index 0) whose images the
// test sets, and a record of every call the component made, as text lines.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "components/devices/video/CInstXimea.h"

namespace {
std::vector<std::string> g_calls;
qm::video::XimeaImage g_image{};
std::vector<unsigned char> g_buffer;
int g_handle = 0;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int xiOpenDevice(uint32_t index, void** handle) {
  g_calls.push_back("open " + std::to_string(index));
  *handle = index == 0 ? &g_handle : nullptr;
  return index == 0 ? 0 : 1;
}
__attribute__((visibility("default"))) int xiCloseDevice(void*) {
  g_calls.push_back("close");
  return 0;
}
__attribute__((visibility("default"))) int xiGetImage(void*, uint32_t timeout, qm::video::XimeaImage* image) {
  g_calls.push_back("image " + std::to_string(timeout) + " " + std::to_string(image->size));
  if (g_buffer.empty()) return 10;
  const uint32_t size = image->size;
  *image = g_image;
  image->size = size;
  image->bp = g_buffer.data();
  image->bp_size = (uint32_t)g_buffer.size();
  return 0;
}
__attribute__((visibility("default"))) int xiSetParam(void*, const char* name, void* value, uint32_t size, int type) {
  std::string v;
  if (type == 1) {
    float f;
    std::memcpy(&f, value, 4);
    v = "float " + std::to_string(f);
  } else {
    int i;
    std::memcpy(&i, value, 4);
    v = "int " + std::to_string(i);
  }
  g_calls.push_back(std::string("set ") + name + " " + v + " " + std::to_string(size));
  return 0;
}

// The test's controls.
__attribute__((visibility("default"))) std::vector<std::string>* FakeXimeaCalls() { return &g_calls; }
// The next images: format, size and pixels (empty: no image).
__attribute__((visibility("default"))) void FakeXimeaImage(int format, uint32_t width, uint32_t height,
                                                           const unsigned char* pixels, size_t size) {
  g_image = qm::video::XimeaImage{};
  g_image.frm = format;
  g_image.width = width;
  g_image.height = height;
  g_buffer.assign(pixels, pixels + size);
}
// Overwrites the buffer in place, as the camera does for its next image.
__attribute__((visibility("default"))) void FakeXimeaReuse(unsigned char value) {
  std::memset(g_buffer.data(), value, g_buffer.size());
}
}
