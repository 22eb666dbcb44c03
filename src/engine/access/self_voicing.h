// Self-voicing: the message lines, the hovered choice and menu item and the panel's
// question read aloud, for players who cannot read the screen. A line the title voices
// itself is never spoken, and speech stops whenever a voice plays.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tsu {

class EngineContext;

class SelfVoicing {
 public:
  // `say` speaks UTF-8 text (cutting short what was being said); `hush` stops speaking.
  SelfVoicing(std::function<void(std::string_view)> say, std::function<void()> hush)
      : say_(std::move(say)), hush_(std::move(hush)) {}

  // A message line as the interpreter hands it over (Shift-JIS, tags in).
  void OnMessageLine(const std::string& line_sjis);
  // Once a frame: speaks what is waiting and what the pointer newly hovers.
  void Frame(EngineContext& ctx);

 private:
  void Say(const std::string& sjis);

  std::function<void(std::string_view)> say_;
  std::function<void()> hush_;
  std::string pending_;  // the line to speak once no voice plays
  bool voice_was_playing_ = false;
  int choice_hovered_ = 0;
  std::string menu_caption_;
  std::string panel_text_;
};

// Whether a message line carries its own voice (a "[cv name]" tag, either case).
bool LineHasVoice(std::string_view sjis);

}  // namespace tsu
