// The narrow interfaces through which the frame loop, the input dispatch, the interpreter
// and the composition reach the subsystems, which tests replace by recording roles. Every
// method is abstract: a subsystem implements each one (a deliberate no-op says so in its
// own body), and each role has an explicit null class for a context without the
// subsystem. The engine owns its subsystems and attaches them in `Roles`; what is not a
// role of a subsystem that always exists is reached through EngineContext's accessors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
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
  virtual void RunStartup(EngineContext&) = 0;
  // One step of the story slot.
  virtual Step RunScriptStep(EngineContext&) = 0;
  virtual void StartDroppedScript(EngineContext&, const std::string& /*name_sjis*/) = 0;
  virtual std::string SubstituteNames(EngineContext&, const std::string& text_sjis) = 0;
};

// The game's layers: composition, the pictures behind them and the full-screen movie or
// animation the ANIM command plays.
class DisplayRole {
 public:
  virtual ~DisplayRole() = default;
  virtual void ComposeFrame(EngineContext&) = 0;
  // A frame nobody sees: its advance without drawing.
  virtual void AdvanceFrame(EngineContext&) = 0;
  // The picture as it stands, drawn again without stepping anything.
  virtual void RedrawFrame(EngineContext&) = 0;
  virtual void ResetForNewScript(EngineContext&) = 0;
  virtual void RestoreDefaultSpriteLayout(EngineContext&) = 0;
  // ReloadPersistentImages, then the drawable pictures rebuilt.
  virtual void ReloadPictures(EngineContext&, bool /*full*/) = 0;
  // After the kit lost its drawable pictures.
  virtual void ReloadGraphics(EngineContext&) = 0;
  virtual void ReadSpriteSets(EngineContext&) = 0;
  virtual void ReadBackgroundSets(EngineContext&) = 0;
  // The ANIM command's movie, which holds the story while it runs.
  virtual bool BlockingMovieRunning(EngineContext&) = 0;
  virtual void RequestBlockingMovieSkip(EngineContext&) = 0;
  // The ANIM command's numbered-picture animation.
  virtual bool AnimationOpen(EngineContext&) = 0;
  virtual void RequestAnimationSkip(EngineContext&) = 0;
  virtual void EndAnimationForScript(EngineContext&) = 0;
  // A movie screen of the playback layer.
  virtual bool MoviePlaying(EngineContext&) = 0;
  virtual void EndMovie(EngineContext&) = 0;
};

