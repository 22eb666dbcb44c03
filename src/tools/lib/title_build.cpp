// Builds a whole title folder from a source tree. Each title file has a key made from its
// rule and the content hashes of its sources; a file whose key did not change is taken over
// from the last build, and encoded sounds and pictures are kept by source hash, so only what
// changed is encoded again. The new title is made beside the old one and swapped in.
#include "tools/lib/title_build.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/dev/dev_run.h"
#include "formats/config_check.h"
#include "formats/config_record.h"
#include "formats/config_text.h"
#include "formats/engine_archive.h"
#include "formats/kit_archive.h"
#include "formats/script_envelope.h"
#include "formats/wady.h"
#include "formats/wave_file.h"
#include "kit/audio/sound_decoder.h"
#include "tools/lib/build_manifest.h"
#include "tools/lib/picture_source.h"
#include "tools/lib/script_compile.h"
#include "tools/lib/sound_encode.h"

namespace tsu::tool {
namespace {

// Raised whenever an encoder's output for the same input may change, so that kept files
// and cached encodings of older builds are made again.
constexpr uint64_t kRecipeVersion = 1;
// The archive the player cannot start without, made even for a title with no pictures.
constexpr std::string_view kPictureArchive = "tl_gra.tal";

// A fast 64-bit hash for telling changed content apart (not for security).
class Hasher {
 public:
  explicit Hasher(uint64_t seed = 0) : h_(seed ^ 0x243F6A8885A308D3ull) {}
  Hasher& Add(ByteSpan data) {
    // The length goes in first so that neighbouring fields do not run together: "ab" then "c"
    // mixes other words than "a" then "bc".
    Mix(data.size());
    size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, data.data() + i, 8);
      Mix(word);
    }
    // The last 0 to 7 bytes are copied into a zeroed word: 11 bytes give one full word and a tail
    // of 3. Zero bytes at the end of the data are told from this padding by the length mixed in
    // above.
    uint64_t tail = 0;
    std::memcpy(&tail, data.data() + i, data.size() - i);
    Mix(tail);
    return *this;
  }
  Hasher& Add(std::string_view text) {
    return Add(ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  Hasher& Add(uint64_t value) {
    Mix(value);
    return *this;
  }
  // The final shifts and multiplications spread the last words mixed in over all bits. h_ itself
  // does not change, so more can be added afterwards.
  uint64_t Value() const {
    uint64_t z = h_ + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  void Mix(uint64_t word) { h_ = (std::rotl(h_, 5) ^ word) * 0x9E3779B97F4A7C15ull; }
  uint64_t h_;
};

std::string Hex(uint64_t value) {
  // Sixteen digits and the terminating zero. The same form names the cache files and stands in the
  // state file, where ReadState reads it back in base 16.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

void Report(const std::string& message) { std::fprintf(stderr, "tsumugi-tool: %s\n", message.c_str()); }

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

// What is done to a source before it goes into its archive.
enum class Transform { kAsIs, kPicture, kOgg, kWady };

// An entry is filled in steps: ExpandSource sets the path, names and transform, HashSources the
// hash, and Make either data or error. In the parallel steps an entry belongs to one thread at a
// time, so it needs no lock. data stays empty when the output did not change.
struct Entry {
  fs::path path;
  std::string shown;  // the source as reports name it (UTF-8)
  std::string name;   // Shift-JIS entry name or kit path
  Transform transform = Transform::kAsIs;
  uint64_t hash = 0;  // of the source's bytes
  Bytes data;         // what goes into the archive
  std::string error;
};

struct Output {
  BuildRule rule;
  std::vector<Entry> entries;
  uint64_t key = 0;
  bool changed = true;
  Bytes bytes;
  std::string source_map;  // scripts: the debugger's map, written beside the archive
};

// The source map beside a script archive: "tl_scr.tal" has "tl_scr.srcmap".
std::string SourceMapName(const std::string& output) {
  return fs::path(output).stem().string() + SourceMap::kExtension;
}

// Size and time let HashSources take over the recorded hash without reading the source.
struct SourceStamp {
  uint64_t size = 0;
  int64_t mtime = 0;
  uint64_t hash = 0;
};

struct BuildState {
  std::map<std::string, SourceStamp> sources;                    // by path
  std::map<std::string, std::pair<uint64_t, uint64_t>> outputs;  // name to key and size
};

// Reads what WriteState wrote. nullopt means that there is no earlier build to go by, so every
// output is made anew. The first line must carry the current kRecipeVersion, which is how raising
// that number discards the whole state.
std::optional<BuildState> ReadState(const fs::path& file) try {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  BuildState state;
  std::string line;
  if (!std::getline(in, line) || line != "tsumugi-build " + std::to_string(kRecipeVersion)) return std::nullopt;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "source") {
      SourceStamp s;
      std::string hash;
      words >> s.size >> s.mtime >> hash;
      // The path is the last field and is taken to the end of the line, so it may hold blanks;
      // this call eats the one blank before it. Output names need no such care, because Words has
      // split them at blanks.
      words.get();
      std::string path;
      std::getline(words, path);
      if (path.empty() || hash.empty()) return std::nullopt;
      // A malformed number makes stoull throw, and the handler of the function turns that into
      // nullopt.
      s.hash = std::stoull(hash, nullptr, 16);
      state.sources[path] = s;
    } else if (tag == "output") {
      std::string name, key;
      uint64_t size = 0;
      words >> name >> key >> size;
      if (words.fail()) return std::nullopt;
      state.outputs[name] = {std::stoull(key, nullptr, 16), size};
    }
  }
  return state;
} catch (const std::exception&) {
  // A damaged state only costs a full build.
  return std::nullopt;
}

// The fields must stay in the order ReadState expects: name, key and size for an output; size,
// time, hash and path for a source, with the path last. A change of this layout needs a change
// there too.
std::string WriteState(const BuildState& state) {
  std::string text = "tsumugi-build " + std::to_string(kRecipeVersion) + "\n";
  for (const auto& [name, o] : state.outputs) {
    text += "output " + name + " " + Hex(o.first) + " " + std::to_string(o.second) + "\n";
  }
  for (const auto& [path, s] : state.sources) {
    text += "source " + std::to_string(s.size) + " " + std::to_string(s.mtime) + " " + Hex(s.hash) + " " + path + "\n";
  }
  return text;
}

// Runs fn(0) … fn(count - 1) on up to `jobs` threads.
template <typename Fn>
void ParallelFor(size_t count, int jobs, Fn fn) {
  // The number of threads lies between 1 and count, so jobs of 0 or less works as 1. With one
  // thread the calls run in order on the caller's own thread.
  const size_t threads = std::min<size_t>(count, static_cast<size_t>(std::max(1, jobs)));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  // This must be declared before pool: the pool is destroyed first, and its jthreads join there,
  // so the counter outlives every thread and all calls are done on return.
  std::atomic<size_t> next{0};
  std::vector<std::jthread> pool;
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // next++ gives each index to exactly one thread, but the calls may overlap and end in any
      // order, so fn may write only to what belongs to its own index.
      for (size_t i = next++; i < count; i = next++) fn(i);
    });
  }
}

