// Opening the archive family and loading resources by bare name.
#include "engine/resources/resources.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "formats/picture.h"
#include "kit/render/image_io.h"

namespace tsu {
namespace {

// Finds scripts, pictures, music and movies by bare name across a family of archives, and hands
// them out as decoded data, raw bytes, a file position or an extracted temporary file.
// OpenArchives must run first: it fills the archive slots and the kit path prefixes that the
// lookups read. A lookup goes through FindEntry or a single archive's index, then reads the entry
// and decodes it if needed; a name that isn't found gives an empty result. Where archives are
// numbered, the highest number holding a name wins. The functions at the end work without this
// state and write pictures and script archives to disk.
constexpr size_t kCopyPiece = size_t{16} << 20;

// Number 1 carries no digit: ("tl_scr", 1) gives "tl_scr.tal" and ("tl_scr", 2) gives
// "tl_scr2.tal".
std::string Numbered(std::string_view stem, int n) {
  std::string name(stem);
  if (n > 1) name += std::to_string(n);
  return name + ".tal";
}

// The file name an extracted entry gets: letters, digits, "_" and "-" as they are, every
// other byte as "%XX". Different names stay different, and no name can climb out of the
// folder or hide as a dot file.
std::string MediaFileName(std::string_view upper_name, std::string_view extension) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "tsumugi_";
  // The byte must be unsigned: as a negative char, a Shift-JIS byte such as 0x83 would index kHex
  // out of range below. Here it becomes "%83". "%" itself is escaped too, as "%25", which keeps
  // two names from meeting in one file name.
  for (unsigned char c : upper_name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + std::string(extension);
}

// The kit's path prefix for an archive file: its name without extension, plus "/", for an
// archive of the title's folder (the kit's file root); the whole path from the file
// system's root for one elsewhere (the disc folder).
std::string KitPrefix(const fs::path& archive_path, const fs::path& title_dir) {
  fs::path p = archive_path;
  p.replace_extension();
  // Appending "" and taking the parent drops a trailing separator, so "game" and "game/" both
  // compare as "game". For that folder, "game/tl_cv2.tal" gives the prefix "tl_cv2/".
  if (p.parent_path().lexically_normal() == (title_dir / "").parent_path().lexically_normal()) {
    return p.filename().string() + "/";
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  return (ec ? p : absolute).string() + "/";
}

// Copies `size` bytes from `offset` through a ".part" file beside the target, so the target's name
// never stands for a half-written copy. A size of 0 makes an empty file.
bool CopyRange(const fs::path& from, uint64_t offset, uint64_t size, const fs::path& to) {
  std::error_code ec;
  uintmax_t file_size = fs::file_size(from, ec);
  // Compares by subtraction because offset + size could overflow. With a file of 100 bytes, offset
  // 90 and size 20, 20 > 100 - 90 refuses the range.
  if (ec || offset > file_size || size > file_size - offset) return false;
  std::ifstream in(from, std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(offset))) return false;
  fs::path part = to;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // The buffer is no larger than the range. 40 MiB go in pieces of 16, 16 and 8 MiB. The loop
    // runs only when size is above 0, so the buffer then holds at least one byte and each pass
    // makes progress.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(size, kCopyPiece)));
    for (uint64_t left = size; left > 0;) {
      auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size()));
      if (!in.read(buffer.data(), n) || !out.write(buffer.data(), n)) {
        // Closed before the removal, since Windows does not delete a file that is still open. The
        // block around the stream likewise closes it before the rename.
        out.close();
        fs::remove(part, ec);
        return false;
      }
      left -= static_cast<uint64_t>(n);
    }
    if (!out.flush()) return false;
  }
  fs::rename(part, to, ec);
  if (ec) fs::remove(part, ec);
  return !ec;
}

// A picture refused for its size is said so with the size and the limit (its caller then
// reports the name missing, as for any picture that cannot be loaded).
void SayWhenTooLarge(std::string_view where, const std::string& problem) {
  // An empty text means the decoder failed for some reason other than size, and nothing is
  // printed.
  if (problem.empty()) return;
  std::fprintf(stderr, "tsumugi: picture %s %s\n", SjisToUtf8(where).c_str(), problem.c_str());
}

render::Image ToImage(DecodedPicture&& picture) {
  render::Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.has_alpha = true;
  image.pixels = std::move(picture.pixels);
  return image;
}

}  // namespace

