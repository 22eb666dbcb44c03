// The effects role the engine fills: the shake, the scroll and the manga symbols, with
// what a saved game keeps of them.
#pragma once

#include "engine/core/roles.h"
#include "engine/graphics/manpu.h"
#include "engine/graphics/shake_scroll.h"

namespace tsu {

class CommandHandlers;

class ScreenEffects : public EffectsRole {
 public:
  void StartShake(EngineContext& ctx, int kind, int amplitude, int ms) override;
  bool ShakeRunning(EngineContext& ctx) override;
  ShakeOffsets FrameShake(EngineContext& ctx) override;
  void ScrollPicture(EngineContext& ctx, const std::string& name, int direction, int speed) override;
  void StartMangaSymbol(EngineContext& ctx, const std::string& name, int slot) override;
  void UpdateMangaSymbols(EngineContext& ctx) override;
  bool BlockingMangaRunning(EngineContext& ctx) override;
  void DrawMangaSymbols(EngineContext& ctx, int layer) override;
  void ResetEffects(EngineContext& ctx) override;
  void RebuildImages(EngineContext& ctx, bool lost) override;
  std::array<std::string, 5> MangaNames(EngineContext& ctx) override;
  void StoreForSave(EngineContext& ctx) override;
  void RestoreAfterLoad(EngineContext& ctx, const std::array<std::string, 5>& manga_names) override;

  const ScreenShake& shake() const { return shake_; }
  const MangaSymbols& manga() const { return manga_; }
  const ScrollView& scroll_view() const { return view_; }
  // The state dump's "effects" object: the shake's mode and counts, the slots' names and
  // states, and whether the script is held.
  std::string StateJson() const;

 private:
  // The scroll's end view while it is still the background.
  bool ViewShown(EngineContext& ctx) const;

  ScreenShake shake_;
  MangaSymbols manga_;
  ScrollView view_;
};

}  // namespace tsu
