// The narrow interfaces through which the frame loop, the input dispatch, the interpreter
// and the composition reach subsystems that may be absent or replaced. Each role's default
// body is its null implementation: what the engine does while the subsystem is missing
// (nothing, "not taken", "silent"). A subsystem derives from its role and installs itself
// in `Roles`; tests install recording roles to watch the routing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/rect.h"
#include "engine/core/frame_pass.h"
#include "engine/core/sounds.h"
#include "engine/core/state.h"
#include "engine/core/step.h"

namespace tsu {

class EngineContext;
namespace render {
struct Image;
}
using Handle = int32_t;

// The story: running the script, and starting it from outside.
class StoryRole {
 public:
  virtual ~StoryRole() = default;
  // The start-up sequence; false ends the program.
  virtual void RunStartup(EngineContext&) {}
  // One step of the story slot.
  virtual Step RunScriptStep(EngineContext&) { return Step::kEndsStep; }
  virtual void StartDroppedScript(EngineContext&, const std::string& /*name_sjis*/) {}
  virtual std::string SubstituteNames(EngineContext&, const std::string& text_sjis) { return text_sjis; }
};

// The game's layers: composition, the pictures behind them and the full-screen movie or
// animation the ANIM command plays.
class DisplayRole {
 public:
  virtual ~DisplayRole() = default;
  virtual void ComposeFrame(EngineContext&) {}
  // A frame nobody sees: its advance without drawing.
  virtual void AdvanceFrame(EngineContext&) {}
  // The picture as it stands, drawn again without stepping anything.
  virtual void RedrawFrame(EngineContext&) {}
  virtual void ResetForNewScript(EngineContext&) {}
  virtual void RestoreDefaultSpriteLayout(EngineContext&) {}
  // ReloadPersistentImages, then the drawable pictures rebuilt.
  virtual void ReloadPictures(EngineContext&, bool /*full*/) {}
  // After the kit lost its drawable pictures.
  virtual void ReloadGraphics(EngineContext&) {}
  virtual void ReadSpriteSets(EngineContext&) {}
  virtual void ReadBackgroundSets(EngineContext&) {}
  // The ANIM command's movie, which holds the story while it runs.
  virtual bool BlockingMovieRunning(EngineContext&) { return false; }
  virtual void RequestBlockingMovieSkip(EngineContext&) {}
  // The ANIM command's numbered-picture animation.
  virtual bool AnimationOpen(EngineContext&) { return false; }
  virtual void RequestAnimationSkip(EngineContext&) {}
  virtual void EndAnimationForScript(EngineContext&) {}
  // A movie screen of the playback layer.
  virtual bool MoviePlaying(EngineContext&) { return false; }
  virtual void EndMovie(EngineContext&) {}
};

// The message window: text, name box, quick buttons and the click-wait icon.
class MessageWindowRole {
 public:
  virtual ~MessageWindowRole() = default;
  virtual void LoadWindowParts(EngineContext&) {}
  // The glyph atlas: at start-up from "_FONTSET.TAL" when it matches the font
  // (`reuse_font_set`), otherwise rendered anew (a font change on the configuration screen
  // always renders, since the file does not record boldness).
  virtual void BuildGlyphAtlas(EngineContext&, bool /*reuse_font_set*/) {}
  // A new game: the layout values (reset from the configuration) are laid out again.
  virtual void ResetLayout(EngineContext&) {}
  virtual void Refresh(EngineContext&) {}
  virtual void EndPage(EngineContext&) {}
  virtual void FinishTyping(EngineContext&) {}
  // Whether the page is still being typed out (its text still appearing).
  virtual bool PageTyping(EngineContext&) { return false; }
  // Shows the rest of the text, or advances.
  virtual void Click(EngineContext&) {}
  virtual void Show(EngineContext&, int /*ms*/) {}
  // The window's own buttons; true when one took the click.
  virtual bool Buttons(EngineContext&, int /*bits*/) { return false; }
  virtual void MouseUp(EngineContext&, int /*bits*/) {}
  virtual void MouseMove(EngineContext&) {}
  virtual bool HideAllowed(EngineContext&) { return true; }
  virtual void QuickAction(EngineContext&, int /*n*/) {}
  virtual void BeginMessage(EngineContext&, const std::string& /*text_sjis*/, int32_t /*colour*/) {}
  virtual void SetSpeakerName(EngineContext&, const std::string& /*name_sjis*/, int32_t /*colour*/) {}
  virtual void HideNameBox(EngineContext&) {}
  // A voice the CV command played, kept with the page for the backlog.
  virtual void RecordVoice(EngineContext&, const std::string& /*name*/) {}
  virtual bool Fading(EngineContext&) { return false; }
  // The skip toggle of the window; the new skip state.
  virtual bool SkipToggle(EngineContext&) { return false; }
  // The window's frame, in this order: Advance (its fade, the text's reveal), Draw (the
  // window and the text shown so far), RunTextAction (the action of a tag the reading
  // reached: voice, pictures, name), DrawOver (the rest of the text, face and name box).
  virtual void Advance(EngineContext&) {}
  virtual void Draw(EngineContext&) {}
  virtual void RunTextAction(EngineContext&) {}
  virtual void DrawOver(EngineContext&) {}
  void Frame(EngineContext& ctx, FramePass pass = FramePass::Both()) {
    if (pass.advance) Advance(ctx);
    if (pass.draw) Draw(ctx);
    if (pass.advance) RunTextAction(ctx);
    if (pass.draw) DrawOver(ctx);
  }
  // Each frame the hover and zoom of the quick buttons and the click-wait icon's strip
  // step before they are drawn.
  virtual void AdvanceQuickButtons(EngineContext&) {}
  virtual void DrawQuickButtons(EngineContext&) {}
  virtual void AdvanceClickWaitIcon(EngineContext&) {}
  virtual void DrawClickWaitIcon(EngineContext&) {}
  // The window's place for the face (window X, Y and the window picture's size).
  virtual Rect WindowRect(EngineContext&) { return {}; }
  virtual void Snapshot(EngineContext&, render::Image&) {}
  // Remakes the drawable pictures of the window, quick buttons, glyphs and icon.
  virtual void RemakeGraphs(EngineContext&) {}
  // Adds the rectangles of the quick buttons the player can click now (game pixels).
  virtual void QuickButtonRects(EngineContext&, std::vector<Rect>&) {}
};

// The sound a saved game restores (Shift-JIS names, empty for none).
struct SoundSaveState {
  std::string loop_effect;       // the name of the last looping-effect start
  std::string background_voice;  // the last BGCV name
  std::string last_voice;        // the last voice the CV command played
};

// Voices, effects, music and volumes.
class SoundRole {
 public:
  virtual ~SoundRole() = default;
  // At start, after the system data: false when there is no sound device (music never
  // plays then). ReadDefinitions follows once the archives are open: the title's sound
  // layout and the defaults of settings a fresh system data lacks.
  virtual bool Init(EngineContext&) { return true; }
  virtual void ReadDefinitions(EngineContext&) {}
  virtual void ShutDown(EngineContext&) {}
  virtual void Update(EngineContext&) {}
  virtual bool VoicePlaying(EngineContext&) { return false; }
  virtual bool EffectPlaying(EngineContext&) { return false; }
  virtual void StopVoice(EngineContext&) {}
  virtual void StopEffect(EngineContext&) {}
  virtual void ApplyVolumes(EngineContext&) {}
  virtual bool VoicesContinueAfterClick(EngineContext&) { return false; }
  virtual void ApplyMovieVolume(EngineContext&, Handle /*movie*/) {}
  // The voice of the message ([CV name] and the CV command) and the one-shot effect.
  virtual void PlayVoice(EngineContext&, const std::string& /*name*/) {}
  virtual void PlayEffect(EngineContext&, const std::string& /*name*/) {}
  // A sound of the pool that [SE name], the MULTI command and the manga symbols start
  // ("OFF" stops them all); [SEOFF] cuts the one-shot effect.
  virtual void PlayTextSound(EngineContext&, const std::string& /*name*/) {}
  virtual void StopEffects(EngineContext&) {}
  // The numbered system sounds of the menus and screens.
  virtual void PlaySystemSound(EngineContext&, SystemSound /*sound*/) {}
  // The quick button that plays the last voice again.
  virtual void ReplayLastVoice(EngineContext&) {}
  // A voice of the backlog played again (its own name, no recording).
  virtual void ReplayVoice(EngineContext&, const std::string& /*name*/) {}

