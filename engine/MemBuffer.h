// The value of Mem connectors: a block of float samples (owned by its producer),
// its byte length and channel count, and the consumers to tell when it goes.
#pragma once
#include <cstdint>
#include <list>

#include "engine/root/CMonoSoundProcess.h"

struct MemBuffer {
  MemBuffer(float* samples, int32_t byteLength, int32_t channels = 0)
      : m_samples(samples), m_byteLength(byteLength), m_channels(channels) {}
  MemBuffer(const MemBuffer&) = delete;
  MemBuffer& operator=(const MemBuffer&) = delete;

  void AddListener(IRemoveListener<MemBuffer>* listener) { m_listeners.push_back(listener); }
  void RemoveListener(IRemoveListener<MemBuffer>* listener) { m_listeners.remove(listener); }
  // Tells every listener, in list order, then forgets them. The producer calls it
  // before it deletes or replaces the buffer.
  void Release();

  float* m_samples;
  int32_t m_byteLength;
  std::list<IRemoveListener<MemBuffer>*> m_listeners;
  int32_t m_channels;
};