bool IsImageExtension(const std::string& ext) {
  return ext == ".png" || ext == ".bmp" || ext == ".jpg" || ext == ".jpeg";
}

// How a source of the rule's kind is named and transformed; false (with `error`) when its
// name has no Shift-JIS form.
bool NameEntry(BuildKind kind, const fs::path& relative, Entry& entry, std::string* error) {
  const std::string ext = LowerAscii(relative.extension().string());
  if (kind == BuildKind::kKit) {
    fs::path inside = relative;
    if (ext == ".wav") {
      inside.replace_extension(".ogg");
      entry.transform = Transform::kOgg;
    }
    auto sjis = Utf8ToSjis(inside.generic_string());
    if (!sjis || sjis->empty()) {
      *error = entry.shown + ": the name has a character with no Shift-JIS form";
      return false;
    }
    std::replace(sjis->begin(), sjis->end(), '/', '\\');
    entry.name = *sjis;
    return true;
  }
  auto sjis = Utf8ToSjis(relative.stem().string());
  if (!sjis || sjis->empty()) {
    *error = entry.shown + ": the name is empty or has a character with no Shift-JIS form";
    return false;
  }
  entry.name = SjisUpper(*sjis);
  if (kind == BuildKind::kBgm || kind == BuildKind::kMusic) {
    if (auto n = MusicNumber(entry.name)) entry.name = MusicEntryName(kind, *n);
  }
  if (kind == BuildKind::kPictures && IsImageExtension(ext)) entry.transform = Transform::kPicture;
  if ((kind == BuildKind::kMusic) && ext == ".wav") entry.transform = Transform::kOgg;
  if (kind == BuildKind::kBgm && ext == ".wav") entry.transform = Transform::kWady;
  return true;
}

// What a source word found, and what it told the person building.
struct Findings {
  std::vector<std::string> errors;    // the build stops
  std::vector<std::string> warnings;  // files left out, each with its reason
};

// Whether `path` (made canonical) lies in the folder `boundary` (canonical) or is it.
bool Within(const fs::path& path, const fs::path& boundary) {
  const fs::path rel = path.lexically_relative(boundary);
  return !rel.empty() && *rel.begin() != "..";
}

std::string Listed(const std::vector<std::string_view>& extensions) {
  std::string out;
  for (std::string_view e : extensions) out += (out.empty() ? "" : " ") + std::string(e);
  return out;
}

// What a name found in a source is. A link is followed when it leads to a file inside the
// boundary (the source tree, or what an absolute source names); a link out of it is
// refused; anything that is not a file is left out with its reason.
enum class Found { kFile, kFolder, kMissing, kSkip, kRefuse };
struct Look {
  Found found = Found::kMissing;
  std::string why;  // the end of a sentence naming the path
};

Look Inspect(const fs::path& path, const fs::path& boundary, bool follow_folder_link) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec || !fs::exists(own)) return {Found::kMissing, "does not exist"};
  fs::file_status status = own;
  std::string link;
  if (fs::is_symlink(own)) {
    const fs::path target = fs::read_symlink(path, ec);
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return {Found::kSkip, "is a link to " + target.string() + ", which does not exist"};
    if (!Within(resolved, boundary)) {
      return {Found::kRefuse, "is a link to " + resolved.string() +
                                  ", outside the source tree (a source outside it is named by an absolute path "
                                  "in the manifest)"};
    }
    status = fs::status(path, ec);
    link = "a link to ";
  }
  if (fs::is_regular_file(status)) return {Found::kFile, "is a file"};
  if (fs::is_directory(status)) {
    if (link.empty() || follow_folder_link) return {Found::kFolder, "is a folder"};
    return {Found::kSkip, "is a link to a folder (links to folders are not followed)"};
  }
  const char* what = fs::is_fifo(status)                                          ? "a named pipe (FIFO)"
                     : fs::is_socket(status)                                      ? "a socket"
                     : fs::is_block_file(status) || fs::is_character_file(status) ? "a device"
                                                                                  : "not a regular file";
  return {Found::kSkip, "is " + link + what};
}

