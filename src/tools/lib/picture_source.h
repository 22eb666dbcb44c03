// Picture files (PNG, JPEG, BMP) taken as sources by the tools, checked against what the
// player shows: the size is read from the header before any pixel is decoded.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "kit/render/image.h"

namespace tsu::tool {

// The decoded file, or nullopt with `problem` set to the end of a sentence that names the
// file ("is 20000 × 16 pixels, more than the player shows (…)", "is not an image that
// decodes").
std::optional<render::Image> DecodePictureSource(ByteSpan file, std::string* problem);

// The file encoded into the engine's picture format, or nullopt with `problem` as above.
std::optional<Bytes> EncodePictureSource(ByteSpan file, std::string* problem);

// The problem of a picture file stored as it is (the player decodes it when it shows it),
// empty when it decodes.
std::string CheckPictureFile(ByteSpan file);

// The problem of an entry already in the engine's picture format, from its header: empty
// when the player would decode it.
std::string CheckPictureEntry(ByteSpan entry);

}  // namespace tsu::tool
