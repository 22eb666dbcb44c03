// The engine's sound channels: lookup of voices and effects in the title's archives,
// volumes from the player's settings, fades advanced once a frame.
#include "engine/sound/sound_system.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/values.h"
#include "engine/resources/resources.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "kit/kit.h"

namespace tsu {

namespace {

// The ramp of a fade-stop: 33 steps of a millisecond.
constexpr int kFadeStopMs = 33;
// Start value of the countdown for Ogg music fades, and the divisor that turns what remains into a
// volume. Update subtracts the script's step once a frame, so a step of 50 takes 60 frames.
constexpr int kMusicFadeLength = 3000;
// The refresh value fades are divided by when the display does not give a usable one.
constexpr int kFallbackRefresh = 60;

// Pads to two digits but does not cut longer numbers: with "BGM%02d", 5 gives BGM05 and 123 gives
// BGM123.
std::string Numbered(const char* format, int n) {
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), format, n);
  return buffer.data();
}

// An empty part must match nothing: find would report it at position 0 of every name, and an unset
// filter would then apply to all voices.
bool Contains(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

// Volumes come from the system data as whole 32-bit values; the sound takes them within
// their ranges so that no product of two overflows. The stored values stay as they are.
constexpr int kMaxVolume = 255;
// Weights are divided by 256, so 256 leaves a volume unchanged and 128 halves it.
constexpr int kMaxCharacterVolume = 256;  // also the volume of a voice no filter picks
constexpr int kMaxDucking = 10;
// Brings a stored value into 0 to 255 on reading only: 300 counts as 255 and -5 as 0.
int StoredVolume(const Variables& v, int g) { return std::clamp(v.G(g), 0, kMaxVolume); }

}  // namespace

SoundSystem::SoundSystem() : stream_(std::make_unique<StreamedMusic>()) {}
// The destructor gets no context to reach the kit with, so the channels' handles are deleted by
// ShutDown.
SoundSystem::~SoundSystem() = default;

// --- Volumes ------------------------------------------------------------------------------

int SoundSystem::Volume(EngineContext& ctx, ChannelType type) const {
  // Gives a channel's own volume from one of two layouts. With sliders, the channel is mapped to a
  // slider number, and several channels may share one; without them, each channel reads one of the
  // five fixed settings.
  const Variables& v = ctx.vars();
  if (layout_.sliders)
    return StoredVolume(v, GlobalValue::kSliderVolumes + layout_.slider_of[static_cast<size_t>(type)]);
  const bool fifth_system = layout_.fifth_is_system;
  switch (type) {
    case ChannelType::kMaster: {
      const int master = StoredVolume(v, GlobalValue::kMasterVolume);
      // A ramp of -1 means none is running. While one runs it caps the master: with a ramp at 40
      // and a setting of 200 the result is 40.
      return master_ramp_ >= 0 ? std::min(master_ramp_, master) : master;
    }
    case ChannelType::kMusic:
      return StoredVolume(v, GlobalValue::kMusicVolume);
    case ChannelType::kVoice:
      return StoredVolume(v, GlobalValue::kVoiceVolume);
    case ChannelType::kEffect:
      return StoredVolume(v, GlobalValue::kEffectVolume);
    case ChannelType::kLoopEffect:
      // Looping effects and system sounds divide two settings between them: whichever does not own
      // the fifth setting follows the effect volume. Skips and ApplyMuteSettings have to agree
      // with this split.
      return StoredVolume(v, fifth_system ? GlobalValue::kEffectVolume : GlobalValue::kFifthVolume);
    case ChannelType::kSystemSound:
      return StoredVolume(v, fifth_system ? GlobalValue::kFifthVolume : GlobalValue::kEffectVolume);
    case ChannelType::kBackgroundVoice:
      return StoredVolume(v, GlobalValue::kFifthVolume);
  }
  return 0;
}

int SoundSystem::ToKitVolume(EngineContext& ctx, int v) const {
  // While the engine counts as inactive or the Panic screen is up, every volume that passes
  // through here becomes 0; the sounds themselves keep running.
  if (!active_ || ctx.shell().sub_screen == SubScreen::Panic) return 0;
  // Both factors are at most 255, so full volume comes out as 255 * 255 / 256 = 254.
  return v * Volume(ctx, ChannelType::kMaster) / 256;
}

bool SoundSystem::SliderMuted(EngineContext& ctx, ChannelType type) const {
  // The mutes are one bit per slider, so slider 2 is muted when the value has bit 2 set, as in 4.
  // Channels that share a slider are muted together.
  const int slider = layout_.slider_of[static_cast<size_t>(type)];
  return (ctx.vars().G(GlobalValue::kSliderMutes) >> slider & 1) != 0;
}

bool SoundSystem::Filtered(EngineContext& ctx, std::string_view name) const {
  const Variables& v = ctx.vars();
  // Unsigned, so that shifting a value with its top bit set brings in zeros and not copies of the
  // sign.
  const uint32_t codes_off = static_cast<uint32_t>(v.G(GlobalValue::kCodeVoicesOff));
  for (int i = 0; i < kVoiceOffCodes; ++i) {
    if ((codes_off >> i & 1) && Contains(name, layout_.voice_off_codes[static_cast<size_t>(i)])) return true;
  }
  const uint32_t filters_off = static_cast<uint32_t>(v.G(GlobalValue::kFilterVoicesOff));
  for (int i = 0; i < kVoiceFilters; ++i) {
    const VoiceFilter& f = layout_.filters[static_cast<size_t>(i)];
    // A linked filter matches by its own text but obeys the switch of the filter it is linked to.
    // If filter 5 is linked to 2, bit 2 decides for names containing the text of filter 5.
    const int owner = f.linked_to >= 0 ? f.linked_to : i;
    if ((filters_off >> owner & 1) && Contains(name, f.name_part)) return true;
  }
  return false;
}

