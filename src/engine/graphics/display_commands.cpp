// The display commands of the script language, registered in the command table: their
// operands decoded and handed to the layer operations, transitions and screen effects.
#include <array>
#include <utility>
#include <vector>

#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/command_table.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"

namespace tsu {

namespace {

// Decodes the operands of the display commands and passes them to the graphics, transition and
// effect code. Each handler reads from a reader that moves forward, so reads must follow the
// operand order of the compiled record, including values that are not used. The returned step
// tells the interpreter whether to go on or end the step, often taken from the result of the
// graphics call. The table at the end ties opcodes to handlers, and RegisterDisplayCommands
// installs them.
constexpr Step kNext = Step::kNext, kEndStep = Step::kEndsStep;

int16_t I16(OperandReader& r) { return r.I16(); }

// A command that lets the following step run even when this one asked to stop.
Step RunOn(EngineContext& engine) {
  engine.shell().step_counter1 = 1;
  return kNext;
}

Step Background(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  Graphics& g = engine.graphics();
  Variables& v = engine.vars();
  int transition = r.U8();
  const std::string name = r.Text();
  // During a scroll roll the picture belongs to the roll. Leaving here keeps the recorded
  // background, the name box and the sprites untouched.
  if (engine.shell().engine_mode == EngineMode::ScrollRoll) {
    engine.roles().roll().RollPicture(engine, name);
    return kEndStep;
  }
  g.record().background_line = engine.interpreter().CommandLine();
  // Recorded before the replacement below, so the record keeps the transition the script asked for
  // and not the shortened one.
  g.record().background_transition = transition;
  engine.roles().message_window().HideNameBox(engine);
  // Transition 4 stands in for any other nonzero one when the short-effects setting is on and
  // waits while skipping are off. A 0 stays 0, since the test further down treats it as needing no
  // stop.
  if (v.G(GlobalValue::kShortEffectsWhileSkipping) != 0 && v.S(SystemValue::kWaitsWhileSkipping) == 0 &&
      transition != 0)
    transition = 4;
  // The two opcodes share this handler and differ only here: kBgKeep leaves the sprites standing.
  // The test for nonzero also catches -1, the count that marks chars.
  if (a.opcode == Op::kBg && g.sprite_count() != 0) g.ClearSprites(engine, -1);
  const bool end = g.ShowBackground(engine, name, transition);
  // Going on needs both a transition of 0 and a false result. A nonzero transition ends the step
  // whatever ShowBackground returned.
  if (transition == 0 && !end) return kNext;
  engine.shell().stop_after_step = true;
  return kEndStep;
}

Step Sprites(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  Graphics& g = engine.graphics();
  const int transition = r.U8();
  const int n = r.U8();
  auto& names = g.sprite_names();
  for (int k = 0; k < n; ++k) {
    std::string name = r.Text();
    // The name is read before this test, so surplus names are consumed without being stored. A "-"
    // keeps what the slot had: "a", "-", "c" replaces slots 0 and 2 and leaves slot 1 alone.
    if (k >= kSpriteSlots || name == "-") continue;
    names[static_cast<size_t>(k)] = std::move(name);
  }
  g.record().sprites_line = engine.interpreter().CommandLine();
  // Chars give way to the layout: none of them may come back with a later char.
  if (g.sprite_count() == -1) g.ClearSprites(engine, -1);
  g.set_sprite_count(std::min(n, kSpriteSlots));
  return g.ShowSprites(engine, transition) ? kEndStep : kNext;
}

Step Bring(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  Graphics& g = engine.graphics();
  r.U8();  // the speed has no effect
  const int n = r.U8();
  if (n == 0) {
    // A count of 0 puts every slot back to 256, the same value an operand of 0 gives below.
    for (int i = 0; i < kSpriteSlots; ++i) g.SetSpriteZoom(i, 256);
    return kNext;
  }
  engine.vars().S(SystemValue::kBringCount) = n;
  // Each operand adds a quarter of 256: 0 gives 256 and 2 gives 384. Slots from n on keep the zoom
  // they had.
  for (int i = 0; i < n; ++i) g.SetSpriteZoom(i, r.U8() * 64 + 256);
  return kNext;
}

Step SpriteLayout(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const int kind = r.U8();
  std::vector<int> values;
  // Kind 3 carries neither a count nor values, so nothing more may be read for it; it goes on with
  // an empty list.
  if (kind != 3) {
    const int n = r.U8();
    for (int k = 0; k < n; ++k) values.push_back(I16(r));
  }
  engine.graphics().SetSpriteLayout(engine, kind, values);
  return kNext;
}

Step ObjectFields(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const int n = r.U8();
  std::vector<int32_t> values;
  // The operands are 16-bit codes that ReadOperand turns into values, so a script can give these
  // fields through variables.
  for (int k = 0; k < n; ++k) values.push_back(engine.vars().ReadOperand(r.U16(), engine.reporter()));
  // Needed before the next line, since an empty list has neither a first value nor a rest to take.
  if (values.empty()) return kNext;
  engine.graphics().SetObjectFields(engine, values[0], std::span<const int32_t>(values).subspan(1));
  return kNext;
}

Step Animation(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const std::string name = r.Text();
  const int skip = r.U8();
  engine.roles().sound().StopVoice(engine);
  engine.roles().sound().StopEffect(engine);
  // A nonzero operand forbids skipping, although the local name reads the other way round.
  engine.shell().movie_skip_forbidden = skip != 0;
  // With animations turned off, or with an anim_type other than 0 or 1, nothing is started. Voice
  // and effect have been stopped by then, and the step still ends.
  if (engine.vars().G(GlobalValue::kNoAnimations) == 0) {
    if (engine.config().anim_type == 0) {
      engine.graphics().StartMovieAnimation(engine, name);
    } else if (engine.config().anim_type == 1) {
      engine.graphics().StartFrameAnimation(engine, name);
    }
  }
  engine.shell().stop_after_step = true;
  return kEndStep;
}

// A rule picture for the transitions: the cached SoftImage, or -1 for no name.
Handle RulePicture(EngineContext& engine, const std::string& name) {
  // An empty name never reaches the loader, so a command without a rule picture causes no load.
  return name.empty() ? kNoHandle : engine.graphics().LoadPicture(engine, name);
}

Step ClearSprites(EngineContext& engine, CommandArgs& a) {
  return engine.graphics().ClearSprites(engine, a.operands.U8()) ? kEndStep : kNext;
}

Step Overlay(EngineContext& engine, CommandArgs& a) {
  const int transition = a.operands.U8();
  const std::string name = a.operands.Text();
  return engine.graphics().ShowOverlay(engine, name, transition) ? kEndStep : kNext;
}

Step Face(EngineContext& engine, CommandArgs& a) {
  Graphics& g = engine.graphics();
  const int transition = a.operands.U8();
  const std::string name = a.operands.Text();
  g.record().face_line = engine.interpreter().CommandLine();
  g.record().face_transition = transition;
  // There are three outcomes: a true result ends the step, an instant change lets the following
  // step run as well, and any other change just goes on to the next command.
  if (g.ShowFace(engine, name, transition)) return kEndStep;
  return transition == 0 ? RunOn(engine) : kNext;
}

Step PlaceChar(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const int slot = r.U8();
  const std::string name = r.Text();
  // Declarators in one declaration are evaluated from left to right, so x is read before y.
  // Reading both inside the call's argument list would leave their order open.
  const int x = I16(r), y = I16(r);
  engine.graphics().PlaceChar(engine, slot, name, x, y);
  return RunOn(engine);
}

Step RemoveChar(EngineContext& engine, CommandArgs& a) {
  engine.graphics().RemoveChar(engine, a.operands.U8());
  return RunOn(engine);
}

// IN_SPR, OUT_SPR and MOV_SPR: the slide kind follows the opcodes' order.
Step SlideSprite(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const int slot = r.U8();
  const int ms = r.U16();
  const int x = I16(r), y = I16(r);
  // The kind is the distance from kInSpr, giving 0 for IN_SPR itself. OUT_SPR and MOV_SPR depend
  // on the opcode numbering, so inserting an opcode among the three would change the kinds passed
  // on.
  engine.graphics().SlideSprite(engine, OpByte(a.opcode) - OpByte(Op::kInSpr), slot, ms, x, y);
  return kEndStep;
}

Step PositionSprite(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const int slot = r.U8();
  const int x = I16(r), y = I16(r);
  r.U16();  // z is not used
  engine.graphics().PositionSprite(slot, x, y);
  return RunOn(engine);
}

Step SpriteAlpha(EngineContext& engine, CommandArgs& a) {
  // The slot is read in a statement of its own because C++ does not fix the order in which call
  // arguments are evaluated. The alpha is then the only read left in the call.
  const int slot = a.operands.U8();
  engine.graphics().SetSpriteAlpha(slot, a.operands.U8());
  return RunOn(engine);
}

Step SpriteZoom(EngineContext& engine, CommandArgs& a) {
  const int slot = a.operands.U8();
  engine.graphics().SetSpriteZoom(slot, I16(a.operands));
  a.operands.U16();  // stepped over
  return RunOn(engine);
}

Step PlaceObject(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const int slot = r.U8();
  const std::string name = r.Text();
  const int x = I16(r), y = I16(r);
  r.U8();  // not used
  engine.graphics().PlaceObject(engine, slot, name, x, y);
  return RunOn(engine);
}

Step RemoveObject(EngineContext& engine, CommandArgs& a) {
  engine.graphics().RemoveObject(engine, a.operands.U8());
  return RunOn(engine);
}

Step SlideObject(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  // Here the kind is an operand and not derived from the opcode. The handler also goes straight
  // on, where SlideSprite ends the step.
  const int kind = r.U8();
  const int slot = r.U8();
  const int ms = r.U16();
  const int x = I16(r), y = I16(r);
  r.U16();  // the fourth number is not used
  engine.graphics().SlideObject(engine, kind, slot, ms, x, y);
  return kNext;
}

Step ZoomBackground(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  Graphics& g = engine.graphics();
  const int zoom = I16(r), ms = r.U16(), x = I16(r), y = I16(r);
  g.record().zoom_line = engine.interpreter().CommandLine();
  g.record().zoom_ms = ms;
  g.ZoomBackground(engine, zoom, ms, x, y);
  // A zoom without duration lets the following step run; one that takes time only continues with
  // the next command.
  return ms == 0 ? RunOn(engine) : kNext;
}

Step BackgroundMovie(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  // The name comes before the transition in this record, the reverse of the overlay and face
  // commands, so the reads cannot be copied from one to the other.
  const std::string name = r.Text();
  const int transition = r.U8();
  const bool loop = r.U8() != 0;
  return engine.graphics().PlayBackgroundMovie(engine, name, loop, transition) ? kEndStep : kNext;
}

Step Update(EngineContext& engine, CommandArgs& a) {
  engine.transitions().Start(engine, a.operands.U8());
  return kEndStep;
}

Step MaskFade(EngineContext& engine, CommandArgs& a) {
  const int ms = a.operands.U16();
  const std::string rule = a.operands.Text();
  // In skip mode neither the rule picture is loaded nor the fade started, but the step ends just
  // the same, so the script keeps its stepping.
  if (!engine.shell().skip_mode) engine.transitions().MaskFade(engine, ms, RulePicture(engine, rule));
  return kEndStep;
}

Step SetRuleMask(EngineContext& engine, CommandArgs& a) {
  std::string name = a.operands.Text();
  engine.transitions().SetRuleMask(engine, RulePicture(engine, name));
  // The name is moved away here, so it has to come after RulePicture has used it. An empty name
  // passes no picture to the transitions and is stored as the mask name too.
  engine.graphics().set_mask_name(std::move(name));
  return kNext;
}

Step MakeRuleMask(EngineContext& engine, CommandArgs& a) {
  engine.transitions().MakeRuleMask(engine, a.operands.U8());
  return kNext;
}

Step ClearMemory(EngineContext& engine, CommandArgs&) {
  engine.graphics().ReloadPersistentImages(engine, false);
  engine.graphics().RebuildGraphImages(engine, true);
  return kNext;
}

Step Shake(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const int kind = r.U8();
  const int amplitude = r.U16(), ms = r.U16();
  engine.roles().effects().StartShake(engine, kind, amplitude, ms);
  return kNext;
}

Step ScrollPicture(EngineContext& engine, CommandArgs& a) {
  OperandReader& r = a.operands;
  const std::string name = r.Text();
  const int n = r.U8(), m = r.U8();
  engine.roles().effects().ScrollPicture(engine, name, n, m);
  return kNext;
}

Step MangaSymbol(EngineContext& engine, CommandArgs& a) {
  // Read before the call so that the name is taken from the record ahead of the byte behind it.
  const std::string name = a.operands.Text();
  engine.roles().effects().StartMangaSymbol(engine, name, a.operands.U8());
  return kNext;
}

Step Maintenance(EngineContext& engine, CommandArgs& a) {
  engine.graphics().MaintenanceDump(engine, a.operands.U8());
  return kEndStep;
}

using DisplayCommand = Step (*)(EngineContext&, CommandArgs&);

// Some handlers stand under several opcodes and look at a.opcode to tell them apart, namely
// Background and SlideSprite. A new command needs an entry here to be registered; the array size
// follows from the list.
constexpr auto kDisplayCommands = std::to_array<std::pair<Op, DisplayCommand>>({
    {Op::kBg, Background},         {Op::kBgKeep, Background},
    {Op::kSpr, Sprites},           {Op::kClrs, ClearSprites},
    {Op::kOvr, Overlay},           {Op::kFace, Face},
    {Op::kChar, PlaceChar},        {Op::kDelChar, RemoveChar},
    {Op::kInSpr, SlideSprite},     {Op::kOutSpr, SlideSprite},
    {Op::kMovSpr, SlideSprite},    {Op::kPosSpr, PositionSprite},
    {Op::kTransSpr, SpriteAlpha},  {Op::kZoomSpr, SpriteZoom},
    {Op::kBring, Bring},           {Op::kSetSpr, SpriteLayout},
    {Op::kObjSet, PlaceObject},    {Op::kObjDel, RemoveObject},
    {Op::kObjSlide, SlideObject},  {Op::kObj, ObjectFields},
    {Op::kBgZoom, ZoomBackground}, {Op::kBgAnim, BackgroundMovie},
    {Op::kAnim, Animation},        {Op::kUpdate, Update},
    {Op::kMFade, MaskFade},        {Op::kMask, SetRuleMask},
    {Op::kMakeMask, MakeRuleMask}, {Op::kMemClr, ClearMemory},
    {Op::kShake, Shake},           {Op::kScroll, ScrollPicture},
    {Op::kManpu, MangaSymbol},     {Op::kMaintenance, Maintenance},
});

}  // namespace

void RegisterDisplayCommands(CommandHandlers& handlers) {
  for (const auto& [opcode, run] : kDisplayCommands) handlers.Register(opcode, run);
}

}  // namespace tsu
