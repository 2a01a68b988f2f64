/*
 * Expands the rows of the included .def list through a macro into one constexpr array, handed out
 * as a span.
 */
#include "components/media/files/MediaFileTypes.h"

namespace {

#define MEDIA_FILE_TYPE(kind, extension, filter, readable, writable) {kind, extension, filter, readable, writable},
constexpr MediaFileType kMediaFileTypes[] = {
#include "components/media/files/data/media_file_types.def"
};
#undef MEDIA_FILE_TYPE

}  // namespace

std::span<const MediaFileType> GetMediaFileTypes() { return kMediaFileTypes; }
