// Which roles are still null.
#include "engine/core/roles.h"

namespace tsu {

// Collects, in the fixed order below, the name of each role whose slot still runs its null class.
// The lambda is generic because the slots are different template types; an empty list means none
// is null.
std::vector<std::string> Roles::NullRoles() const {
  std::vector<std::string> names;
  auto note = [&names](const auto& slot, const char* name) {
    if (slot.null()) names.emplace_back(name);
  };
  note(story_, "StoryRole");
  note(display_, "DisplayRole");
  note(message_window_, "MessageWindowRole");
  note(sound_, "SoundRole");
  note(saves_, "SaveRole");
  note(system_screens_, "SystemScreensRole");
  note(choices_, "ChoicesRole");
  note(extras_room_, "ExtrasRoomRole");
  note(effects_, "EffectsRole");
  note(roll_, "RollRole");
  note(battle_, "BattleRole");
  return names;
}

}  // namespace tsu
