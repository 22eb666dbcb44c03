// The battle's rules and its run: the definitions read at start-up, the turn order, the
// party's commands and the enemies' answers told as message text whose [DAM] tags deal the
// damage, the end that hands the outcome to the script, and the save and resume.
#include "engine/battle/battle.h"

#include <algorithm>
#include <sstream>

#include "base/sjis.h"
#include "engine/caption/caption.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/resources/resources.h"
#include "engine/script/command_table.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "kit/kit.h"

namespace tsu {

namespace {

// Frames a finished message stays up in auto mode before the battle goes on.
constexpr int kAutoFrames = 90;
constexpr int kPanelWidth = 260, kButtonHeight = 24, kPanelPadding = 8;
constexpr int kStatusWidth = 220, kStatusLine = 18;
constexpr Size kStandIn = {40, 60};  // a unit without a picture

std::string Number(int n) { return std::to_string(n); }

void Report(EngineContext& ctx, const std::string& text_sjis) { ctx.reporter().Report(ErrorKind::kRuntime, text_sjis); }

// A definition file's lines when the title has it; a title without a battle has none, and
// only a MAP command that asks for one reports.
std::vector<std::string> ReadDefinitionLines(EngineContext& ctx, const char* name) {
  // Either step failing gives an empty list. The strings are returned as a copy of slot 1, since
  // ReadBattleData reads three definitions in turn through that same slot.
  if (!ctx.LoadScriptEntry(name)) return {};
  Interpreter& in = ctx.interpreter();
  if (!in.LoadDefinition(name)) return {};
  return in.slot(1).image.strings;
}

}  // namespace

Battle::Battle() = default;

// --- Start and the definitions -------------------------------------------------------------

void Battle::ReadBattleData(EngineContext& ctx) {
  mapctrl_ = ReadDefinitionLines(ctx, "MAPCTRL");
  trim_pos_ = ReadDefinitionLines(ctx, "TRIM_POS");
  game_prm_ = ReadDefinitionLines(ctx, "GAME_PRM");
}

// Reads the definition and builds both sides from it. A definition that cannot be read returns
// false before a member changes, while a missing picture is only reported and leaves its unit to
// be drawn as a plain box.
bool Battle::BuildFromDefinition(EngineContext& ctx, const std::string& name) {
  std::optional<BattleDefinition> definition =
      ReadBattleDefinition(mapctrl_, trim_pos_, game_prm_, name, [&](const std::string& s) { Report(ctx, s); });
  if (!definition) return false;
  name_ = definition->name;
  rules_ = definition->rules;
  // An empty picture name, or a title without archives, gives an empty image without a report; a
  // named picture that fails to load is reported.
  auto load = [&](const std::string& picture) {
    render::Image image;
    if (picture.empty() || !ctx.archives()) return image;
    if (auto loaded = ctx.archives()->LoadPictureFromArchives(picture)) {
      image = std::move(*loaded);
    } else {
      Report(ctx, "MAP " + name_ + ": " + picture + Sjis("がない"));
    }
    return image;
  };
  map_picture_ = load(definition->picture);
  if (map_picture_.width > 0) map_graph_ = ctx.kit().MakeGraph(map_picture_);
  // Clearing drops the units' graph handles without deleting the graphs, so a running battle must
  // be abandoned before this, as both callers do.
  party_.clear();
  enemies_.clear();
  auto units = [&](const std::vector<BattleUnitDefinition>& defs, std::vector<Unit>& into, int base) {
    for (const BattleUnitDefinition& def : defs) {
      Unit unit;
      unit.def = def;
      // Party units are numbered from 1 and enemies from kBattleEnemyBase + 1, in definition
      // order; UnitNumbered turns the number back into an index, so the vectors must keep this
      // order.
      unit.number = base + static_cast<int>(into.size()) + 1;
      unit.hp = def.hp;
      unit.picture = load(def.picture);
      if (unit.picture.width > 0) unit.graph = ctx.kit().MakeGraph(unit.picture);
      into.push_back(std::move(unit));
    }
  };
  units(definition->party, party_, 0);
  units(definition->enemies, enemies_, kBattleEnemyBase);
  // The order looks units up by number, so both sides must be filled first.
  ComputeOrder();
  return true;
}

void Battle::StartBattle(EngineContext& ctx, const std::string& definition) {
  if (running()) Abandon(ctx);
  Variables& v = ctx.vars();
  // Cleared before the definition is read, so the script finds 0 when the battle cannot start.
  v.S(SystemValue::kBattleOutcome) = 0;
  if (!BuildFromDefinition(ctx, definition)) {
    Report(ctx, "MAP " + SjisUpper(definition) + Sjis("がない"));
    ReleaseGraphs(ctx);
    return;
  }
  // The story's page ends as the story's, into the backlog, before the battle writes.
  ctx.roles().message_window().EndPage(ctx);
  ctx.shell().SetEngineMode(EngineMode::Battle);
  outcome_ = Outcome::kNone;
  pending_.clear();
  turn_ = 0;
  actor_ = order_.size();  // the opening message leads into turn 1
  phase_ = Phase::kMessage;
  std::string names;
  for (const Unit& e : enemies_) {
    // Names an enemy only if none before it has the same display name: enemies A, A and B are
    // announced as A and B. The pointer difference is the enemy's own index.
    if (std::none_of(enemies_.begin(), enemies_.begin() + (&e - enemies_.data()),
                     [&](const Unit& o) { return o.def.display == e.def.display; })) {
      names += (names.empty() ? "" : Sjis("と")) + e.def.display;
    }
  }
  Say(ctx, names + Sjis("が現れた！"));
}

// Units listed in the rules' order come first, in that order; the rest share rank 1000 and follow
// by falling speed. With 2 listed, unit 1 at speed 5 and an enemy at speed 9, the order is 2, the
// enemy, 1.
void Battle::ComputeOrder() {
  order_.clear();
  for (const Unit& u : party_) order_.push_back(u.number);
  for (const Unit& u : enemies_) order_.push_back(u.number);
  auto rank = [&](int number) {
    auto at = std::find(rules_.order.begin(), rules_.order.end(), number);
    return at == rules_.order.end() ? 1000 : static_cast<int>(at - rules_.order.begin());
  };
  // The stable sort keeps ties as they were pushed: party before enemies, each in definition
  // order. The lookups need no null check because order_ holds only numbers of existing units.
  std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return UnitNumbered(a)->def.speed > UnitNumbered(b)->def.speed;
  });
}

