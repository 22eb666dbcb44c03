// SIGINT and SIGTERM ask the player to end. The handler only notes the signal; the start-up's
// long stages and the frame loop look at the note and end in their own time, so that the
// shut-down still writes what it writes and no file is left half-written.
#pragma once

namespace tsu {

// Installs the handler for SIGINT and SIGTERM (the programs call it once, at their start).
void CatchQuitSignals();
// The signal that asked to end, 0 while none did.
int QuitSignal();
// Forgets a noted signal (for tests that raise one in their own process).
void ClearQuitSignal();

}  // namespace tsu
