// tsumugi-tool picture: converts between PNG files and the engine's picture format.
#include <string>

#include "base/files.h"
#include "formats/picture.h"
#include "kit/render/image_io.h"
#include "tools/command.h"
#include "tools/lib/picture_source.h"

namespace tsu::tool {
namespace {

// Reads the source file, has it encoded in memory and writes the result only if that worked.
int Encode(Args args) {
  if (args.size() != 2) return Usage("picture");
  auto bytes = ReadFileBytes(args[0]);
  if (!bytes) return Fail("cannot read " + args[0]);
  std::string problem;
  auto encoded = EncodePictureSource(*bytes, &problem);
  // The problem text follows the file name directly, so it has to read as the rest of a sentence
  // that starts with that name.
  if (!encoded) return Fail(args[0] + " " + problem);
  if (!WriteFileAtomic(args[1], *encoded)) return Fail("cannot write " + args[1]);
  return 0;
}

// The reverse way, from the engine's format to a PNG. DecodePicture's result is repacked as a
// render::Image, the type WritePng takes.
int Decode(Args args) {
  if (args.size() != 2) return Usage("picture");
  auto bytes = ReadFileBytes(args[0]);
  if (!bytes) return Fail("cannot read " + args[0]);
  auto picture = DecodePicture(*bytes);
  if (!picture) return Fail(args[0] + " is not a picture in the engine's format (short header or empty size)");
  render::Image image;
  image.width = picture->width;
  image.height = picture->height;
  // The pixel buffer is moved instead of copied; picture->pixels must not be used after this line.
  image.pixels = std::move(picture->pixels);
  if (!render::WritePng(args[1], image)) return Fail("cannot write " + args[1]);
  return 0;
}

int Run(Args args) {
  // args[0] and subspan(1) below need at least one word.
  if (args.empty()) return Usage("picture");
  if (args[0] == "encode") return Encode(args.subspan(1));
  if (args[0] == "decode") return Decode(args.subspan(1));
  return Usage("picture");
}

Register reg{{"picture",
              "tsumugi-tool picture encode IN.png OUT\n"
              "tsumugi-tool picture decode IN OUT.png",
              &Run}};

}  // namespace
}  // namespace tsu::tool