// Gives null for a number that belongs to neither side, 0 included, which callers use to mean no
// unit. The pointer goes into party_ or enemies_ and lasts until they are rebuilt.
Battle::Unit* Battle::UnitNumbered(int number) {
  if (number >= 1 && number <= static_cast<int>(party_.size())) return &party_[static_cast<size_t>(number - 1)];
  const int e = number - kBattleEnemyBase;
  if (e >= 1 && e <= static_cast<int>(enemies_.size())) return &enemies_[static_cast<size_t>(e - 1)];
  return nullptr;
}

// Null when idle and also during the opening message, when actor_ stands one past the end of the
// order.
const Battle::Unit* Battle::actor() const {
  if (phase_ == Phase::kIdle || actor_ >= order_.size()) return nullptr;
  return const_cast<Battle*>(this)->UnitNumbered(order_[actor_]);
}

// --- The turns ------------------------------------------------------------------------------

void Battle::NextActor(EngineContext& ctx) {
  // Moves to the next unit standing, starting a new turn when the order runs out. The guard bounds
  // the search to about two rounds, so the loop ends even if no unit can act.
  for (size_t guard = 0; guard <= 2 * order_.size() + 1; ++guard) {
    ++actor_;
    if (actor_ >= order_.size()) {
      // Tested before the turn is counted up: with a limit of 3, the defeat comes once the third
      // turn's last unit has acted. A limit of 0 means none.
      if (rules_.turns > 0 && turn_ >= rules_.turns) {
        ShowOutcome(ctx, Outcome::kDefeat, true);
        return;
      }
      ++turn_;
      actor_ = 0;
      // A guard ends with the turn, so it helps only against units that act later in the same
      // turn.
      for (Unit& u : party_) u.guarding = false;
      for (Unit& u : enemies_) u.guarding = false;
    }
    Unit* unit = UnitNumbered(order_[actor_]);
    if (!unit || unit->down()) continue;
    unit->guarding = false;
    // A party unit stops the run here until a command is chosen; an enemy acts at once and its
    // message is shown.
    if (unit->party()) {
      PromptCommand(ctx);
      return;
    }
    // An enemy strikes the weakest of the party still standing.
    const Unit* target = nullptr;
    // The strict comparison keeps the first of equals: with 10, 7 and 7 hit points the second unit
    // is struck.
    for (const Unit& p : party_) {
      if (!p.down() && (!target || p.hp < target->hp)) target = &p;
    }
    if (target) Act(ctx, *unit, target->number);
    return;
  }
}

void Battle::PromptCommand(EngineContext& ctx) {
  // Set before Say, because Say stores the battle's state and the phase is part of it.
  phase_ = Phase::kCommand;
  const Unit* unit = actor();
  Say(ctx, (unit ? unit->def.display : std::string()) + Sjis("の番です。コマンドを選んでください。"));
}