// The message window: text, name box, quick buttons and the click-wait icon.
class MessageWindowRole {
 public:
  virtual ~MessageWindowRole() = default;
  virtual void LoadWindowParts(EngineContext&) = 0;
  // The glyph atlas: at start-up from "_FONTSET.TAL" when it matches the font
  // (`reuse_font_set`), otherwise rendered anew (a font change on the configuration screen
  // always renders, since the file does not record boldness).
  virtual void BuildGlyphAtlas(EngineContext&, bool /*reuse_font_set*/) = 0;
  // A new game: the layout values (reset from the configuration) are laid out again.
  virtual void ResetLayout(EngineContext&) = 0;
  virtual void Refresh(EngineContext&) = 0;
  virtual void EndPage(EngineContext&) = 0;
  virtual void FinishTyping(EngineContext&) = 0;
  // Whether the page is still being typed out (its text still appearing).
  virtual bool PageTyping(EngineContext&) = 0;
  // Shows the rest of the text, or advances.
  virtual void Click(EngineContext&) = 0;
  virtual void Show(EngineContext&, int /*ms*/) = 0;
  // The window's own buttons; true when one took the click.
  virtual bool Buttons(EngineContext&, int /*bits*/) = 0;
  virtual void MouseUp(EngineContext&, int /*bits*/) = 0;
  virtual void MouseMove(EngineContext&) = 0;
  virtual bool HideAllowed(EngineContext&) = 0;
  virtual void QuickAction(EngineContext&, int /*n*/) = 0;
  virtual void BeginMessage(EngineContext&, const std::string& /*text_sjis*/, int32_t /*colour*/) = 0;
  virtual void SetSpeakerName(EngineContext&, const std::string& /*name_sjis*/, int32_t /*colour*/) = 0;
  virtual void HideNameBox(EngineContext&) = 0;
  // A voice the CV command played, kept with the page for the backlog.
  virtual void RecordVoice(EngineContext&, const std::string& /*name*/) = 0;
  virtual bool Fading(EngineContext&) = 0;
  // The skip toggle of the window; the new skip state.
  virtual bool SkipToggle(EngineContext&) = 0;
  // The window's frame, in this order: Advance (its fade, the text's reveal), Draw (the
  // window and the text shown so far), RunTextAction (the action of a tag the reading
  // reached: voice, pictures, name), DrawOver (the rest of the text, face and name box).
  virtual void Advance(EngineContext&) = 0;
  virtual void Draw(EngineContext&) = 0;
  virtual void RunTextAction(EngineContext&) = 0;
  virtual void DrawOver(EngineContext&) = 0;
  void Frame(EngineContext& ctx, FramePass pass = FramePass::Both()) {
    if (pass.advance) Advance(ctx);
    if (pass.draw) Draw(ctx);
    if (pass.advance) RunTextAction(ctx);
    if (pass.draw) DrawOver(ctx);
  }
  // Each frame the hover and zoom of the quick buttons and the click-wait icon's strip
  // step before they are drawn.
  virtual void AdvanceQuickButtons(EngineContext&) = 0;
  virtual void DrawQuickButtons(EngineContext&) = 0;
  virtual void AdvanceClickWaitIcon(EngineContext&) = 0;
  virtual void DrawClickWaitIcon(EngineContext&) = 0;
  // The window's place for the face (window X, Y and the window picture's size).
  virtual Rect WindowRect(EngineContext&) = 0;
  virtual void Snapshot(EngineContext&, render::Image&) = 0;
  // Remakes the drawable pictures of the window, quick buttons, glyphs and icon.
  virtual void RemakeGraphs(EngineContext&) = 0;
  // Adds the rectangles of the quick buttons the player can click now (game pixels).
  virtual void QuickButtonRects(EngineContext&, std::vector<Rect>&) = 0;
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
  virtual bool Init(EngineContext&) = 0;
  virtual void ReadDefinitions(EngineContext&) = 0;
  virtual void ShutDown(EngineContext&) = 0;
  virtual void Update(EngineContext&) = 0;
  virtual bool VoicePlaying(EngineContext&) = 0;
  virtual bool EffectPlaying(EngineContext&) = 0;
  virtual void StopVoice(EngineContext&) = 0;
  virtual void StopEffect(EngineContext&) = 0;
  virtual void ApplyVolumes(EngineContext&) = 0;
  virtual bool VoicesContinueAfterClick(EngineContext&) = 0;
  virtual void ApplyMovieVolume(EngineContext&, Handle /*movie*/) = 0;
  // The voice of the message ([CV name] and the CV command) and the one-shot effect.
  virtual void PlayVoice(EngineContext&, const std::string& /*name*/) = 0;
  virtual void PlayEffect(EngineContext&, const std::string& /*name*/) = 0;
  // A sound of the pool that [SE name], the MULTI command and the manga symbols start
  // ("OFF" stops them all); [SEOFF] cuts the one-shot effect.
  virtual void PlayTextSound(EngineContext&, const std::string& /*name*/) = 0;
  virtual void StopEffects(EngineContext&) = 0;
  // The numbered system sounds of the menus and screens.
  virtual void PlaySystemSound(EngineContext&, SystemSound /*sound*/) = 0;
  // The quick button that plays the last voice again.
  virtual void ReplayLastVoice(EngineContext&) = 0;
  // A voice of the backlog played again (its own name, no recording).
  virtual void ReplayVoice(EngineContext&, const std::string& /*name*/) = 0;

  // What a saved game keeps of the sound (the music numbers live in system values), and
  // its restore after a load: music restarted, the looping effect and background voices.
  virtual SoundSaveState SaveState(EngineContext&) = 0;
  virtual void RestoreAfterLoad(EngineContext&, const SoundSaveState&) = 0;
  // The title return: voice, effect, background voices, music and loops stop.
  virtual void StopAll(EngineContext&) = 0;
  // The viewer and focus handling: music paused and loops stopped, then back.
  virtual void Suspend(EngineContext&) = 0;
  virtual void Resume(EngineContext&) = 0;
  // The configuration screen: a volume (0..255) of a ChannelType, and mutes re-applied.
  virtual int ChannelVolume(EngineContext&, int /*type*/) = 0;
  virtual void ApplyMuteSettings(EngineContext&) = 0;
  virtual void PlayMusic(EngineContext&, int /*n*/) = 0;
  virtual void PlayLoopEffect(EngineContext&, const std::string& /*name*/, int /*slot*/) = 0;
  virtual void PlayBackgroundVoices(EngineContext&, const std::string& /*names*/) = 0;
};