int SoundSystem::CharacterVolume(EngineContext& ctx, std::string_view name) const {
  for (int i = 0; i < kVoiceFilters; ++i) {
    const VoiceFilter& f = layout_.filters[static_cast<size_t>(i)];
    // The first matching filter by index decides, so when a name contains the texts of two filters
    // the lower number sets its volume. A linked filter reads the volume of its target.
    if (!Contains(name, f.name_part)) continue;
    return std::clamp(ctx.vars().G(GlobalValue::kCharacterVolumes + (f.linked_to >= 0 ? f.linked_to : i)), 0,
                      kMaxCharacterVolume);
  }
  return kMaxCharacterVolume;
}

bool SoundSystem::UsesStreamedMusic(EngineContext& ctx) const {
  // Without archives this is false, which sends music down the Ogg path, where a file beside the
  // title can still be found.
  const ResourceArchives* a = ctx.archives();
  return a && a->archive(ArchiveKind::NumberedMusic) && !a->MusicFromOggArchive();
}

// Decides whether a new sound is not started at all, which is different from starting it at volume
// 0. A channel whose rule ignores zero volume still starts silently and becomes audible when
// ApplyVolumes sees a higher setting. The caller passes in the result of Filtered where the voice
// filters apply.
bool SoundSystem::Skips(EngineContext& ctx, SkipRule rule, bool filtered) const {
  const Variables& v = ctx.vars();
  auto set = [&](int g) { return v.G(g) != 0; };
  auto silent = [&](ChannelType t) { return Volume(ctx, t) == 0; };
  if (!layout_.sliders) {
    const bool master_mute = set(GlobalValue::kMasterMute);
    switch (rule) {
      case SkipRule::kVoice:
        return filtered || set(GlobalValue::kVoiceMute) || master_mute;
      case SkipRule::kBackgroundVoice:
        return set(GlobalValue::kVoiceMute) || master_mute;
      case SkipRule::kEffect:
        // In this layout effects and looping effects are also dropped at volume 0, while voices
        // and music look only at the mutes.
        return filtered || set(GlobalValue::kEffectMute) || master_mute || silent(ChannelType::kEffect);
      case SkipRule::kSystemSound:
        return set(GlobalValue::kFifthMute) || master_mute;
      case SkipRule::kLoopEffect:
        return filtered || master_mute || silent(ChannelType::kLoopEffect);
      case SkipRule::kCrossFade:
        return filtered || set(GlobalValue::kFifthMute) || master_mute;
      case SkipRule::kOggMusic:
      case SkipRule::kStreamedMusic:
        return set(GlobalValue::kMusicMute) || master_mute;
    }
    return false;
  }
  // The master slider's mute covers every channel. Its volume is not tested, so a master at 0 does
  // not stop sounds from starting.
  auto muted = [&](ChannelType t) { return SliderMuted(ctx, ChannelType::kMaster) || SliderMuted(ctx, t); };
  switch (rule) {
    case SkipRule::kVoice:
      return filtered || muted(ChannelType::kVoice) || silent(ChannelType::kVoice);
    case SkipRule::kBackgroundVoice:
      return muted(ChannelType::kBackgroundVoice) || silent(ChannelType::kBackgroundVoice);
    case SkipRule::kEffect:
      return filtered || muted(ChannelType::kEffect) || silent(ChannelType::kEffect);
    case SkipRule::kSystemSound:
      return muted(ChannelType::kSystemSound) || silent(ChannelType::kSystemSound);
    case SkipRule::kLoopEffect:
      return filtered || muted(ChannelType::kLoopEffect) || silent(ChannelType::kLoopEffect);
    case SkipRule::kCrossFade:
      // Unlike the plain loop rule, a cross-fade goes ahead at volume 0 in both layouts.
      return filtered || muted(ChannelType::kLoopEffect);
    case SkipRule::kOggMusic:
      return muted(ChannelType::kMusic) || silent(ChannelType::kMusic);
    case SkipRule::kStreamedMusic:
      return muted(ChannelType::kMusic);
  }
  return false;
}

// --- Start ---------------------------------------------------------------------------------

bool SoundSystem::Init(EngineContext& ctx) {
  // Handles are forgotten here without being deleted, so sounds from an earlier run must have gone
  // through ShutDown before this is called again.
  voice_ = effect_ = music_ = kNoSound;
  loops_ = {};
  background_ = {kNoSound, kNoSound};
  pool_ = {};
  ring_.fill(kNoSound);
  ring_position_ = 0;
  ctx.vars().S(SystemValue::kCurrentMusic) = 0;

  const EngineConfiguration& config = ctx.config();
  layout_.sliders = config.slider_volume_mode != 0;
  layout_.fifth_is_system = config.fifth_channel_is_system != 0;
  for (size_t i = 0; i < layout_.default_volumes.size(); ++i) layout_.default_volumes[i] = config.sound_defaults[i];
  for (size_t i = 0; i < layout_.voice_off_codes.size(); ++i) layout_.voice_off_codes[i] = config.voice_off_codes[i];
  layout_.music_loop_ms = config.music_loop_ms;

  Variables& v = ctx.vars();
  bool volumes_unset = true;
  // Relies on the five settings from kMasterVolume to kFifthVolume having consecutive numbers.
  // Only when all five are 0 do they count as unset and take the configured defaults; a single 0
  // is kept.
  for (int g = GlobalValue::kMasterVolume; g <= GlobalValue::kFifthVolume; ++g) volumes_unset &= v.G(g) == 0;
  if (volumes_unset) {
    for (int i = 0; i < 5; ++i) v.G(GlobalValue::kMasterVolume + i) = layout_.default_volumes[static_cast<size_t>(i)];
  }
  // The result is kept as well as returned: without a device, Update does nothing and PlayMusic
  // only notes the requested number.
  device_started_ = stream_->StartDevice(ctx.kit());
  active_ = true;
  return device_started_;
}