// Carries out one unit's action, with 0 as the target for guarding. Damage is not taken from the
// hit points here: it is queued in pending_ and written into the message as a tag.
void Battle::Act(EngineContext& ctx, Unit& actor, int target) {
  phase_ = Phase::kMessage;
  if (target == 0) {
    actor.guarding = true;
    const std::string sound = rules_.guard_sound.empty() ? "" : "[SE " + rules_.guard_sound + "]";
    Say(ctx, sound + actor.def.display + Sjis("は身を守っている。"));
    return;
  }
  Unit* t = UnitNumbered(target);
  // A target that is unknown, already down or on the actor's own side turns the action into a
  // guard, so the turn still passes with a message.
  if (!t || t->down() || t->party() == actor.party()) return Act(ctx, actor, 0);
  int damage = actor.def.attack;
  // A guard halves the damage, rounded down but at least 1: an attack of 7 deals 3 and one of 1
  // still deals 1, while an attack of 0 stays 0.
  if (t->guarding && damage > 0) damage = std::max(1, damage / 2);
  // Works out the hit points left once the page's hits are dealt, since the target still has its
  // old ones: 10 left against 12 gives -2, so the line about the fall is added now.
  int after = t->hp;
  for (const auto& [unit, amount] : pending_) after -= unit == t->number ? amount : 0;
  after -= damage;
  // Queued before Say, whose Store counts pending hits. ApplyDamage removes the entry when it
  // deals the hit, and ApplyPending deals what remains, so a hit counts once.
  pending_.emplace_back(t->number, damage);
  std::string text = rules_.hit_sound.empty() ? "" : "[SE " + rules_.hit_sound + "]";
  text += actor.def.display + Sjis("の攻撃！") + "[DAM " + Number(t->number) + "," + Number(damage) + "]" +
          t->def.display + Sjis("に") + Number(damage) + Sjis("のダメージ。");
  if (t->guarding) text += Sjis("（防御）");
  Say(ctx, text, after <= 0 ? t->def.display + Sjis("は倒れた！") : std::string());
}

// Shows one page: the page before it ends first, then each line that is not empty goes to the
// context and to the window. The state is stored with every page, so a save made during it matches
// what it tells.
void Battle::Say(EngineContext& ctx, const std::string& text_sjis, const std::string& second_line) {
  MessageWindowRole& window = ctx.roles().message_window();
  window.EndPage(ctx);
  for (const std::string* line : {&text_sjis, &second_line}) {
    if (line->empty()) continue;
    ctx.OnMessageText(*line);
    window.BeginMessage(ctx, *line, ctx.vars().S(SystemValue::kTextColour));
  }
  // Auto mode's wait starts afresh with each page.
  auto_wait_ = 0;
  status_dirty_ = true;
  Store(ctx);
}

// Deals a damage tag's hit: a is the unit's number and b the amount. Outside a battle it does
// nothing, and an unknown number is reported.
void Battle::ApplyDamage(EngineContext& ctx, int a, int b) {
  if (!running()) return;
  Unit* unit = UnitNumbered(a);
  if (!unit) {
    Report(ctx, "DAM " + Number(a) + Sjis(": その番号の戦闘者はいない"));
    return;
  }
  // Keeps the hit points between 0 and the unit's maximum: 5 less 8 gives 0, and a negative amount
  // heals no further than the maximum.
  unit->hp = std::clamp(unit->hp - b, 0, unit->def.hp);
  // Removes a single matching entry, so two equal hits on one unit are still counted apart. A tag
  // without an entry in the queue deals its damage all the same.
  auto at = std::find(pending_.begin(), pending_.end(), std::make_pair(a, b));
  if (at != pending_.end()) pending_.erase(at);
  status_dirty_ = true;
  Store(ctx);
}

// Deals the hits the page's tags have not dealt yet, so that Decided and the next actor work from
// the final hit points.
void Battle::ApplyPending(EngineContext& ctx) {
  const std::vector<std::pair<int, int>> pending = std::move(pending_);
  pending_.clear();
  for (const auto& [number, amount] : pending) {
    if (Unit* unit = UnitNumbered(number)) unit->hp = std::clamp(unit->hp - amount, 0, unit->def.hp);
  }
  status_dirty_ = true;
  Store(ctx);
}

Battle::Outcome Battle::Decided() const {
  auto down = [](const std::vector<Unit>& side, int n) {
    // A rule number picks one unit, counted from 1 within its side, whose fall decides: 2 looks at
    // index 1. With 0, or a number beyond the side, the whole side must be down.
    if (n > 0 && n <= static_cast<int>(side.size())) return side[static_cast<size_t>(n - 1)].down();
    return std::all_of(side.begin(), side.end(), [](const Unit& u) { return u.down(); });
  };
  // Victory is tested first, so it wins when both conditions hold at once.
  if (down(enemies_, rules_.win)) return Outcome::kVictory;
  if (down(party_, rules_.lose)) return Outcome::kDefeat;
  return Outcome::kNone;
}