// The files one source word of a rule stands for, with the path each has inside its folder.
// Relative words are from the source tree and may not leave it; an absolute word (from the
// manifest or a --set value) names a place of its own, whose links may not leave it.
void ExpandSource(const fs::path& root, const BuildRule& rule, const std::string& word, std::vector<Entry>& entries,
                  Findings& found, const std::string& manifest_where) {
  const fs::path given = word;
  const bool absolute = given.is_absolute();
  const std::string last = given.filename().string();
  const bool pattern = last.find_first_of("*?") != std::string::npos;
  const bool manifest = rule.line != 0;
  const std::string where = manifest ? manifest_where : "";
  if (!absolute) {
    const fs::path normal = given.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") {
      found.errors.push_back(where + word +
                             " climbs out of the source tree; a source outside it is named by an absolute path");
      return;
    }
  }
  // The folder (or file) the word names; for a pattern, the folder of its last part.
  const fs::path top = pattern ? (absolute ? given : root / given).parent_path() : (absolute ? given : root / given);
  const std::string shown_top = pattern ? given.parent_path().generic_string() : given.generic_string();
  std::error_code ec;
  const fs::path boundary = fs::weakly_canonical(absolute ? top : root, ec);
  Look look = Inspect(top, boundary, true);
  if (!absolute && (look.found == Found::kFile || look.found == Found::kFolder)) {
    // A folder on the way that is a link out of the tree.
    const fs::path resolved = fs::canonical(top, ec);
    if (!ec && !Within(resolved, boundary)) {
      look = {Found::kRefuse, "leads out of the source tree through a linked folder, to " + resolved.string()};
    }
  }
  if (look.found == Found::kRefuse) {
    found.errors.push_back(where + shown_top + " " + look.why);
    return;
  }
  const bool usable =
      pattern ? look.found == Found::kFolder : look.found == Found::kFile || look.found == Found::kFolder;
  if (!usable) {
    if (manifest) {
      found.errors.push_back(where + (pattern ? "no folder " : "no file or folder ") + shown_top +
                             (look.found == Found::kMissing ? "" : " (it " + look.why + ")"));
    } else if (look.found != Found::kMissing) {
      found.warnings.push_back(shown_top + ": warning: nothing of it goes into " + rule.output + ": it " + look.why);
    }
    return;
  }
  auto add = [&](const fs::path& file, const fs::path& relative, const std::string& shown) {
    Entry entry;
    entry.path = file;
    entry.shown = shown;
    std::string error;
    if (!NameEntry(rule.kind, relative, entry, &error)) {
      found.errors.push_back(error);
      return;
    }
    entries.push_back(std::move(entry));
  };
  // A name met in a folder: a file is taken; a folder of a walk below subfolders is gone
  // into by the walk; anything else is refused or left out with a warning.
  auto take = [&](const fs::path& file, const fs::path& relative, const std::string& shown, bool walking) {
    const Look what = Inspect(file, boundary, false);
    if (what.found == Found::kFile) {
      add(file, relative, shown);
    } else if (what.found == Found::kRefuse) {
      found.errors.push_back(shown + " " + what.why);
    } else if (what.found != Found::kFolder || !walking) {
      found.warnings.push_back(shown + ": warning: left out of " + rule.output + ": it " + what.why);
    }
  };
  auto hidden = [](const fs::path& p) { return p.filename().string().starts_with("."); };
  if (pattern) {
    for (const auto& it : fs::directory_iterator(top, ec)) {
      if (hidden(it.path()) || !MatchSourcePattern(last, it.path().filename().string())) continue;
      take(it.path(), it.path().filename(), shown_top + "/" + it.path().filename().string(), false);
    }
  } else if (look.found == Found::kFolder) {
    const auto extensions = FolderExtensions(rule.kind);
    if (extensions.empty()) {
      for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        if (hidden(it->path())) {
          if (it->is_directory()) it.disable_recursion_pending();
          continue;
        }
        // The entry's name is its path below the folder as listed, links not resolved.
        const fs::path relative = it->path().lexically_relative(top);
        take(it->path(), relative, shown_top + "/" + relative.generic_string(), true);
      }
    } else {
      for (const auto& it : fs::directory_iterator(top, ec)) {
        if (hidden(it.path())) continue;
        const std::string shown = shown_top + "/" + it.path().filename().string();
        const std::string ext = LowerAscii(it.path().extension().string());
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
          take(it.path(), it.path().filename(), shown, false);
        } else {
          const bool folder = Inspect(it.path(), boundary, false).found == Found::kFolder;
          found.warnings.push_back(shown + ": warning: left out of " + rule.output + ": it " +
                                   (folder ? "is a folder" : "is not a " + Listed(extensions) + " file"));
        }
      }
    }
  } else {
    add(top, given.filename(), shown_top);
  }
  if (ec) found.errors.push_back("cannot list " + word + ": " + ec.message());
}

int64_t ModificationTime(const fs::path& path) {
  std::error_code ec;
  auto time = fs::last_write_time(path, ec);
  return ec ? 0 : static_cast<int64_t>(time.time_since_epoch().count());
}

