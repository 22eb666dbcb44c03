// tsumugi-tool config: builds "_CONFIG.TAL" from its text form and dumps it back.
#include <cstdio>
#include <string>

#include "base/files.h"
#include "formats/config_check.h"
#include "formats/config_text.h"
#include "tools/command.h"

namespace tsu::tool {
namespace {

// Prints each field out of the range the player needs; true when there was one.
bool ReportRanges(const std::string& file, ByteSpan record) {
  const auto problems = CheckConfigRanges(record);
  for (const auto& p : problems) std::fprintf(stderr, "tsumugi-tool: %s: %s\n", file.c_str(), p.Text().c_str());
  return !problems.empty();
}

int Build(const std::string& in, const std::string& out) {
  auto text = ReadFileBytes(in);
  if (!text) return Fail("cannot read " + in);
  ConfigBuildResult result =
      BuildConfigRecord(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!result.ok()) return Fail(in + ": " + result.error);
  // The player refuses such a record; better to hear it here.
  if (ReportRanges(in, result.record)) return 1;
  if (!WriteFileAtomic(out, result.record)) return Fail("cannot write " + out);
  return 0;
}

int Dump(const std::string& in) {
  auto record = ReadFileBytes(in);
  if (!record) return Fail("cannot read " + in);
  if (record->size() > 4096) {
    std::fprintf(stderr, "tsumugi-tool: %s: %zu bytes beyond the 4096-byte record are ignored\n", in.c_str(),
                 record->size() - 4096);
  }
  std::string text = DumpConfigRecord(*record);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The whole text form is still printed, so that the record can be mended and rebuilt.
  return ReportRanges(in, *record) ? 1 : 0;
}

int Run(Args args) {
  if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2]);
  if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
  return Usage("config");
}

const Register reg{{"config",
                    "tsumugi-tool config build IN.txt OUT      text form to the 4096-byte _CONFIG.TAL\n"
                    "tsumugi-tool config dump IN               _CONFIG.TAL to its text form on standard output",
                    &Run}};

}  // namespace
}  // namespace tsu::tool