void Battle::Advance(EngineContext& ctx) {
  switch (phase_) {
    case Phase::kMessage: {
      // The order matters: the page's damage is dealt, then the end is tested, and only an
      // undecided battle passes to the next unit.
      ApplyPending(ctx);
      const Outcome outcome = Decided();
      if (outcome != Outcome::kNone) {
        ShowOutcome(ctx, outcome, false);
      } else {
        NextActor(ctx);
      }
      break;
    }
    case Phase::kEnded:
      Finish(ctx);
      break;
    // A command prompt waits for a choice, so advancing does nothing to it.
    case Phase::kCommand:
    case Phase::kIdle:
      break;
  }
}

// Shows the closing page but stays in the battle; the next Advance finds the ended phase and calls
// Finish.
void Battle::ShowOutcome(EngineContext& ctx, Outcome outcome, bool out_of_turns) {
  outcome_ = outcome;
  phase_ = Phase::kEnded;
  const std::string& sound = outcome == Outcome::kVictory ? rules_.win_sound : rules_.lose_sound;
  std::string text = sound.empty() ? "" : "[SE " + sound + "]";
  if (out_of_turns) text += Sjis("時間切れ……");
  text += outcome == Outcome::kVictory ? Sjis("勝利！") : Sjis("敗北……");
  Say(ctx, text);
}

void Battle::Finish(EngineContext& ctx) {
  // The last page closes while the mode is still the battle's: the backlog stays the story's.
  ctx.roles().message_window().EndPage(ctx);
  // The script reads the result from this system value once the game mode is back, so it is
  // written before the mode changes.
  ctx.vars().S(SystemValue::kBattleOutcome) = static_cast<int32_t>(outcome_);
  ReleaseGraphs(ctx);
  // The phase turns idle before Store, so the saved variables mark the battle as over and a later
  // load does not resume it.
  phase_ = Phase::kIdle;
  Store(ctx);
  ctx.shell().SetEngineMode(EngineMode::Game);
  ctx.shell().wait_state = WaitState::Running;
}

// Drops a battle without a result: unlike Finish it writes no outcome and leaves the engine mode
// to the caller. A second call does nothing.
void Battle::Abandon(EngineContext& ctx) {
  if (!running()) return;
  ctx.roles().message_window().EndPage(ctx);
  ReleaseGraphs(ctx);
  phase_ = Phase::kIdle;
  Store(ctx);
}

// Deletes the battle's graphs and resets every handle, so calling it again deletes nothing twice.
// The units and their loaded pictures stay; the open command panel is closed too.
void Battle::ReleaseGraphs(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  for (Handle* h : {&map_graph_, &status_graph_, &panel_graph_}) {
    if (*h != kNoHandle) kit.DeleteGraph(*h);
    *h = kNoHandle;
  }
  for (auto* side : {&party_, &enemies_}) {
    for (Unit& u : *side) {
      if (u.graph != kNoHandle) kit.DeleteGraph(u.graph);
      u.graph = kNoHandle;
    }
  }
  commands_open_ = false;
  commands_.clear();
  hovered_ = -1;
  status_dirty_ = true;
}

// --- Input and the frame ---------------------------------------------------------------------

void Battle::Update(EngineContext& ctx) {
  // Nothing moves on by itself while the command panel is open or a page is still typing.
  if (!running() || commands_open_) return;
  const ShellState& sh = ctx.shell();
  if (ctx.roles().message_window().PageTyping(ctx)) return;
  if (phase_ == Phase::kCommand) {
    // Auto mode fights as it reads: the first command, an attack on the first enemy standing.
    if (sh.auto_mode && ++auto_wait_ >= kAutoFrames) {
      BuildCommands(ctx);
      // The actor is looked up again by number because actor() gives a const pointer and Act
      // changes the unit. With no enemy standing, the first command is the guard.
      if (Unit* unit = UnitNumbered(actor() ? actor()->number : 0); unit && !commands_.empty()) {
        Act(ctx, *unit, commands_.front().target);
      }
    }
    return;
  }
  // Skip mode passes a page as soon as it is typed and auto mode after its wait. A command prompt
  // has returned above, so skip mode alone does not choose for the player.
  if (sh.skip_mode || (sh.auto_mode && ++auto_wait_ >= kAutoFrames)) Advance(ctx);
}

