// tsumugi-tool dxa: packs, lists and extracts the kit's archives.
#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "formats/kit_archive.h"
#include "tools/command.h"

namespace tsu::tool {
namespace {

// Reads every regular file below DIR into memory, names each by its path relative to DIR, and
// writes the archive in one go. The first file that cannot be read or named ends the run before
// OUT is touched, so no partial archive is made.
int Pack(Args args) {
  if (args.size() < 2) return Usage("dxa");
  const std::string out = args[0];
  const fs::path dir = args[1];
  KitWriteOptions options;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--no-compress") {
      options.compress = false;
    } else if (args[i] == "--version" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // Only one-digit texts pass, which is what lets the next line take the number from the first
      // character: '5' - '0' is 5.
      if (v != "6" && v != "5" && v != "4" && v != "1") return Fail("--version takes 6, 5, 4 or 1, not " + v);
      options.version = v[0] - '0';
    } else if (args[i] == "--key" && i + 1 < args.size()) {
      auto key = Utf8ToSjis(args[++i]);
      if (!key) return Fail("--key text has a character with no Shift-JIS form");
      options.key_text = *key;
    } else {
      return Usage("dxa");
    }
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail(dir.string() + " is not a folder");
  std::vector<KitPackFile> files;
  // Both the constructor and increment report through ec, and an error ends the loop just as the
  // end of the listing does. The check of ec after the loop tells the two apart; without it a
  // half-read folder would be packed as if complete.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Folders get no entry of their own, so an empty one leaves no trace in the list.
    if (!it->is_regular_file()) continue;
    std::string relative = fs::relative(it->path(), dir).generic_string();
    auto sjis = Utf8ToSjis(relative);
    if (!sjis) return Fail(relative + ": the name has a character with no Shift-JIS form");
    // generic_string separates with '/', while the entries are named with '\\', as in "bg\\a.png".
    // Replacing bytes after the conversion is sound because '/' (0x2F) is never the second byte of
    // a Shift-JIS character.
    std::replace(sjis->begin(), sjis->end(), '/', '\\');
    auto data = ReadFileBytes(it->path());
    if (!data) return Fail("cannot read " + it->path().string());
    files.push_back({*sjis, std::move(*data)});
  }
  if (ec) return Fail("cannot list " + dir.string() + ": " + ec.message());
  // Directory iteration has no defined order; sorting by the Shift-JIS bytes makes the order of
  // entries depend on the names alone.
  std::sort(files.begin(), files.end(), [](const KitPackFile& a, const KitPackFile& b) { return a.path < b.path; });
  auto archive = WriteKitArchive(files, options);
  if (!archive)
    return Fail("cannot pack " + dir.string() + " as version " + std::to_string(options.version) +
                " (names that clash ignoring case, or sizes beyond 4 GiB for a 32-bit version)");
  if (!WriteFileAtomic(out, *archive)) return Fail("cannot write " + out);
  return 0;
}

// Key texts are given in UTF-8 and used as Shift-JIS, like every text of a title.
std::string KeyText(const std::string& utf8) { return Utf8ToSjis(utf8).value_or(utf8); }

// Returns null both for a file that cannot be read and for one that does not open as an archive,
// so List and Extract print a single message for the two. The whole file is held in memory behind
// the archive.
std::unique_ptr<KitArchive> OpenArchive(const std::string& path, const std::string& key) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) return nullptr;
  return KitArchive::Open(std::make_unique<BytesSource>(std::move(*bytes)), key);
}

// The arguments without a "--key TEXT" pair, whose key text goes to `key`.
std::vector<std::string> TakeKeyOption(Args args, std::string& key) {
  // The option may stand anywhere among the words, and the last one given wins. A --key with
  // nothing after it stays in the list as an ordinary word, which counts towards the number the
  // callers check.
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key" && i + 1 < args.size()) {
      key = KeyText(args[++i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  return rest;
}

// Prints one line per entry: the unpacked size, the stored size, then the path in UTF-8.
int List(Args args) {
  std::string key;
  std::vector<std::string> rest = TakeKeyOption(args, key);
  if (rest.size() != 1) return Usage("dxa");
  auto archive = OpenArchive(rest[0], key);
  if (!archive) return Fail(rest[0] + " is not a kit archive");
  for (const auto& item : archive->List()) {
    // An entry that is not compressed shows data_size in both columns; stored_size is read only
    // for compressed ones.
    std::printf("%12llu %12llu %s\n", static_cast<unsigned long long>(item.entry.data_size),
                static_cast<unsigned long long>(item.entry.compressed ? item.entry.stored_size : item.entry.data_size),
                SjisToUtf8(item.path).c_str());
  }
  return 0;
}

// Writes one entry, found by its path in the archive, to a file.
int Extract(Args args) {
  std::string key;
  std::vector<std::string> rest = TakeKeyOption(args, key);
  if (rest.size() != 3) return Usage("dxa");
  auto archive = OpenArchive(rest[0], key);
  if (!archive) return Fail(rest[0] + " is not a kit archive");
  // Only the encoding is changed here; the separators go to Find as they were typed.
  auto name = Utf8ToSjis(rest[1]);
  if (!name) return Fail(rest[1] + ": the name has a character with no Shift-JIS form");
  auto entry = archive->Find(*name);
  if (!entry) return Fail(rest[1] + " is not in " + rest[0]);
  // The entry exists at this point, so a null result is about its data and gets a message of its
  // own.
  auto data = archive->Read(*entry);
  if (!data) return Fail(rest[1] + ": the stored data is broken");
  if (!WriteFileAtomic(rest[2], *data)) return Fail("cannot write " + rest[2]);
  return 0;
}

// Each subcommand receives the words after its own name. The check for no words must come first,
// because args[0] and subspan(1) both need one.
int Run(Args args) {
  if (args.empty()) return Usage("dxa");
  if (args[0] == "pack") return Pack(args.subspan(1));
  if (args[0] == "list") return List(args.subspan(1));
  if (args[0] == "extract") return Extract(args.subspan(1));
  return Usage("dxa");
}

// Nothing refers to this object by name. Its constructor adds the command to Commands() during
// static initialization, so the command exists only when this file is linked in.
const Register reg{{"dxa",
                    "tsumugi-tool dxa pack OUT.tal DIR [--version 6|5|4|1] [--no-compress] [--key TEXT]\n"
                    "tsumugi-tool dxa list A [--key TEXT]\n"
                    "tsumugi-tool dxa extract A PATH OUT [--key TEXT]",
                    &Run}};

}  // namespace
}  // namespace tsu::tool
