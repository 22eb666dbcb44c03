// Speech through libspeechd, opened at run time: the player neither needs the library to
// start nor the service to run.
#include "kit/speech.h"

#include <dlfcn.h>

#include <string>

namespace tsu {

// The calls we use, as libspeechd exports them (C linkage, enums passed as int).
struct Speech::Library {
  using Open = void* (*)(const char*, const char*, const char*, int);
  using Say = int (*)(void*, int, const char*);
  using Cancel = int (*)(void*);
  using Close = void (*)(void*);
  static constexpr int kModeSingle = 0;    // SPD_MODE_SINGLE
  static constexpr int kPriorityText = 3;  // SPD_TEXT

  void* handle = nullptr;
  void* connection = nullptr;
  Say say = nullptr;
  Cancel cancel = nullptr;
  Close close = nullptr;

  Library() {
    handle = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    auto open = reinterpret_cast<Open>(dlsym(handle, "spd_open"));
    say = reinterpret_cast<Say>(dlsym(handle, "spd_say"));
    cancel = reinterpret_cast<Cancel>(dlsym(handle, "spd_cancel"));
    close = reinterpret_cast<Close>(dlsym(handle, "spd_close"));
    if (open == nullptr || say == nullptr || cancel == nullptr || close == nullptr) return;
    connection = open("tsumugi", "main", nullptr, kModeSingle);
  }
  ~Library() {
    if (connection != nullptr) close(connection);
    if (handle != nullptr) dlclose(handle);
  }
};

Speech::Speech() : lib_(std::make_unique<Library>()) {}
Speech::~Speech() = default;

bool Speech::Available() const { return lib_->connection != nullptr; }

void Speech::Say(std::string_view utf8) {
  if (!Available() || utf8.empty()) return;
  lib_->cancel(lib_->connection);
  lib_->say(lib_->connection, Library::kPriorityText, std::string(utf8).c_str());
}

void Speech::Cancel() {
  if (Available()) lib_->cancel(lib_->connection);
}

}  // namespace tsu