// Gives the folder back only if it can be listed; opening an iterator tests that, which
// is_directory alone does not. The empty path returned otherwise switches the disc fallback off.
fs::path NormalizeDiscFolder(const fs::path& cd_dir) {
  if (cd_dir.empty()) return {};
  std::error_code ec;
  if (!fs::is_directory(cd_dir, ec)) return {};
  fs::directory_iterator it(cd_dir, ec);
  return ec ? fs::path() : cd_dir;
}

ResourceArchives::ResourceArchives(fs::path title_dir, fs::path disc_dir, MediaFolder temp_dir,
                                   KitFileReader kit_reader)
    : title_dir_(std::move(title_dir)),
      disc_dir_(std::move(disc_dir)),
      temp_dir_(std::move(temp_dir)),
      kit_reader_(std::move(kit_reader)) {}

ResourceArchives::~ResourceArchives() = default;

// Matches the name without regard to case, for file systems that tell cases apart. When nothing
// matches, the plain joined path is returned, so callers still have a path to try or to build a
// prefix from.
fs::path ResourceArchives::InTitle(std::string_view file) const {
  if (auto found = FindCaseInsensitive(title_dir_, file)) return *found;
  return title_dir_ / fs::path(file);
}

// The title folder wins over the disc. If neither has the file, the result is the path in the
// title folder, so a returned path does not prove that the file exists.
fs::path ResourceArchives::WithDiscFallback(std::string_view file) const {
  fs::path local = InTitle(file);
  std::error_code ec;
  if (disc_dir_.empty() || fs::exists(local, ec)) return local;
  if (auto on_disc = FindCaseInsensitive(disc_dir_, file)) return *on_disc;
  return local;
}

std::span<const std::optional<Archive>> ResourceArchives::Slots(ArchiveKind kind) const {
  // The cast only shares the switch below; the result turns back into a span of const slots, so
  // const callers cannot change them.
  return const_cast<ResourceArchives*>(this)->Slots(kind);
}

std::span<std::optional<Archive>> ResourceArchives::Slots(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Scripts:
      return scripts_;
    case ArchiveKind::Pictures:
      return pictures_;
    case ArchiveKind::Jpeg:
      return jpeg_;
    case ArchiveKind::NumberedMusic:
      return numbered_music_;
    case ArchiveKind::Music:
      return music_;
    case ArchiveKind::Movies:
      return movies_;
  }
  return {};
}

// Numbers count from 1, as in the file names, while slots count from 0. Null means a number out of
// range or an archive that did not open. The pointer leads into the slot, so opening the archives
// again invalidates it.
const Archive* ResourceArchives::archive(ArchiveKind kind, int number) const {
  auto slots = Slots(kind);
  if (number < 1 || static_cast<size_t>(number) > slots.size() || !slots[number - 1]) return nullptr;
  return &*slots[number - 1];
}

// Only an unreadable first script or picture archive makes this fail. One that opens but is
// rejected, or any other that cannot be opened, just leaves its slot empty, and lookups pass over
// it.
bool ResourceArchives::OpenArchives() {
  for (int n = 1; n <= kScriptArchiveCount; ++n) {
    Archive::OpenStatus status;
    scripts_[n - 1] = Archive::Open(WithDiscFallback(Numbered("tl_scr", n)), ArchiveKind::Scripts, &status);
    if (n == 1 && status == Archive::OpenStatus::Unreadable) return false;
  }
  for (int n = 1; n <= kPictureArchiveCount; ++n) {
    Archive::OpenStatus status;
    pictures_[n - 1] = Archive::Open(InTitle(Numbered("tl_gra", n)), ArchiveKind::Pictures, &status);
    if (n == 1 && status == Archive::OpenStatus::Unreadable) return false;
  }
  jpeg_[0] = Archive::Open(InTitle("tl_jpg.tal"), ArchiveKind::Jpeg);
  numbered_music_[0] = Archive::Open(InTitle("tl_bgm.tal"), ArchiveKind::NumberedMusic);
  music_[0] = Archive::Open(InTitle("tl_ogm.tal"), ArchiveKind::Music);
  // These archives are not opened here; only their prefixes and, for voices and loose pictures,
  // their presence are kept. Voices are looked for in the title folder alone, the other two also
  // on the disc. Files added later are not noticed until this runs again.
  for (int n = 1; n <= kKitArchiveCount; ++n) {
    std::error_code ec;
    fs::path voice = InTitle(Numbered("tl_cv", n));
    voice_exists_[n - 1] = fs::is_regular_file(voice, ec);
    voice_prefix_[n - 1] = KitPrefix(voice, title_dir_);
    effect_prefix_[n - 1] = KitPrefix(WithDiscFallback(Numbered("tl_se", n)), title_dir_);
    fs::path loose = WithDiscFallback(Numbered("tl_pg", n));
    loose_exists_[n - 1] = fs::is_regular_file(loose, ec);
    loose_prefix_[n - 1] = KitPrefix(loose, title_dir_);
  }
  movies_[0] = Archive::Open(WithDiscFallback("tl_anim.tal"), ArchiveKind::Movies);
  return true;
}

