// The note of a quit signal: a sig_atomic_t written by the handler and read anywhere.
#include "kit/quit_signal.h"

#include <csignal>

namespace tsu {
namespace {

volatile std::sig_atomic_t noted_signal = 0;

void NoteQuitSignal(int signal) { noted_signal = signal; }

}  // namespace

void CatchQuitSignals() {
  struct sigaction action = {};
  action.sa_handler = NoteQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes in progress go on; the note is looked at later
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int QuitSignal() { return noted_signal; }

void ClearQuitSignal() { noted_signal = 0; }

}  // namespace tsu
