// The kill at a chosen rename.
#include "kit/rename_fault.h"

#include <csignal>
#include <cstdio>

#include "base/files.h"

namespace tsu {

// Counts renames and exchanges down inside the installed hook and kills the process when none are
// left.
void KillAfterRenames(int renames) {
  if (renames < 0) {
    SetFileStepHook({});
    return;
  }
  SetFileStepHook([left = renames](FileStep step, const fs::path& from, const fs::path& to) mutable {
    if (step == FileStep::kRemove) return 0;
    // With 2, left reads 2, 1, 0: the third is fatal.
    if (left-- == 0) {
      std::fprintf(stderr, "tsumugi: killed on purpose before renaming %s to %s\n", from.c_str(), to.c_str());
      std::raise(SIGKILL);
    }
    return 0;
  });
}

}  // namespace tsu
