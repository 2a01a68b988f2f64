// Our declarations of the part of ALSA's PCM interface that the ring-buffer device
// uses (library soname libasound.so.2). Only types and signatures: the functions are
// looked up with dlsym, never linked.
#pragma once
#include <sys/types.h>

extern "C" {
typedef struct _snd_pcm snd_pcm_t;
typedef unsigned long snd_pcm_uframes_t;
typedef long snd_pcm_sframes_t;
enum { QM_SND_PCM_STREAM_PLAYBACK = 0, QM_SND_PCM_STREAM_CAPTURE = 1 };
enum { QM_SND_PCM_FORMAT_S16_LE = 2 };
enum { QM_SND_PCM_ACCESS_RW_INTERLEAVED = 3 };
enum { QM_SND_PCM_NONBLOCK = 0x1 };

int snd_pcm_open(snd_pcm_t** pcm, const char* name, int stream, int mode);
int snd_pcm_close(snd_pcm_t* pcm);
int snd_pcm_set_params(snd_pcm_t* pcm, int format, int access, unsigned int channels, unsigned int rate,
                       int softResample, unsigned int latency);
snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size);
snd_pcm_sframes_t snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t size);
snd_pcm_sframes_t snd_pcm_avail_update(snd_pcm_t* pcm);
int snd_pcm_recover(snd_pcm_t* pcm, int err, int silent);
int snd_pcm_start(snd_pcm_t* pcm);
int snd_pcm_drop(snd_pcm_t* pcm);
int snd_device_name_hint(int card, const char* iface, void*** hints);
char* snd_device_name_get_hint(const void* hint, const char* id);
int snd_device_name_free_hint(void** hints);
}
