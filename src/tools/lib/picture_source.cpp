// Picture files as sources of the tools, checked against what the player shows.
#include "tools/lib/picture_source.h"

#include "formats/picture.h"
#include "kit/render/image_io.h"

namespace tsu::tool {

// The size verdict overwrites `problem` before anything else, so a success leaves it empty.
// Callers may therefore test either the string or the returned image.
std::optional<render::Image> DecodePictureSource(ByteSpan file, std::string* problem) {
  *problem = render::ImageFileSizeProblem(file);
  if (!problem->empty()) return std::nullopt;
  auto image = render::DecodeImageFile(file);
  if (!image) *problem = "is not an image that decodes";
  return image;
}

std::optional<Bytes> EncodePictureSource(ByteSpan file, std::string* problem) {
  auto image = DecodePictureSource(file, problem);
  if (!image) return std::nullopt;
  auto encoded = EncodePicture(image->width, image->height, image->pixels);
  if (!encoded) *problem = "cannot be encoded in the picture format";
  return encoded;
}

// The decoded pixels are dropped and only the sentence is kept. An empty result means success
// because DecodePictureSource fills `problem` whenever it returns nullopt.
std::string CheckPictureFile(ByteSpan file) {
  std::string problem;
  DecodePictureSource(file, &problem);
  return problem;
}

std::string CheckPictureEntry(ByteSpan entry) {
  auto header = ParsePictureHeader(entry);
  if (!header) return "is neither an image nor a picture in the engine's format";
  // Entries are held to limits of their own, passed in here, and no pixel data is touched.
  return render::PictureSizeProblem(header->width, header->height, render::kPictureEntryLimits);
}

}  // namespace tsu::tool