  // What a saved game keeps of the sound (the music numbers live in system values), and
  // its restore after a load: music restarted, the looping effect and background voices.
  virtual SoundSaveState SaveState(EngineContext&) { return {}; }
  virtual void RestoreAfterLoad(EngineContext&, const SoundSaveState&) {}
  // The title return: voice, effect, background voices, music and loops stop.
  virtual void StopAll(EngineContext&) {}
  // The viewer and focus handling: music paused and loops stopped, then back.
  virtual void Suspend(EngineContext&) {}
  virtual void Resume(EngineContext&) {}
  // The configuration screen: a volume (0..255) of a ChannelType, and mutes re-applied.
  virtual int ChannelVolume(EngineContext&, int /*type*/) { return 0; }
  virtual void ApplyMuteSettings(EngineContext&) {}
  virtual void PlayMusic(EngineContext&, int /*n*/) {}
  virtual void PlayLoopEffect(EngineContext&, const std::string& /*name*/, int /*slot*/) {}
  virtual void PlayBackgroundVoices(EngineContext&, const std::string& /*names*/) {}
};

// Save files, the system data and the seen marks. Slots are numbered 1–200; the save
// screen reaches the files only through here.
class SaveRole {
 public:
  virtual ~SaveRole() = default;
  // At start, before the save folder is read: completes or removes what a kill left half
  // written there.
  virtual void RecoverInterrupted(EngineContext&) {}
  virtual void LoadSystemData(EngineContext&) {}
  // With `merge_flags` a flag once in the file stays set; without (READFLAG, SEENFLAG) the
  // flags are written as memory has them.
  virtual void WriteSystemData(EngineContext&, bool /*merge_flags*/) {}
  // Whether any slot file 1–200 exists (GAMEINIT sets S24 from it).
  virtual bool AnySaveExists(EngineContext&) { return false; }
  virtual void ClearThumbnailName(EngineContext&) {}
  // The TITLE text, emptied by a new game.
  virtual void ClearChapterTitle(EngineContext&) {}
  virtual void SetSeenRange(EngineContext&, bool /*seen*/, const std::string& /*first*/, const std::string& /*last*/) {}
  virtual void MarkPictureSeen(EngineContext&, const std::string& /*name*/) {}
  // The quick buttons' save and load, each with its own message.
  virtual void QuickSave(EngineContext&) {}
  virtual void QuickLoad(EngineContext&) {}
  // The automatic save before a choice list or click map is shown.
  virtual void AutoSave(EngineContext&) {}
  // Slot 0 writes the system data alone. False when nothing was written.
  virtual bool SaveSlot(EngineContext&, int /*slot*/) { return false; }
  // False when the slot was not loaded (missing, or damaged and reported).
  virtual bool LoadSlot(EngineContext&, int /*slot*/) { return false; }
  virtual bool SlotExists(EngineContext&, int /*slot*/) { return false; }
  // The save's date, time and chapter title (Shift-JIS); empty when there is none.
  virtual std::string SlotDescription(EngineContext&, int /*slot*/) { return {}; }
  // The save screen's file operations; false (reported) when the file system refused.
  virtual bool CopySlot(EngineContext&, int /*from*/, int /*to*/) { return false; }
  virtual bool MoveSlot(EngineContext&, int /*from*/, int /*to*/) { return false; }
  virtual bool SwapSlots(EngineContext&, int /*a*/, int /*b*/) { return false; }
  virtual bool DeleteSlot(EngineContext&, int /*slot*/) { return false; }
  // The latest normal save (0 = none), and the page the save screen shows, which a
  // save remembers with it.
  virtual int LatestSave(EngineContext&) { return 0; }
  virtual void SetShownPage(EngineContext&, int /*page*/) {}
  // The thumbnail a slot file holds (0xAARRGGBB, rows of the configured size); empty when
  // the file is missing or not a whole slot file.
  virtual std::vector<uint32_t> SlotThumbnail(EngineContext&, int /*slot*/) { return {}; }
  // Rollback's pages: the state a save keeps, as a slot file without its thumbnail, made
  // and restored the way a save and a load are (empty / false when there is no such
  // state); and the count of loads from slot files so far.
  virtual Bytes SnapshotState(EngineContext&) { return {}; }
  virtual bool RestoreState(EngineContext&, ByteSpan /*snapshot*/) { return false; }
  virtual int SlotLoads(EngineContext&) { return 0; }
};

// The system screens: system menu, confirmations, screen modes and the sub-screens'
// openers (their input and drawing are screens on the stack).
class SystemScreensRole {
 public:
  virtual ~SystemScreensRole() = default;
  virtual void ReadSystemDefinitions(EngineContext&) {}
  virtual void OpenConfirmation(EngineContext&, ConfirmKind) {}
  // The panel with its own text (empty: the kind's message) and what yes does for the
  // kinds whose action belongs to the screen that asks (overwrite, delete, load, copy).
  virtual void AskConfirmation(EngineContext&, ConfirmKind, const std::string& /*text_sjis*/,
                               std::function<void(EngineContext&)> /*on_yes*/) {}
  virtual void SetScreenMode(EngineContext&, int /*mode*/) {}
  virtual void OpenSaveScreen(EngineContext&, bool /*load*/) {}
  virtual void OpenSettingsScreen(EngineContext&) {}
  virtual void OpenBacklog(EngineContext&, bool /*panel*/) {}
  virtual bool BacklogPanelSelected(EngineContext&) { return true; }
  virtual void ClearBacklog(EngineContext&) {}
  virtual bool SystemMenuOpen(EngineContext&) { return false; }
  virtual void ReenableSystemMenu(EngineContext&) {}
};

// Choice lists and click maps.
class ChoicesRole {
 public:
  virtual ~ChoicesRole() = default;
  // A list or map waits for the player (the offered options are the interpreter's); the
  // screen sets the branch and EngineMode::Game again.
  virtual void OpenChoices(EngineContext&) {}
  virtual void DrawButtons(EngineContext&) {}
  virtual void SnapshotPicture(EngineContext&, render::Image&) {}
  virtual void SnapshotButtons(EngineContext&, render::Image&) {}
  // Remakes the drawable pictures of an open list or map; `lost`: the kit dropped them
  // (their numbers may already name new pictures, so they are not deleted).
  virtual void RemakeGraphs(EngineContext&, bool /*lost*/) {}
};

// This frame's shake offsets: the shake of the game layers and the extra shake of the
// plain background.
struct ShakeOffsets {
  Point shake;
  Point extra;
};

// The scrolling roll, which the interpreter feeds while EngineMode::ScrollRoll runs.
class RollRole {
 public:
  virtual ~RollRole() = default;
  // Mode 0 ends the scrolling roll; any other starts it with the line centre, pacing
  // period and line spacing.
  virtual void SetRollMode(EngineContext&, int /*mode*/, int /*x*/, int /*period*/, int /*spacing*/) {}
  // A message line, or a blank line when the text is empty.
  virtual void RollLine(EngineContext&, const std::string& /*text_sjis*/) {}
  virtual void HoldRoll(EngineContext&, int /*ms*/) {}
  virtual void RollPicture(EngineContext&, const std::string& /*name*/) {}
};

class ExtrasRoomRole;
// Screen effects: the shake of the game layers, the scroll of a picture larger than the
// screen, and the manga symbols drawn around the sprites.
class EffectsRole {
 public:
  virtual ~EffectsRole() = default;
  virtual void StartShake(EngineContext&, int /*kind*/, int /*amplitude*/, int /*ms*/) {}
  // A shake of the SHAKE command runs (it holds the story as system value 12 says, but
  // not the frame's update).
  virtual bool ShakeRunning(EngineContext&) { return false; }
  // This frame's offsets; called once per composed game frame, which advances the shake.
  virtual ShakeOffsets FrameShake(EngineContext&) { return {}; }
  // Blocks, running frames of its own, until the scroll ends or a button is pressed.
  virtual void ScrollPicture(EngineContext&, const std::string& /*name*/, int /*direction*/, int /*speed*/) {}
  virtual void StartMangaSymbol(EngineContext&, const std::string& /*name*/, int /*slot*/) {}
  virtual void UpdateMangaSymbols(EngineContext&) {}
  // Slot 0 holds the script ("DEVOTE").
  virtual bool BlockingMangaRunning(EngineContext&) { return false; }
  // 0 behind the sprites, 1 in front.
  virtual void DrawMangaSymbols(EngineContext&, int /*layer*/) {}
  // A new story: every symbol and the shake stop.
  virtual void ResetEffects(EngineContext&) {}
  // The drawable pictures remade; `lost`: the kit dropped them all.
  virtual void RebuildImages(EngineContext&, bool /*lost*/) {}
  // What a saved game keeps: the five slots' effect names, and the values the effects
  // store in the system values at saving and take back after a load.
  virtual std::array<std::string, 5> MangaNames(EngineContext&) { return {}; }
  virtual void StoreForSave(EngineContext&) {}
  virtual void RestoreAfterLoad(EngineContext&, const std::array<std::string, 5>& /*manga_names*/) {}
};
class BattleRole;

// The roles in force; each starts as its null implementation.
class Roles {
 public:
  Roles();
  ~Roles();

