// The system values (bank S) and global values (bank G) the engine itself reads or sets,
// by name, each with the subsystem that owns it. Code says SystemValue::kColourFilter,
// never S(15). The global values are the player's settings, kept in the system data.
#pragma once

namespace tsu {

namespace SystemValue {
// Save permission (SAVECTRL): 0 all, 1 no saving, 2 neither saving nor loading, 3 none of the menus.
constexpr int kSaveControl = 0;

// Shell: frame loop and input.
constexpr int kWaitsWhileSkipping = 3;  // non-zero: SLEEP and transitions run even while skipping
constexpr int kMouseButtons = 5;
constexpr int kRefreshRate = 16;  // the display's refresh rate, Hz

// Interpreter.
constexpr int kGameContext = 1;
constexpr int kNamesChanged = 6;
constexpr int kNewGame = 7;  // set to 1 by the reset of a new game
constexpr int kSkipMirror = 8;
constexpr int kStepEndsFrame = 10;
constexpr int kPlaybackHold = 12;  // 0: transitions and playback hold the script; 1: only 1 and 2; 2+: never
constexpr int kMarkFirst = 22;
constexpr int kNoSaveExists = 24;
constexpr int kRunOn2 = 29;
constexpr int kTextColour = 30;  // S30–S37: the eight text colours
constexpr int kReadColour = 31;
constexpr int kConfiguredValues = 40;  // S40–S49: the ten values of the engine configuration
constexpr int kCallDepth = 800, kBlockDepth = 801, kRecordOffset = 802, kLineRead = 809, kSlot0Line = 850, kCall2 = 852;

// Message window (with the page's layout values below), saved with the game: shown
// (non-zero) or hidden, the text area, the name box.
constexpr int kWindowShown = 14;
constexpr int kTextAreaX = 186, kTextAreaY = 187, kTextAreaH = 189, kNameBoxX = 194, kNameBoxY = 195;

// Graphics.
constexpr int kTransitionSpeed = 11;
constexpr int kColourFilter = 15;
constexpr int kTransitionStarted = 19;  // cleared when a transition starts
constexpr int kOverlayPosition = 18;
constexpr int kRemarkFilter = 20;  // cleared with the filters when a definition file is read
constexpr int kNegativeFilter = 26;
constexpr int kSpriteOrder = 50, kBringCount = 52, kLayoutY = 55, kLayoutX = 70, kSpriteReserved = 90,
              kSpriteAlpha = 95, kSpriteDx = 100, kSpriteDy = 105;
constexpr int kBackgroundKind = 150, kZoom = 151, kZoomSteps = 152, kZoomCx = 153, kZoomCy = 154, kZoomW = 155,
              kZoomH = 156, kZoomTx = 157, kZoomTy = 158, kZoomStepX = 159, kZoomStepY = 160, kZoomStepZ = 161;
constexpr int kNewSpriteAlpha = 170, kObjectMode = 199, kObjects = 200;
// Saved games: the part of a scrolled picture the background shows (0, 0: its origin).
constexpr int kScrollViewX = 196, kScrollViewY = 197;
// Saved games: the interpreter's state kept in the system values of a save.
constexpr int kWindowLayout = 803, kMessageState = 804, kEngineMode = 805, kWaitState = 806, kSpriteCount = 807,
              kReservedStack = 810, kReturnOffsets = 820, kReturnDepths = 830, kChoiceEnds = 840;

// Message window layout (read by the face of the graphics).
constexpr int kWindowX = 184, kWindowY = 185, kTextAreaW = 188, kCharsPerLine = 190, kCharPitch = 192;

// Sound.
constexpr int kVoiceDucking = 2;  // 1..10: looping effects lowered to (10 - n) / 10 while a voice plays
// The names-changed flag (kNamesChanged) also picks the voices: with the player's own names
// the variant recorded without them (name + "X") is tried first.
constexpr int kVoiceVariant = kNamesChanged;
constexpr int kMusicOnce = 17;        // non-zero: music plays once instead of looping
constexpr int kCurrentMusic = 808;    // the music number now selected, 0 none
constexpr int kRequestedMusic = 851;  // the last number music was asked to play

// Message text: the page reads the layout the window sets, and places the click-wait icon.
constexpr int kAutoAdvance = 20;                     // non-zero: the first message switches auto mode on at this level
constexpr int kDefaultTextStyle = 23;                // appearance style of characters without [E]
constexpr int kClickIconX = 182, kClickIconY = 183;  // after the page's last line
constexpr int kLinesPerPage = 191, kLineHeight = 193;

// Choices: the text colours of a list's buttons, normal and hovered (0xRRGGBB).
constexpr int kChoiceColour = 32, kChoiceHoverColour = 33;
// Backlog: the panel's lines and the page shown again in the window (0xRRGGBB).
constexpr int kPanelTextColour = 34, kBacklogTextColour = 35;
// Save and load screen: the text of the slot panels, in load mode and in save mode.
constexpr int kLoadTextColour = 36, kSaveTextColour = 37;

// Picture sets: key n picks its variant by S(kSetVariants + n).
constexpr int kSetVariants = 700;

// Battle: how the last MAP battle ended, for the script: 1 victory, 2 defeat, 0 none (a
// missing definition, or a battle still running or left from outside).
constexpr int kBattleOutcome = 460;
}  // namespace SystemValue

namespace GlobalValue {
// Sound: the player's volumes (0..255) and mutes, kept in the system data.
constexpr int kCharacterVolumes = 10;  // G10..G41: the voice filters' character volumes
constexpr int kFilterVoicesOff = 45;   // bit i: voices of voice filter i switched off
constexpr int kMasterMute = 53;        // classic layout
constexpr int kSoundWhileInactive = 57;
constexpr int kVoicesContinueAfterClick = 63;
constexpr int kNoSecondVoiceArchive = 59;
constexpr int kCodeVoicesOff = 70;  // bit i: voices with the i-th voice-off code switched off
constexpr int kSliderVolumes = 71;  // G71..G80: sliders 0..9 (slider layout)
constexpr int kSliderMutes = 81;    // bit n mutes slider n
constexpr int kMasterVolume = 90, kMusicVolume = 91, kVoiceVolume = 92, kEffectVolume = 93,
              kFifthVolume = 94;  // classic layout
constexpr int kMusicMute = 95, kVoiceMute = 96, kEffectMute = 97, kFifthMute = 98;

// Configuration screen: settings the script language and the layers read.
constexpr int kNoAnimations = 52;  // non-zero: ANIM plays nothing
constexpr int kShowReadColour = 54;
constexpr int kBacklogPresentation = 56;  // 0 the panel, 1 the window stepping back
constexpr int kSkipThroughChoices = 55;   // non-zero: skipping goes on after a choice
constexpr int kCursorToDefault = 60;      // non-zero: a list or panel puts the mouse on its first button
constexpr int kTextSpeed = 58;            // how fast a message types itself out; 255 shows it at once
constexpr int kShortEffectsWhileSkipping = 62;
constexpr int kLowMemory = 64;
constexpr int kSkipFollowsReadMarks = 65;  // 0 stop at unread, 1 resume on read, 2 skip all
constexpr int kRightClickAction = 66;  // 0 the system menu, 1 hide the window, 2 skip, 3 the configured action, 4 panic
constexpr int kInstantText = 61;       // 1: text speed 255, 0: 180 (when the screen has no text-speed control)
constexpr int kOptionGroups = 86;      // G86..G89: the four option groups, tied to script variables
// Two switches only the configuration screen touches; nothing in the engine reads them and
// what a title uses them for is not known, so they are named by the control that sets them.
constexpr int kSlot31Switch = 68;    // toggled by control 31
constexpr int kSlot233Setting = 82;  // cleared by control 233
constexpr int kAutoSpeed = 69;       // auto mode's pace: the higher, the shorter its wait
// Message window: colour B, G, R and the recolouring switch; window opacity 0–255.
constexpr int kWindowBlue = 46, kWindowGreen = 47, kWindowRed = 48, kWindowRecolour = 49, kWindowOpacity = 67;
}  // namespace GlobalValue

}  // namespace tsu
