// The display commands of the script language: their operands decoded and handed to the
// layer operations, transitions and the effects of other subsystems.
#include <vector>

#include "engine/graphics/graphics.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"
#include "engine/graphics/transition.h"

namespace tsu {

namespace {

enum Op : uint8_t {
  kBg = 0x10, kBgKeep = 0x11, kSpr = 0x12, kClrs = 0x13, kShake = 0x23, kBring = 0x2B, kMask = 0x2E, kOvr = 0x38,
  kObjSet = 0x3B, kObjDel = 0x3C, kObjSlide = 0x3D, kAnim = 0x41, kMaintenance = 0x42, kMakeMask = 0x44,
  kFace = 0x47, kObj = 0x49, kScroll = 0x4B, kUpdate = 0x4F, kInSpr = 0x50, kOutSpr = 0x51, kMovSpr = 0x52,
  kPosSpr = 0x55, kMfade = 0x56, kChar = 0x57, kDelChar = 0x58, kMemclr = 0x59, kTransSpr = 0x5D, kZoomSpr = 0x5E,
  kBgZoom = 0x63, kSetSpr = 0x68, kBgAnim = 0x69, kManpu = 0x6D,
};

constexpr Step kNext = Step::kNext, kEndStep = Step::kEndsStep;

int16_t I16(ByteReader& r) { return static_cast<int16_t>(r.U16()); }

// A command that lets the following step run even when this one asked to stop.
Step RunOn(EngineContext& engine) {
  engine.shell().step_counter1 = 1;
  return kNext;
}

Step Background(EngineContext& engine, uint8_t opcode, ByteReader& r) {
  Graphics& g = engine.graphics();
  Variables& v = engine.vars();
  int transition = r.U8();
  const std::string name = engine.interpreter().CommandString(r.U16());
  if (engine.shell().engine_mode == EngineMode::ScrollRoll) {
    engine.roles().extras().RollPicture(engine, name);
    return kEndStep;
  }
  g.record().background_line = engine.interpreter().CommandLine();
  g.record().background_transition = transition;
  engine.roles().message_window().HideNameBox(engine);
  if (v.G(GlobalValue::kShortEffectsWhileSkipping) != 0 && v.S(SystemValue::kWaitsWhileSkipping) == 0 && transition != 0) transition = 4;
  if (opcode == kBg && g.sprite_count() != 0) g.ClearSprites(engine, -1);
  const bool end = g.ShowBackground(engine, name, transition);
  if (transition == 0 && !end) return kNext;
  engine.shell().stop_after_step = true;
  return kEndStep;
}

Step Sprites(EngineContext& engine, ByteReader& r) {
  Graphics& g = engine.graphics();
  const int transition = r.U8();
  const int n = r.U8();
  auto& names = g.sprite_names();
  for (int k = 0; k < n; ++k) {
    std::string name = engine.interpreter().CommandString(r.U16());
    if (k >= kSpriteSlots || name == "-") continue;
    names[static_cast<size_t>(k)] = std::move(name);
  }
  g.record().sprites_line = engine.interpreter().CommandLine();
  // Chars give way to the layout: none of them may come back with a later char.
  if (g.sprite_count() == -1) g.ClearSprites(engine, -1);
  g.set_sprite_count(std::min(n, kSpriteSlots));
  return g.ShowSprites(engine, transition) ? kEndStep : kNext;
}

Step Bring(EngineContext& engine, ByteReader& r) {
  Graphics& g = engine.graphics();
  r.U8();  // the speed has no effect
  const int n = r.U8();
  if (n == 0) {
    for (int i = 0; i < kSpriteSlots; ++i) g.SetSpriteZoom(i, 256);
    return kNext;
  }
  engine.vars().S(SystemValue::kBringCount) = n;
  for (int i = 0; i < n; ++i) g.SetSpriteZoom(i, r.U8() * 64 + 256);
  return kNext;
}

Step SpriteLayout(EngineContext& engine, ByteReader& r) {
  const int kind = r.U8();
  std::vector<int> values;
  if (kind != 3) {
    const int n = r.U8();
    for (int k = 0; k < n; ++k) values.push_back(I16(r));
  }
  engine.graphics().SetSpriteLayout(engine, kind, values);
  return kNext;
}

Step ObjectFields(EngineContext& engine, ByteReader& r) {
  const int n = r.U8();
  std::vector<int32_t> values;
  for (int k = 0; k < n; ++k) values.push_back(engine.vars().ReadOperand(r.U16(), engine.reporter()));
  if (values.empty()) return kNext;
  engine.graphics().SetObjectFields(engine, values[0], std::span<const int32_t>(values).subspan(1));
  return kNext;
}

Step Animation(EngineContext& engine, ByteReader& r) {
  const std::string name = engine.interpreter().CommandString(r.U16());
  const int skip = r.U8();
  engine.roles().sound().StopVoice(engine);
  engine.roles().sound().StopEffect(engine);
  engine.shell().movie_skip_forbidden = skip != 0;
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
  return name.empty() ? kNoHandle : engine.graphics().LoadPicture(engine, name);
}

}  // namespace

std::optional<Step> ExecuteDisplayCommand(EngineContext& engine, uint8_t opcode, ByteSpan operands) {
  ByteReader r(operands);
  Graphics& g = engine.graphics();
  Interpreter& in = engine.interpreter();
  ExtrasRole& extras = engine.roles().extras();
  switch (opcode) {
    case kBg:
    case kBgKeep:
      return Background(engine, opcode, r);
    case kSpr:
      return Sprites(engine, r);
    case kClrs:
      return g.ClearSprites(engine, r.U8()) ? kEndStep : kNext;
    case kOvr: {
      const int transition = r.U8();
      return g.ShowOverlay(engine, in.CommandString(r.U16()), transition) ? kEndStep : kNext;
    }
    case kFace: {
      const int transition = r.U8();
      const std::string name = in.CommandString(r.U16());
      g.record().face_line = in.CommandLine();
      g.record().face_transition = transition;
      const bool end = g.ShowFace(engine, name, transition);
      if (end) return kEndStep;
      return transition == 0 ? RunOn(engine) : kNext;
    }
    case kChar: {
      const int slot = r.U8();
      const std::string name = in.CommandString(r.U16());
      const int x = I16(r), y = I16(r);
      g.PlaceChar(engine, slot, name, x, y);
      return RunOn(engine);
    }
    case kDelChar:
      g.RemoveChar(engine, r.U8());
      return RunOn(engine);
    case kInSpr:
    case kOutSpr:
    case kMovSpr: {
      const int slot = r.U8();
      const int ms = r.U16();
      const int x = I16(r), y = I16(r);
      g.SlideSprite(engine, opcode - kInSpr, slot, ms, x, y);
      return kEndStep;
    }
    case kPosSpr: {
      const int slot = r.U8();
      const int x = I16(r), y = I16(r);
      g.PositionSprite(slot, x, y);
      return RunOn(engine);
    }
    case kTransSpr: {
      const int slot = r.U8();
      g.SetSpriteAlpha(slot, r.U8());
      return RunOn(engine);
    }
    case kZoomSpr: {
      const int slot = r.U8();
      g.SetSpriteZoom(slot, I16(r));
      return RunOn(engine);
    }
    case kBring:
      return Bring(engine, r);
    case kSetSpr:
      return SpriteLayout(engine, r);
    case kObjSet: {
      const int slot = r.U8();
      const std::string name = in.CommandString(r.U16());
      const int x = I16(r), y = I16(r);
      g.PlaceObject(engine, slot, name, x, y);
      return RunOn(engine);
    }
    case kObjDel:
      g.RemoveObject(engine, r.U8());
      return RunOn(engine);
    case kObjSlide: {
      const int kind = r.U8();
      const int slot = r.U8();
      const int ms = r.U16();
      const int x = I16(r), y = I16(r);
      g.SlideObject(engine, kind, slot, ms, x, y);
      return kNext;
    }
    case kObj:
      return ObjectFields(engine, r);
    case kBgZoom: {
      const int zoom = I16(r), ms = r.U16(), x = I16(r), y = I16(r);
      g.record().zoom_line = in.CommandLine();
      g.record().zoom_ms = ms;
      g.ZoomBackground(engine, zoom, ms, x, y);
      return ms == 0 ? RunOn(engine) : kNext;
    }
    case kBgAnim: {
      const std::string name = in.CommandString(r.U16());
      const int transition = r.U8();
      const bool loop = r.U8() != 0;
      return g.PlayBackgroundMovie(engine, name, loop, transition) ? kEndStep : kNext;
    }
    case kAnim:
      return Animation(engine, r);
    case kUpdate:
      engine.transitions().Start(engine, r.U8());
      return kEndStep;
    case kMfade: {
      const int ms = r.U16();
      const std::string rule = in.CommandString(r.U16());
      if (!engine.shell().skip_mode) engine.transitions().MaskFade(engine, ms, RulePicture(engine, rule));
      return kEndStep;
    }
    case kMask:
      engine.transitions().SetRuleMask(engine, RulePicture(engine, in.CommandString(r.U16())));
      return kNext;
    case kMakeMask:
      engine.transitions().MakeRuleMask(engine, r.U8());
      return kNext;
    case kMemclr:
      g.ReloadPersistentImages(engine, false);
      g.RebuildGraphImages(engine, true);
      return kNext;
    case kShake: {
      const int kind = r.U8();
      const int amplitude = r.U16(), ms = r.U16();
      extras.StartShake(engine, kind, amplitude, ms);
      return kNext;
    }
    case kScroll: {
      const std::string name = in.CommandString(r.U16());
      const int n = r.U8(), m = r.U8();
      extras.ScrollPicture(engine, name, n, m);
      return kNext;
    }
    case kManpu: {
      const std::string name = in.CommandString(r.U16());
      extras.StartMangaSymbol(engine, name, r.U8());
      return kNext;
    }
    case kMaintenance:
      g.MaintenanceDump(engine, r.U8());
      return kEndStep;
    default:
      return std::nullopt;
  }
}

}  // namespace tsu