  StoryRole& story() { return *story_; }
  DisplayRole& display() { return *display_; }
  MessageWindowRole& message_window() { return *message_window_; }
  SoundRole& sound() { return *sound_; }
  SaveRole& saves() { return *saves_; }
  SystemScreensRole& system_screens() { return *system_screens_; }
  ChoicesRole& choices() { return *choices_; }
  ExtrasRoomRole& extras_room() { return *extras_room_; }
  EffectsRole& effects() { return *effects_; }
  RollRole& roll() { return *roll_; }
  BattleRole& battle() { return *battle_; }

  // Installs a subsystem in its role (replacing what was there).
  void Install(std::unique_ptr<StoryRole> r) { story_ = std::move(r); }
  void Install(std::unique_ptr<DisplayRole> r) { display_ = std::move(r); }
  void Install(std::unique_ptr<MessageWindowRole> r) { message_window_ = std::move(r); }
  void Install(std::unique_ptr<SoundRole> r) { sound_ = std::move(r); }
  void Install(std::unique_ptr<SaveRole> r) { saves_ = std::move(r); }
  void Install(std::unique_ptr<SystemScreensRole> r) { system_screens_ = std::move(r); }
  void Install(std::unique_ptr<ChoicesRole> r) { choices_ = std::move(r); }
  void Install(std::unique_ptr<ExtrasRoomRole> r) { extras_room_ = std::move(r); }
  void Install(std::unique_ptr<EffectsRole> r) { effects_ = std::move(r); }
  void Install(std::unique_ptr<RollRole> r) { roll_ = std::move(r); }
  void Install(std::unique_ptr<BattleRole> r);