void Battle::Click(EngineContext& ctx, int bits) {
  if (!running()) return;
  // While the panel is open it takes every click: bit 2 closes it, a click on an entry acts, and
  // one elsewhere leaves it open.
  if (commands_open_) {
    if ((bits & 2) != 0) {
      commands_open_ = false;
      return;
    }
    const InputState& in = ctx.input();
    for (const Command& c : commands_) {
      if (!c.rect.Contains(in.mouse_x, in.mouse_y)) continue;
      ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kDecide);
      commands_open_ = false;
      const int target = c.target;
      if (Unit* unit = UnitNumbered(actor() ? actor()->number : 0)) Act(ctx, *unit, target);
      return;
    }
    return;
  }
  if ((bits & 1) == 0) return;
  // The first click completes the page being typed; it takes another to go on.
  if (ctx.roles().message_window().PageTyping(ctx)) {
    ctx.roles().message_window().FinishTyping(ctx);
    return;
  }
  if (phase_ == Phase::kCommand) {
    OpenBattleCommands(ctx);
  } else {
    Advance(ctx);
  }
}

void Battle::OpenBattleCommands(EngineContext& ctx) {
  if (!running() || phase_ != Phase::kCommand || commands_open_) return;
  if (ctx.roles().message_window().PageTyping(ctx)) ctx.roles().message_window().FinishTyping(ctx);
  BuildCommands(ctx);
  commands_open_ = true;
  // Starting from no entry lets Hover see the one already under the pointer as a change.
  hovered_ = -1;
  Hover(ctx);
}

// Lists an attack for each enemy standing and then the guard, so the list has at least one entry.
// The hit points in the labels are those of the moment the list is built.
void Battle::BuildCommands(EngineContext& ctx) {
  commands_.clear();
  for (const Unit& e : enemies_) {
    if (!e.down()) commands_.push_back({e.number, Sjis("攻撃　") + e.def.display + "  HP " + Number(e.hp), {}});
  }
  // Target 0 is what Act takes as a guard.
  commands_.push_back({0, Sjis("防御"), {}});
  // Three commands give a height of 16 + 72 = 88. Entry i starts 8 + 24 * i below the panel's top
  // and is 22 high, which leaves a gap of 2 between entries.
  const Size panel{kPanelWidth, kPanelPadding * 2 + kButtonHeight * static_cast<int>(commands_.size())};
  panel_at_ = PanelPosition(ctx, panel);
  for (size_t i = 0; i < commands_.size(); ++i) {
    commands_[i].rect = {panel_at_.x + kPanelPadding, panel_at_.y + kPanelPadding + kButtonHeight * static_cast<int>(i),
                         kPanelWidth - 2 * kPanelPadding, kButtonHeight - 2};
  }
}

Point Battle::PanelPosition(EngineContext& ctx, Size panel) const {
  const EngineConfiguration& c = ctx.config();
  const auto& at = c.over_screen_values;
  // Configured coordinates win when either is not 0. Otherwise the panel is centred across, with a
  // third of the free height above it: 260 by 88 on a 640 by 480 screen goes to 190, 130.
  if (at[0] != 0 || at[1] != 0) return {at[0], at[1]};
  return {(c.screen_width - panel.w) / 2, (c.screen_height - panel.h) / 3};
}

void Battle::Hover(EngineContext& ctx) {
  if (!commands_open_) return;
  const InputState& in = ctx.input();
  int now = -1;
  for (size_t i = 0; i < commands_.size(); ++i) {
    if (commands_[i].rect.Contains(in.mouse_x, in.mouse_y)) now = static_cast<int>(i);
  }
  if (now == hovered_) return;
  // The sound marks entering an entry; leaving the entries for empty space is silent.
  if (now >= 0) ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kHover);
  hovered_ = now;
  // The highlight is part of the panel's picture, so the graph is dropped here and Frame makes a
  // new one in its next advance pass.
  if (panel_graph_ != kNoHandle) ctx.kit().DeleteGraph(panel_graph_);
  panel_graph_ = kNoHandle;
}

// --- Drawing ---------------------------------------------------------------------------------

render::Image Battle::StatusImage(EngineContext& ctx) {
  // One line for the turn and one for each unit: two against two makes 5 lines and a height of 8 +
  // 5 * 18 = 98.
  const int lines = 1 + static_cast<int>(party_.size() + enemies_.size());
  render::Image image(kStatusWidth, 8 + lines * kStatusLine, true, render::MakePixel(0, 0, 32, 160));
  const CaptionAtlas& atlas = ctx.caption_atlas();
  int y = 4;
  // The turn counter is 0 during the opening message, which is shown as turn 1.
  DrawCaption(atlas, Sjis("ターン ") + Number(std::max(turn_, 1)), 8, y, image, render::MakePixel(255, 255, 160),
              kStatusWidth);
  for (const auto* side : {&party_, &enemies_}) {
    for (const Unit& u : *side) {
      y += kStatusLine;
      const render::Pixel colour = u.down()    ? render::MakePixel(128, 128, 128)
                                   : u.party() ? render::MakePixel(160, 220, 255)
                                               : render::MakePixel(255, 180, 160);
      DrawCaption(atlas, u.def.display + " " + Number(u.hp) + "/" + Number(u.def.hp), 8, y, image, colour,
                  kStatusWidth);
    }
  }
  (void)ctx;
  return image;
}

