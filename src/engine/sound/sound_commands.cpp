// The script's sound commands, each handing its operands to the sound system.
#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/core/values.h"
#include "engine/script/command_table.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sound/sound_system.h"

namespace tsu {

namespace {

// Binds the sound opcodes to handlers that decode their operands and start, stop or fade sounds.
// Some calls go through the sound role and others straight to the SoundSystem, which also keeps
// the names that saving and replaying need. Operands come from a stream in a fixed order, so each
// handler reads them in separate statements before using them, and then lets the script go on to
// the next command.
std::string Text(EngineContext&, CommandArgs& a) { return a.operands.Text(); }

// Registers a command that reads its operands and hands them to the engine's sound system
// (what tests watch goes through the sound role).
template <typename Action>
void On(CommandHandlers& handlers, Op op, Action) {
  // The action object is not kept: the handler builds a fresh one from its type, so an action
  // passed to On must be a lambda without captures.
  handlers.Register(op, [](EngineContext& ctx, CommandArgs& a) {
    Action{}(ctx, a, &ctx.sound());
    return Step::kNext;
  });
}

}  // namespace

void RegisterSoundCommands(CommandHandlers& handlers) {
  On(handlers, Op::kCv, [](EngineContext& ctx, CommandArgs& a, SoundSystem* sound) {
    // Read before the skip test, so the operand is consumed in skip mode too. A skipped voice is
    // still remembered for replay and, with a non-zero game context, recorded in the message
    // window.
    const std::string name = Text(ctx, a);
    if (!ctx.shell().skip_mode) ctx.roles().sound().PlayVoice(ctx, name);
    sound->SetLastVoice(name);
    if (ctx.vars().S(SystemValue::kGameContext) != 0) ctx.roles().message_window().RecordVoice(ctx, name);
  });
  On(handlers, Op::kSe,
     [](EngineContext& ctx, CommandArgs& a, SoundSystem*) { ctx.roles().sound().PlayEffect(ctx, Text(ctx, a)); });
  On(handlers, Op::kSeLoop, [](EngineContext& ctx, CommandArgs& a, SoundSystem*) {
    std::string name = Text(ctx, a);
    const int slot = a.operands.U8();
    // The name "0" means stop: PlayLoopEffect takes an empty name as a request to stop the slot.
    if (name == "0") name.clear();
    ctx.roles().sound().PlayLoopEffect(ctx, name, slot);
  });
  On(handlers, Op::kSeOff, [](EngineContext& ctx, CommandArgs& a, SoundSystem* sound) {
    const int slot = a.operands.U8();
    sound->StopLoopEffect(ctx, slot);
    ctx.roles().sound().StopEffect(ctx);
  });
  On(handlers, Op::kMusic, [](EngineContext& ctx, CommandArgs& a, SoundSystem* sound) {
    // The 16-bit operand is taken as signed: 5 plays music 5, 0 stops it, and 0xFFCE is -50, a
    // fade-out with step 50.
    const int n = static_cast<int16_t>(a.operands.U16());
    if (n >= 0) {
      ctx.roles().sound().PlayMusic(ctx, n);
    } else {
      sound->FadeOutMusic(ctx, -n);
    }
  });
  On(handlers, Op::kBgCv, [](EngineContext& ctx, CommandArgs& a, SoundSystem* sound) {
    std::string name = Text(ctx, a);
    if (SjisUpper(name) == "OFF") name.clear();
    // Stored separately because PlayBackgroundVoices does not keep the name it is given; saves and
    // unmuting read the stored one.
    sound->SetBackgroundVoiceName(name);
    ctx.roles().sound().PlayBackgroundVoices(ctx, name);
  });
  On(handlers, Op::kMulti, [](EngineContext& ctx, CommandArgs& a, SoundSystem*) {
    const std::string name = Text(ctx, a);
    ctx.roles().sound().PlayTextSound(ctx, name);
  });
  On(handlers, Op::kLpSeFo, [](EngineContext& ctx, CommandArgs& a, SoundSystem* sound) {
    const int ms = a.operands.U16();
    const int slot = a.operands.U8();
    sound->FadeOutLoopEffect(ctx, slot, ms);
  });
  On(handlers, Op::kLpSeFi, [](EngineContext& ctx, CommandArgs& a, SoundSystem* sound) {
    const std::string name = Text(ctx, a);
    const int ms = a.operands.U16();
    const int slot = a.operands.U8();
    sound->FadeInLoopEffect(ctx, name, slot, ms);
  });
  On(handlers, Op::kLpSeXf, [](EngineContext& ctx, CommandArgs& a, SoundSystem* sound) {
    const std::string name = Text(ctx, a);
    const int ms = a.operands.U16();
    sound->CrossFadeLoopEffect(ctx, name, ms);
  });
}

}  // namespace tsu