void SoundSystem::ReadDefinitions(EngineContext& ctx) {
  // The "_system" keys of the sound: slider layout and voice filters. A title without the
  // file keeps one slider for everything and no filters.
  std::array<int, kSliders> slider_default{};
  slider_default.fill(255);
  static constexpr std::array<std::pair<std::string_view, ChannelType>, kChannelTypeCount> kBindings = {{
      {"VOL_MASTER", ChannelType::kMaster},
      {"VOL_BGM", ChannelType::kMusic},
      {"VOL_CV", ChannelType::kVoice},
      {"VOL_SE", ChannelType::kEffect},
      {"VOL_LPSE", ChannelType::kLoopEffect},
      {"VOL_SYS", ChannelType::kSystemSound},
      {"VOL_BGCV", ChannelType::kBackgroundVoice},
  }};
  ResourceArchives* archives = ctx.archives();
  // LoadDefinition leaves its lines in interpreter slot 1, which the loop then reads; the entry is
  // looked up first so that a title without it is simply passed over.
  if (archives && archives->FindEntry(ArchiveKind::Scripts, "_system") && ctx.interpreter().LoadDefinition("_system")) {
    for (const std::string& line : ctx.interpreter().slot(1).image.strings) {
      const std::string key = Field(line, 0);
      if (key == "VOL_SET") {
        const int n = FieldInt(line, 1);
        const int volume = FieldInt(line, 4);
        // A slider outside the range is ignored, and a default of 0 is taken as not given and
        // becomes 255.
        if (n >= 0 && n < kSliders) slider_default[static_cast<size_t>(n)] = volume == 0 ? 255 : volume;
        continue;
      }
      for (const auto& [name, type] : kBindings) {
        // The clamp keeps the stored number valid as an array index and as a bit position in the
        // mutes.
        if (key == name) layout_.slider_of[static_cast<size_t>(type)] = std::clamp(FieldInt(line, 1), 0, kSliders - 1);
      }
      // Only FLT followed by exactly two digits is a filter key, so FLT07 sets filter 7. The cast
      // is needed because isdigit is undefined for negative values, which Shift_JIS bytes can be
      // where char is signed.
      if (key.size() == 5 && key.starts_with("FLT") && std::isdigit(static_cast<unsigned char>(key[3])) &&
          std::isdigit(static_cast<unsigned char>(key[4]))) {
        const int i = (key[3] - '0') * 10 + (key[4] - '0');
        if (i >= kVoiceFilters) continue;
        VoiceFilter& f = layout_.filters[static_cast<size_t>(i)];
        f.name_part = Field(line, 1);
        const int x = FieldInt(line, 2);
        const int target = FieldInt(line, 3);
        // A link needs -1 in field 2 and a valid target in field 3; in any other case the filter
        // stands alone, marked by -1.
        f.linked_to = x == -1 && target >= 0 && target < kVoiceFilters ? target : -1;
        f.default_volume = FieldInt(line, 4);
      }
    }
  }
  layout_.slider_defaults = slider_default;

  Variables& v = ctx.vars();
  bool characters_unset = true;
  // The same test as for the volumes in Init: all zero means never set, while a single character
  // at 0 does not trigger the reset.
  for (int i = 0; i < kVoiceFilters; ++i) characters_unset &= v.G(GlobalValue::kCharacterVolumes + i) == 0;
  if (characters_unset) {
    // The configuration has no table of its own: every character starts at full volume.
    for (int i = 0; i < kVoiceFilters; ++i) v.G(GlobalValue::kCharacterVolumes + i) = 256;
  }
  for (int i = 0; i < kVoiceFilters; ++i) {
    const VoiceFilter& f = layout_.filters[static_cast<size_t>(i)];
    int32_t& g = v.G(GlobalValue::kCharacterVolumes + i);
    // Covers a filter whose volume is still 0 while others are set. After the reset above this
    // changes nothing, because every entry is already 256.
    if (g == 0 && !f.name_part.empty()) g = f.default_volume;
  }
  bool sliders_unset = true;
  for (int i = 0; i < kSliders; ++i) sliders_unset &= v.G(GlobalValue::kSliderVolumes + i) == 0;
  // Has to follow the reading of the definition lines, since the values written here come from
  // their VOL_SET entries.
  if (sliders_unset) {
    for (int i = 0; i < kSliders; ++i) v.G(GlobalValue::kSliderVolumes + i) = slider_default[static_cast<size_t>(i)];
  }
}

void SoundSystem::ShutDown(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  stream_->Stop(kit);
  for (Handle h : {voice_, effect_, music_, background_[0], background_[1]}) kit.DeleteSound(h);
  for (LoopSlot& s : loops_) kit.DeleteSound(s.handle);
  for (PoolEntry& e : pool_) kit.DeleteSound(e.handle);
  for (Handle h : ring_) kit.DeleteSound(h);
  // With the handles cleared, a later call finds no deleted sound to touch.
  voice_ = effect_ = music_ = kNoSound;
  background_ = {kNoSound, kNoSound};
  loops_ = {};
  pool_ = {};
  ring_.fill(kNoSound);
}

// --- Lookup --------------------------------------------------------------------------------

void SoundSystem::ReportMissing(EngineContext& ctx, bool voice, std::string_view name) {
  ctx.reporter().Report(ErrorKind::kRuntime,
                        std::string(voice ? "CV: " : "SE: ") + std::string(name) + Sjis(" がない"));
}

Handle SoundSystem::LoadVoice(EngineContext& ctx, const std::string& name, bool variant) {
  if (variant) {
    // The variant is the same name with X appended. The inner call passes false, so it goes one
    // level deep, and if nothing is found the plain name is tried below.
    if (Handle h = LoadVoice(ctx, name + "X", false); h != kNoSound) return h;
  }
  Kit& kit = ctx.kit();
  ResourceArchives* a = ctx.archives();
  if (!a) return kNoSound;
  // A voice among the engine's own Ogg entries is final, found or not.
  if (auto bytes = a->ReadOggEntry(name)) return kit.LoadSoundData(std::move(*bytes));
  const bool skip_second = ctx.vars().G(GlobalValue::kNoSecondVoiceArchive) == 1;
  // Archives are searched from the highest number down, so a voice present in several is taken
  // from the highest. Archive 2 is left out when the setting is 1.
  for (int k = kKitArchiveCount; k >= 1; --k) {
    if (!a->VoiceArchiveExists(k) || (k == 2 && skip_second)) continue;
    if (Handle h = kit.LoadSound(a->VoicePrefix(k) + name + ".ogg"); h != kNoSound) return h;
  }
  return kNoSound;
}