// Save files, the system data and the seen marks. Slots are numbered 1–200; the save
// screen reaches the files only through here.
class SaveRole {
 public:
  virtual ~SaveRole() = default;
  // At start, before the save folder is read: completes or removes what a kill left half
  // written there.
  virtual void RecoverInterrupted(EngineContext&) = 0;
  virtual void LoadSystemData(EngineContext&) = 0;
  // With `merge_flags` a flag once in the file stays set; without (READFLAG, SEENFLAG) the
  // flags are written as memory has them.
  virtual void WriteSystemData(EngineContext&, bool /*merge_flags*/) = 0;
  // Whether any slot file 1–200 exists (GAMEINIT sets S24 from it).
  virtual bool AnySaveExists(EngineContext&) = 0;
  virtual void ClearThumbnailName(EngineContext&) = 0;
  // The TITLE text, emptied by a new game.
  virtual void ClearChapterTitle(EngineContext&) = 0;
  virtual void SetSeenRange(EngineContext&, bool /*seen*/, const std::string& /*first*/,
                            const std::string& /*last*/) = 0;
  virtual void MarkPictureSeen(EngineContext&, const std::string& /*name*/) = 0;
  // The gallery's seen marks, which live with the system data: the gallery's picture names
  // in order (the viewer data; a picture's place is its mark), whether a picture (upper
  // case) carries its mark, and FULLOPEN's marking of every one.
  virtual void SetGallery(EngineContext&, std::vector<std::string> /*names_upper*/) = 0;
  virtual bool PictureSeen(EngineContext&, const std::string& /*name_upper*/) = 0;
  virtual void MarkEveryPictureSeen(EngineContext&) = 0;
  // The quick buttons' save and load, each with its own message.
  virtual void QuickSave(EngineContext&) = 0;
  virtual void QuickLoad(EngineContext&) = 0;
  // The automatic save before a choice list or click map is shown.
  virtual void AutoSave(EngineContext&) = 0;
  // Slot 0 writes the system data alone. False when nothing was written.
  virtual bool SaveSlot(EngineContext&, int /*slot*/) = 0;
  // False when the slot was not loaded (missing, or damaged and reported).
  virtual bool LoadSlot(EngineContext&, int /*slot*/) = 0;
  virtual bool SlotExists(EngineContext&, int /*slot*/) = 0;
  // The save's date, time and chapter title (Shift-JIS); empty when there is none.
  virtual std::string SlotDescription(EngineContext&, int /*slot*/) = 0;
  // The save screen's file operations; false (reported) when the file system refused.
  virtual bool CopySlot(EngineContext&, int /*from*/, int /*to*/) = 0;
  virtual bool MoveSlot(EngineContext&, int /*from*/, int /*to*/) = 0;
  virtual bool SwapSlots(EngineContext&, int /*a*/, int /*b*/) = 0;
  virtual bool DeleteSlot(EngineContext&, int /*slot*/) = 0;
  // The latest normal save (0 = none), and the page the save screen shows, which a
  // save remembers with it.
  virtual int LatestSave(EngineContext&) = 0;
  virtual void SetShownPage(EngineContext&, int /*page*/) = 0;
  // The thumbnail a slot file holds (0xAARRGGBB, rows of the configured size); empty when
  // the file is missing or not a whole slot file.
  virtual std::vector<uint32_t> SlotThumbnail(EngineContext&, int /*slot*/) = 0;
  // Rollback's pages: the state a save keeps, as a slot file without its thumbnail, made
  // and restored the way a save and a load are (empty / false when there is no such
  // state); and the count of loads from slot files so far.
  virtual Bytes SnapshotState(EngineContext&) = 0;
  virtual bool RestoreState(EngineContext&, ByteSpan /*snapshot*/) = 0;
  virtual int SlotLoads(EngineContext&) = 0;
};