std::optional<EntryRef> ResourceArchives::FindEntry(ArchiveKind kind, std::string_view name) const {
  auto slots = Slots(kind);
  // Walks from the highest number down, so a later archive overrides an earlier one: a name in
  // archives 1 and 3 gives EntryRef{3, index}. The number stays 1-based, as archive() expects.
  for (size_t n = slots.size(); n > 0; --n) {
    if (!slots[n - 1]) continue;
    if (auto index = slots[n - 1]->Find(name)) return EntryRef{static_cast<int>(n), *index};
  }
  return std::nullopt;
}

std::optional<Bytes> ResourceArchives::ReadRef(ArchiveKind kind, const EntryRef& ref) const {
  const Archive* a = archive(kind, ref.archive);
  return a ? a->ReadEntry(ref.index) : std::nullopt;
}

std::optional<LoadedScript> ResourceArchives::LoadScriptEntry(std::string_view name) const {
  auto ref = FindEntry(ArchiveKind::Scripts, name);
  if (!ref) return std::nullopt;
  auto bytes = ReadRef(ArchiveKind::Scripts, *ref);
  if (!bytes) return std::nullopt;
  auto image = ParseScriptEnvelope(*bytes);
  if (!image) return std::nullopt;
  // The line base comes from the archive's index entry, not from the script's bytes. archive()
  // cannot be null here, because ReadRef has just read through the same reference.
  return LoadedScript{std::move(*image), archive(ArchiveKind::Scripts, ref->archive)->entries()[ref->index].line_base};
}

std::optional<render::Image> ResourceArchives::LoadImageFile(std::string_view path) const {
  if (!kit_reader_) return std::nullopt;
  auto bytes = kit_reader_(path);
  if (!bytes) return std::nullopt;
  auto image = render::DecodeImageFile(*bytes);
  if (!image) SayWhenTooLarge(path, render::ImageFileSizeProblem(*bytes));
  return image;
}

// Searches the JPEG archive, then loose PNGs from the highest number down, then the picture
// archives. A name found in the JPEG archive settles the search even if its entry cannot be read
// or decoded, whereas a loose PNG that fails lets the search go on.
std::optional<render::Image> ResourceArchives::LoadPictureFromArchives(std::string_view name) const {
  const std::string upper = SjisUpper(name);
  if (const Archive* jpeg = archive(ArchiveKind::Jpeg)) {
    if (auto index = jpeg->Find(upper)) {
      auto bytes = jpeg->ReadEntry(*index);
      if (!bytes) return std::nullopt;
      auto image = render::DecodeImageFile(*bytes);
      if (!image) {
        SayWhenTooLarge(upper + " in tl_jpg.tal", render::ImageFileSizeProblem(*bytes));
        return std::nullopt;
      }
      // Sets the top byte, the alpha, to full: 0x00123456 becomes 0xFF123456.
      for (auto& p : image->pixels) p |= 0xFF000000u;
      return image;
    }
  }
  for (int n = kKitArchiveCount; n >= 1; --n) {
    if (!loose_exists_[n - 1]) continue;
    if (auto image = LoadImageFile(loose_prefix_[n - 1] + upper + ".png")) return image;
  }
  if (auto ref = FindEntry(ArchiveKind::Pictures, upper)) {
    auto bytes = ReadRef(ArchiveKind::Pictures, *ref);
    if (!bytes) return std::nullopt;
    auto picture = DecodePicture(*bytes);
    if (!picture) {
      if (auto header = ParsePictureHeader(*bytes)) {
        SayWhenTooLarge(upper + " in the picture archives",
                        render::PictureSizeProblem(header->width, header->height, render::kPictureEntryLimits));
      }
      return std::nullopt;
    }
    return ToImage(std::move(*picture));
  }
  return std::nullopt;
}

// "#" names are answered by the predicate alone, and are false without one. Four-byte names
// starting with "S" count as existing without a lookup. Loose PNGs are decoded in full, but
// archive entries are only looked up in the index, so true does not promise that loading will
// succeed.
bool ResourceArchives::PictureExists(std::string_view name, const SetNamePredicate& is_set_name) const {
  if (name.empty()) return false;
  const std::string upper = SjisUpper(name);
  if (upper[0] == '#') return is_set_name && is_set_name(upper);
  if (upper.size() == 4 && upper[0] == 'S') return true;
  if (const Archive* jpeg = archive(ArchiveKind::Jpeg); jpeg && jpeg->Find(upper)) return true;
  for (int n = kKitArchiveCount; n >= 1; --n) {
    if (loose_exists_[n - 1] && LoadImageFile(loose_prefix_[n - 1] + upper + ".png")) return true;
  }
  return FindEntry(ArchiveKind::Pictures, upper).has_value();
}

