// The seams between the frame loop and input routing and the screens that own the
// frame. Each hook belongs to one subsystem; the defaults reach the subsystems the engine
// has, and do what the engine does while a subsystem is absent (nothing, "not taken",
// "silent"). Tests override them to watch the routing.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/rect.h"

#include "engine/shell/state.h"
#include "kit/kit.h"

namespace tsu {

class Engine;

// This frame's shake offsets: the shake of the game layers and the extra shake of the
// plain background.
struct ShakeOffsets {
  Point shake;
  Point extra;
};

class ScreenHooks {
 public:
  virtual ~ScreenHooks() = default;

  // Frame work.
  virtual void UpdateSound(Engine&) {}
  // One interpreter step of the story slot: 0 go on within budget, 1 yield, other run on.
  virtual int RunScriptStep(Engine&);
  // The frame's composition (the graphics subsystem's ComposeFrame).
  virtual void ComposeFrame(Engine&);
  virtual void UpdateMangaSymbols(Engine&) {}
  virtual void UpdateBattle(Engine&) {}
  virtual void UpdateViewer(Engine&) {}
  virtual bool RollLetsScriptRun(Engine&) { return false; }
  virtual void UpdateRoll(Engine&) {}
  virtual void UpdateBacklogPanel(Engine&) {}
  virtual void UpdateSettings(Engine&) {}

  // Message text and window.
  virtual void RefreshMessageWindow(Engine&) {}
  virtual void EndMessagePage(Engine&) {}
  virtual void FinishTyping(Engine&) {}
  virtual void MessageClick(Engine&) {}  // show the rest of the text, or advance
  virtual void ShowMessageWindow(Engine&, int /*ms*/) {}
  virtual bool MessageWindowButtons(Engine&, int /*bits*/) { return false; }
  virtual void MessageWindowMouseUp(Engine&, int /*bits*/) {}
  virtual void MessageWindowMouseMove(Engine&) {}
  virtual bool HideWindowAllowed(Engine&) { return true; }
  virtual void QuickAction(Engine&, int /*n*/) {}

  // Sound.
  virtual bool VoicePlaying(Engine&) { return false; }
  virtual bool EffectPlaying(Engine&) { return false; }
  virtual void StopVoice(Engine&) {}
  virtual void StopEffect(Engine&) {}
  virtual void ApplyVolumes(Engine&) {}
  virtual bool VoicesContinueAfterClick(Engine&) { return false; }

  // Movies and full-screen animations.
  virtual bool MoviePlaying(Engine&) { return false; }
  // The ANIM command's movie, which holds the story while it runs.
  virtual bool BlockingMovieRunning(Engine&);
  virtual void RequestBlockingMovieSkip(Engine&);
  virtual void EndMovie(Engine&) {}
  // The ANIM command's numbered-picture animation.
  virtual bool AnimationOpen(Engine&);
  virtual void RequestAnimationSkip(Engine&);
  virtual void EndAnimationForScript(Engine&);
  virtual void ApplyMovieVolume(Engine&, Handle /*movie*/) {}
  virtual void DeletePanicPicture(Engine&) {}

  // System menu, confirmation panel, screen modes, window menu.
  virtual bool SystemMenuClick(Engine&, int /*bits*/) { return false; }
  virtual void SystemMenuMove(Engine&) {}
  virtual void OpenConfirmation(Engine&, ConfirmKind) {}
  virtual void ConfirmationClick(Engine&, int /*bits*/) {}
  virtual void ConfirmationMove(Engine&) {}
  virtual void SetScreenMode(Engine&, int /*mode*/) {}

  // Sub-screens.
  virtual void OpenSaveScreen(Engine&, bool /*load*/) {}
  virtual void OpenSettingsScreen(Engine&) {}
  virtual void OpenBacklog(Engine&, bool /*panel*/) {}
  virtual bool BacklogPanelSelected(Engine&) { return true; }
  virtual void BacklogPanelMouseDown(Engine&, int /*bits*/) {}
  virtual void BacklogPanelMouseUp(Engine&, int /*bits*/) {}
  virtual void BacklogPanelMouseMove(Engine&) {}
  virtual void BacklogPanelWheel(Engine&, int /*delta*/) {}
  virtual void BacklogMouseDown(Engine&, int /*bits*/) {}
  virtual void BacklogScroll(Engine&, int /*delta*/) {}
  virtual void SettingsMouseDown(Engine&, int /*bits*/) {}
  virtual void SettingsMouseUp(Engine&, int /*bits*/) {}
  virtual void SettingsMouseMove(Engine&) {}
  virtual void SaveLoadMouseDown(Engine&, int /*bits*/) {}
  virtual void SaveLoadMouseMove(Engine&) {}

  // Modes.
  // A choice list or click map waits for the player (the offered options are the
  // interpreter's); the screen sets the branch and EngineMode::Game again.
  virtual void OpenChoices(Engine&) {}
  virtual void ChoiceMouseDown(Engine&, int /*bits*/) {}
  virtual void ChoiceMouseMove(Engine&) {}
  virtual void ClickMapMouseDown(Engine&, int /*bits*/) {}
  virtual void ClickMapMouseMove(Engine&) {}
  virtual void BattleMouseDown(Engine&, int /*bits*/) {}
  virtual void BattleMouseUp(Engine&, int /*bits*/) {}
  virtual void BattleMouseMove(Engine&) {}
  virtual void BattleWheel(Engine&, int /*delta*/) {}
  virtual void ViewerMouseDown(Engine&, int /*bits*/) {}
  virtual void ViewerMouseUp(Engine&, int /*bits*/) {}
  virtual void ViewerMouseMove(Engine&) {}
  virtual void ViewerWheel(Engine&, int /*delta*/) {}
  virtual void RollMouseDown(Engine&, int /*bits*/) {}
  virtual void SelectionTreeMouseDown(Engine&, int /*bits*/) {}
  virtual void SelectionTreeMouseUp(Engine&, int /*bits*/) {}
  virtual void SelectionTreeMouseMove(Engine&) {}
  virtual void EndMode(Engine&, EngineMode) {}