// The system screens: system menu, confirmations, screen modes and the sub-screens'
// openers (their input and drawing are screens on the stack).
class SystemScreensRole {
 public:
  virtual ~SystemScreensRole() = default;
  virtual void ReadSystemDefinitions(EngineContext&) = 0;
  virtual void OpenConfirmation(EngineContext&, ConfirmKind) = 0;
  // The panel with its own text (empty: the kind's message) and what yes does for the
  // kinds whose action belongs to the screen that asks (overwrite, delete, load, copy).
  virtual void AskConfirmation(EngineContext&, ConfirmKind, const std::string& /*text_sjis*/,
                               std::function<void(EngineContext&)> /*on_yes*/) = 0;
  virtual void SetScreenMode(EngineContext&, int /*mode*/) = 0;
  virtual void OpenSaveScreen(EngineContext&, bool /*load*/) = 0;
  virtual void OpenSettingsScreen(EngineContext&) = 0;
  virtual void OpenBacklog(EngineContext&, bool /*panel*/) = 0;
  virtual bool BacklogPanelSelected(EngineContext&) = 0;
  virtual void ClearBacklog(EngineContext&) = 0;
  virtual bool SystemMenuOpen(EngineContext&) = 0;
  virtual void ReenableSystemMenu(EngineContext&) = 0;
};

// Choice lists and click maps.
class ChoicesRole {
 public:
  virtual ~ChoicesRole() = default;
  // A list or map waits for the player (the offered options are the interpreter's); the
  // screen sets the branch and EngineMode::Game again.
  virtual void OpenChoices(EngineContext&) = 0;
  virtual void DrawButtons(EngineContext&) = 0;
  virtual void SnapshotPicture(EngineContext&, render::Image&) = 0;
  virtual void SnapshotButtons(EngineContext&, render::Image&) = 0;
  // Remakes the drawable pictures of an open list or map; `lost`: the kit dropped them
  // (their numbers may already name new pictures, so they are not deleted).
  virtual void RemakeGraphs(EngineContext&, bool /*lost*/) = 0;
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
  virtual void SetRollMode(EngineContext&, int /*mode*/, int /*x*/, int /*period*/, int /*spacing*/) = 0;
  // A message line, or a blank line when the text is empty.
  virtual void RollLine(EngineContext&, const std::string& /*text_sjis*/) = 0;
  virtual void HoldRoll(EngineContext&, int /*ms*/) = 0;
  virtual void RollPicture(EngineContext&, const std::string& /*name*/) = 0;
};

// Screen effects: the shake of the game layers, the scroll of a picture larger than the
// screen, and the manga symbols drawn around the sprites.
class EffectsRole {
 public:
  virtual ~EffectsRole() = default;
  virtual void StartShake(EngineContext&, int /*kind*/, int /*amplitude*/, int /*ms*/) = 0;
  // A shake of the SHAKE command runs (it holds the story as system value 12 says, but
  // not the frame's update).
  virtual bool ShakeRunning(EngineContext&) = 0;
  // This frame's offsets; called once per composed game frame, which advances the shake.
  virtual ShakeOffsets FrameShake(EngineContext&) = 0;
  // Blocks, running frames of its own, until the scroll ends or a button is pressed.
  virtual void ScrollPicture(EngineContext&, const std::string& /*name*/, int /*direction*/, int /*speed*/) = 0;
  virtual void StartMangaSymbol(EngineContext&, const std::string& /*name*/, int /*slot*/) = 0;
  virtual void UpdateMangaSymbols(EngineContext&) = 0;
  // Slot 0 holds the script ("DEVOTE").
  virtual bool BlockingMangaRunning(EngineContext&) = 0;
  // 0 behind the sprites, 1 in front.
  virtual void DrawMangaSymbols(EngineContext&, int /*layer*/) = 0;
  // A new story: every symbol and the shake stop.
  virtual void ResetEffects(EngineContext&) = 0;
  // The drawable pictures remade; `lost`: the kit dropped them all.
  virtual void RebuildImages(EngineContext&, bool /*lost*/) = 0;
  // What a saved game keeps: the five slots' effect names, and the values the effects
  // store in the system values at saving and take back after a load.
  virtual std::array<std::string, 5> MangaNames(EngineContext&) = 0;
  virtual void StoreForSave(EngineContext&) = 0;
  virtual void RestoreAfterLoad(EngineContext&, const std::array<std::string, 5>& /*manga_names*/) = 0;
};