render::Image Battle::PanelImage(EngineContext& ctx) {
  const int h = kPanelPadding * 2 + kButtonHeight * static_cast<int>(commands_.size());
  render::Image image(kPanelWidth, h, true, render::MakePixel(16, 16, 48, 220));
  FrameRectImage(image, 0, 0, kPanelWidth - 1, h - 1, render::MakePixel(200, 200, 255));
  const CaptionAtlas* atlas = &ctx.caption_atlas();
  for (size_t i = 0; i < commands_.size(); ++i) {
    const Rect& r = commands_[i].rect;
    // The entries' rectangles are in screen coordinates for the pointer tests; taking off the
    // panel's position gives the place inside this image.
    const int x = r.x - panel_at_.x, y = r.y - panel_at_.y;
    const bool hot = static_cast<int>(i) == hovered_;
    FillRectImage(image, x, y, x + r.w, y + r.h, hot ? render::MakePixel(80, 80, 160) : render::MakePixel(40, 40, 90));
    if (atlas) {
      DrawCaption(*atlas, commands_[i].label, x + 6, y + (r.h - CaptionAtlas::kCellSize) / 2, image,
                  hot ? render::MakePixel(255, 255, 160) : render::MakePixel(255, 255, 255), r.w);
    }
  }
  return image;
}

// Draws from back to front: map and units, message window, hit points, command panel. Graphs are
// made in the advance pass and only used in the draw pass.
void Battle::Frame(EngineContext& ctx, FramePass pass) {
  if (!running()) return;
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  if (pass.draw) DrawUnits(ctx);
  MessageWindowRole& window = ctx.roles().message_window();
  window.Frame(ctx, pass);
  if (pass.advance) {
    window.AdvanceQuickButtons(ctx);
    window.AdvanceClickWaitIcon(ctx);
    // The overlay after the message window: the hit points of both sides.
    if (status_dirty_ || status_graph_ == kNoHandle) {
      // The old status graph is deleted before its handle is overwritten, or it would leak. The
      // status is redrawn only after a change, not each frame.
      if (status_graph_ != kNoHandle) kit.DeleteGraph(status_graph_);
      status_graph_ = kit.MakeGraph(StatusImage(ctx));
      status_dirty_ = false;
    }
    if (commands_open_ && panel_graph_ == kNoHandle) panel_graph_ = kit.MakeGraph(PanelImage(ctx));
  }
  if (!pass.draw) return;
  window.DrawQuickButtons(ctx);
  window.DrawClickWaitIcon(ctx);
  kit.DrawGraph(o.x + 8, o.y + 8, status_graph_);
  // The command panel over everything.
  if (commands_open_) kit.DrawGraph(o.x + panel_at_.x, o.y + panel_at_.y, panel_graph_);
  kit.SetBlend(255);
}

void Battle::DrawUnits(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  kit.SetBlend(255);
  if (map_graph_ != kNoHandle) kit.DrawGraph(o.x, o.y, map_graph_, false);
  // The marker above a unit is shown only while its command is awaited.
  const Unit* current = phase_ == Phase::kCommand ? actor() : nullptr;
  for (const auto* side : {&party_, &enemies_}) {
    for (const Unit& u : *side) {
      const Size size = u.graph != kNoHandle ? Size{u.picture.width, u.picture.height} : kStandIn;
      const int x = o.x + u.def.at.x, y = o.y + u.def.at.y;
      kit.SetBlend(u.down() ? 70 : 255);
      if (u.graph != kNoHandle) {
        // A unit's position is the middle of its feet: the picture is centred on x and ends at y.
        // A unit that is down is drawn faintly.
        kit.DrawGraph(x - size.w / 2, y - size.h, u.graph);
      } else {
        kit.DrawBox({x - size.w / 2, y - size.h, size.w, size.h},
                    u.party() ? render::MakePixel(70, 110, 220) : render::MakePixel(200, 70, 70));
      }
      kit.SetBlend(255);
      kit.DrawBox({x - 24, y + 4, 48, 6}, render::MakePixel(30, 30, 30));
      // The bar is 48 wide at full hit points: 15 of 40 fill 18. The test avoids a division by a
      // maximum of 0.
      const int filled = u.def.hp > 0 ? 48 * u.hp / u.def.hp : 0;
      if (filled > 0) {
        // Green holds above a quarter of the maximum: with 40, 11 is still green and 10 is red.
        kit.DrawBox({x - 24, y + 4, filled, 6},
                    u.hp * 4 > u.def.hp ? render::MakePixel(80, 220, 90) : render::MakePixel(230, 80, 60));
      }
      if (&u == current) kit.DrawBox({x - 5, y - size.h - 14, 10, 10}, render::MakePixel(255, 230, 60));
    }
  }
}

