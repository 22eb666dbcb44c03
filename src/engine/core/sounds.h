// The system sounds the menus and screens play, by number: sound n is the effect "SSE%02d".
// The numbers are the title's, fixed by the sound files it ships.
#pragma once

namespace tsu {

enum class SystemSound : int {
  kAccept = 1,       // yes in a confirmation, a setting changed, the settings' sound test
  kCancel = 2,       // no, cancel, back (a right click in a panel or the settings)
  kDecide = 3,       // a choice taken, a battle order given, the settings kept
  kHover = 4,        // the mouse moved onto another button or entry
  kOpen = 5,         // a menu screen opens
  kClose = 6,        // a menu screen closes
  kQuickButton = 9,  // a quick button of the message window pressed
};

}  // namespace tsu
