/*
 * Loads libvlc at run time and fills one table of function pointers that the audio and video
 * components share. GetApi() runs the presence check on every call, but resolves the library only
 * once per process.
 */
#include "components/devices/video/VlcApi.h"

#include <dlfcn.h>

#include <mutex>

#include "components/devices/bases/LibraryChecks.h"

namespace qm::vlc {

namespace {

// The library handle is never closed, because the pointers in the table must stay valid for the
// rest of the process. RTLD_GLOBAL also makes its symbols visible to libraries loaded later.
bool Resolve(Api& api) {
  void* lib = dlopen("libvlc.so.5", RTLD_NOW | RTLD_GLOBAL);
  if (!lib) return false;
  bool ok = true;
  // A missing symbol clears the result for good, while the remaining names are still looked up.
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    ok = ok && fn != nullptr;
  };
#define QM_VLC_CALL(name) get(api.name, #name)
  QM_VLC_CALL(libvlc_new);
  QM_VLC_CALL(libvlc_release);
  QM_VLC_CALL(libvlc_media_new_path);
  QM_VLC_CALL(libvlc_media_new_location);
  QM_VLC_CALL(libvlc_media_add_option);
  QM_VLC_CALL(libvlc_media_release);
  QM_VLC_CALL(libvlc_media_player_new);
  QM_VLC_CALL(libvlc_media_player_new_from_media);
  QM_VLC_CALL(libvlc_media_player_release);
  QM_VLC_CALL(libvlc_media_player_set_media);
  QM_VLC_CALL(libvlc_media_player_event_manager);
  QM_VLC_CALL(libvlc_event_attach);
  QM_VLC_CALL(libvlc_media_player_play);
  QM_VLC_CALL(libvlc_media_player_pause);
  QM_VLC_CALL(libvlc_media_player_stop);
  QM_VLC_CALL(libvlc_media_player_next_frame);
  QM_VLC_CALL(libvlc_media_player_get_state);
  QM_VLC_CALL(libvlc_media_player_get_position);
  QM_VLC_CALL(libvlc_media_player_set_xwindow);
  QM_VLC_CALL(libvlc_audio_set_mute);
  QM_VLC_CALL(libvlc_video_set_callbacks);
  QM_VLC_CALL(libvlc_video_set_format);
  QM_VLC_CALL(libvlc_video_get_width);
  QM_VLC_CALL(libvlc_video_get_height);
#undef QM_VLC_CALL
  return ok;
}

}  // namespace

const Api* GetApi(bool video) {
  if (!(video ? IsVlcPlaybackAvailable(true, true) : IsVlcStreamAvailable(true, true))) return nullptr;
  static Api api;
  static bool resolved = false;
  static std::once_flag once;
  // The outcome is kept either way: after one failed resolve, later calls return null without
  // another try.
  std::call_once(once, [] { resolved = Resolve(api); });
  return resolved ? &api : nullptr;
}

}  // namespace qm::vlc
