// The screens of the choice list and the click map on the mode layer: they hold the story
// until the player chooses, and route the mouse to the list or map.
#include "engine/choices/choices.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/screens/story/story_screen.h"

namespace tsu {

// The message window gets the press first, so one that its buttons take never also counts as a
// choice. The press is reported as taken either way, even when it lands on no entry.
InputResult ChoiceListScreen::MouseDown(EngineContext& ctx, int bits) {
  if (ctx.roles().message_window().Buttons(ctx, bits)) return InputResult::kTaken;
  ctx.choices().ChoiceClick(ctx, bits);
  return InputResult::kTaken;
}

// Unlike a press, a move goes to both the window and the list, with no early return between them.
bool ChoiceListScreen::MouseMove(EngineContext& ctx) {
  ctx.roles().message_window().MouseMove(ctx);
  ctx.choices().ChoiceHover(ctx);
  return true;
}

InputResult ChoiceListScreen::Wheel(EngineContext& ctx, int delta) { return StoryWheel(ctx, delta); }

InputResult ChoiceListScreen::Key(EngineContext& ctx, KeyAction action) { return StoryKey(ctx, action); }

void ChoiceListScreen::Update(EngineContext& ctx) { ctx.roles().effects().UpdateMangaSymbols(ctx); }

void ChoiceListScreen::Close(EngineContext& ctx) { ctx.choices().CloseChoiceList(ctx); }

// The click map shares ChoiceClick with the list but offers the press to no window buttons first.
InputResult ClickMapScreen::MouseDown(EngineContext& ctx, int bits) {
  ctx.choices().ChoiceClick(ctx, bits);
  return InputResult::kTaken;
}

bool ClickMapScreen::MouseMove(EngineContext& ctx) {
  ctx.choices().ChoiceHover(ctx);
  return true;
}

InputResult ClickMapScreen::Wheel(EngineContext& ctx, int delta) { return StoryWheel(ctx, delta); }

InputResult ClickMapScreen::Key(EngineContext& ctx, KeyAction action) { return StoryKey(ctx, action); }

void ClickMapScreen::Draw(EngineContext& ctx) { ctx.choices().DrawClickMap(ctx); }

void ClickMapScreen::Close(EngineContext& ctx) { ctx.choices().CloseClickMap(ctx); }

namespace {
// Appends to `out` without clearing it, so callers can add further rectangles. Entries with an
// empty rectangle are left out.
void AddEntryRects(EngineContext& ctx, std::vector<Rect>& out) {
  Choices& choices = ctx.choices();
  for (const auto& e : choices.entries()) {
    if (!e.rect.empty()) out.push_back(e.rect);
  }
}
}  // namespace

void ChoiceListScreen::Controls(EngineContext& ctx, std::vector<Rect>& out) {
  AddEntryRects(ctx, out);
  ctx.roles().message_window().QuickButtonRects(ctx, out);
}

// Entries only: this screen's MouseDown never passes a press to the quick buttons, so they are not
// listed as controls.
void ClickMapScreen::Controls(EngineContext& ctx, std::vector<Rect>& out) { AddEntryRects(ctx, out); }

}  // namespace tsu