// The extras room: the viewer's pages, the selection tree and the scene replay they share.
class ExtrasRoomRole {
 public:
  virtual ~ExtrasRoomRole() = default;
  // The viewer data read at start: the gallery's picture list and the music list.
  virtual void ReadViewerData(EngineContext&) = 0;
  virtual void OpenViewer(EngineContext&, int /*page*/) = 0;
  // SELTREE: "" records the return point, "CONTINUE" goes back to it, "FULL" unlocks.
  virtual void OpenSelectionTree(EngineContext&, const std::string& /*argument*/) = 0;
  // The replay ends (EXIT_KAISO, the replayed script's end, the confirmation).
  virtual void EndReplay(EngineContext&) = 0;
};

// The battle minigame of EngineMode::Battle: started by the MAP command, fed the damage of
// the message text's [DAM a,b], its command screen opened by quick button 12.
class BattleRole {
 public:
  virtual ~BattleRole() = default;
  // The start-up stage "タイトル初期化": the definitions are read once.
  virtual void ReadBattleData(EngineContext&) = 0;
  // Ends a running battle, then starts the one of that definition (or reports and leaves
  // the story running).
  virtual void StartBattle(EngineContext&, const std::string& /*definition*/) = 0;
  virtual void OpenBattleCommands(EngineContext&) = 0;
  // a: 1-4 a party member, 11-18 an enemy; b: the damage (negative heals).
  virtual void ApplyDamage(EngineContext&, int /*a*/, int /*b*/) = 0;
  // A load whose save was taken during a battle: the battle goes on from its saved state.
  virtual void ResumeAfterLoad(EngineContext&) = 0;
  // The save thumbnail's picture while the battle is in front.
  virtual void Snapshot(EngineContext&, render::Image&) = 0;
};

