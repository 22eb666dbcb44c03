// Where each compiled script came from: its UTF-8 source file and, per record offset, the
// 1-based source line. The build writes one beside each script archive ("tl_scr.srcmap"
// for "tl_scr.tal"); a title without one is debugged by script names and the lines the
// records carry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsu {

struct SourceMapScript {
  std::string name;  // the script's name as the archive has it, upper case (UTF-8)
  std::string file;  // the source file, relative to the root (UTF-8, '/' separated)
  // (record offset, 1-based line) at the first record of each source line, by offset.
  std::vector<std::pair<uint32_t, int>> lines;
};

struct SourceMap {
  static constexpr const char* kExtension = ".srcmap";

  std::string root;  // the source tree's folder when it was built (UTF-8)
  std::vector<SourceMapScript> scripts;

  std::string Write() const;
  // Reads `text`; nullopt with `error` (naming the line) when it is not a source map.
  static std::optional<SourceMap> Parse(std::string_view text, std::string* error);
  // Every "*.srcmap" of `folder`, merged; problems with a file are added to `problems`.
  static SourceMap LoadFolder(const std::filesystem::path& folder, std::vector<std::string>* problems);

  const SourceMapScript* FindScript(std::string_view name_upper) const;
  // The script whose source is `file`: the same path, a path that ends with the recorded
  // one, or (when only one script has it) the same file name; nullptr when none.
  const SourceMapScript* FindFile(std::string_view file) const;
  // The absolute path of a script's source.
  std::string AbsolutePath(const SourceMapScript& script) const;
  // The line of the record at `offset` (the last entry at or before it).
  static std::optional<int> LineAt(const SourceMapScript& script, uint32_t offset);
};

}  // namespace tsu
