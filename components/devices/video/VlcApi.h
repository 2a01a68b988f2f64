// The calls of libvlc 3 (libvlc.so.5) that the media stream components make, declared
// here from what they use and resolved at run time once the family's presence check
// passed. Handles are opaque.
#pragma once
#include <cstdint>

namespace qm::vlc {

using LockCallback = void* (*)(void* opaque, void** planes);
using UnlockCallback = void (*)(void* opaque, void* picture, void* const* planes);
using DisplayCallback = void (*)(void* opaque, void* picture);
struct Event {
  int type;
  void* object;
};
using EventCallback = void (*)(const Event* event, void* data);

enum PlayerState { kPlaying = 3, kPaused = 4, kStopped = 5, kEnded = 6, kError = 7 };
enum EventType { kEventEndReached = 265, kEventError = 266 };

struct Api {
  void* (*libvlc_new)(int argc, const char* const* argv);
  void (*libvlc_release)(void* instance);
  void* (*libvlc_media_new_path)(void* instance, const char* path);
  void* (*libvlc_media_new_location)(void* instance, const char* location);
  void (*libvlc_media_add_option)(void* media, const char* option);
  void (*libvlc_media_release)(void* media);
  void* (*libvlc_media_player_new)(void* instance);
  void* (*libvlc_media_player_new_from_media)(void* media);
  void (*libvlc_media_player_release)(void* player);
  void (*libvlc_media_player_set_media)(void* player, void* media);
  void* (*libvlc_media_player_event_manager)(void* player);
  int (*libvlc_event_attach)(void* manager, int type, EventCallback callback, void* data);
  int (*libvlc_media_player_play)(void* player);
  void (*libvlc_media_player_pause)(void* player);
  void (*libvlc_media_player_stop)(void* player);
  void (*libvlc_media_player_next_frame)(void* player);
  int (*libvlc_media_player_get_state)(void* player);
  float (*libvlc_media_player_get_position)(void* player);
  void (*libvlc_media_player_set_xwindow)(void* player, uint32_t window);
  void (*libvlc_audio_set_mute)(void* player, int mute);
  void (*libvlc_video_set_callbacks)(void* player, LockCallback lock, UnlockCallback unlock, DisplayCallback display,
                                     void* opaque);
  void (*libvlc_video_set_format)(void* player, const char* chroma, unsigned width, unsigned height, unsigned pitch);
  int (*libvlc_video_get_width)(void* player);
  int (*libvlc_video_get_height)(void* player);
};

// The calls once the audio (`video` false) or video check passed; null when the check
// fails (its message shows once) or a call is missing.
const Api* GetApi(bool video);

}  // namespace qm::vlc