Handle SoundSystem::LoadEffect(EngineContext& ctx, const std::string& name) {
  ResourceArchives* a = ctx.archives();
  if (!a) return kNoSound;
  // A name containing .MP3 in any letter case already has its extension; other names get .ogg.
  const bool mp3 = SjisUpper(name).find(".MP3") != std::string::npos;
  // The search runs through prefixes 3, 2 and 1, and the first sound that loads is used.
  for (int k = 3; k >= 1; --k) {
    const std::string path = a->EffectPrefix(k) + name + (mp3 ? "" : ".ogg");
    if (Handle h = ctx.kit().LoadSound(path); h != kNoSound) return h;
  }
  return kNoSound;
}

Handle SoundSystem::LoadOggMusic(EngineContext& ctx, int n) {
  // A folder beside the title first, then the engine's Ogg music archive.
  const std::string name = Numbered("BGM%02d", n);
  if (Handle h = ctx.kit().LoadSound("tl_ogm/" + name + ".OGG"); h != kNoSound) return h;
  if (ResourceArchives* a = ctx.archives()) {
    if (auto bytes = a->ReadOggEntry(name)) return ctx.kit().LoadSoundData(std::move(*bytes));
  }
  return kNoSound;
}

void SoundSystem::FadeStop(EngineContext& ctx, Handle& h) {
  if (h == kNoSound) return;
  // The kit finishes the fade and deletes the sound by itself. Clearing the caller's handle at
  // once lets the channel take a new sound while the old one is still fading.
  ctx.kit().FadeOutAndDeleteSound(h, kFadeStopMs);
  h = kNoSound;
}

int SoundSystem::FadeFrames(EngineContext& ctx, int ms) const {
  // A duration of 0 stands for 2000, which gives 2000 / 60 = 33 at a refresh of 60. Short
  // durations can give 0, as 30 / 60 does, so callers must test before dividing by the result.
  if (ms == 0) ms = 2000;
  int refresh = ctx.vars().S(SystemValue::kRefreshRate);
  if (refresh < 2) refresh = kFallbackRefresh;
  return ms / refresh;
}

// --- Voices --------------------------------------------------------------------------------

int SoundSystem::PlayVoiceChecked(EngineContext& ctx, const std::string& name) {
  // Returns 0 when the voice starts, 1 when nothing was to be played and -1 when it was not found.
  // A skipped voice returns before the deletion below, so the one already playing goes on.
  if (Skips(ctx, SkipRule::kVoice, Filtered(ctx, name))) return 1;
  Kit& kit = ctx.kit();
  voice_character_volume_ = CharacterVolume(ctx, name);
  kit.DeleteSound(voice_);
  voice_ = kNoSound;
  // Comes after the deletion, so an empty name cuts the current voice.
  if (name.empty()) return 1;
  const Handle h = LoadVoice(ctx, name, ctx.vars().S(SystemValue::kVoiceVariant) != 0);
  if (h == kNoSound) {
    ReportMissing(ctx, true, name);
    return -1;
  }
  // Background voices are silenced but kept running under the new voice; StopVoice or Update turns
  // them up again.
  for (Handle b : background_) {
    if (b != kNoSound) kit.SetSoundVolume(b, 0);
  }
  voice_ = h;
  // The character's weight is applied before the master: a voice volume of 200 with weight 128
  // gives 100, and a master of 255 makes that 99.
  kit.SetSoundVolume(h, ToKitVolume(ctx, Volume(ctx, ChannelType::kVoice) * voice_character_volume_ / 256));
  kit.PlaySound(h, false);
  return 0;
}

void SoundSystem::StopVoice(EngineContext& ctx) {
  FadeStop(ctx, voice_);
  // Brings the background voices back immediately, without waiting for the next Update.
  const int volume = ToKitVolume(ctx, Volume(ctx, ChannelType::kBackgroundVoice) * background_character_volume_ / 256);
  for (Handle b : background_) {
    if (b != kNoSound) ctx.kit().SetSoundVolume(b, volume);
  }
}

// The handle stays set after a voice has ended, so the kit must be asked as well.
bool SoundSystem::VoicePlaying(EngineContext& ctx) { return voice_ != kNoSound && ctx.kit().IsSoundPlaying(voice_); }

bool SoundSystem::VoicesContinueAfterClick(EngineContext& ctx) {
  return ctx.vars().G(GlobalValue::kVoicesContinueAfterClick) != 0;
}

void SoundSystem::ReplayLastVoice(EngineContext& ctx) {
  // Goes through the usual checks, so a voice that is now muted or filtered stays silent on
  // replay.
  if (!last_voice_.empty()) PlayVoiceChecked(ctx, last_voice_);
}

// --- Effects -------------------------------------------------------------------------------

void SoundSystem::PlayEffect(EngineContext& ctx, const std::string& name) {
  // As with voices, a skipped effect leaves the current one playing, while an empty name gets past
  // this test and cuts it below.
  if (Skips(ctx, SkipRule::kEffect, Filtered(ctx, name))) return;
  Kit& kit = ctx.kit();
  kit.DeleteSound(effect_);
  effect_ = kNoSound;
  if (name.empty()) return;
  const Handle h = LoadEffect(ctx, name);
  if (h == kNoSound) return ReportMissing(ctx, false, name);
  effect_ = h;
  kit.SetSoundVolume(h, ToKitVolume(ctx, Volume(ctx, ChannelType::kEffect)));
  kit.PlaySound(h, false);
}

void SoundSystem::StopEffect(EngineContext& ctx) { FadeStop(ctx, effect_); }

void SoundSystem::CutEffect(EngineContext& ctx) {
  // Ends the effect at once, where StopEffect gives it a short fade.
  ctx.kit().DeleteSound(effect_);
  effect_ = kNoSound;
}

