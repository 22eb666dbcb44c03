// The recent-titles chooser: an SDL message box with a button per title.
#include "kit/sdl/title_chooser.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kit/sdl/message_box.h"

namespace tsu {
namespace {

// Buttons sit side by side, so only a few fit on a screen.
constexpr size_t kMaxButtons = 5;

}  // namespace

std::optional<std::string> ChooseTitleFolder(const std::vector<std::string>& recent) {
  std::vector<std::string> folders;
  std::vector<std::string> names;
  for (const std::string& f : recent) {
    std::error_code ec;
    // The error_code overload makes an unreadable or missing path count as no directory instead of
    // throwing. Once five folders are kept the rest are skipped, so the earliest usable entries of
    // `recent` win.
    if (!std::filesystem::is_directory(f, ec) || folders.size() == kMaxButtons) continue;
    folders.push_back(f);
    const std::filesystem::path p(f);
    // A path ending in a separator has an empty filename: "/games/a/" gives "/games/a" as its
    // parent and so the label "a".
    names.push_back(p.filename().empty() ? p.parent_path().filename().string() : p.filename().string());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
  std::string text = "There is no title in this folder (no _CONFIG.TAL).\n";
  if (folders.empty()) {
    text += "\nStart tsumugi in a title's folder, or name one with --game-dir DIR.";
  } else {
    text += "\nPlay one of the titles played recently?\n";
    for (size_t i = 0; i < folders.size(); ++i) text += "\n" + std::to_string(i + 1) + ". " + folders[i];
  }
  std::vector<SDL_MessageBoxButtonData> buttons;
  // SDL lays buttons out in reverse on some desktops; ids keep the meaning.
  buttons.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, -1, folders.empty() ? "OK" : "Cancel"});
  for (size_t i = 0; i < folders.size(); ++i) {
    const Uint32 flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
    // The button holds only a pointer into `names`, which is complete by now and must stay
    // unchanged until the box closes.
    buttons.push_back({flags, static_cast<int>(i), names[i].c_str()});
  }
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION,       nullptr,        "Tsumugi", text.c_str(),
                               static_cast<int>(buttons.size()), buttons.data(), nullptr};
  // Stays -1, the id of the Cancel button, unless a title's button replaces it.
  int chosen = -1;
  const bool shown = SDL_ShowMessageBox(&box, &chosen) == 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Ids from 0 upwards index `folders`; with no folders the only button is -1, so the result is
  // nullopt.
  if (!shown || chosen < 0 || static_cast<size_t>(chosen) >= folders.size()) return std::nullopt;
  return folders[static_cast<size_t>(chosen)];
}

// Standard error comes first, so the words are left somewhere even if no box can be shown. SDL's
// box is only the fallback for when ShowOwnMessageBox returns false.
void ShowStartMessage(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "tsumugi: %s\n", text.c_str());
  if (ShowOwnMessageBox(title, text)) return;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace tsu
