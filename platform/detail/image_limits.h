// The largest picture we agree to decode or make: a header that declares more is
// refused before any pixel memory is asked for, so a corrupt or hostile stored
// image cannot make the host allocate gigabytes.
#pragma once
#include <cstddef>

#include "platform/types.h"

namespace qm::detail {

inline constexpr long long kMaxImageSide = 32767;
inline constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;
// Frames of a GIF or pages of a TIFF: the decoder keeps each with its own palette
// and records, so even tiny frames cost memory far beyond their bytes.
inline constexpr int kMaxPictureFrames = 4096;

bool ImageSizeWithinLimits(long long width, long long height);
// Reads what the decoder will allocate from a PNG, JPEG, GIF, BMP, TIFF or metafile
// header: the declared size, every frame of a GIF (against its logical screen),
// every page of a TIFF (with its raw samples) and a BMP's colour count. A size it cannot find is left to
// the decoder. A GIF is to be checked after FitGifScreenToFirstFrame, on the bytes
// the decoder receives.
bool ImageHeaderWithinLimits(const BYTE* bytes, size_t size);

// Whether the decoder can walk the picture's structure without handing back an image
// that fails at first use: for a TIFF, the first directory whole in the file with its
// link to the next, width and length, sample sizes of 1, 2, 4, 8 or 16 bits and its
// strips or tiles inside the file. Other formats are left to the decoder.
bool ImageStructureSound(const BYTE* bytes, size_t size);

// A GIF whose first frame does not cover its logical screen exactly makes the
// library read past the frame's pixels. Such a picture is shown as its first frame:
// the screen is set to the frame's size and the frame moved to its corner. True when
// the bytes were changed.
bool FitGifScreenToFirstFrame(BYTE* bytes, size_t size);

}  // namespace qm::detail