bool SoundSystem::EffectPlaying(EngineContext& ctx) { return effect_ != kNoSound && ctx.kit().IsSoundPlaying(effect_); }

void SoundSystem::PlayTextSound(EngineContext& ctx, const std::string& name) {
  Kit& kit = ctx.kit();
  if (name == "OFF") {
    for (PoolEntry& e : pool_) {
      kit.DeleteSound(e.handle);
      e = {};
    }
    return;
  }
  bool as_voice = true;
  // The name may belong to a voice or an effect. Voices are tried first, and where it was found
  // decides which volume applies.
  Handle h = LoadVoice(ctx, name, false);
  if (h == kNoSound) {
    as_voice = false;
    h = LoadEffect(ctx, name);
  }
  if (h == kNoSound) return ReportMissing(ctx, false, name);
  auto free_entry = std::find_if(pool_.begin(), pool_.end(), [](const PoolEntry& e) { return e.handle == kNoSound; });
  if (free_entry == pool_.end()) {
    // With the pool full, the first entry is always the one given up. Entries that have finished
    // are normally freed by Update before that happens.
    free_entry = pool_.begin();
    kit.DeleteSound(free_entry->handle);
  }
  free_entry->handle = h;
  free_entry->name = SjisUpper(name);
  const int volume = as_voice ? CharacterVolume(ctx, name) * Volume(ctx, ChannelType::kVoice) / 256
                              : Volume(ctx, ChannelType::kEffect);
  kit.SetSoundVolume(h, ToKitVolume(ctx, volume));
  kit.PlaySound(h, false);
}

void SoundSystem::PlaySystemSound(EngineContext& ctx, SystemSound sound) {
  if (Skips(ctx, SkipRule::kSystemSound, false)) return;
  Kit& kit = ctx.kit();
  Handle& at = ring_[static_cast<size_t>(ring_position_)];
  // The ring lets several system sounds overlap: a new one deletes only the sound in its own
  // place, which is the oldest once the ring has gone round.
  kit.DeleteSound(at);
  at = kNoSound;
  const Handle h = LoadEffect(ctx, Numbered("SSE%02d", static_cast<int>(sound)));
  // A missing system sound is not reported, and the position does not advance, so the next one
  // uses the same place.
  if (h == kNoSound) return;
  at = h;
  kit.SetSoundVolume(h, ToKitVolume(ctx, Volume(ctx, ChannelType::kSystemSound)));
  kit.PlaySound(h, false);
  ring_position_ = (ring_position_ + 1) % kSystemSoundRing;
}

// --- Looping effects -----------------------------------------------------------------------

void SoundSystem::PlayLoopEffect(EngineContext& ctx, const std::string& name, int slot) {
  if (slot < 0 || slot >= kLoopSlots) return;
  const bool testing = ctx.shell().sub_screen == SubScreen::Settings;
  // Stored before the mute test, so a loop requested while muted can be started by
  // ApplyMuteSettings later. Sounds tried out on the Settings screen leave the name alone.
  if (!testing) loop_effect_name_ = name;
  if (Skips(ctx, SkipRule::kLoopEffect, Filtered(ctx, name))) return;
  if (name.empty()) return StopLoopEffect(ctx, slot);
  LoopSlot& s = loops_[static_cast<size_t>(slot)];
  const int weight = CharacterVolume(ctx, name);
  FadeStop(ctx, s.handle);
  const Handle h = LoadEffect(ctx, name);
  if (h == kNoSound) return ReportMissing(ctx, false, name);
  // Full level with step 0 means no fade is running, so Update leaves the slot alone.
  s = {h, kFullLevel, 0};
  ctx.kit().SetSoundVolume(h, ToKitVolume(ctx, Volume(ctx, ChannelType::kLoopEffect) * weight / 256));
  // On the Settings screen the sound plays once instead of looping.
  ctx.kit().PlaySound(h, !testing);
}

void SoundSystem::FadeInLoopEffect(EngineContext& ctx, const std::string& name, int slot, int ms) {
  if (slot < 0 || slot >= kLoopSlots) return;
  if (Skips(ctx, SkipRule::kLoopEffect, Filtered(ctx, name))) return;
  LoopSlot& s = loops_[static_cast<size_t>(slot)];
  FadeStop(ctx, s.handle);
  const Handle h = LoadEffect(ctx, name);
  if (h == kNoSound) return ReportMissing(ctx, false, name);
  const int frames = FadeFrames(ctx, ms);
  // The level rises from 0 by this step in each Update. With 0 frames the step is the full level,
  // so the first update completes the fade.
  s = {h, 0, frames != 0 ? kFullLevel / frames : kFullLevel};
  // Starts silent, because the level is first applied when Update runs.
  ctx.kit().SetSoundVolume(h, 0);
  ctx.kit().PlaySound(h, true);
  loop_effect_name_ = name;
}

void SoundSystem::FadeOutSlot(LoopSlot& s, int frames) {
  if (s.handle == kNoSound) {
    // An empty slot must not keep a step, or Update would go on changing its level.
    s.level = s.step = 0;
    return;
  }
  // Too short a fade (or a level already at 0) silences the slot at once; the sound goes on.
  s.step = frames != 0 ? -s.level / frames : 0;
  // Integer division gives a step of 0 when the level is below the frame count: a level of 20 over
  // 33 frames ends here. The handle stays, so the slot still counts as occupied.
  if (s.step == 0) s.level = 0;
}

void SoundSystem::FadeOutLoopEffect(EngineContext& ctx, int slot, int ms) {
  if (slot < 0 || slot >= kLoopSlots) return;
  const int frames = FadeFrames(ctx, ms);
  // Slot 0 addresses all slots at once, here and in StopLoopEffect, while the play calls use it as
  // an ordinary slot.
  if (slot == 0) {
    for (LoopSlot& s : loops_) FadeOutSlot(s, frames);
  } else {
    FadeOutSlot(loops_[static_cast<size_t>(slot)], frames);
  }
}

