// A development run (tsumugi --dev, or a title built with `tsumugi-tool build --dev`):
// every error-log line also on standard error and over the frame, the reason of a halted
// story on screen, and the title reloaded when a build replaces its archives (or on
// Shift+R), the story going on from the page it stands at with its variables kept.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/caption/caption.h"
#include "engine/dev/dev_overlay.h"
#include "formats/script_envelope.h"
#include "kit/folder_watch.h"

namespace tsu {

class EngineContext;

// The marker file `tsumugi-tool build --dev` writes into the title folder.
inline constexpr const char* kDevRunMarker = "_TSUMUGI_DEV.TXT";

struct DevHooks {
  // The caption font the overlay is drawn in (rendered on first use).
  std::function<const CaptionAtlas&()> captions;
  // Opens the title's archives anew; false (the old ones stay) when they cannot be read.
  std::function<bool()> reopen_archives;
};

class DevRun {
 public:
  // How long the title's files must stay as they are before a reload (a build is over).
  static constexpr uint32_t kSettleMs = 100;

  // Listens to the error reporter from now on and watches the title folder.
  DevRun(EngineContext& ctx, DevHooks hooks);
  ~DevRun();
  DevRun(const DevRun&) = delete;
  DevRun& operator=(const DevRun&) = delete;

  // Once a frame of the main loop, before its input: the watcher, a halt, a due reload.
  void Frame(EngineContext& ctx);
  // Shift+R: a reload at the next frame, changed files or not.
  void RequestReload() { reload_due_ = true; }
  // Around the presentation of each frame: the overlay drawn into the back buffer and
  // taken out again.
  void BeforePresent(EngineContext& ctx);
  void AfterPresent(EngineContext& ctx);

  // Reloads scripts, definitions and pictures and takes the story back to the start of its
  // page. False when the story stands where it cannot be reloaded now (a system screen, a
  // movie, another mode): the reload waits for it and says so once.
  bool Reload(EngineContext& ctx);

  const DevOverlay& overlay() const { return overlay_; }
  int reloads() const { return reloads_; }

 private:
  // Why the story cannot be reloaded now, or null.
  const char* Busy(EngineContext& ctx) const;
  // Keeps a copy of each script the story slot runs while it is on the call stack, so a
  // reload can find its callers' return places in the edited scripts.
  void RememberStoryScript(EngineContext& ctx);
  void Say(EngineContext& ctx, const std::string& text_sjis, render::Pixel colour);

  EngineContext& ctx_;
  DevHooks hooks_;
  DevOverlay overlay_;
  FolderWatch watch_;
  FolderStamp loaded_;     // the title's files when they were last loaded
  FolderStamp candidate_;  // as they were after the last change seen
  bool changing_ = false;
  uint32_t quiet_since_ = 0;
  bool reload_due_ = false;
  bool told_waiting_ = false;
  bool halted_ = false;
  std::string last_report_;
  std::map<std::string, uint32_t> printed_;  // report lines on standard error, last seen
  std::map<std::string, ScriptImage> story_scripts_;
  std::string seen_script_;
  const uint8_t* seen_code_ = nullptr;
  int reloads_ = 0;
};

// The files of a title folder a build writes (the tl_*.tal archives and _CONFIG.TAL).
FolderStamp TitleFiles(const std::filesystem::path& folder);

}  // namespace tsu
