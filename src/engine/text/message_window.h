// The message window: its pictures and three layout modes, the fade in and out, the name
// box, the click-wait icon, the sixteen quick buttons, skip and auto mode; it owns the
// glyph atlas and the message page and fills the engine's message-window role.
#pragma once

#include <memory>

#include "engine/core/roles.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/message_page.h"

namespace tsu {

class MessageWindow : public MessageWindowRole, public PageHost {
 public:
  MessageWindow();
  ~MessageWindow() override;

  GlyphAtlas& atlas() { return atlas_; }
  MessagePage& page() { return page_; }

  // Role: start-up, story, input and drawing (see MessageWindowRole).
  // PageHost: what the page asks of the window.
  // Operations the commands and the quick buttons reach: SetWindowLayout, OpenWindow,
  // CloseWindow, ShowName, SetAutoWait, QuickButtonAction, ...

 private:
  GlyphAtlas atlas_;
  MessagePage page_;
};

}  // namespace tsu