std::string Spaced(const std::string& problem) { return problem.empty() ? problem : " " + problem; }

// Checks a file stored as it is: anything a player would fail to decode is refused here.
std::string CheckStored(BuildKind kind, const Entry& entry, ByteSpan bytes) {
  const std::string ext = LowerAscii(entry.path.extension().string());
  switch (kind) {
    case BuildKind::kPictures:
      return Spaced(CheckPictureEntry(bytes));
    case BuildKind::kJpeg:
      if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return " is not a JPEG file";
      return Spaced(CheckPictureFile(bytes));
    case BuildKind::kBgm: {
      std::string error;
      if (!ParseWadyHeader(bytes, &error)) return " is not a WADY stream: " + error;
      return {};
    }
    case BuildKind::kMusic:
      if (!audio::OpenVorbisDecoder(Bytes(bytes.begin(), bytes.end())))
        return " is not an Ogg Vorbis file that decodes";
      return {};
    case BuildKind::kMovies:
      if (bytes.size() < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || (bytes[3] != 0xBA && bytes[3] != 0xB3))
        return " is not an MPEG movie";
      return {};
    case BuildKind::kKit:
      if (IsImageExtension(ext)) return Spaced(CheckPictureFile(bytes));
      if ((ext == ".ogg" || ext == ".mp3") && !audio::OpenSoundDecoder(Bytes(bytes.begin(), bytes.end())))
        return " is not a sound file that decodes";
      return {};
    default:
      return {};
  }
}

// The bytes a transformed entry becomes, or an error.
std::optional<Bytes> TransformEntry(const BuildRule& rule, const Entry& entry, ByteSpan bytes, std::string* error) {
  if (entry.transform == Transform::kPicture) {
    auto encoded = EncodePictureSource(bytes, error);
    if (!encoded) *error = Spaced(*error);
    return encoded;
  }
  auto sound = ParseWaveFile(bytes, error);
  if (!sound) {
    *error = ": " + *error;
    return std::nullopt;
  }
  if (entry.transform == Transform::kOgg) {
    auto ogg = EncodeOgg(*sound, rule.quality, error);
    if (!ogg) *error = ": " + *error;
    return ogg;
  }
  auto wady = EncodeWadyBest(*sound, static_cast<uint8_t>(rule.scale), {}, error);
  if (!wady) {
    *error = ": " + *error;
    return std::nullopt;
  }
  return std::move(wady->stream);
}

// Names an encoding by all that decides its bytes: recipe version, transform, source hash and the
// setting its encoder uses. The path is left out, so a renamed source is not encoded again and
// equal sources with equal settings share one cache file.
uint64_t TransformKey(const BuildRule& rule, const Entry& entry) {
  Hasher h(kRecipeVersion);
  h.Add(static_cast<uint64_t>(entry.transform)).Add(entry.hash);
  // Converting a negative floating-point number to an unsigned type is undefined, and quality may
  // go down to -1, hence the offset: -1 gives 99000, 3 gives 103000 and 10 gives 110000.
  if (entry.transform == Transform::kOgg) h.Add(static_cast<uint64_t>(rule.quality * 1000 + 100000));
  if (entry.transform == Transform::kWady) h.Add(static_cast<uint64_t>(rule.scale));
  return h.Value();
}

std::optional<ArchiveKind> EngineArchiveKind(BuildKind kind) {
  switch (kind) {
    case BuildKind::kPictures:
      return ArchiveKind::Pictures;
    case BuildKind::kJpeg:
      return ArchiveKind::Jpeg;
    case BuildKind::kBgm:
      return ArchiveKind::NumberedMusic;
    case BuildKind::kMusic:
      return ArchiveKind::Music;
    case BuildKind::kMovies:
      return ArchiveKind::Movies;
    default:
      return std::nullopt;
  }
}

// A hard link where the file system allows one, else a copy: either way the old title is
// not touched.
bool TakeOver(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // After a link both titles share one file on disk, so a title file has to be replaced by a new
  // one and not written in place.
  fs::create_hard_link(from, to, ec);
  if (!ec) return true;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// Puts `fresh` where `target` is, atomically when the system can swap two names; the old
// folder ends at `fresh`'s name (removed by the caller).
bool SwapIn(const fs::path& fresh, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(target, ec)) {
    fs::rename(fresh, target, ec);
    return !ec;
  }
  // The exchange swaps both names in one step, so there is no moment at which the target is
  // missing.
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return true;
  const fs::path aside = target.string() + ".old-build";
  // A folder cannot be renamed onto one that has something in it, so a leftover of this name has
  // to go first.
  fs::remove_all(aside, ec);
  // Three renames stand in for the exchange: target to aside, fresh to target, aside to fresh.
  // Between the first two no title has its proper name. If the second fails, the old title is
  // moved back.
  fs::rename(target, aside, ec);
  if (ec) return false;
  fs::rename(fresh, target, ec);
  if (ec) {
    fs::rename(aside, target, ec);
    return false;
  }
  fs::rename(aside, fresh, ec);
  return true;
}

class TitleBuilder {
 public:
  explicit TitleBuilder(const TitleBuildOptions& options) : options_(options) {
    // hardware_concurrency may return 0 when the number is not known, hence the lower bound of 1.
    jobs_ = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }

  TitleBuildResult Run() {
    TitleBuildResult result;
    if (!fs::is_directory(options_.source)) {
      Report(options_.source.string() + " is not a folder");
      return result;
    }
    if (!CollectRules() || !CollectEntries() || !HashSources()) return result;
    ComputeKeys();
    const fs::path state_dir = options_.out / kBuildStateFolder;
    if (UpToDate()) {
      // Touched but equal sources: their new times are noted so they are not read again.
      if (stamps_changed_) WriteFileAtomic(state_dir / "state", WriteState(NewState()));
      result.ok = result.up_to_date = true;
      result.kept = static_cast<int>(outputs_.size());
      return result;
    }
    if (!Make()) return result;
    if (!Install()) return result;
    result.ok = true;
    for (const Output& o : outputs_) (o.changed ? result.built : result.kept)++;
    return result;
  }

 private:
  bool CollectRules() {
    std::vector<BuildRule> rules;
    const fs::path manifest = options_.source / kManifestName;
    // A source tree without a manifest is no error; it is then built from the default rules alone.
    if (fs::exists(manifest)) {
      auto text = ReadFileBytes(manifest);
      if (!text) {
        Report("cannot read " + manifest.string());
        return false;
      }
      ManifestResult parsed = ParseManifest(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                            options_.variables);
      for (const std::string& e : parsed.errors) Report(std::string(kManifestName) + ": " + e);
      if (!parsed.errors.empty()) return false;
      rules = std::move(parsed.rules);
    }
    for (BuildRule& d : DefaultRules()) {
      // Names are compared without letter case, so a rule for TL_SE.TAL replaces the default for
      // tl_se.TAL. A none rule counts as named here and is dropped only in the next loop; taking
      // it out earlier would bring the default back.
      const bool named = std::any_of(rules.begin(), rules.end(),
                                     [&](const BuildRule& r) { return LowerAscii(r.output) == LowerAscii(d.output); });
      if (!named) rules.push_back(std::move(d));
    }
    for (BuildRule& r : rules) {
      if (r.kind == BuildKind::kNone) continue;
      outputs_.push_back({std::move(r), {}, 0, true, {}});
    }
    return true;
  }

  bool CollectEntries() {
    Findings found;
    std::vector<std::string>& errors = found.errors;
    for (Output& o : outputs_) {
      const std::string where = std::string(kManifestName) + ": line " + std::to_string(o.rule.line) + ": ";
      for (const std::string& s : o.rule.sources) ExpandSource(options_.source, o.rule, s, o.entries, found, where);
      // The order of the single tools: by entry name (kit archives sort their paths).
      std::sort(o.entries.begin(), o.entries.end(),
                [](const Entry& a, const Entry& b) { return std::tie(a.name, a.shown) < std::tie(b.name, b.shown); });
      if (o.rule.kind == BuildKind::kConfig && o.entries.size() > 1) {
        errors.push_back(o.rule.output + " is made from one text file, not " + std::to_string(o.entries.size()));
      }
      // Names that would collide: the engine and the kit compare them upper-cased.
      std::map<std::string, const Entry*> seen;
      for (const Entry& e : o.entries) {
        if (auto [it, fresh] = seen.emplace(SjisUpper(e.name), &e); !fresh) {
          errors.push_back(it->second->shown + " and " + e.shown + " give the same name " + SjisToUtf8(e.name) +
                           " in " + o.rule.output);
        }
      }
      // A kit archive holds no file and folder of one name.
      if (o.rule.kind != BuildKind::kKit) continue;
      for (const Entry& e : o.entries) {
        for (size_t pos = 0; pos < e.name.size();) {
          const size_t at = pos;
          if (NextSjisChar(e.name, pos).bytes != "\\") continue;
          if (auto it = seen.find(SjisUpper(e.name.substr(0, at))); it != seen.end()) {
            errors.push_back(it->second->shown + " is a file and " + e.shown + " makes it a folder in " +
                             o.rule.output);
          }
        }
      }
    }
    // A rule that found nothing makes no file, as a folder that is not there — but for the
    // picture archive, without which the player does not start: a title with no pictures
    // gets an empty one.
    std::erase_if(outputs_, [](const Output& o) { return o.entries.empty() && o.rule.output != kPictureArchive; });
    for (const std::string& w : found.warnings) Report(w);
    WarnAboutMusic();
    for (const std::string& e : errors) Report(e);
    return errors.empty();
  }

  // Music no MUSIC command will play: a name without a number, and streamed music hidden
  // by an Ogg music archive (when tl_ogm.tal exists the player takes all music from it).
  void WarnAboutMusic() const {
    std::set<std::string> ogg;
    for (const Output& o : outputs_) {
      if (o.rule.kind != BuildKind::kMusic) continue;
      for (const Entry& e : o.entries) ogg.insert(e.name);
    }
    for (const Output& o : outputs_) {
      if (o.rule.kind != BuildKind::kBgm && o.rule.kind != BuildKind::kMusic) continue;
      for (const Entry& e : o.entries) {
        auto n = MusicNumber(e.name);
        if (!n) {
          Report(e.shown +
                 ": warning: no MUSIC command plays it: music is found by number, so name it M01, M02 … "
                 "(stored in " +
                 o.rule.output + " as " + SjisToUtf8(e.name) + ")");
        } else if (o.rule.kind == BuildKind::kBgm && !ogg.empty() &&
                   !ogg.contains(MusicEntryName(BuildKind::kMusic, *n))) {
          Report(e.shown + ": warning: MUSIC " + std::to_string(*n) +
                 " is silent: with Ogg music in the title (tl_ogm.tal) the player takes every track from it, and it "
                 "has none of that number");
        }
      }
    }
  }