// Plays nothing itself: it returns the archive's path with the entry's offset and size. The number
// is padded to at least two digits, so 7 looks up "M07" and 123 looks up "M123".
std::optional<MediaLocation> ResourceArchives::PlayNumberedMusic(int n) const {
  const Archive* bgm = archive(ArchiveKind::NumberedMusic);
  if (!bgm || n < 0) return std::nullopt;
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "M%02d", n);
  auto index = bgm->Find(name.data());
  if (!index) return std::nullopt;
  const ArchiveEntry& e = bgm->entries()[*index];
  return MediaLocation{bgm->path(), e.offset, e.size};
}

std::optional<Bytes> ResourceArchives::ReadOggEntry(std::string_view name) const {
  const Archive* ogg = archive(ArchiveKind::Music);
  if (!ogg) return std::nullopt;
  auto index = ogg->Find(name);
  if (!index) return std::nullopt;
  return ogg->ReadEntry(*index);
}

// Copies one entry into the temporary folder and returns its path, or an empty path when there is
// no source archive, no temporary folder or no such entry. "op.mpg" is looked up as "OP" and lands
// in "tsumugi_OP.mpg". Music is copied anew each time. Only the latest path is remembered for
// DeleteExtractedMedia.
fs::path ResourceArchives::ExtractMedia(std::string_view name, bool music) {
  std::string upper = SjisUpper(name);
  if (auto mpg = upper.find(".MPG"); mpg != std::string::npos) upper.erase(mpg, 4);
  const Archive* source = archive(music ? ArchiveKind::Music : ArchiveKind::Movies);
  if (!source || temp_dir_.path().empty()) return {};
  auto index = source->Find(upper);
  if (!index) return {};
  fs::path target = temp_dir_.path() / MediaFileName(upper, music ? ".ogg" : ".mpg");
  const ArchiveEntry& e = source->entries()[*index];
  // A movie extracted before is used again, but only when it has the entry's size: the
  // temporary folder is shared by every title, and another title's movie of the same name
  // must not play in its place.
  std::error_code ec;
  if (!music && fs::is_regular_file(target, ec) && fs::file_size(target, ec) == e.size && !ec) {
    extracted_media_ = target;
    return target;
  }
  if (!CopyRange(source->path(), e.offset, e.size, target)) return {};
  extracted_media_ = target;
  return target;
}

void ResourceArchives::DeleteExtractedMedia() {
  if (extracted_media_.empty()) return;
  std::error_code ec;
  // The path is forgotten only once the file is really removed, so after a failed removal a later
  // call can try again.
  if (fs::remove(extracted_media_, ec)) extracted_media_.clear();
}

bool SavePictureAsBmp(const fs::path& path, const render::Image& image) {
  Bytes bmp = render::EncodeBmp(image);
  // An empty encoding counts as failure and is not written, which leaves an existing file at that
  // path as it was.
  return !bmp.empty() && WriteFileAtomic(path, bmp);
}

// Entry names are the file stems in upper-cased Shift-JIS, so "start.bin" is packed as "START".
// The output is written last, so an unreadable input or a name that cannot be converted leaves an
// existing archive untouched. `error` may be null.
bool PackScriptArchive(const fs::path& out, std::span<const fs::path> compiled_files, std::string* error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::vector<Bytes> images;
  std::vector<std::string> names;
  for (const auto& file : compiled_files) {
    auto bytes = ReadFileBytes(file);
    if (!bytes) return fail("cannot read " + file.string());
    auto name = Utf8ToSjis(file.stem().string());
    if (!name) return fail("file name has no Shift-JIS form: " + file.string());
    images.push_back(std::move(*bytes));
    names.push_back(SjisUpper(*name));
  }
  std::vector<ScriptArchiveInput> inputs;
  // Built in a second pass, once both vectors have their final size: growing them would move the
  // strings and buffers the inputs are made from.
  for (size_t i = 0; i < images.size(); ++i) inputs.push_back({names[i], images[i]});
  auto archive = PackScriptArchive(inputs, error);
  if (!archive) return false;
  if (!WriteFileAtomic(out, *archive)) return fail("cannot write " + out.string());
  return true;
}

}  // namespace tsu