// The null roles: what the engine does while a subsystem is absent (nothing, "not taken",
// "silent"). Only tests and contexts without an engine run with them; the full engine
// installs a real subsystem in every role (the role-coverage test checks it).
class NullStoryRole : public StoryRole {
 public:
  void RunStartup(EngineContext&) override {}
  Step RunScriptStep(EngineContext&) override { return Step::kEndsStep; }
  void StartDroppedScript(EngineContext&, const std::string& /*name_sjis*/) override {}
  std::string SubstituteNames(EngineContext&, const std::string& text_sjis) override { return text_sjis; }
};
class NullDisplayRole : public DisplayRole {
 public:
  void ComposeFrame(EngineContext&) override {}
  void AdvanceFrame(EngineContext&) override {}
  void RedrawFrame(EngineContext&) override {}
  void ResetForNewScript(EngineContext&) override {}
  void RestoreDefaultSpriteLayout(EngineContext&) override {}
  void ReloadPictures(EngineContext&, bool /*full*/) override {}
  void ReloadGraphics(EngineContext&) override {}
  void ReadSpriteSets(EngineContext&) override {}
  void ReadBackgroundSets(EngineContext&) override {}
  bool BlockingMovieRunning(EngineContext&) override { return false; }
  void RequestBlockingMovieSkip(EngineContext&) override {}
  bool AnimationOpen(EngineContext&) override { return false; }
  void RequestAnimationSkip(EngineContext&) override {}
  void EndAnimationForScript(EngineContext&) override {}
  bool MoviePlaying(EngineContext&) override { return false; }
  void EndMovie(EngineContext&) override {}
};
class NullMessageWindowRole : public MessageWindowRole {
 public:
  void LoadWindowParts(EngineContext&) override {}
  void BuildGlyphAtlas(EngineContext&, bool /*reuse_font_set*/) override {}
  void ResetLayout(EngineContext&) override {}
  void Refresh(EngineContext&) override {}
  void EndPage(EngineContext&) override {}
  void FinishTyping(EngineContext&) override {}
  void Click(EngineContext&) override {}
  void Show(EngineContext&, int /*ms*/) override {}
  bool Buttons(EngineContext&, int /*bits*/) override { return false; }
  void MouseUp(EngineContext&, int /*bits*/) override {}
  void MouseMove(EngineContext&) override {}
  bool HideAllowed(EngineContext&) override { return true; }
  void QuickAction(EngineContext&, int /*n*/) override {}
  void BeginMessage(EngineContext&, const std::string& /*text_sjis*/, int32_t /*colour*/) override {}
  void SetSpeakerName(EngineContext&, const std::string& /*name_sjis*/, int32_t /*colour*/) override {}
  void HideNameBox(EngineContext&) override {}
  void RecordVoice(EngineContext&, const std::string& /*name*/) override {}
  bool Fading(EngineContext&) override { return false; }
  bool SkipToggle(EngineContext&) override { return false; }
  void Draw(EngineContext&) override {}
  void DrawQuickButtons(EngineContext&) override {}
  void DrawClickWaitIcon(EngineContext&) override {}
  Rect WindowRect(EngineContext&) override { return {}; }
  void Snapshot(EngineContext&, render::Image&) override {}
  void RemakeGraphs(EngineContext&) override {}
  void QuickButtonRects(EngineContext&, std::vector<Rect>&) override {}
  bool PageTyping(EngineContext&) override { return false; }
  void Advance(EngineContext&) override {}
  void RunTextAction(EngineContext&) override {}
  void DrawOver(EngineContext&) override {}
  void AdvanceQuickButtons(EngineContext&) override {}
  void AdvanceClickWaitIcon(EngineContext&) override {}
};
class NullSoundRole : public SoundRole {
 public:
  bool Init(EngineContext&) override { return true; }
  void ReadDefinitions(EngineContext&) override {}
  void ShutDown(EngineContext&) override {}
  void Update(EngineContext&) override {}
  bool VoicePlaying(EngineContext&) override { return false; }
  bool EffectPlaying(EngineContext&) override { return false; }
  void StopVoice(EngineContext&) override {}
  void StopEffect(EngineContext&) override {}
  void ApplyVolumes(EngineContext&) override {}
  bool VoicesContinueAfterClick(EngineContext&) override { return false; }
  void ApplyMovieVolume(EngineContext&, Handle /*movie*/) override {}
  void PlayVoice(EngineContext&, const std::string& /*name*/) override {}
  void PlayEffect(EngineContext&, const std::string& /*name*/) override {}
  void PlayTextSound(EngineContext&, const std::string& /*name*/) override {}
  void StopEffects(EngineContext&) override {}
  void PlaySystemSound(EngineContext&, SystemSound /*sound*/) override {}
  void ReplayLastVoice(EngineContext&) override {}
  void ReplayVoice(EngineContext&, const std::string& /*name*/) override {}
  SoundSaveState SaveState(EngineContext&) override { return {}; }
  void RestoreAfterLoad(EngineContext&, const SoundSaveState&) override {}
  void StopAll(EngineContext&) override {}
  void Suspend(EngineContext&) override {}
  void Resume(EngineContext&) override {}
  int ChannelVolume(EngineContext&, int /*type*/) override { return 0; }
  void ApplyMuteSettings(EngineContext&) override {}
  void PlayMusic(EngineContext&, int /*n*/) override {}
  void PlayLoopEffect(EngineContext&, const std::string& /*name*/, int /*slot*/) override {}
  void PlayBackgroundVoices(EngineContext&, const std::string& /*names*/) override {}
};
class NullSaveRole : public SaveRole {
 public:
  void RecoverInterrupted(EngineContext&) override {}
  void LoadSystemData(EngineContext&) override {}
  void WriteSystemData(EngineContext&, bool /*merge_flags*/) override {}
  bool AnySaveExists(EngineContext&) override { return false; }
  void ClearThumbnailName(EngineContext&) override {}
  void ClearChapterTitle(EngineContext&) override {}
  void SetSeenRange(EngineContext&, bool /*seen*/, const std::string& /*first*/, const std::string& /*last*/) override {
  }
  void MarkPictureSeen(EngineContext&, const std::string& /*name*/) override {}
  void SetGallery(EngineContext&, std::vector<std::string> /*names_upper*/) override {}
  bool PictureSeen(EngineContext&, const std::string& /*name_upper*/) override { return false; }
  void MarkEveryPictureSeen(EngineContext&) override {}
  void QuickSave(EngineContext&) override {}
  void QuickLoad(EngineContext&) override {}
  void AutoSave(EngineContext&) override {}
  bool SaveSlot(EngineContext&, int /*slot*/) override { return false; }
  bool LoadSlot(EngineContext&, int /*slot*/) override { return false; }
  bool SlotExists(EngineContext&, int /*slot*/) override { return false; }
  std::string SlotDescription(EngineContext&, int /*slot*/) override { return {}; }
  bool CopySlot(EngineContext&, int /*from*/, int /*to*/) override { return false; }
  bool MoveSlot(EngineContext&, int /*from*/, int /*to*/) override { return false; }
  bool SwapSlots(EngineContext&, int /*a*/, int /*b*/) override { return false; }
  bool DeleteSlot(EngineContext&, int /*slot*/) override { return false; }
  int LatestSave(EngineContext&) override { return 0; }
  void SetShownPage(EngineContext&, int /*page*/) override {}
  std::vector<uint32_t> SlotThumbnail(EngineContext&, int /*slot*/) override { return {}; }
  Bytes SnapshotState(EngineContext&) override { return {}; }
  bool RestoreState(EngineContext&, ByteSpan /*snapshot*/) override { return false; }
  int SlotLoads(EngineContext&) override { return 0; }
};
class NullSystemScreensRole : public SystemScreensRole {
 public:
  void ReadSystemDefinitions(EngineContext&) override {}
  void OpenConfirmation(EngineContext&, ConfirmKind) override {}
  void AskConfirmation(EngineContext&, ConfirmKind, const std::string& /*text_sjis*/,
                       std::function<void(EngineContext&)> /*on_yes*/) override {}
  void SetScreenMode(EngineContext&, int /*mode*/) override {}
  void OpenSaveScreen(EngineContext&, bool /*load*/) override {}
  void OpenSettingsScreen(EngineContext&) override {}
  void OpenBacklog(EngineContext&, bool /*panel*/) override {}
  bool BacklogPanelSelected(EngineContext&) override { return true; }
  void ClearBacklog(EngineContext&) override {}
  bool SystemMenuOpen(EngineContext&) override { return false; }
  void ReenableSystemMenu(EngineContext&) override {}
};
class NullChoicesRole : public ChoicesRole {
 public:
  void OpenChoices(EngineContext&) override {}
  void DrawButtons(EngineContext&) override {}
  void SnapshotPicture(EngineContext&, render::Image&) override {}
  void SnapshotButtons(EngineContext&, render::Image&) override {}
  void RemakeGraphs(EngineContext&, bool /*lost*/) override {}
};
class NullRollRole : public RollRole {
 public:
  void SetRollMode(EngineContext&, int /*mode*/, int /*x*/, int /*period*/, int /*spacing*/) override {}
  void RollLine(EngineContext&, const std::string& /*text_sjis*/) override {}
  void HoldRoll(EngineContext&, int /*ms*/) override {}
  void RollPicture(EngineContext&, const std::string& /*name*/) override {}
};
class NullEffectsRole : public EffectsRole {
 public:
  void StartShake(EngineContext&, int /*kind*/, int /*amplitude*/, int /*ms*/) override {}
  bool ShakeRunning(EngineContext&) override { return false; }
  ShakeOffsets FrameShake(EngineContext&) override { return {}; }
  void ScrollPicture(EngineContext&, const std::string& /*name*/, int /*direction*/, int /*speed*/) override {}
  void StartMangaSymbol(EngineContext&, const std::string& /*name*/, int /*slot*/) override {}
  void UpdateMangaSymbols(EngineContext&) override {}
  bool BlockingMangaRunning(EngineContext&) override { return false; }
  void DrawMangaSymbols(EngineContext&, int /*layer*/) override {}
  void ResetEffects(EngineContext&) override {}
  void RebuildImages(EngineContext&, bool /*lost*/) override {}
  std::array<std::string, 5> MangaNames(EngineContext&) override { return {}; }
  void StoreForSave(EngineContext&) override {}
  void RestoreAfterLoad(EngineContext&, const std::array<std::string, 5>& /*manga_names*/) override {}
};
class NullExtrasRoomRole : public ExtrasRoomRole {
 public:
  void ReadViewerData(EngineContext&) override {}
  void OpenViewer(EngineContext&, int /*page*/) override {}
  void OpenSelectionTree(EngineContext&, const std::string& /*argument*/) override {}
  void EndReplay(EngineContext&) override {}
};
class NullBattleRole : public BattleRole {
 public:
  void ReadBattleData(EngineContext&) override {}
  void StartBattle(EngineContext&, const std::string& /*definition*/) override {}
  void OpenBattleCommands(EngineContext&) override {}
  void ApplyDamage(EngineContext&, int /*a*/, int /*b*/) override {}
  void ResumeAfterLoad(EngineContext&) override {}
  void Snapshot(EngineContext&, render::Image&) override {}
};

