// The title's archive family and the loading of resources by bare name: scripts, pictures
// (JPEG, loose PNG and engine pictures), music and movies.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "engine/resources/archive.h"
#include "formats/script_envelope.h"
#include "kit/movie/media_folder.h"
#include "kit/render/image.h"

namespace tsu {

namespace fs = std::filesystem;

// Reads a whole file through the kit's file layer, which resolves paths into the kit's own
// archives (for example "<title>/tl_pg/NAME.png" inside "tl_pg.tal"). nullopt when missing.
using KitFileReader = std::function<std::optional<Bytes>(std::string_view path)>;

// Whether a "#" name is a line of the sprite-set or background-set definitions.
using SetNamePredicate = std::function<bool(std::string_view upper_name)>;

constexpr int kScriptArchiveCount = 3;
constexpr int kPictureArchiveCount = 10;
constexpr int kKitArchiveCount = 10;

// Where an entry lives: the archive's number within its kind (1 = the unnumbered first)
// and the record's index.
struct EntryRef {
  int archive = 0;
  size_t index = 0;
};

struct LoadedScript {
  ScriptImage image;
  uint32_t line_base = 0;
};

// An entry handed to the sound part, which plays it from inside the archive file.
struct MediaLocation {
  fs::path archive;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The disc folder as the engine keeps it: the configured folder when it names a folder
// that can be read, else empty.
fs::path NormalizeDiscFolder(const fs::path& cd_dir);

class ResourceArchives {
 public:
  ResourceArchives(fs::path title_dir, fs::path disc_dir, MediaFolder temp_dir, KitFileReader kit_reader);
  ~ResourceArchives();
  ResourceArchives(const ResourceArchives&) = delete;
  ResourceArchives& operator=(const ResourceArchives&) = delete;
  ResourceArchives(ResourceArchives&&) = default;
  ResourceArchives& operator=(ResourceArchives&&) = default;

  // Opens every archive of the family that exists. False when the first script or the
  // first picture archive cannot be opened.
  bool OpenArchives();

  // The opened archive of that kind and number (1-based), or null.
  const Archive* archive(ArchiveKind kind, int number = 1) const;

  // Searches the archives of one kind from the highest number down.
  std::optional<EntryRef> FindEntry(ArchiveKind kind, std::string_view name) const;

  // The script entry of that name from the highest-numbered script archive holding it.
  // nullopt when none holds it or the entry cannot be read as a compiled script. The
  // caller puts the image into its slot and, for slot 0, takes the line base.
  std::optional<LoadedScript> LoadScriptEntry(std::string_view name) const;

  // JPEG archive, then loose PNGs (archive 10 down to 1), then picture archives (10 down
  // to 1); the first source that holds the name decides. Always 32 bits with alpha.
  std::optional<render::Image> LoadPictureFromArchives(std::string_view name) const;
  bool PictureExists(std::string_view name, const SetNamePredicate& is_set_name = {}) const;
  // Any picture file the kit can read, through the kit's file layer.
  std::optional<render::Image> LoadImageFile(std::string_view path) const;

  // "M%02d" in the numbered-music archive.
  std::optional<MediaLocation> PlayNumberedMusic(int n) const;
  // True when "tl_ogm.tal" is open, so music is taken from it rather than "tl_bgm.tal".
  bool MusicFromOggArchive() const { return archive(ArchiveKind::Music) != nullptr; }

  // The bytes of an entry of the Ogg music archive ("tl_ogm.tal"), compared upper-cased;
  // nullopt when the archive is absent, lacks the name or cannot be read.
  std::optional<Bytes> ReadOggEntry(std::string_view name) const;

  // Copies a music (Ogg) or movie entry into the temporary folder; the path, or empty when
  // not found or the copy fails. The file name is derived from the entry name in a form
  // that cannot leave the temporary folder.
  fs::path ExtractMedia(std::string_view name, bool music);
  void DeleteExtractedMedia();
  const fs::path& extracted_media() const { return extracted_media_; }

  // Kit archives, by number 1 to 10: existence flags and the path prefixes (with a
  // trailing "/") through which the kit's file layer opens files inside them.
  bool VoiceArchiveExists(int n) const { return InRange(n) && voice_exists_[n - 1]; }
  bool LoosePictureArchiveExists(int n) const { return InRange(n) && loose_exists_[n - 1]; }
  const std::string& VoicePrefix(int n) const { return voice_prefix_[Clamp(n)]; }
  const std::string& EffectPrefix(int n) const { return effect_prefix_[Clamp(n)]; }
  const std::string& LoosePicturePrefix(int n) const { return loose_prefix_[Clamp(n)]; }

  const fs::path& title_dir() const { return title_dir_; }
  const fs::path& disc_dir() const { return disc_dir_; }

 private:
  static bool InRange(int n) { return n >= 1 && n <= kKitArchiveCount; }
  static size_t Clamp(int n) { return static_cast<size_t>(InRange(n) ? n - 1 : 0); }

  std::span<const std::optional<Archive>> Slots(ArchiveKind kind) const;
  std::span<std::optional<Archive>> Slots(ArchiveKind kind);
  fs::path InTitle(std::string_view file) const;
  fs::path WithDiscFallback(std::string_view file) const;
  std::optional<Bytes> ReadRef(ArchiveKind kind, const EntryRef& ref) const;

  fs::path title_dir_;
  fs::path disc_dir_;
  MediaFolder temp_dir_;
  KitFileReader kit_reader_;

  std::array<std::optional<Archive>, kScriptArchiveCount> scripts_;
  std::array<std::optional<Archive>, kPictureArchiveCount> pictures_;
  std::array<std::optional<Archive>, 1> jpeg_;
  std::array<std::optional<Archive>, 1> numbered_music_;
  std::array<std::optional<Archive>, 1> music_;
  std::array<std::optional<Archive>, 1> movies_;

  std::array<bool, kKitArchiveCount> voice_exists_{};
  std::array<bool, kKitArchiveCount> loose_exists_{};
  std::array<std::string, kKitArchiveCount> voice_prefix_;
  std::array<std::string, kKitArchiveCount> effect_prefix_;
  std::array<std::string, kKitArchiveCount> loose_prefix_;

  fs::path extracted_media_;
};

// Writes a 32-bit picture as a BMP file (the developer picture dump). False on failure.
bool SavePictureAsBmp(const fs::path& path, const render::Image& image);

// Packs compiled image files, in the given order, into a script archive at `out`; entry
// names are the file names without extension, upper-cased. False (with `error`) on failure.
bool PackScriptArchive(const fs::path& out, std::span<const fs::path> compiled_files, std::string* error = nullptr);

}  // namespace tsu
