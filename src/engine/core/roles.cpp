// The null roles the engine starts with.
#include "engine/core/roles.h"

namespace tsu {

// Fills every slot with its do-nothing base role, so the accessors can dereference without a null
// check before a subsystem is installed.
Roles::Roles()
    : story_(std::make_unique<StoryRole>()),
      display_(std::make_unique<DisplayRole>()),
      message_window_(std::make_unique<MessageWindowRole>()),
      sound_(std::make_unique<SoundRole>()),
      saves_(std::make_unique<SaveRole>()),
      system_screens_(std::make_unique<SystemScreensRole>()),
      choices_(std::make_unique<ChoicesRole>()),
      extras_room_(std::make_unique<ExtrasRoomRole>()),
      effects_(std::make_unique<EffectsRole>()),
      roll_(std::make_unique<RollRole>()),
      battle_(std::make_unique<BattleRole>()) {}

Roles::~Roles() = default;

// Destroys the replaced role, so references from battle() must not outlive this call; r must not
// be null.
void Roles::Install(std::unique_ptr<BattleRole> r) { battle_ = std::move(r); }

}  // namespace tsu
