// The engine's sound: the voice of the message, one-shot effects, eight looping-effect
// slots with fades, two background voices, the text-sound pool, the system-sound ring and
// the music (Ogg through the kit, or the streamed music of the title's music archive),
// with the player's volumes, mutes and voice filters kept in global values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/roles.h"
#include "engine/sound/streamed_music.h"

namespace tsu {

class Kit;
class Variables;

// What a volume and a mute are picked for.
enum class ChannelType : int { kMaster = 0, kMusic, kVoice, kEffect, kLoopEffect, kSystemSound, kBackgroundVoice };
constexpr int kChannelTypeCount = 7;

constexpr int kLoopSlots = 8;
constexpr int kTextSoundPool = 8;
constexpr int kSystemSoundRing = 4;
constexpr int kVoiceFilters = 32;
constexpr int kVoiceOffCodes = 16;
constexpr int kSliders = 10;
constexpr int kFullLevel = 65536;  // a looping slot's fade level at full volume (16.16)

// A voice filter of the "_system" definitions ("FLTnn" keys): the name part that picks a
// character's voices, and the character volume it shares with another entry when linked.
struct VoiceFilter {
  std::string name_part;  // "" for an unused entry
  int linked_to = -1;     // the entry whose volume and switch this one shares, -1 none
  int default_volume = 0;
};

// The sound layout the title chose: from the configuration and the "_system" keys.
struct SoundLayout {
  bool sliders = false;                            // slider layout (else the classic five volumes)
  bool fifth_is_system = false;                    // classic: the fifth volume serves system sounds
  std::array<int, kChannelTypeCount> slider_of{};  // the slider bound to each channel type
  std::array<int, kSliders> slider_defaults{};
  std::array<VoiceFilter, kVoiceFilters> filters;
  std::array<std::string, kVoiceOffCodes> voice_off_codes;  // upper case, "" unused
  std::array<int, 5> default_volumes{};                     // master, music, voice, effect, fifth
  std::array<uint16_t, 32> music_loop_ms{};                 // music n at n - 1
};

class SoundSystem final : public SoundRole {
 public:
  SoundSystem();
  ~SoundSystem() override;

  // --- SoundRole ---------------------------------------------------------------------
  bool Init(EngineContext& ctx) override;
  void ReadDefinitions(EngineContext& ctx) override;
  void ShutDown(EngineContext& ctx) override;
  void Update(EngineContext& ctx) override;
  bool VoicePlaying(EngineContext& ctx) override;
  bool EffectPlaying(EngineContext& ctx) override;
  void StopVoice(EngineContext& ctx) override;
  void StopEffect(EngineContext& ctx) override;
  void ApplyVolumes(EngineContext& ctx) override;
  bool VoicesContinueAfterClick(EngineContext& ctx) override;
  void ApplyMovieVolume(EngineContext& ctx, Handle movie) override;
  void PlayVoice(EngineContext& ctx, const std::string& name) override { PlayVoiceChecked(ctx, name); }
  void PlayEffect(EngineContext& ctx, const std::string& name) override;
  void PlayTextSound(EngineContext& ctx, const std::string& name) override;
  void StopEffects(EngineContext& ctx) override { CutEffect(ctx); }
  void PlaySystemSound(EngineContext& ctx, SystemSound sound) override;
  void ReplayLastVoice(EngineContext& ctx) override;
  void ReplayVoice(EngineContext& ctx, const std::string& name) override { PlayVoiceChecked(ctx, name); }
  SoundSaveState SaveState(EngineContext& ctx) override;
  void RestoreAfterLoad(EngineContext& ctx, const SoundSaveState& state) override;
  void StopAll(EngineContext& ctx) override;
  void Suspend(EngineContext& ctx) override;
  void Resume(EngineContext& ctx) override;
  int ChannelVolume(EngineContext& ctx, int type) override { return Volume(ctx, static_cast<ChannelType>(type)); }
  void ApplyMuteSettings(EngineContext& ctx) override;
  void PlayMusic(EngineContext& ctx, int n) override;
  void PlayLoopEffect(EngineContext& ctx, const std::string& name, int slot) override;
  void PlayBackgroundVoices(EngineContext& ctx, const std::string& names) override;