void SoundSystem::CrossFadeLoopEffect(EngineContext& ctx, const std::string& name, int ms) {
  if (Skips(ctx, SkipRule::kCrossFade, Filtered(ctx, name))) return;
  const int frames = FadeFrames(ctx, ms);
  if (LoopSlot& old_slot = loops_[static_cast<size_t>(cross_fade_slot_)]; old_slot.handle != kNoSound) {
    FadeOutSlot(old_slot, frames);
  }
  // Cross-fades alternate between slots 0 and 1, so the outgoing sound can fade in one while the
  // new one rises in the other.
  cross_fade_slot_ = 1 - cross_fade_slot_;
  LoopSlot& s = loops_[static_cast<size_t>(cross_fade_slot_)];
  // The slot being entered can still hold the sound of an earlier cross-fade, which is cut so that
  // its handle is not lost.
  ctx.kit().DeleteSound(s.handle);
  s = {};
  const Handle h = LoadEffect(ctx, name);
  if (h == kNoSound) return ReportMissing(ctx, false, name);
  s = {h, 0, frames != 0 ? kFullLevel / frames : kFullLevel};
  ctx.kit().SetSoundVolume(h, 0);
  ctx.kit().PlaySound(h, true);
  loop_effect_name_ = name;
}

void SoundSystem::StopLoopEffect(EngineContext& ctx, int slot) {
  if (slot < 0 || slot >= kLoopSlots) return;
  if (slot == 0) {
    for (LoopSlot& s : loops_) {
      if (s.handle == kNoSound) continue;
      FadeStop(ctx, s.handle);
      s = {};
    }
  } else {
    LoopSlot& s = loops_[static_cast<size_t>(slot)];
    FadeStop(ctx, s.handle);
    s = {};
  }
  // The name is cleared even when a single slot is stopped, so a caller that wants to start the
  // loop again has to copy it first.
  loop_effect_name_.clear();
}

// --- Background voices ---------------------------------------------------------------------

void SoundSystem::PlayBackgroundVoices(EngineContext& ctx, const std::string& names) {
  Kit& kit = ctx.kit();
  // The old voices go before any test, so an empty name or a muted channel also serves to stop
  // them.
  for (Handle& b : background_) {
    kit.DeleteSound(b);
    b = kNoSound;
  }
  if (names.empty() || Skips(ctx, SkipRule::kBackgroundVoice, false)) return;
  const bool testing = ctx.shell().sub_screen == SubScreen::Settings;
  // A dot separates two voices played together: "A01.B02" gives A01 and B02, while a name without
  // a dot fills the first place only.
  const size_t dot = names.find('.');
  const std::array<std::string, 2> parts = {names.substr(0, dot),
                                            dot == std::string::npos ? "" : names.substr(dot + 1)};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (i == 1 && dot == std::string::npos) break;
    // A filtered voice is left out on its own; the other half of the pair still plays.
    if (Filtered(ctx, part)) continue;
    background_character_volume_ = CharacterVolume(ctx, part);
    const Handle h = LoadVoice(ctx, part, false);
    if (h == kNoSound) return ReportMissing(ctx, true, part);
    background_[i] = h;
    const int volume =
        ToKitVolume(ctx, Volume(ctx, ChannelType::kBackgroundVoice) * background_character_volume_ / 256);
    // While a voice handle is held, the new background voice starts silent, and Update raises it
    // once that voice is no longer playing.
    kit.SetSoundVolume(h, voice_ != kNoSound ? 0 : volume);
    // A pair loops in every case; a single voice plays just once on the Settings screen.
    kit.PlaySound(h, dot != std::string::npos || !testing);
  }
}

// --- Music ---------------------------------------------------------------------------------

void SoundSystem::StopMusicNow(EngineContext& ctx) {
  // Stops both kinds of music, so the caller need not know which one was running.
  stream_->Stop(ctx.kit());
  ctx.kit().DeleteSound(music_);
  music_ = kNoSound;
}

void SoundSystem::PlayMusic(EngineContext& ctx, int n) {
  Variables& v = ctx.vars();
  // Noted before the device test, because Resume uses this number to start the music again.
  v.S(SystemValue::kRequestedMusic) = n;
  if (!device_started_) return;
  int32_t& current = v.S(SystemValue::kCurrentMusic);
  if (n == 0) {
    StopMusicNow(ctx);
    current = 0;
    return;
  }
  // The same number does not restart its music. A caller that needs a restart must first bring the
  // current number to 0, as RestoreAfterLoad does.
  if (n == current) return;
  StopMusicNow(ctx);
  // Set before the mute test, so music requested while muted is still known as the current one.
  current = n;
  const bool streamed = UsesStreamedMusic(ctx);
  if (Skips(ctx, streamed ? SkipRule::kStreamedMusic : SkipRule::kOggMusic, false)) return;
  Kit& kit = ctx.kit();
  if (streamed) {
    if (auto where = ctx.archives()->PlayNumberedMusic(n)) {
      // The attenuation is set before the start, so the stream does not begin at a volume left
      // from before.
      stream_->SetAttenuation(kit, Volume(ctx, ChannelType::kMaster), Volume(ctx, ChannelType::kMusic),
                              !active_ || ctx.shell().sub_screen == SubScreen::Panic);
      stream_->Start(kit, where->archive, where->offset, where->size);
    }
    return;
  }
  const Handle h = LoadOggMusic(ctx, n);
  if (h == kNoSound) return;
  music_ = h;
  // Numbers past the configuration's table have no loop point: they loop from the start.
  kit.SetLoopStart(h, n >= 1 && n <= 32 ? layout_.music_loop_ms[static_cast<size_t>(n - 1)] : 0);
  kit.SetSoundVolume(h, ToKitVolume(ctx, Volume(ctx, ChannelType::kMusic)));
  kit.PlaySound(h, v.S(SystemValue::kMusicOnce) == 0);
  // Drops a fade still counting down for the previous music; Update would otherwise fade out and
  // stop the new one.
  music_fade_remaining_ = 0;
}