  bool HashSources() {
    if (auto state = ReadState(options_.out / kBuildStateFolder / "state")) old_ = std::move(*state);
    // These pointers go into outputs_ and its entry lists, so neither may grow or be sorted while
    // they are in use.
    std::vector<Entry*> all;
    for (Output& o : outputs_) {
      for (Entry& e : o.entries) all.push_back(&e);
    }
    std::vector<std::string> errors(all.size());
    std::vector<SourceStamp> stamps(all.size());
    ParallelFor(all.size(), jobs_, [&](size_t i) {
      Entry& e = *all[i];
      std::error_code ec;
      SourceStamp s;
      s.size = fs::file_size(e.path, ec);
      s.mtime = ModificationTime(e.path);
      auto it = old_.sources.find(e.path.string());
      // A source with the recorded size and time is not read again. One that was touched but not
      // edited is read, gets the same hash as before and so leaves the keys unchanged.
      if (!ec && it != old_.sources.end() && it->second.size == s.size && it->second.mtime == s.mtime) {
        s.hash = it->second.hash;
      } else {
        auto bytes = ReadFileBytes(e.path);
        if (!bytes) {
          // Each call writes only its own slot. Reporting waits until all threads are done, so the
          // messages come in the order of the sources.
          errors[i] = "cannot read " + e.shown;
          return;
        }
        // The size is taken from the bytes just read, so that it describes the same content as the
        // hash.
        s.size = bytes->size();
        s.hash = Hasher().Add(*bytes).Value();
      }
      e.hash = s.hash;
      stamps[i] = s;
    });
    bool ok = true;
    for (size_t i = 0; i < all.size(); ++i) {
      if (!errors[i].empty()) {
        Report(errors[i]);
        ok = false;
        continue;
      }
      const std::string key = all[i]->path.string();
      auto it = old_.sources.find(key);
      if (it == old_.sources.end() || it->second.mtime != stamps[i].mtime || it->second.size != stamps[i].size) {
        // This does not make any output build again; it only tells Run that the state file needs
        // new stamps when everything else is up to date.
        stamps_changed_ = true;
      }
      stamps_[key] = stamps[i];
    }
    return ok;
  }

  void ComputeKeys() {
    uint64_t config_hash = 0;
    for (const Output& o : outputs_) {
      if (o.rule.kind == BuildKind::kConfig) config_hash = o.entries.front().hash;
    }
    for (Output& o : outputs_) {
      Hasher h(kRecipeVersion);
      h.Add(BuildKindName(o.rule.kind)).Add(static_cast<uint64_t>(o.rule.scale));
      h.Add(static_cast<uint64_t>(o.rule.quality * 1000 + 100000));
      // Scripts compile differently with the configuration's wait and bracket modes.
      if (o.rule.kind == BuildKind::kScripts) h.Add(config_hash);
      if (o.rule.kind == BuildKind::kConfig || o.rule.kind == BuildKind::kScripts)
        h.Add(static_cast<uint64_t>(options_.unicode));
      for (const Entry& e : o.entries) h.Add(e.name).Add(static_cast<uint64_t>(e.transform)).Add(e.hash);
      o.key = h.Value();
      auto it = old_.outputs.find(o.rule.output);
      std::error_code ec;
      const fs::path existing = options_.out / o.rule.output;
      o.changed = it == old_.outputs.end() || it->second.first != o.key || !fs::is_regular_file(existing, ec) ||
                  fs::file_size(existing, ec) != it->second.second;
      // A title built before the build wrote source maps gets its scripts' map once.
      if (o.rule.kind == BuildKind::kScripts && !fs::exists(options_.out / SourceMapName(o.rule.output), ec))
        o.changed = true;
    }
  }

  bool UpToDate() const {
    if (old_.outputs.size() != outputs_.size()) return false;
    std::error_code ec;
    if (fs::exists(options_.out / kDevRunMarker, ec) != options_.dev) return false;
    return std::none_of(outputs_.begin(), outputs_.end(), [](const Output& o) { return o.changed; });
  }

  BuildState NewState() const {
    BuildState state;
    state.sources = stamps_;
    for (const Output& o : outputs_) {
      std::error_code ec;
      // A kept output has no bytes in memory, so its size is read from the file in the title
      // folder, which is still in place when Run or Install calls this.
      state.outputs[o.rule.output] = {o.key,
                                      o.changed ? o.bytes.size() : fs::file_size(options_.out / o.rule.output, ec)};
    }
    return state;
  }

