// The bitmaps and fonts an engine shares among its components: one bitmap pool and
// one font store, stored in the schematic before the root module.
#pragma once
#include "drawing/CBitmapPool.h"
#include "drawing/CFontStore.h"

class CEngineMedia {
 public:
  CEngineMedia() = default;
  CEngineMedia(const CEngineMedia&) = delete;
  CEngineMedia& operator=(const CEngineMedia&) = delete;

  CBitmapPool m_bitmapPool;
  CFontStore m_fontStore;
};
