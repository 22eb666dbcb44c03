// tsumugi-tool archive: packs, lists and extracts the engine's own archives.
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/resources/archive.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "formats/wady.h"
#include "tools/command.h"
#include "tools/lib/picture_source.h"

namespace tsu::tool {
namespace {

// Packs files into an engine archive, lists an archive's entries or copies one entry out, with Run
// choosing by the first argument. Pack reads, names and checks every input and builds the whole
// archive in memory before its single write at the end, so a refused input leaves the output path
// untouched. List and Extract both open through OpenAny, which prints the reason itself when an
// archive will not open. Entry names are Shift-JIS inside the archive and are converted from and
// to UTF-8 at the command line.
std::optional<ArchiveKind> KindNamed(const std::string& name) {
  static const std::map<std::string, ArchiveKind> kKinds = {
      {"scripts", ArchiveKind::Scripts},   {"pictures", ArchiveKind::Pictures}, {"jpeg", ArchiveKind::Jpeg},
      {"bgm", ArchiveKind::NumberedMusic}, {"music", ArchiveKind::Music},       {"movies", ArchiveKind::Movies},
  };
  auto it = kKinds.find(name);
  if (it == kKinds.end()) return std::nullopt;
  return it->second;
}

// Both sides are upper-cased, so "A.PNG" matches ".png"; `ext` must carry its dot, as extension()
// returns one.
bool HasExtension(const fs::path& path, std::string_view ext) {
  std::string e = path.extension().string();
  return SjisUpper(e) == SjisUpper(ext);
}

// A picture archive entry: PNG files are encoded, anything else must already be a picture.
std::optional<Bytes> PictureEntry(const fs::path& file, Bytes bytes, std::string* error) {
  // The file's name decides, not its content: PNG data under another extension goes to the header
  // test below.
  if (!HasExtension(file, ".png")) {
    if (!ParsePictureHeader(bytes)) {
      *error = file.string() + " is neither a .png nor a picture in the engine's format";
      return std::nullopt;
    }
    // An empty string means the entry passed; otherwise the text completes the message after the
    // file name.
    if (std::string problem = CheckPictureEntry(bytes); !problem.empty()) {
      *error = file.string() + " " + problem;
      return std::nullopt;
    }
    return bytes;
  }
  std::string problem;
  // On failure `encoded` is empty and is returned as it is, with the reason left in *error for
  // Pack to print.
  auto encoded = EncodePictureSource(bytes, &problem);
  if (!encoded) *error = file.string() + " " + problem;
  return encoded;
}

// Options may stand anywhere among the paths: the first path is the output, the others are inputs
// in entry order.
int Pack(Args args) {
  std::optional<ArchiveKind> kind;
  bool keep_ext = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    // A --kind with nothing after it fails this test and is reported as an unknown option further
    // down.
    if (args[i] == "--kind" && i + 1 < args.size()) {
      kind = KindNamed(args[++i]);
      if (!kind) return Fail("--kind takes scripts, pictures, jpeg, bgm, music or movies, not " + args[i]);
    } else if (args[i] == "--keep-ext") {
      keep_ext = true;
    } else if (args[i].starts_with("--")) {
      return Fail("unknown option " + args[i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (!kind || rest.size() < 2) return Usage("archive");
  const fs::path out = rest[0];

  std::vector<Bytes> data;
  std::vector<std::string> names;
  // Upper-cased entry name to the file that gave it, for naming both files in a clash.
  std::map<std::string, std::string> seen;
  for (size_t i = 1; i < rest.size(); ++i) {
    const fs::path file = rest[i];
    auto bytes = ReadFileBytes(file);
    if (!bytes) return Fail("cannot read " + file.string());
    // Without --keep-ext the last extension is dropped, so a01.ogg and a01.wav both become A01 and
    // are refused as duplicates; with it they stay apart.
    auto name = Utf8ToSjis(keep_ext ? file.filename().string() : file.stem().string());
    if (!name || name->empty())
      return Fail(file.string() + ": the name is empty or has a character with no Shift-JIS form");
    std::string upper = SjisUpper(*name);
    // emplace leaves an existing pair alone, so on a clash it->second is still the earlier file.
    if (auto [it, fresh] = seen.emplace(upper, file.string()); !fresh) {
      return Fail(file.string() + " and " + it->second + " give the same entry name");
    }
    std::string error;
    if (kind == ArchiveKind::Pictures) {
      auto entry = PictureEntry(file, std::move(*bytes), &error);
      if (!entry) return Fail(error);
      // The entry replaces the file's bytes because a PNG comes back encoded.
      bytes = std::move(entry);
    } else if (kind == ArchiveKind::Jpeg && (bytes->size() < 3 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8)) {
      return Fail(file.string() + " is not a JPEG file");
    } else if (kind == ArchiveKind::NumberedMusic && !ParseWadyHeader(*bytes, &error)) {
      return Fail(file.string() + " is not a WADY stream: " + error);
    }
    // data and names grow together, one element per input, so one index serves both when the
    // entries are built.
    data.push_back(std::move(*bytes));
    names.push_back(std::move(upper));
  }

  std::string error;
  std::optional<Bytes> archive;
  if (kind == ArchiveKind::Scripts) {
    std::vector<ScriptArchiveInput> inputs;
    for (size_t i = 0; i < data.size(); ++i) inputs.push_back({names[i], data[i]});
    archive = PackScriptArchive(inputs, &error);
  } else {
    std::vector<ArchivePackEntry> entries;
    for (size_t i = 0; i < data.size(); ++i) entries.push_back({names[i], data[i], 0});
    archive = PackEngineArchive(*kind, entries, &error);
  }
  // Either packer leaves its reason in the same `error`.
  if (!archive) return Fail("cannot pack " + out.string() + ": " + error);
  if (!WriteFileAtomic(out, *archive)) return Fail("cannot write " + out.string());
  return 0;
}

// Any archive of the family, whatever its kind digit; music and movie archives check nothing.
// What is wrong with the archive at `path` (any kind), or nullopt.
std::optional<std::string> Damage(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw for a missing file; ec is tested below, together with
  // the read.
  const uintmax_t size = fs::file_size(path, ec);
  auto head = ReadFilePrefix(path, kArchiveHeaderSize);
  if (ec || !head) return "cannot read the file";
  // The index length is known only from the header, so the file is read twice: the fixed header,
  // then a prefix as long as the index needs. If the header does not parse, the short first read
  // is what gets described.
  if (auto header = ParseArchiveHeader(*head)) head = ReadFilePrefix(path, ArchiveIndexLength(*header));
  if (!head) return "cannot read the file";
  return DescribeArchiveDamage(*head, size, ArchiveKind::Movies);
}

// Prints its own failure, so a caller that gets nullopt only has to return.
std::optional<Archive> OpenAny(const std::string& path) {
  Archive::OpenStatus status;
  auto archive = Archive::Open(path, ArchiveKind::Movies, &status);
  if (!archive) {
    if (status == Archive::OpenStatus::Unreadable) {
      Fail(path + ": cannot read the file");
    } else {
      // Open can refuse an archive in which Damage finds nothing to name; the fallback text covers
      // that case.
      Fail(path + ": not an engine archive: " + Damage(path).value_or("its header or index is cut short"));
    }
  }
  return archive;
}

int List(Args args) {
  if (args.size() != 1) return Usage("archive");
  auto archive = OpenAny(args[0]);
  if (!archive) return 1;
  // A listing that looks whole must mean the entries can be read.
  if (auto damage = Damage(args[0])) return Fail(args[0] + ": " + *damage);
  // OpenAny accepts any kind, so the header is read again here to learn whether this archive holds
  // scripts.
  Bytes head(kArchiveHeaderSize);
  std::ifstream in(args[0], std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  auto header = ParseArchiveHeader(head);
  const bool scripts = header && ArchiveHeaderFits(*header, ArchiveKind::Scripts);
  for (const auto& e : archive->entries()) {
    std::string line = SjisToUtf8(e.name) + "\t" + std::to_string(e.size) + "\t" + std::to_string(e.offset);
    // Only script archives get this fourth column, after name, size and offset.
    if (scripts) line += "\t" + std::to_string(e.line_base);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int Extract(Args args) {
  if (args.size() != 3) return Usage("archive");
  auto archive = OpenAny(args[0]);
  if (!archive) return 1;
  auto name = Utf8ToSjis(args[1]);
  if (!name) return Fail(args[1] + " has a character with no Shift-JIS form");
  auto index = archive->Find(*name);
  if (!index) return Fail(args[0] + " has no entry " + args[1]);
  // The entry is read whole before the output is written, so a failed read creates no file.
  auto data = archive->ReadEntry(*index);
  if (!data) return Fail("entry " + args[1] + " runs past the end of " + args[0]);
  if (!WriteFileAtomic(args[2], *data)) return Fail("cannot write " + args[2]);
  return 0;
}

int Run(Args args) {
  if (args.empty()) return Usage("archive");
  // subspan(1) takes off the subcommand, so each handler counts only its own arguments.
  if (args[0] == "pack") return Pack(args.subspan(1));
  if (args[0] == "list") return List(args.subspan(1));
  if (args[0] == "extract") return Extract(args.subspan(1));
  return Usage("archive");
}

Register reg{{"archive",
              "tsumugi-tool archive pack --kind scripts|pictures|jpeg|bgm|music|movies [--keep-ext] OUT FILE...\n"
              "tsumugi-tool archive list ARCHIVE\n"
              "tsumugi-tool archive extract ARCHIVE NAME OUT",
              &Run}};

}  // namespace
}  // namespace tsu::tool
