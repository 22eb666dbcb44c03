// Fuzzes tsumugi-tool check on hostile source trees: the input's NUL-separated parts are
// "_DEF", "_sprset", "_bgset", "_start", "seltree", "_MAP", "_manpu" and then more scripts
// (sources the checker converts and compiles);
// the last part is also read as a compiled image, as a title folder's scripts are. Any tree
// is checked without crashing, and every problem has a place and a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= input.size();) {
    const size_t nul = input.find('\0', start);
    parts.push_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  static constexpr const char* kNames[] = {"_DEF", "_SPRSET", "_BGSET", "_START", "SELTREE", "_MAP", "_MANPU"};
  constexpr size_t kNamed = sizeof kNames / sizeof kNames[0];
  tsu::tool::CheckInput in;
  for (size_t i = 0; i < parts.size() && i < 64; ++i) {
    const std::string name = i < kNamed ? kNames[i] : "S" + std::to_string(i);
    in.scripts.push_back({name, "scripts/" + name + ".S", std::string(parts[i]), std::nullopt});
  }
  const std::string_view last = parts.back();
  if (auto image =
          tsu::ParseScriptEnvelope(tsu::ByteSpan(reinterpret_cast<const uint8_t*>(last.data()), last.size()))) {
    in.scripts.push_back({"IMG", "IMG.S", std::nullopt, std::move(*image)});
  }
  in.names.pictures = {"BG_A", "ST_A"};
  in.names.voices = {"AOI_001.OGG"};
  in.names.effects = {"SE_A.OGG"};
  in.names.bgm = {"M01"};
  in.names.has_bgm = true;
  in.names.has_ogm = size % 2 == 1;
  in.names.ogm = {"M02", "BGM01"};
  // A configuration whose font size and line width come from the input.
  in.config.assign(4096, 0);
  in.config[0x206] = size > 0 ? data[0] : 0;
  in.config[0x210 + 12] = size > 1 ? data[1] : 0;
  in.config_shown = "config.txt";
  in.config_text = std::string(parts.front().substr(0, 256));
  for (bool allow : {false, true}) {
    tsu::tool::CheckOptions options;
    options.allow_missing = allow;
    tsu::tool::CheckReport report = tsu::tool::RunCheck(in, options);
    for (const auto& p : report.problems) {
      if (p.file.empty() || p.text.empty() || p.line < 0 || p.column < 0) std::abort();
      if (allow && p.name && p.severity == tsu::tool::Severity::kError) std::abort();
      if (tsu::tool::FormatProblem(p).empty()) std::abort();
    }
    if (tsu::tool::FormatReportJson(report).empty()) std::abort();
  }
  return 0;
}