  // Makes every changed title file in memory; false after reporting every problem.
  bool Make() {
    bool ok = true;
    Bytes config_record;
    for (Output& o : outputs_) {
      if (o.rule.kind != BuildKind::kConfig) continue;
      // The call stands before && ok so that it runs even after an earlier failure; the other way
      // round, later problems would not be reported.
      ok = BuildConfig(o) && ok;
      // The scripts need the record even when the configuration did not change; BuildConfig then
      // leaves bytes empty and the file of the last build is read. After a failed BuildConfig that
      // old record serves too, but only to report script errors, since ok is already false.
      config_record = o.bytes.empty() ? ReadFileBytes(options_.out / o.rule.output).value_or(Bytes()) : o.bytes;
    }
    for (Output& o : outputs_) {
      if (o.rule.kind == BuildKind::kScripts && o.changed) ok = BuildScripts(o, config_record) && ok;
    }
    // Every entry of a changed archive: read, checked or encoded (encodings kept by hash).
    const fs::path cache = options_.out / kBuildStateFolder / "cache";
    std::vector<std::pair<Output*, Entry*>> work;
    for (Output& o : outputs_) {
      if (!o.changed || o.rule.kind == BuildKind::kConfig || o.rule.kind == BuildKind::kScripts) continue;
      for (Entry& e : o.entries) work.emplace_back(&o, &e);
    }
    ParallelFor(work.size(), jobs_, [&](size_t i) {
      const BuildRule& rule = work[i].first->rule;
      Entry& e = *work[i].second;
      if (e.transform != Transform::kAsIs) {
        const std::string key = Hex(TransformKey(rule, e));
        // A hit skips both reading and encoding the source. The key holds the source's hash, so an
        // edited source looks for another file.
        if (auto cached = ReadFileBytes(cache / key)) {
          e.data = std::move(*cached);
          return;
        }
      }
      auto bytes = ReadFileBytes(e.path);
      if (!bytes) {
        e.error = "cannot read " + e.shown;
        return;
      }
      if (e.transform == Transform::kAsIs) {
        std::string problem = CheckStored(rule.kind, e, *bytes);
        if (!problem.empty()) e.error = e.shown + problem;
        e.data = std::move(*bytes);
        return;
      }
      std::string error;
      auto made = TransformEntry(rule, e, *bytes, &error);
      if (!made) {
        e.error = e.shown + error;
        return;
      }
      e.data = std::move(*made);
    });
    for (auto& [o, e] : work) {
      if (!e->error.empty()) {
        Report(e->error);
        ok = false;
      }
    }
    // Packing must not start after an error, because an entry that failed has no usable data.
    // Stopping here also means that nothing is installed.
    if (!ok) return false;
    std::vector<Output*> packs;
    for (Output& o : outputs_) {
      if (o.changed && o.rule.kind != BuildKind::kConfig && o.rule.kind != BuildKind::kScripts) packs.push_back(&o);
    }
    std::vector<std::string> errors(packs.size());
    ParallelFor(packs.size(), jobs_, [&](size_t i) { errors[i] = Pack(*packs[i]); });
    for (const std::string& e : errors) {
      if (!e.empty()) {
        Report(e);
        ok = false;
      }
    }
    return ok;
  }

  bool BuildConfig(Output& o) {
    const Entry& e = o.entries.front();
    if (!o.changed) return true;
    auto text = ReadFileBytes(e.path);
    if (!text) {
      Report("cannot read " + e.shown);
      return false;
    }
    const std::string_view config_text(reinterpret_cast<const char*>(text->data()), text->size());
    // A Unicode title's record keeps its texts UTF-8: read as such first, and again as
    // Shift-JIS when the text does not set the switch.
    const size_t unicode_at = FindConfigField("unicode_text")->offset;
    ConfigBuildResult built;
    {
      const ScopedUtf8Text encoding(true);
      built = BuildConfigRecord(config_text);
    }
    if (!options_.unicode && !(built.ok() && built.record[unicode_at] != 0)) built = BuildConfigRecord(config_text);
    if (!built.ok()) {
      Report(e.shown + ": " + built.error);
      return false;
    }
    if (options_.unicode) built.record[unicode_at] = 1;
    const auto problems = CheckConfigRanges(built.record);
    for (const auto& p : problems) Report(e.shown + ": " + p.Text());
    if (!problems.empty()) return false;
    o.bytes = std::move(built.record);
    return true;
  }

  bool BuildScripts(Output& o, const Bytes& config_record) {
    std::vector<ScriptSource> sources;
    for (const Entry& e : o.entries) {
      sources.push_back({e.path, e.path.stem().string(), e.name, e.shown});
    }
    CompileOptions options;
    if (!config_record.empty()) options = CompileOptionsFor(ParseEngineConfiguration(config_record));
    ScriptCompileOutcome outcome = CompileScriptSources(sources, true, options);
    if (outcome.unreadable) {
      Report("cannot read " + *outcome.unreadable);
      return false;
    }
    for (const std::string& line : outcome.messages) std::fprintf(stderr, "%s\n", line.c_str());
    if (outcome.missing_def) {
      Report(o.rule.output + ": no _DEF.S among the scripts (it holds the global definitions)");
      return false;
    }
    if (outcome.errors > 0) {
      Report(std::to_string(outcome.errors) + (outcome.errors == 1 ? " error" : " errors") + " in the scripts");
      return false;
    }
    std::vector<ScriptArchiveInput> inputs;
    for (const CompiledImage& image : outcome.images) inputs.push_back({image.source->name, image.bytes});
    if (inputs.size() != sources.size()) {
      Report(o.rule.output + ": a script could not be finished");
      return false;
    }
    std::string error;
    auto archive = PackScriptArchive(inputs, &error);
    if (!archive) {
      Report("cannot pack " + o.rule.output + ": " + error);
      return false;
    }
    o.bytes = std::move(*archive);
    std::vector<std::string> skipped;
    o.source_map = MakeSourceMap(outcome.images, options_.source, &skipped).Write();
    for (const std::string& name : skipped) {
      Report(name + ": a file name with a tab or a line break; the debugger will not find its source");
    }
    return true;
  }