 private:
  std::unique_ptr<StoryRole> story_;
  std::unique_ptr<DisplayRole> display_;
  std::unique_ptr<MessageWindowRole> message_window_;
  std::unique_ptr<SoundRole> sound_;
  std::unique_ptr<SaveRole> saves_;
  std::unique_ptr<SystemScreensRole> system_screens_;
  std::unique_ptr<ChoicesRole> choices_;
  std::unique_ptr<ExtrasRoomRole> extras_room_;
  std::unique_ptr<EffectsRole> effects_;
  std::unique_ptr<RollRole> roll_;
  std::unique_ptr<BattleRole> battle_;
};

// The extras room: the viewer's pages, the selection tree and the scene replay they share.
class ExtrasRoomRole {
 public:
  virtual ~ExtrasRoomRole() = default;
  // The viewer data read at start: the gallery's picture list and the music list.
  virtual void ReadViewerData(EngineContext&) {}
  virtual void OpenViewer(EngineContext&, int /*page*/) {}
  // SELTREE: "" records the return point, "CONTINUE" goes back to it, "FULL" unlocks.
  virtual void OpenSelectionTree(EngineContext&, const std::string& /*argument*/) {}
  // The replay ends (EXIT_KAISO, the replayed script's end, the confirmation).
  virtual void EndReplay(EngineContext&) {}
};

// The battle minigame of EngineMode::Battle: started by the MAP command, fed the damage of
// the message text's [DAM a,b], its command screen opened by quick button 12.
class BattleRole {
 public:
  virtual ~BattleRole() = default;
  // The start-up stage "タイトル初期化": the definitions are read once.
  virtual void ReadBattleData(EngineContext&) {}
  // Ends a running battle, then starts the one of that definition (or reports and leaves
  // the story running).
  virtual void StartBattle(EngineContext&, const std::string& /*definition*/) {}
  virtual void OpenBattleCommands(EngineContext&) {}
  // a: 1-4 a party member, 11-18 an enemy; b: the damage (negative heals).
  virtual void ApplyDamage(EngineContext&, int /*a*/, int /*b*/) {}
  // A load whose save was taken during a battle: the battle goes on from its saved state.
  virtual void ResumeAfterLoad(EngineContext&) {}
  // The save thumbnail's picture while the battle is in front.
  virtual void Snapshot(EngineContext&, render::Image&) {}
};

}  // namespace tsu
