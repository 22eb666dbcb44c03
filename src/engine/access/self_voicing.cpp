// What self-voicing reads aloud, and when it keeps quiet.
#include "engine/access/self_voicing.h"

#include <utility>

#include "base/sjis.h"
#include "engine/choices/choices.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/screens/system/system_screens.h"
#include "engine/text/message_tags.h"

namespace tsu {

bool LineHasVoice(std::string_view sjis) {
  for (size_t i = 0; i + 4 <= sjis.size(); ++i) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b >= 0x81 && b != 0xA0 && !(b >= 0xA1 && b <= 0xDF)) {
      ++i;  // a two-byte character: its trail byte may look like '['
      continue;
    }
    if (sjis[i] == '[' && (sjis[i + 1] | 0x20) == 'c' && (sjis[i + 2] | 0x20) == 'v' && sjis[i + 3] == ' ') return true;
  }
  return false;
}

void SelfVoicing::Say(const std::string& sjis) {
  const std::string text = SjisToUtf8(StripMessageTags(sjis));
  if (!text.empty()) say_(text);
}

void SelfVoicing::OnMessageLine(const std::string& line_sjis) {
  // A voiced line is the title's own reading; the line before it stops too.
  if (LineHasVoice(line_sjis)) {
    pending_.clear();
    hush_();
    return;
  }
  pending_ = line_sjis;
}

void SelfVoicing::Frame(EngineContext& ctx) {
  const bool voice = ctx.roles().sound().VoicePlaying(ctx);
  if (voice && !voice_was_playing_) hush_();
  voice_was_playing_ = voice;
  if (!pending_.empty() && !voice) Say(std::exchange(pending_, {}));

  const ShellState& sh = ctx.shell();
  const Choices& choices = ctx.choices();
  const bool open = sh.engine_mode == EngineMode::Choice || sh.engine_mode == EngineMode::ClickMap;
  const int hovered = open ? choices.hovered() : 0;
  if (hovered != choice_hovered_ && hovered > 0 && static_cast<size_t>(hovered) <= choices.entries().size()) {
    Say(choices.entries()[static_cast<size_t>(hovered - 1)].text);
  }
  choice_hovered_ = hovered;
  SystemScreens& sys = ctx.system_screens();
  std::string caption = sys.HoveredMenuCaption(ctx);
  if (caption != menu_caption_ && !caption.empty()) Say(caption);
  menu_caption_ = std::move(caption);
  std::string panel = sh.confirm_kind != ConfirmKind::None ? sys.panel_text() : std::string();
  // A text beginning with ">" names a picture, which has nothing to read.
  if (panel != panel_text_ && !panel.empty() && panel[0] != '>') Say(panel);
  panel_text_ = std::move(panel);
}

}  // namespace tsu