void SoundSystem::FadeOutMusic(EngineContext& ctx, int step) {
  // Cleared at the start of the fade, so asking for the same number during it starts the music
  // again instead of being ignored.
  ctx.vars().S(SystemValue::kCurrentMusic) = 0;
  if (UsesStreamedMusic(ctx)) {
    stream_->SetFade(step, step);
    return;
  }
  // A step of 0 would never bring the countdown to its end, so no fade is started and the Ogg
  // music plays on.
  if (music_ != kNoSound && step != 0) {
    music_fade_remaining_ = kMusicFadeLength;
    music_fade_step_ = step;
  }
}

// --- Volumes and the frame -----------------------------------------------------------------

void SoundSystem::ApplyVolumes(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  // The stream receives master and music volumes separately and so does not pass through
  // ToKitVolume; the same silence condition has to be handed to it.
  const bool silent = !active_ || ctx.shell().sub_screen == SubScreen::Panic;
  if (UsesStreamedMusic(ctx)) {
    stream_->SetAttenuation(kit, Volume(ctx, ChannelType::kMaster), Volume(ctx, ChannelType::kMusic), silent);
  } else if (music_ != kNoSound) {
    kit.SetSoundVolume(music_, ToKitVolume(ctx, Volume(ctx, ChannelType::kMusic)));
  }
  if (voice_ != kNoSound) {
    kit.SetSoundVolume(voice_, ToKitVolume(ctx, Volume(ctx, ChannelType::kVoice) * voice_character_volume_ / 256));
  }
  if (effect_ != kNoSound) kit.SetSoundVolume(effect_, ToKitVolume(ctx, Volume(ctx, ChannelType::kEffect)));
  if (background_[0] != kNoSound && voice_ == kNoSound) {
    kit.SetSoundVolume(background_[0], ToKitVolume(ctx, Volume(ctx, ChannelType::kBackgroundVoice) *
                                                            background_character_volume_ / 256));
  }
  int loop_volume = Volume(ctx, ChannelType::kLoopEffect);
  const int ducking = std::clamp(ctx.vars().S(SystemValue::kVoiceDucking), 0, kMaxDucking);
  // Each point of ducking takes a tenth off the loops while a voice plays: with 3, a volume of 200
  // becomes 7 * 200 / 10 = 140, and 10 silences them.
  if (ducking != 0 && VoicePlaying(ctx)) loop_volume = (10 - ducking) * loop_volume / 10;
  // Widened to 64 bits before it is multiplied by the level, so the product cannot overflow an
  // int.
  const int64_t loop_kit_volume = ToKitVolume(ctx, loop_volume);
  for (const LoopSlot& s : loops_) {
    if (s.handle != kNoSound) kit.SetSoundVolume(s.handle, static_cast<int>(loop_kit_volume * s.level / kFullLevel));
  }
}

void SoundSystem::ApplyMovieVolume(EngineContext& ctx, Handle movie) {
  // Movies have no setting of their own and follow the effect volume.
  ctx.kit().SetMovieVolume(movie, ToKitVolume(ctx, Volume(ctx, ChannelType::kEffect)));
}

void SoundSystem::UpdateActivity(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const uint32_t now = kit.Tick();
  if (master_ramp_ >= 0) {
    // The master comes back a step a millisecond, as the frames pass.
    master_ramp_ += static_cast<int>(now - ramp_tick_);
    ramp_tick_ = now;
    if (master_ramp_ >= StoredVolume(ctx.vars(), GlobalValue::kMasterVolume)) master_ramp_ = -1;
  }
  // With this setting the engine always counts as active, whatever the window's state, and no ramp
  // is started.
  if (ctx.vars().G(GlobalValue::kSoundWhileInactive) == 1) {
    active_ = true;
    return;
  }
  const bool active = kit.IsActive();
  if (active == active_) return;
  active_ = active;
  // The ramp belongs to the layout without sliders, as Volume does not look at it in the other
  // one.
  if (active && !layout_.sliders) {
    master_ramp_ = 0;
    ramp_tick_ = now;
  }
  // Applied here because Update can return early during a music fade, and losing activity must
  // silence the sounds without waiting for it to end.
  ApplyVolumes(ctx);
}

void SoundSystem::Update(EngineContext& ctx) {
  if (!device_started_) return;
  Kit& kit = ctx.kit();
  UpdateActivity(ctx);

  if (music_fade_remaining_ != 0) {
    music_fade_remaining_ -= music_fade_step_;
    if (music_fade_remaining_ > 0) {
      // The volume follows the countdown: with a step of 50, after 30 frames 1500 of 3000 remain
      // and the music is at half its setting.
      kit.SetSoundVolume(music_,
                         ToKitVolume(ctx, Volume(ctx, ChannelType::kMusic) * music_fade_remaining_ / kMusicFadeLength));
      // Must return before ApplyVolumes, which would put the music back to its full setting. Loop
      // fades and the pool wait until the music fade is over.
      return;
    }
    music_fade_remaining_ = 0;
    StopMusicNow(ctx);
    ctx.vars().S(SystemValue::kCurrentMusic) = 0;
  }

  if (voice_ != kNoSound && kit.IsSoundPlaying(voice_)) {
    if (background_[0] != kNoSound) kit.SetSoundVolume(background_[0], 0);
  } else {
    const int volume =
        ToKitVolume(ctx, Volume(ctx, ChannelType::kBackgroundVoice) * background_character_volume_ / 256);
    for (Handle b : background_) {
      if (b != kNoSound) kit.SetSoundVolume(b, volume);
    }
  }

  bool faded_away = false;
  for (LoopSlot& s : loops_) {
    // A step of 0 means the level is settled or the slot is empty.
    if (s.step == 0) continue;
    s.level += s.step;
    // The end of a fade-out deletes the sound and resets the slot, so a level never stays below 0.
    if (s.step < 0 && s.level <= 0) {
      kit.DeleteSound(s.handle);
      s = {};
      faded_away = true;
    } else if (s.step > 0 && s.level > kFullLevel - 1) {
      // Steps are rounded down and may miss the full level, so an overshoot is cut back to it
      // exactly.
      s.level = kFullLevel;
      s.step = 0;
    }
  }
  // A looping effect that faded out is stopped: a save made now must not start it again.
  if (faded_away &&
      std::none_of(loops_.begin(), loops_.end(), [](const LoopSlot& s) { return s.handle != kNoSound; })) {
    loop_effect_name_.clear();
  }

  // Follows the level changes above, so they are heard in the same frame.
  ApplyVolumes(ctx);

  for (PoolEntry& e : pool_) {
    // Finished text sounds are released here, which makes their entries free for PlayTextSound.
    if (e.handle != kNoSound && !kit.IsSoundPlaying(e.handle)) {
      kit.DeleteSound(e.handle);
      e = {};
    }
  }
  stream_->Serve(kit, ctx.vars().S(SystemValue::kMusicOnce) != 0);
}

