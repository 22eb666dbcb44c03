// tsumugi-tool pack-scripts: packs compiled script images into a script archive.
#include <string>
#include <vector>

#include "engine/resources/resources.h"
#include "tools/command.h"

namespace tsu::tool {
namespace {

int Run(Args args) {
  if (args.size() < 2) return Usage("pack-scripts");
  std::vector<fs::path> files(args.begin() + 1, args.end());
  std::string error;
  if (!PackScriptArchive(args[0], files, &error)) return Fail(error);
  return 0;
}

Register reg{{"pack-scripts", "tsumugi-tool pack-scripts OUT.tal IMAGE.CMP...", &Run}};

}  // namespace
}  // namespace tsu::tool