  std::string Pack(Output& o) {
    std::string error;
    if (o.rule.kind == BuildKind::kKit) {
      std::vector<KitPackFile> files;
      // Copies: the encodings are still to be kept in the cache.
      for (const Entry& e : o.entries) files.push_back({e.name, e.data});
      std::sort(files.begin(), files.end(), [](const KitPackFile& a, const KitPackFile& b) { return a.path < b.path; });
      auto archive = WriteKitArchive(files, KitWriteOptions{});
      if (!archive) return "cannot pack " + o.rule.output + ": its files do not fit a kit archive (4 GiB)";
      o.bytes = std::move(*archive);
      return {};
    }
    std::vector<ArchivePackEntry> entries;
    for (const Entry& e : o.entries) entries.push_back({e.name, e.data, 0});
    auto archive = PackEngineArchive(*EngineArchiveKind(o.rule.kind), entries, &error);
    if (!archive) return "cannot pack " + o.rule.output + ": " + error;
    o.bytes = std::move(*archive);
    return {};
  }

  // Writes the new title beside the old one and swaps it in.
  bool Install() {
    const fs::path out = options_.out;
    fs::path fresh = out;
    fresh += ".building";
    std::error_code ec;
    fs::remove_all(fresh, ec);
    const fs::path fresh_cache = fresh / kBuildStateFolder / "cache";
    fs::create_directories(fresh_cache, ec);
    if (ec) {
      Report("cannot make " + fresh.string() + ": " + ec.message());
      return false;
    }
    auto fail = [&](const std::string& message) {
      Report(message);
      fs::remove_all(fresh, ec);
      return false;
    };
    for (const Output& o : outputs_) {
      const fs::path target = fresh / o.rule.output;
      if (o.changed) {
        if (!WriteFileAtomic(target, o.bytes)) return fail("cannot write " + target.string());
      } else if (!TakeOver(out / o.rule.output, target)) {
        return fail("cannot take over " + (out / o.rule.output).string());
      }
      if (o.rule.kind != BuildKind::kScripts) continue;
      const std::string map = SourceMapName(o.rule.output);
      if (o.changed) {
        if (!WriteFileAtomic(fresh / map, std::string_view(o.source_map)))
          return fail("cannot write " + (fresh / map).string());
      } else if (fs::exists(out / map, ec) && !TakeOver(out / map, fresh / map)) {
        return fail("cannot take over " + (out / map).string());
      }
    }
    // The encodings this build used stay for the next one; the rest are dropped.
    const fs::path cache = out / kBuildStateFolder / "cache";
    std::set<std::string> used;
    for (const Output& o : outputs_) {
      if (o.rule.kind == BuildKind::kConfig || o.rule.kind == BuildKind::kScripts) continue;
      for (const Entry& e : o.entries) {
        if (e.transform == Transform::kAsIs) continue;
        const std::string key = Hex(TransformKey(o.rule, e));
        if (!used.insert(key).second) continue;
        if (fs::exists(cache / key, ec)) {
          if (!TakeOver(cache / key, fresh_cache / key)) return fail("cannot keep " + (cache / key).string());
        } else if (!e.data.empty() && !WriteFileAtomic(fresh_cache / key, e.data)) {
          return fail("cannot write " + (fresh_cache / key).string());
        }
      }
    }
    if (!WriteFileAtomic(fresh / kBuildStateFolder / "state", WriteState(NewState()))) {
      return fail("cannot write the build state in " + fresh.string());
    }
    // What the title folder holds besides the build's files (the player's saves and logs)
    // moves over to the new folder.
    // A development build marks the title; any other build leaves the mark behind.
    const std::string marker =
        "Built by tsumugi-tool build --dev: the player plays this title as a development run\n"
        "(docs/cli.md, \"Development runs\"). Build without --dev before you hand it out.\n";
    if (options_.dev && !WriteFileAtomic(fresh / kDevRunMarker, marker)) {
      return fail("cannot write " + (fresh / kDevRunMarker).string());
    }
    std::set<std::string> ours = {kBuildStateFolder, kDevRunMarker};
    for (const Output& o : outputs_) {
      ours.insert(o.rule.output);
      if (o.rule.kind == BuildKind::kScripts) ours.insert(SourceMapName(o.rule.output));
    }
    for (const auto& [name, o] : old_.outputs) ours.insert(name);
    std::vector<fs::path> foreign;
    auto give_back = [&] {
      for (const fs::path& p : foreign) fs::rename(fresh / p.filename(), p, ec);
    };
    if (fs::is_directory(out, ec)) {
      for (const auto& it : fs::directory_iterator(out, ec)) {
        if (!ours.contains(it.path().filename().string())) foreign.push_back(it.path());
      }
      for (size_t i = 0; i < foreign.size(); ++i) {
        fs::rename(foreign[i], fresh / foreign[i].filename(), ec);
        if (ec) {
          const std::string message = "cannot move " + foreign[i].string() + " into the new title: " + ec.message();
          foreign.resize(i);
          give_back();
          return fail(message);
        }
      }
    } else if (fs::exists(out, ec)) {
      return fail(out.string() + " is not a folder");
    }
    if (!SwapIn(fresh, out)) {
      give_back();
      return fail("cannot put the new title in place of " + out.string());
    }
    fs::remove_all(fresh, ec);
    return true;
  }

  const TitleBuildOptions& options_;
  int jobs_ = 1;
  std::vector<Output> outputs_;
  BuildState old_;
  std::map<std::string, SourceStamp> stamps_;
  bool stamps_changed_ = false;
};

}  // namespace

TitleBuildResult BuildTitle(const TitleBuildOptions& options) { return TitleBuilder(options).Run(); }

}  // namespace tsu::tool
