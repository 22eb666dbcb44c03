// The player: one run of a title as its options ask, in a window or headless. It reads the
// scripted input, takes the one-copy lock and the player's settings, makes the kit and the
// engine, wires the outputs (screenshots, the audio dump, the text hook and destinations,
// self-voicing, the debugger) and plays until the run ends.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/player_args.h"
#include "engine/access/self_voicing.h"
#include "engine/debug/debug_host.h"
#include "engine/shell/engine.h"
#include "kit/audio/wav_writer.h"
#include "kit/headless/headless_kit.h"
#include "kit/instance_lock.h"
#include "kit/player_settings.h"
#include "kit/speech.h"
#include "kit/text_out.h"

namespace tsu {

class Player {
 public:
  explicit Player(PlayerOptions options) : o_(std::move(options)) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Plays the run; returns the program's exit status.
  int Run();

 private:
  // Each step returns the exit status when the run must end there.
  std::optional<int> ReadInput();
  std::optional<int> CheckOutputs() const;
  std::optional<int> ArmRenameFault() const;
  std::optional<int> TakeTitle();
  void MakeKit();
  void HookHeadlessOutputs();
  void MakeEngine();
  std::optional<int> StartDebugger();
  bool NextFrame();
  void DumpState();
  int Finish(int status);

  PlayerOptions o_;
  bool headless_ = false;
  std::vector<InputEvent> events_;
  // In the order of their making; the members below are undone in reverse.
  InstanceLock lock_;
  std::filesystem::path player_path_;
  PlayerSettings player_;
  std::unique_ptr<Kit> kit_;
  HeadlessKit* headless_kit_ = nullptr;
  int failed_screenshots_ = 0;
  int last_frame_ = 0;
  // The mix goes to the file as it is made; the sizes in its header are written at the end.
  audio::WavFileWriter audio_dump_;
  bool audio_dump_failed_ = false;
  std::unique_ptr<Engine> engine_;
  std::optional<TextOut> text_out_;
  std::optional<Speech> speech_;
  std::optional<SelfVoicing> voicing_;
  std::unique_ptr<DebugHost> debug_;
  bool dump_failed_ = false;
};

}  // namespace tsu
