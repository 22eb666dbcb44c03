// The battle minigame: a turn-based fight on a map picture between the party and the
// enemies of a definition, told through the message window with its inline tags, with a
// command panel behind quick button 12, an overlay of hit points, and a state that a
// saved game carries in engine-only local values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/rect.h"
#include "engine/battle/battle_definitions.h"
#include "engine/core/roles.h"
#include "engine/core/screen.h"
#include "kit/kit.h"
#include "kit/render/image.h"

namespace tsu {

class CaptionAtlas;

// Where a saved game keeps a running battle: L100-L999 are out of the scripts' reach but
// inside the slot file's local block, so the file format stays as it is.
namespace battle_save {
constexpr int kRunning = 900, kTurn = 901, kActor = 902, kPhase = 903, kGuards = 904, kOutcome = 905;
constexpr int kPartyHp = 910, kEnemyHp = 920, kName = 930, kNameValues = 16;
}  // namespace battle_save

class Battle : public BattleRole {
 public:
  enum class Phase { kIdle = 0, kCommand = 1, kMessage = 2, kEnded = 3 };
  enum class Outcome { kNone = 0, kVictory = 1, kDefeat = 2 };

  struct Unit {
    BattleUnitDefinition def;
    int number = 0;  // 1-4 party, 11-18 enemies (as [DAM] names them)
    int hp = 0;
    bool guarding = false;
    render::Image picture;
    Handle graph = kNoHandle;
    bool party() const { return number <= kBattlePartyMax; }
    bool down() const { return hp <= 0; }
  };
  // One button of the command panel: attack an enemy, or guard.
  struct Command {
    int target = 0;  // the enemy's unit number; 0 guards
    std::string label;
    Rect rect;  // on the game screen
  };

  Battle();
  ~Battle() override = default;

  // Role.
  void ReadBattleData(EngineContext& ctx) override;
  void StartBattle(EngineContext& ctx, const std::string& definition) override;
  void OpenBattleCommands(EngineContext& ctx) override;
  void ApplyDamage(EngineContext& ctx, int a, int b) override;
  void ResumeAfterLoad(EngineContext& ctx) override;
  void Snapshot(EngineContext& ctx, render::Image& into) override;

  // The mode screen's hooks.
  void Update(EngineContext& ctx);
  void Click(EngineContext& ctx, int bits);
  void Hover(EngineContext& ctx);
  // The battle's frame: the map and units, the message window's frame (its steps and text
  // actions between its draws), the status and the command panel, made again when changed.
  void Frame(EngineContext& ctx, FramePass pass);
  // Leaves the battle without an outcome (the story restarts from outside).
  void Abandon(EngineContext& ctx);

  bool running() const { return phase_ != Phase::kIdle; }
  Phase phase() const { return phase_; }
  int turn() const { return turn_; }
  const std::vector<Unit>& party() const { return party_; }
  const std::vector<Unit>& enemies() const { return enemies_; }
  bool commands_open() const { return commands_open_; }
  const std::vector<Command>& commands() const { return commands_; }
  // The unit whose turn it is, or null.
  const Unit* actor() const;
  // {"turn": n, "party": [hp...], "enemies": [hp...]}
  std::string DumpJson() const;

 private:
  void DrawUnits(EngineContext& ctx);
  bool BuildFromDefinition(EngineContext& ctx, const std::string& name);
  Unit* UnitNumbered(int number);
  void ComputeOrder();
  void NextActor(EngineContext& ctx);
  void PromptCommand(EngineContext& ctx);
  void Act(EngineContext& ctx, Unit& actor, int target);
  // A new page of one or two lines.
  void Say(EngineContext& ctx, const std::string& text_sjis, const std::string& second_line = {});
  void Advance(EngineContext& ctx);
  Outcome Decided() const;
  void ShowOutcome(EngineContext& ctx, Outcome outcome, bool out_of_turns);
  void Finish(EngineContext& ctx);
  void ApplyPending(EngineContext& ctx);
  void Store(EngineContext& ctx);
  void ReleaseGraphs(EngineContext& ctx);
  void BuildCommands(EngineContext& ctx);
  void RemakeStatus(EngineContext& ctx);
  render::Image StatusImage(EngineContext& ctx);
  render::Image PanelImage(EngineContext& ctx);
  Point PanelPosition(EngineContext& ctx, Size panel) const;

  // The three definition files' lines, read once at start-up (empty when absent).
  std::vector<std::string> mapctrl_, trim_pos_, game_prm_;

  Phase phase_ = Phase::kIdle;
  Outcome outcome_ = Outcome::kNone;
  std::string name_;
  BattleRules rules_;
  std::vector<Unit> party_, enemies_;
  std::vector<int> order_;  // unit numbers in turn order
  size_t actor_ = 0;        // index into order_
  int turn_ = 0;
  // Damage a message names with [DAM] that its reading has not reached yet: a click that
  // shows the page at once passes the tag by, and the damage is dealt when the page ends.
  std::vector<std::pair<int, int>> pending_;
  int auto_wait_ = 0;

  render::Image map_picture_;
  Handle map_graph_ = kNoHandle;
  Handle status_graph_ = kNoHandle;
  bool status_dirty_ = true;
  bool commands_open_ = false;
  std::vector<Command> commands_;
  int hovered_ = -1;
  Handle panel_graph_ = kNoHandle;
  Point panel_at_;
};

// The battle on the mode layer: the window's quick buttons first, then the battle.
class BattleScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext& ctx, int bits) override;
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext& ctx, int delta) override;
  void Update(EngineContext& ctx) override;
  void Frame(EngineContext& ctx, FramePass pass) override;
  void Close(EngineContext& ctx) override;
};

}  // namespace tsu
