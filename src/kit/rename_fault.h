// Crash tests: the player killed at an exact rename, to see the next start repair what
// the kill left.
#pragma once

namespace tsu {

// Installs a file-layer hook that ends the process with SIGKILL just before the rename or
// exchange that follows the first `renames` ones (0: before the first; below 0 removes
// the hook). The player takes it from TSUMUGI_FAULT_AFTER_RENAMES, so a soak script can
// kill it between two renames.
void KillAfterRenames(int renames);

}  // namespace tsu