// --- Mutes, suspension, saves --------------------------------------------------------------

void SoundSystem::ApplyMuteSettings(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const bool streamed = UsesStreamedMusic(ctx);
  auto stop_loops_keeping_name = [&] {
    // A copy is needed, as StopLoopEffect clears the member; the restored name lets the loop start
    // again on unmuting.
    const std::string name = loop_effect_name_;
    StopLoopEffect(ctx, 0);
    loop_effect_name_ = name;
  };
  auto pause_stream = [&] {
    if (stream_->playing()) stream_->Pause(kit);
  };
  const Variables& v = ctx.vars();
  if (layout_.sliders) {
    if (SliderMuted(ctx, ChannelType::kMaster)) {
      pause_stream();
      stop_loops_keeping_name();
      // Stops the voices but leaves the stored background name, from which they are started again
      // after unmuting.
      PlayBackgroundVoices(ctx, "");
      return;
    }
    if (SliderMuted(ctx, ChannelType::kMusic)) {
      if (!streamed) return;
      pause_stream();
    } else if (!streamed) {
      const int current = v.S(SystemValue::kCurrentMusic);
      if (current != 0) {
        // Set to 0 first, because PlayMusic ignores a number that is already current.
        ctx.vars().S(SystemValue::kCurrentMusic) = 0;
        PlayMusic(ctx, current);
      }
      return;
    } else {
      stream_->Resume(kit);
    }
    if (SliderMuted(ctx, ChannelType::kLoopEffect)) {
      stop_loops_keeping_name();
    } else if (!loop_effect_name_.empty()) {
      PlayLoopEffect(ctx, loop_effect_name_, 0);
    }
    if (SliderMuted(ctx, ChannelType::kBackgroundVoice)) {
      PlayBackgroundVoices(ctx, "");
    } else if (!background_voice_name_.empty()) {
      PlayBackgroundVoices(ctx, background_voice_name_);
    }
    return;
  }
  if (v.G(GlobalValue::kMasterMute) != 0) {
    pause_stream();
    stop_loops_keeping_name();
    return;
  }
  if (v.G(GlobalValue::kMusicMute) != 0) {
    if (!streamed) return;
    pause_stream();
  } else if (!streamed) {
    if (v.S(SystemValue::kCurrentMusic) != 0) PlayMusic(ctx, v.S(SystemValue::kCurrentMusic));
    return;
  } else {
    stream_->Resume(kit);
  }
  // Chooses the mute that matches the volume used for loops: the effect mute when the fifth
  // channel is the system sound, the fifth otherwise.
  const int loop_mute = layout_.fifth_is_system ? GlobalValue::kEffectMute : GlobalValue::kFifthMute;
  if (v.G(loop_mute) != 0) {
    stop_loops_keeping_name();
  } else if (!loop_effect_name_.empty()) {
    PlayLoopEffect(ctx, loop_effect_name_, 0);
  }
}

void SoundSystem::Suspend(EngineContext& ctx) {
  if (!UsesStreamedMusic(ctx)) return;
  if (stream_->playing()) stream_->Pause(ctx.kit());
  StopLoopEffect(ctx, 0);
}

void SoundSystem::Resume(EngineContext& ctx) {
  // A paused stream continues where it stopped; in other cases the requested number goes to
  // PlayMusic, which does nothing if it is already current.
  if (UsesStreamedMusic(ctx) && stream_->state() == StreamedMusic::State::kPaused) {
    stream_->Resume(ctx.kit());
  } else {
    PlayMusic(ctx, ctx.vars().S(SystemValue::kRequestedMusic));
  }
  if (!loop_effect_name_.empty()) PlayLoopEffect(ctx, loop_effect_name_, 0);
}

SoundSaveState SoundSystem::SaveState(EngineContext&) {
  // Only names are handed over here. The music is kept as a number in the variables, where
  // RestoreAfterLoad finds it.
  return {loop_effect_name_, background_voice_name_, last_voice_};
}

void SoundSystem::RestoreAfterLoad(EngineContext& ctx, const SoundSaveState& state) {
  loop_effect_name_ = state.loop_effect;
  background_voice_name_ = state.background_voice;
  last_voice_ = state.last_voice;
  if (!background_voice_name_.empty()) PlayBackgroundVoices(ctx, background_voice_name_);
  // The loaded variables must be in place by now. The number is copied because PlayMusic(0) sets
  // the variable to 0; that call also forces a restart when the loaded number equals the one
  // playing.
  const int music = ctx.vars().S(SystemValue::kCurrentMusic);
  PlayMusic(ctx, 0);
  PlayMusic(ctx, music);
  if (!loop_effect_name_.empty()) {
    PlayLoopEffect(ctx, loop_effect_name_, 0);
  } else {
    // Without a loop name in the save, loops left over from before the load are stopped.
    StopLoopEffect(ctx, 0);
  }
}

void SoundSystem::StopAll(EngineContext& ctx) {
  StopVoice(ctx);
  CutEffect(ctx);
  PlayBackgroundVoices(ctx, "");
  PlayMusic(ctx, 0);
  StopLoopEffect(ctx, 0);
  // PlayBackgroundVoices stops the sounds but not the stored name, so it is cleared here to keep a
  // later unmute or save from using it. The last voice is kept for replay.
  background_voice_name_.clear();
}

}  // namespace tsu