// Composes the scene from the loaded pictures instead of the graphs. Units that are down or have
// no picture are left out, as are the bars and the marker.
void Battle::Snapshot(EngineContext& ctx, render::Image& into) {
  if (!running()) return;
  if (map_picture_.width > 0) BlendImage(into, 0, 0, map_picture_);
  for (const auto* side : {&party_, &enemies_}) {
    for (const Unit& u : *side) {
      if (u.picture.width <= 0 || u.down()) continue;
      BlendImage(into, u.def.at.x - u.picture.width / 2, u.def.at.y - u.picture.height, u.picture);
    }
  }
  ctx.roles().message_window().Snapshot(ctx, into);
}

// --- Saved games -------------------------------------------------------------------------------

void Battle::Store(EngineContext& ctx) {
  namespace bs = battle_save;
  Variables& v = ctx.vars();
  // The running flag is written in either case; without a battle the other values stay as they
  // are.
  v.L(bs::kRunning) = running() ? 1 : 0;
  if (!running()) return;
  v.L(bs::kTurn) = static_cast<int16_t>(turn_);
  v.L(bs::kActor) = static_cast<int16_t>(actor_);
  v.L(bs::kPhase) = static_cast<int16_t>(phase_);
  v.L(bs::kOutcome) = static_cast<int16_t>(outcome_);
  int guards = 0;
  // What the unit will have once the page's damage is dealt: a load shows the page whole.
  auto committed = [&](const Unit& u) {
    int hp = u.hp;
    for (const auto& [unit, amount] : pending_) hp -= unit == u.number ? amount : 0;
    return static_cast<int16_t>(std::clamp(hp, 0, u.def.hp));
  };
  // Places beyond the party are written as 0, so nothing of an earlier, larger battle remains.
  // Party member i uses guard bit i, and enemy i bit kBattlePartyMax + i.
  for (size_t i = 0; i < kBattlePartyMax; ++i) {
    const bool there = i < party_.size();
    v.L(bs::kPartyHp + static_cast<int>(i)) = there ? committed(party_[i]) : 0;
    if (there && party_[i].guarding) guards |= 1 << i;
  }
  for (size_t i = 0; i < kBattleEnemyMax; ++i) {
    const bool there = i < enemies_.size();
    v.L(bs::kEnemyHp + static_cast<int>(i)) = there ? committed(enemies_[i]) : 0;
    if (there && enemies_[i].guarding) guards |= 1 << (kBattlePartyMax + i);
  }
  v.L(bs::kGuards) = static_cast<int16_t>(guards);
  // Packs the name two bytes to a value, low byte first: "AB" becomes 0x4241. Unused bytes are 0,
  // which marks the end when the name is read back.
  for (int i = 0; i < bs::kNameValues; ++i) {
    const size_t at = static_cast<size_t>(2 * i);
    const int lo = at < name_.size() ? static_cast<uint8_t>(name_[at]) : 0;
    const int hi = at + 1 < name_.size() ? static_cast<uint8_t>(name_[at + 1]) : 0;
    v.L(bs::kName + i) = static_cast<int16_t>(lo | hi << 8);
  }
}