// One role's slot: the subsystem in force, which the engine owns and attaches, or one a
// test installs over it (owned here), or else the null role.
template <class Role, class Null>
class RoleSlot {
 public:
  Role& get() { return *current_; }
  const Role& get() const { return *current_; }
  void Install(std::unique_ptr<Role> role) {
    owned_ = std::move(role);
    current_ = owned_ ? owned_.get() : &null_;
  }
  void Attach(Role& role) {
    owned_.reset();
    current_ = &role;
  }
  // The null role itself is in force (not a subsystem, nor a test's role built on it).
  bool null() const { return typeid(*current_) == typeid(Null); }

 private:
  Null null_;
  std::unique_ptr<Role> owned_;
  Role* current_ = &null_;
};

// The roles in force; each starts as its null role.
class Roles {
 public:
  StoryRole& story() { return story_.get(); }
  DisplayRole& display() { return display_.get(); }
  MessageWindowRole& message_window() { return message_window_.get(); }
  SoundRole& sound() { return sound_.get(); }
  SaveRole& saves() { return saves_.get(); }
  SystemScreensRole& system_screens() { return system_screens_.get(); }
  ChoicesRole& choices() { return choices_.get(); }
  ExtrasRoomRole& extras_room() { return extras_room_.get(); }
  EffectsRole& effects() { return effects_.get(); }
  RollRole& roll() { return roll_.get(); }
  BattleRole& battle() { return battle_.get(); }

