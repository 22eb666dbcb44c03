// A title folder in a temporary directory, with a configuration record built from named
// fields, and a headless engine to run it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/bytes.h"
#include "base/files.h"
#include "engine/shell/engine.h"
#include "kit/headless/headless_kit.h"
#include "support/config_patches.h"

namespace tsu::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsumugi-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TitleRun {
  TempDir dir;
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;

  explicit TitleRun(const ConfigPatches& patches = {}, uint64_t seed = 0, bool autoplay = false) {
    WriteFileAtomic(dir.path() / "_CONFIG.TAL", ConfigRecord(patches));
    EngineOptions options;
    options.seed = seed;
    options.autoplay = autoplay;
    options.settings_root = dir.path() / "settings";
    engine = std::make_unique<Engine>(kit, dir.path(), options);
  }

  // A new engine, not booted, on the same title with these options (the settings folder
  // kept); the message lines are no longer collected.
  void Restart(EngineOptions options) {
    options.settings_root = dir.path() / "settings";
    engine = std::make_unique<Engine>(kit, dir.path(), options);
  }

  // Runs main-loop iterations until `n` more frames were presented (or the loop ended).
  void Frames(int n) {
    int target = engine->presented_frames() + n;
    while (engine->presented_frames() < target && engine->LoopOnce()) {
    }
  }
};

}  // namespace tsu::testing