// Rebuilds the battle from its definition and lays the saved turn, hit points and guards over it.
// A save made outside a battle is left alone.
void Battle::ResumeAfterLoad(EngineContext& ctx) {
  namespace bs = battle_save;
  Variables& v = ctx.vars();
  if (v.L(bs::kRunning) != 1) return;
  std::string name;
  for (int i = 0; i < bs::kNameValues * 2; ++i) {
    // Read as unsigned, so that the shift gives the plain high byte even for values stored as
    // negative.
    const auto value = static_cast<uint16_t>(v.L(bs::kName + i / 2));
    const char byte = static_cast<char>(i % 2 == 0 ? value & 0xFF : value >> 8);
    if (byte == 0) break;
    name += byte;
  }
  // Abandon stores a running flag of 0 but leaves the other values, so the loaded ones can still
  // be read below; the Store at the end sets the flag again.
  if (running()) Abandon(ctx);
  if (!BuildFromDefinition(ctx, name)) {
    Report(ctx, "MAP " + name + Sjis("がない（セーブの戦闘は続けられない）"));
    ReleaseGraphs(ctx);
    // Clears the flag so that the variables no longer claim a battle that could not be rebuilt.
    v.L(bs::kRunning) = 0;
    return;
  }
  // Saved values are brought into range before use. The actor may equal the order's size, which is
  // the state of the opening message.
  turn_ = std::clamp<int>(v.L(bs::kTurn), 0, kBattleTurnMax);
  actor_ = static_cast<size_t>(std::clamp<int>(v.L(bs::kActor), 0, static_cast<int>(order_.size())));
  const int phase = std::clamp<int>(v.L(bs::kPhase), 1, 3);
  phase_ = static_cast<Phase>(phase);
  outcome_ = static_cast<Outcome>(std::clamp<int>(v.L(bs::kOutcome), 0, 2));
  const int guards = v.L(bs::kGuards);
  for (size_t i = 0; i < party_.size(); ++i) {
    // Held to the definition's maximum, which may be lower than when the game was saved.
    party_[i].hp = std::clamp<int>(v.L(bs::kPartyHp + static_cast<int>(i)), 0, party_[i].def.hp);
    party_[i].guarding = (guards >> i & 1) != 0;
  }
  for (size_t i = 0; i < enemies_.size(); ++i) {
    enemies_[i].hp = std::clamp<int>(v.L(bs::kEnemyHp + static_cast<int>(i)), 0, enemies_[i].def.hp);
    enemies_[i].guarding = (guards >> (kBattlePartyMax + i) & 1) != 0;
  }
  // A command awaited with the actor gone (an edited save) moves on to the next one.
  if (phase_ == Phase::kCommand && (!actor() || actor()->down() || !actor()->party())) phase_ = Phase::kMessage;
  // The stored hit points already include the page's hits; a queue left here would deal damage
  // twice.
  pending_.clear();
  status_dirty_ = true;
  ctx.shell().SetEngineMode(EngineMode::Battle);
  Store(ctx);
  // The save stands at the MAP command, which a load runs again: the battle resumed takes
  // its place, and the story goes on after it once the battle ends.
  ScriptSlot& story = ctx.interpreter().slot(0);
  const Bytes& code = story.image.code;
  // The length is at pc + 2 and the command's code at pc + 3, so the next command starts at pc + 3
  // + length: from 100 with length 5 that is 108. Anything but a MAP command leaves pc unchanged.
  if (story.pc + 3 < code.size() && code[story.pc + 2] > 0 && code[story.pc + 3] == OpByte(Op::kMap)) {
    story.pc = std::min<uint32_t>(story.pc + 3 + code[story.pc + 2], static_cast<uint32_t>(code.size()));
  }
}

// Gives the hit points as they stand, without the hits still pending, in a form such as {"turn":
// 2, "party": [30, 12], "enemies": [0]}.
std::string Battle::DumpJson() const {
  std::ostringstream out;
  out << "{\"turn\": " << turn_ << ", \"party\": [";
  for (size_t i = 0; i < party_.size(); ++i) out << (i ? ", " : "") << party_[i].hp;
  out << "], \"enemies\": [";
  for (size_t i = 0; i < enemies_.size(); ++i) out << (i ? ", " : "") << enemies_[i].hp;
  out << "]}";
  return out.str();
}

// --- The mode screen -----------------------------------------------------------------------------

InputResult BattleScreen::MouseDown(EngineContext& ctx, int bits) {
  // The message window's own buttons come first, so a click on one does not also advance the
  // battle.
  if (ctx.roles().message_window().Buttons(ctx, bits)) return InputResult::kTaken;
  ctx.battle().Click(ctx, bits);
  return InputResult::kTaken;
}

InputResult BattleScreen::MouseUp(EngineContext& ctx, int bits) {
  ctx.roles().message_window().MouseUp(ctx, bits);
  return InputResult::kPass;
}

bool BattleScreen::MouseMove(EngineContext& ctx) {
  ctx.roles().message_window().MouseMove(ctx);
  ctx.battle().Hover(ctx);
  return true;
}

// The wheel neither advances nor opens the backlog: the battle's pages are not the story's.
InputResult BattleScreen::Wheel(EngineContext&, int) { return InputResult::kTaken; }

void BattleScreen::Update(EngineContext& ctx) {
  ctx.roles().effects().UpdateMangaSymbols(ctx);
  ctx.battle().Update(ctx);
}

void BattleScreen::Frame(EngineContext& ctx, FramePass pass) { ctx.battle().Frame(ctx, pass); }

// After Finish this does nothing, since Abandon returns when no battle is running, and the outcome
// stays as written.
void BattleScreen::Close(EngineContext& ctx) { ctx.battle().Abandon(ctx); }

}  // namespace tsu