  // Scripts: the interpreter's reach into the other subsystems.
  virtual void StartDroppedScript(Engine&, const std::string& name_sjis);
  // A command of the display, text, sound, save and screen families: 0 next, 1 ends step.
  virtual int ExecuteCommand(Engine&, uint8_t opcode, ByteSpan operands);
  virtual std::string SubstituteNames(Engine&, const std::string& text_sjis);
  virtual void BeginMessage(Engine&, const std::string& /*text_sjis*/, int32_t /*colour*/) {}
  virtual void SetSpeakerName(Engine&, const std::string& /*name_sjis*/, int32_t /*colour*/) {}
  virtual void RollLine(Engine&, const std::string& /*text_sjis*/) {}
  virtual void HoldRoll(Engine&, int /*ms*/) {}
  virtual bool BlockingMangaRunning(Engine&) { return false; }
  virtual bool MessageWindowFading(Engine&) { return false; }
  virtual bool SkipToggle(Engine&) { return false; }
  virtual void ClearJustLoaded(Engine&) {}
  virtual void ClearThumbnailName(Engine&) {}
  virtual void RestoreDefaultSpriteLayout(Engine&);
  virtual void EndReplay(Engine&) {}
  virtual void WriteSystemData(Engine&) {}
  virtual bool AllSaveFilesExist(Engine&) { return false; }
  virtual void SetSeenRange(Engine&, bool /*seen*/, const std::string& /*first*/, const std::string& /*last*/) {}
  virtual void StartBattle(Engine&, const std::string& /*definition*/) {}
  virtual void OpenSelectionTree(Engine&, const std::string& /*definition*/) {}
  // Mode 0 ends the scrolling roll; any other starts it with the line centre, pacing
  // period and line spacing.
  virtual void SetRollMode(Engine&, int /*mode*/, int /*x*/, int /*period*/, int /*spacing*/) {}
  virtual void ResetSubsystemsForNewScript(Engine&);
  // ReloadPersistentImages, then the drawable pictures rebuilt.
  virtual void ReloadPictures(Engine&, bool full);

  // Display commands that reach other subsystems.
  virtual void RollPicture(Engine&, const std::string& /*name*/) {}
  virtual void HideNameBox(Engine&) {}
  virtual void MarkPictureSeen(Engine&, const std::string& /*name*/) {}
  virtual void StartShake(Engine&, int /*kind*/, int /*amplitude*/, int /*ms*/) {}
  virtual void ScrollPicture(Engine&, const std::string& /*name*/, int /*n*/, int /*m*/) {}
  virtual void StartMangaSymbol(Engine&, const std::string& /*name*/, int /*n*/) {}

  // Frame composition: the layers and screens of other subsystems, in the order the
  // frame draws them. Each draws only when its own state says it is up.
  virtual ShakeOffsets FrameShake(Engine&) { return {}; }
  virtual void DrawPanicScreen(Engine&) {}
  virtual void DrawModeScreen(Engine&, EngineMode) {}  // click map, battle, viewer, roll, tree
  virtual void DrawMangaSymbols(Engine&, int /*layer*/) {}  // 0 behind the sprites, 1 in front
  virtual void DrawMessageWindow(Engine&);  // window, text, face and name box; by default the face alone
  virtual void DrawQuickButtons(Engine&) {}
  virtual void DrawTitleOverlay(Engine&) {}
  virtual void DrawClickWaitIcon(Engine&) {}
  virtual void DrawChoiceButtons(Engine&) {}
  virtual void DrawSubScreens(Engine&) {}  // backlog, configuration, save and load, over-screen
  virtual void DrawSystemMenu(Engine&) {}  // name-entry dialog and system menu
  virtual bool SystemMenuOpen(Engine&) { return false; }
  virtual void ReenableSystemMenu(Engine&) {}
  // The window's place for the face (window X, Y and the window picture's size).
  virtual Rect MessageWindowRect(Engine&);
  // Snapshot parts: the message window and name box; the choice screen's picture and buttons.
  virtual void SnapshotMessageWindow(Engine&, render::Image&) {}
  virtual void SnapshotChoicePicture(Engine&, render::Image&) {}
  virtual void SnapshotChoiceButtons(Engine&, render::Image&) {}
  // Remakes the drawable pictures of the window, quick buttons, glyphs and icon.
  virtual void RemakeWindowGraphs(Engine&) {}

  // Start-up and shut-down.
  virtual void RunStartup(Engine&);
  virtual void ShutDownSubsystems(Engine&) {}
  // Stages of the start-up that belong to other subsystems.
  virtual void LoadSystemData(Engine&) {}
  virtual bool InitSound(Engine&) { return true; }
  virtual void ReadSystemDefinitions(Engine&) {}
  virtual void LoadWindowParts(Engine&) {}
  virtual void BuildGlyphAtlas(Engine&) {}
  virtual void ReadViewerData(Engine&) {}
  virtual void BuildCaptionAtlas(Engine&) {}
  virtual void ReadBattleData(Engine&) {}
  virtual void ReadSpriteSets(Engine&);
  virtual void ReadBackgroundSets(Engine&);
  virtual void ClearBacklog(Engine&) {}
  // After the kit lost its drawable pictures.
  virtual void ReloadGraphics(Engine&);
};

}  // namespace tsu