  // --- The rest of the operations (commands and tags) ----------------------------------
  // 0 playing, 1 not played (filtered, muted or no name), -1 no such voice.
  int PlayVoiceChecked(EngineContext& ctx, const std::string& name);
  void CutEffect(EngineContext& ctx);
  void FadeInLoopEffect(EngineContext& ctx, const std::string& name, int slot, int ms);
  void FadeOutLoopEffect(EngineContext& ctx, int slot, int ms);
  void CrossFadeLoopEffect(EngineContext& ctx, const std::string& name, int ms);
  void StopLoopEffect(EngineContext& ctx, int slot);
  void FadeOutMusic(EngineContext& ctx, int step);
  // The CV command: the voice is remembered (and played unless skipping).
  void SetLastVoice(std::string name) { last_voice_ = std::move(name); }
  void SetBackgroundVoiceName(std::string name) { background_voice_name_ = std::move(name); }

  // --- Reading the state (the state dump and tests) -----------------------------------
  int Volume(EngineContext& ctx, ChannelType type) const;
  const SoundLayout& layout() const { return layout_; }
  Handle voice() const { return voice_; }
  Handle effect() const { return effect_; }
  struct LoopSlot {
    Handle handle = kNoSound;
    int32_t level = 0;
    int32_t step = 0;
  };
  const LoopSlot& loop_slot(int slot) const { return loops_[static_cast<size_t>(slot)]; }
  Handle background_voice(int i) const { return background_[static_cast<size_t>(i)]; }
  Handle music() const { return music_; }
  int music_fade_remaining() const { return music_fade_remaining_; }
  const StreamedMusic& streamed_music() const { return *stream_; }
  const std::string& loop_effect_name() const { return loop_effect_name_; }
  const std::string& background_voice_name() const { return background_voice_name_; }
  const std::string& last_voice() const { return last_voice_; }
  bool device_started() const { return device_started_; }

 private:
  static constexpr Handle kNoSound = -1;
  // The rules by which an operation leaves its channel alone (mutes, filters, silence).
  enum class SkipRule {
    kVoice,
    kBackgroundVoice,
    kEffect,
    kSystemSound,
    kLoopEffect,
    kCrossFade,
    kOggMusic,
    kStreamedMusic
  };
  bool Skips(EngineContext& ctx, SkipRule rule, bool filtered) const;

  int ToKitVolume(EngineContext& ctx, int v) const;
  bool Filtered(EngineContext& ctx, std::string_view name) const;
  int CharacterVolume(EngineContext& ctx, std::string_view name) const;
  bool SliderMuted(EngineContext& ctx, ChannelType type) const;
  bool UsesStreamedMusic(EngineContext& ctx) const;
  // The fade-stop of a handle (voices, effects, loops): a short ramp to silence.
  void FadeStop(EngineContext& ctx, Handle& h);
  void ReportMissing(EngineContext& ctx, bool voice, std::string_view name);

  Handle LoadVoice(EngineContext& ctx, const std::string& name, bool variant);
  Handle LoadEffect(EngineContext& ctx, const std::string& name);
  Handle LoadOggMusic(EngineContext& ctx, int n);
  void StopMusicNow(EngineContext& ctx);
  // Fade frames for a time in ms (0 = 2000): ms over the display's refresh value.
  int FadeFrames(EngineContext& ctx, int ms) const;
  void UpdateActivity(EngineContext& ctx);
  // Starts a slot's fall to silence over `frames` frames.
  static void FadeOutSlot(LoopSlot& s, int frames);

  SoundLayout layout_;
  bool device_started_ = false;
  bool active_ = true;
  int master_ramp_ = -1;  // rising master volume after the window came back, -1 none
  uint32_t ramp_tick_ = 0;

  Handle voice_ = kNoSound;
  int voice_character_volume_ = 256;
  Handle effect_ = kNoSound;
  std::array<LoopSlot, kLoopSlots> loops_{};
  int cross_fade_slot_ = 0;
  std::array<Handle, 2> background_{kNoSound, kNoSound};
  int background_character_volume_ = 256;
  Handle music_ = kNoSound;
  int music_fade_remaining_ = 0;
  int music_fade_step_ = 0;
  struct PoolEntry {
    Handle handle = kNoSound;
    std::string name;
  };
  std::array<PoolEntry, kTextSoundPool> pool_{};
  std::array<Handle, kSystemSoundRing> ring_{kNoSound, kNoSound, kNoSound, kNoSound};
  int ring_position_ = 0;
  std::unique_ptr<StreamedMusic> stream_;

  std::string loop_effect_name_;
  std::string background_voice_name_;
  std::string last_voice_;
};

// The sound commands of the script: CV, SE, SELOOP, SEOFF, MUSIC, BGCV, MULTI, LPSEFO,
// LPSEFI, LPSEXF.
class CommandHandlers;
void RegisterSoundCommands(CommandHandlers& handlers);

}  // namespace tsu
