// The manga symbols: five slots that each show an animated picture (a sweat drop, an anger
// mark) anchored on the screen or on the sprite of the same number, run by the program of
// its "_manpu" section, behind or in front of the sprites.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "engine/graphics/manpu_program.h"
#include "kit/kit.h"

namespace tsu {

class EngineContext;
class ScreenShake;

struct ManpuPicture {
  Handle soft = kNoHandle;  // owned: a copy, so that the picture cache may drop its own
  Handle graph = kNoHandle;
  int width = 0, height = 0;
};

struct ManpuSlot {
  enum State { kFree = 0, kRunning = 1, kHalted = 2 };
  State state = kFree;
  std::string name;  // as started; what a saved game keeps
  std::vector<ManpuPicture> frames;
  Point anchor;
  ManpuMachine machine;
  std::vector<std::string> sounds;
};

class MangaSymbols {
 public:
  MangaSymbols() = default;
  MangaSymbols(const MangaSymbols&) = delete;
  MangaSymbols& operator=(const MangaSymbols&) = delete;

  // StartManpu: the section `name` of "_manpu" into `slot` (0-4); nothing happens without
  // the file or the section.
  void Start(EngineContext& engine, std::string_view name, int slot);
  // StepManpu, once a frame.
  void Step(EngineContext& engine, ScreenShake& shake);
  // DrawManpu: the slots of one layer (0 back, 1 front).
  void Draw(EngineContext& engine, int layer);
  // StopManpu: one slot, or every slot for -1.
  void Stop(EngineContext& engine, ScreenShake& shake, int slot);
  // RebuildManpuImages: the drawable pictures of one slot or (-1) all of them, made again;
  // `lost`: the kit dropped the old ones, which are not deleted.
  void Rebuild(EngineContext& engine, int slot, bool lost = false);

  // Slot 0 holds the script.
  bool devoted() const { return devoted_; }
  const std::array<ManpuSlot, kManpuSlots>& slots() const { return slots_; }
  std::array<std::string, kManpuSlots> Names() const;

 private:
  void Free(EngineContext& engine, ScreenShake& shake, int slot);
  void ReleaseFrames(Kit& kit, ManpuSlot& s);
  void ResetSlot(Kit& kit, ManpuSlot& s);
  void AddFrames(EngineContext& engine, ManpuSlot& s, const ManpuFrameLine& line);
  void AddFrame(Kit& kit, ManpuSlot& s, Handle soft, int w, int h);
  Point Anchor(EngineContext& engine, int slot, ManpuDefinition::Anchor kind, Point current) const;
  // Slot 0 takes or lets go of the script (the shell's held-script flag follows).
  void SetDevoted(EngineContext& engine, bool devoted);

  std::array<ManpuSlot, kManpuSlots> slots_;
  bool devoted_ = false;
};

}  // namespace tsu