  // Installs a subsystem in its role, owned here (replacing what was there).
  void Install(std::unique_ptr<StoryRole> r) { story_.Install(std::move(r)); }
  void Install(std::unique_ptr<DisplayRole> r) { display_.Install(std::move(r)); }
  void Install(std::unique_ptr<MessageWindowRole> r) { message_window_.Install(std::move(r)); }
  void Install(std::unique_ptr<SoundRole> r) { sound_.Install(std::move(r)); }
  void Install(std::unique_ptr<SaveRole> r) { saves_.Install(std::move(r)); }
  void Install(std::unique_ptr<SystemScreensRole> r) { system_screens_.Install(std::move(r)); }
  void Install(std::unique_ptr<ChoicesRole> r) { choices_.Install(std::move(r)); }
  void Install(std::unique_ptr<ExtrasRoomRole> r) { extras_room_.Install(std::move(r)); }
  void Install(std::unique_ptr<EffectsRole> r) { effects_.Install(std::move(r)); }
  void Install(std::unique_ptr<RollRole> r) { roll_.Install(std::move(r)); }
  void Install(std::unique_ptr<BattleRole> r) { battle_.Install(std::move(r)); }
  // Puts a subsystem the engine owns in its role.
  void Attach(StoryRole& r) { story_.Attach(r); }
  void Attach(DisplayRole& r) { display_.Attach(r); }
  void Attach(MessageWindowRole& r) { message_window_.Attach(r); }
  void Attach(SoundRole& r) { sound_.Attach(r); }
  void Attach(SaveRole& r) { saves_.Attach(r); }
  void Attach(SystemScreensRole& r) { system_screens_.Attach(r); }
  void Attach(ChoicesRole& r) { choices_.Attach(r); }
  void Attach(ExtrasRoomRole& r) { extras_room_.Attach(r); }
  void Attach(EffectsRole& r) { effects_.Attach(r); }
  void Attach(RollRole& r) { roll_.Attach(r); }
  void Attach(BattleRole& r) { battle_.Attach(r); }

  // The names of the roles still held by their null role.
  std::vector<std::string> NullRoles() const;

 private:
  RoleSlot<StoryRole, NullStoryRole> story_;
  RoleSlot<DisplayRole, NullDisplayRole> display_;
  RoleSlot<MessageWindowRole, NullMessageWindowRole> message_window_;
  RoleSlot<SoundRole, NullSoundRole> sound_;
  RoleSlot<SaveRole, NullSaveRole> saves_;
  RoleSlot<SystemScreensRole, NullSystemScreensRole> system_screens_;
  RoleSlot<ChoicesRole, NullChoicesRole> choices_;
  RoleSlot<ExtrasRoomRole, NullExtrasRoomRole> extras_room_;
  RoleSlot<EffectsRole, NullEffectsRole> effects_;
  RoleSlot<RollRole, NullRollRole> roll_;
  RoleSlot<BattleRole, NullBattleRole> battle_;
};

}  // namespace tsu
