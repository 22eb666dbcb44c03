// The viewer's pages: building a page from its definitions and the seen marks, the hit
// test, clicks and wheel, the picture browser, the music player, the character viewer
// and the drawing.
#include "engine/screens/viewer/viewer.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/screens/viewer/extras_room.h"
#include "engine/screens/viewer/scene_replay.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "engine/script/variables.h"
#include "kit/kit.h"

namespace tsu {

namespace {

// Runs one viewer page at a time. Open picks the page, ShowSubpage the set of entries, and
// BuildPage works out their states and draws the fixed text into the background before that
// becomes a graph. HitTest turns the mouse position into a single number for an entry, a button or
// a zone, which hovering, clicks and the drawn frame share as hovered_. An open picture browser
// takes clicks, the wheel and the drawing ahead of the page. Update moves scrolling and panning on
// by one step a call.
constexpr int kArrowSize = 32;
// Height of the strips at the top and bottom of the screen that a scrolling page reports as zones
// of their own.
constexpr int kScrollZone = 100;
// Counted in calls of Update, not in time.
constexpr int kMessageCheckFrames = 30;
constexpr int kBrowserScrollStep = 4;
constexpr render::Pixel kTextColour = render::MakePixel(255, 255, 255);
constexpr render::Pixel kFrameColour = render::MakePixel(255, 255, 255);
constexpr render::Pixel kWindowColour = render::MakePixel(0, 0, 0, 160);

// The bars are 2 pixels thick and lie inside r, so the frame does not widen the entry or button it
// marks.
void DrawFrame(Kit& kit, Rect r) {
  kit.DrawBox({r.x, r.y, r.w, 2}, kFrameColour);
  kit.DrawBox({r.x, r.bottom() - 2, r.w, 2}, kFrameColour);
  kit.DrawBox({r.x, r.y, 2, r.h}, kFrameColour);
  kit.DrawBox({r.right() - 2, r.y, 2, r.h}, kFrameColour);
}

// A side below 1 is raised to 1, so the result counts as loaded even for an empty size.
render::Image BlankImage(int w, int h, render::Pixel colour) {
  render::Image image(std::max(w, 1), std::max(h, 1), true, 0);
  image.pixels.assign(image.pixels.size(), colour);
  return image;
}

// Text beyond 47 characters is cut; a format with one number simply ignores b.
std::string Formatted(const char* format, int a, int b) {
  char text[48];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The browser mark of a picture name, or empty.
std::string MarkOf(std::string_view name) {
  // When a name holds several marks, the first in this order wins.
  static const std::array<std::string, 6> marks = {Sjis("↑"), Sjis("↓"), Sjis("→"), Sjis("←"), Sjis("□"), Sjis("◎")};
  for (const std::string& m : marks) {
    if (name.find(m) != std::string_view::npos) return m;
  }
  return {};
}

}  // namespace

// With no page or a set number out of range the caller gets an array of default entries, so it can
// loop without testing for a page.
const std::array<ViewerEntry, kViewerEntries>& Viewer::Entries() const {
  static const std::array<ViewerEntry, kViewerEntries> kNone{};
  if (!page_ || subpage_ < 0 || subpage_ >= static_cast<int>(page_->subpages.size())) return kNone;
  return page_->subpages[static_cast<size_t>(subpage_)];
}

// Takes a 0-based entry and gives its place on the screen: at y 300 with a scroll of 120 it lies
// at 180. The page must not be scrolled a second time by the caller.
Rect Viewer::EntryRect(int entry) const {
  if (!page_ || !page_->positions[static_cast<size_t>(entry)]) return {};
  const Point at = *page_->positions[static_cast<size_t>(entry)];
  return {at.x, at.y - scroll_, page_->thumbnail.w, page_->thumbnail.h};
}

bool Viewer::Open(EngineContext& ctx, int page) {
  // Page 0 stands for the page opened last.
  const int number = page == 0 ? last_page_ : page;
  const ViewerPage* p = data_.Page(number);
  // Tested before anything is freed, so a missing page leaves the present one as it was.
  if (!p) {
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("VIEWER: ページ ") + std::to_string(number) + Sjis(" がない"));
    return false;
  }
  // Noted only when coming from outside the viewer, so that changing pages does not replace it.
  // After a replay the mode is Game, but SceneReplay::End has put the earlier context back by
  // then.
  if (ctx.shell().engine_mode != EngineMode::Viewer) context_at_open_ = ctx.vars().S(SystemValue::kGameContext);
  FreePictures(ctx);
  page_ = p;
  last_page_ = number;
  hidden_ = false;
  scroll_ = scroll_target_ = 0;
  hovered_ = 0;
  character_ = body_ = face_ = 0;
  message_check_ = 0;
  plate_locked_ = LoadRoomPicture(ctx, p->plate_locked);
  plate_open_ = LoadRoomPicture(ctx, p->plate_open);
  MakeRoomGraph(ctx, plate_locked_);
  MakeRoomGraph(ctx, plate_open_);
  // Returns to the set last shown on this page; ShowSubpage falls back to the first when that
  // number does not fit.
  ShowSubpage(ctx, last_subpage_[number]);
  // The page's own music starts only on a page that is not a music page, in data without tracks; 0
  // means it names none.
  if (p->type != ViewerType::kMusic && !data_.has_tracks && p->music != 0) ctx.roles().sound().PlayMusic(ctx, p->music);
  ctx.shell().SetEngineMode(EngineMode::Viewer);
  // The mouse may already rest on an entry, so the hover is found without waiting for a move.
  Hover(ctx);
  return true;
}

void Viewer::ShowSubpage(EngineContext& ctx, int n) {
  subpage_ = n >= 0 && n < page_->sets ? n : 0;
  last_subpage_[page_->number] = subpage_;
  BuildPage(ctx);
}

void Viewer::BuildPage(EngineContext& ctx) {
  Variables& v = ctx.vars();
  const ViewerPage& p = *page_;
  // The states of the sub-page shown, the completion over every sub-page of the page.
  done_ = total_ = 0;
  for (size_t s = 0; s < p.subpages.size(); ++s) {
    for (size_t i = 0; i < kViewerEntries; ++i) {
      const ViewerEntry& e = p.subpages[s][i];
      EntryState state = EntryState::kAbsent;
      std::pair<int, int> count{0, 0};
      if (e.used) {
        switch (p.type) {
          case ViewerType::kGallery:
            for (const std::string& name : e.pictures) {
              ++count.second;
              if (seen_ && seen_(ctx, StripPictureMarks(name))) ++count.first;
            }
            // The test for zero comes first: an entry without pictures is 0 of 0 and has to be
            // locked, because the thumbnail code below takes pictures.front() of a gallery entry
            // that is not. With 2 of 5 seen the state is kPartly.
            state = count.first == 0              ? EntryState::kLocked
                    : count.first == count.second ? EntryState::kComplete
                                                  : EntryState::kPartly;
            done_ += count.first;
            total_ += count.second;
            break;
          case ViewerType::kReplay:
            // Flag 0 means the scene has no condition and is open from the start.
            state = e.flag == 0 || v.E(e.flag) ? EntryState::kComplete : EntryState::kLocked;
            done_ += state == EntryState::kComplete ? 1 : 0;
            ++total_;
            break;
          case ViewerType::kList:
          case ViewerType::kMusic:
            state = EntryState::kComplete;
            break;
          case ViewerType::kCharacters:
            break;
        }
      }
      // Every set adds to done_ and total_, but states_ and counts_ describe the shown one alone.
      if (static_cast<int>(s) == subpage_) {
        states_[i] = state;
        counts_[i] = count;
      }
    }
  }

  for (RoomPicture& t : thumbnails_) FreeRoomPicture(ctx, t);
  FreeRoomPicture(ctx, background_);
  background_ = LoadRoomPicture(ctx, p.background);
  if (!background_.loaded()) {
    background_.image = BlankImage(ctx.config().screen_width, ctx.config().screen_height, render::MakePixel(0, 0, 0));
  }
  const auto& entries = Entries();
  for (size_t i = 0; i < kViewerEntries; ++i) {
    const ViewerEntry& e = entries[i];
    if (!e.used || !p.positions[i]) continue;
    const Point at = *p.positions[i];
    if (states_[i] != EntryState::kLocked) {
      const std::string thumbnail =
          p.type == ViewerType::kGallery ? StripPictureMarks(e.pictures.front()) : e.thumbnail;
      // A set whose thumbnail is missing shows its plate alone.
      thumbnails_[i] = LoadRoomPicture(ctx, thumbnail);
      MakeRoomGraph(ctx, thumbnails_[i]);
    }
    if (p.type == ViewerType::kList || p.type == ViewerType::kMusic) {
      text_.Draw(ctx, background_.image, e.name, at.x, at.y, p.caption_size, kTextColour);
    }
    if (p.type == ViewerType::kGallery && p.count_offset.x >= 0) {
      text_.Draw(ctx, background_.image, Formatted("%d/%d", counts_[i].first, counts_[i].second),
                 at.x + p.count_offset.x, at.y + p.count_offset.y, 16, kTextColour);
    }
  }
  // A negative x switches the figure off, and list and music pages leave total_ at 0, which must
  // not be divided by. The division rounds down: 199 of 200 shows 99%, so 100% appears only when
  // everything is done.
  if (p.percent_at.x >= 0 && total_ > 0) {
    text_.Draw(ctx, background_.image, Formatted("%d%%", done_ * 100 / total_, 0), p.percent_at.x, p.percent_at.y, 0,
               kTextColour);
  }
  // Made after the last text, since the graph is built from the image as it stands.
  MakeRoomGraph(ctx, background_);
  // Comes before the caption, which draws the message lines that BuildCharacter reads.
  if (p.type == ViewerType::kCharacters) BuildCharacter(ctx);
  DrawCaptionFor(ctx);
}

// Also closes the browser, but leaves page_ and the entry states alone; the caller opens a page,
// closes the viewer or hands over to a scene afterwards.
void Viewer::FreePictures(EngineContext& ctx) {
  for (RoomPicture* pic : {&background_, &overlay_, &plate_locked_, &plate_open_, &character_picture_}) {
    FreeRoomPicture(ctx, *pic);
  }
  for (RoomPicture& t : thumbnails_) FreeRoomPicture(ctx, t);
  CloseBrowser(ctx);
}

void Viewer::Close(EngineContext& ctx) {
  FreePictures(ctx);
  // A null page makes the hit test, clicks and updates return at once.
  page_ = nullptr;
  hovered_ = 0;
  ctx.kit().RemoveMenuItem(Sjis("回想終了"));
  ShowBlankBackground(ctx, 0);
  ctx.shell().SetEngineMode(EngineMode::Game);
  ctx.vars().S(SystemValue::kGameContext) = context_at_open_;
}

// --- Hit test and hover ------------------------------------------------------------------

int Viewer::HitTest(EngineContext& ctx) const {
  // The order of the tests settles overlaps: entries, the page's buttons, the shared buttons, the
  // character controls, then the scroll zones. 0 means nothing was hit, which is why entries are
  // numbered from 1.
  if (!page_) return 0;
  const int mx = ctx.input().mouse_x, my = ctx.input().mouse_y;
  const ViewerPage& p = *page_;
  const auto& entries = Entries();
  for (int i = 0; i < kViewerEntries; ++i) {
    const EntryState s = states_[static_cast<size_t>(i)];
    // Locked and absent entries do not answer, so the mouse passes through them to whatever is
    // tested later.
    if (!entries[static_cast<size_t>(i)].used || (s != EntryState::kPartly && s != EntryState::kComplete)) continue;
    if (EntryRect(i).Contains(mx, my)) return i + 1;
  }
  // While the controls of a scrolling page are hidden, buttons with ids below kPageSwitch are
  // passed over.
  const bool buttons_answer = !(hidden_ && p.scroll);
  for (const auto* list : {&p.buttons, &data_.shared_buttons}) {
    for (const ViewerButton& b : *list) {
      if (!buttons_answer && b.id < viewer_id::kPageSwitch) continue;
      if (b.rect.Contains(mx, my)) return b.id;
    }
  }
  if (p.type == ViewerType::kCharacters && !hidden_) {
    for (int row = 0; row < 3; ++row) {
      for (int side = 0; side < 2; ++side) {
        const Rect r{p.select_x[static_cast<size_t>(side)], p.select_y[static_cast<size_t>(row)], kArrowSize,
                     kArrowSize};
        // Row and side are packed into one id, so the right arrow of row 1 is kCharacterFirst + 3;
        // Click takes it apart again by division and remainder.
        if (r.Contains(mx, my)) return viewer_id::kCharacterFirst + row * 2 + side;
      }
    }
    if (p.text_window.Contains(mx, my)) return 131;
  }
  // These zones cover the whole page and so must be tested last; on a scrolling page the result is
  // never 0.
  if (p.scroll) {
    if (my < kScrollZone) return 132;
    if (my >= ctx.config().screen_height - kScrollZone) return 135;
    return 136;
  }
  return 0;
}

void Viewer::Hover(EngineContext& ctx) {
  if (browser_.open) return;
  const int found = HitTest(ctx);
  // Leaving early here keeps the sound and the caption redraw to real changes, although this runs
  // for every mouse move.
  if (found == hovered_) return;
  if (found != 0) ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kHover);
  hovered_ = found;
  DrawCaptionFor(ctx);
}

void Viewer::DrawCaptionFor(EngineContext& ctx) {
  if (!page_) return;
  const ViewerPage& p = *page_;
  // Freed before the early returns below, so that with nothing to caption the overlay stays empty
  // and Draw leaves it out.
  FreeRoomPicture(ctx, overlay_);
  if (p.type == ViewerType::kCharacters) {
    overlay_.image = BlankImage(ctx.config().screen_width, ctx.config().screen_height, 0);
    // Null when the page has no characters at all, since character_ starts at 0.
    const ViewerCharacter* c =
        character_ < static_cast<int>(p.characters.size()) ? &p.characters[static_cast<size_t>(character_)] : nullptr;
    // Condition 0 means open from the start; a character whose flag is not set shows question
    // marks for a name.
    const bool open = c && (c->condition == 0 || ctx.vars().E(c->condition));
    const std::string name = c ? (open ? c->name : Sjis("？？？")) : Sjis("なし");
    text_.Draw(ctx, overlay_.image, name, p.select_x[0] + kArrowSize + 8, p.select_y[0], 0, kTextColour);
    if (!hidden_) {
      // The arrows that step the character, the body and the face.
      for (size_t row = 0; row < p.select_y.size(); ++row) {
        text_.Draw(ctx, overlay_.image, Sjis("＜"), p.select_x[0], p.select_y[row], kArrowSize, kTextColour);
        text_.Draw(ctx, overlay_.image, Sjis("＞"), p.select_x[1], p.select_y[row], kArrowSize, kTextColour);
      }
    }
    if (!hidden_ && !p.text_window.empty()) {
      // The window is cut to the overlay because the loop below writes single pixels at these
      // coordinates.
      const Rect w = p.text_window.Intersect({0, 0, overlay_.image.width, overlay_.image.height});
      for (int y = w.y; y < w.bottom(); ++y) {
        for (int x = w.x; x < w.right(); ++x) overlay_.image.At(x, y) = kWindowColour;
      }
      const int size = ctx.config().message_font_size > 0 ? ctx.config().message_font_size : 24;
      for (size_t k = 0; k < message_.size(); ++k) {
        // Lines stand size + 6 apart: at size 24 the third one begins 8 + 2 * 30 = 68 pixels below
        // the window's top.
        text_.Draw(ctx, overlay_.image, message_[k], w.x + 12, w.y + 8 + static_cast<int>(k) * (size + 6), size,
                   kTextColour);
      }
    }
    MakeRoomGraph(ctx, overlay_);
    return;
  }
  // Buttons and zones have numbers above the entries and get no caption.
  if (hovered_ < 1 || hovered_ > kViewerEntries || p.caption.empty()) return;
  if (p.type != ViewerType::kGallery && p.type != ViewerType::kReplay) return;
  const size_t i = static_cast<size_t>(hovered_ - 1);
  const std::string text =
      p.type == ViewerType::kGallery ? Formatted("%d / %d", counts_[i].first, counts_[i].second) : Entries()[i].caption;
  overlay_.image = BlankImage(p.caption.w, p.caption.h, 0);
  text_.Draw(ctx, overlay_.image, text, 0, 0, p.caption_size, kTextColour);
  MakeRoomGraph(ctx, overlay_);
}

// --- Clicks ----------------------------------------------------------------------------

void Viewer::Click(EngineContext& ctx, int bits) {
  if (!page_) return;
  const ViewerPage& p = *page_;
  // The browser takes every click: right closes it, left steps on and closes it after the last
  // picture. On a looping page a left click keeps going round as long as a seen picture loads.
  if (browser_.open) {
    if (bits & kButtonRight) {
      CloseBrowser(ctx);
    } else if ((bits & kButtonLeft) && !BrowseNext(ctx)) {
      CloseBrowser(ctx);
    }
    return;
  }
  if (bits & kButtonRight) {
    // On a scrolling page the first right click brings the controls back, and the next one leaves.
    if (hidden_ && p.scroll) {
      hidden_ = false;
      DrawCaptionFor(ctx);
      return;
    }
    ctx.roles().sound().PlayMusic(ctx, 0);
    Close(ctx);
    return;
  }
  if (!(bits & kButtonLeft)) return;
  // Here the left click is used up by showing the controls again; on a scrolling page it goes on
  // to the hit test.
  if (hidden_ && !p.scroll) {
    hidden_ = false;
    DrawCaptionFor(ctx);
    return;
  }
  // Found afresh, so the click fits the present mouse position even when no move came before it.
  hovered_ = HitTest(ctx);
  const int id = hovered_;
  const bool music = p.type == ViewerType::kMusic;
  if (id >= 1 && id <= kViewerEntries) {
    ClickEntry(ctx, id - 1);
  } else if (id == viewer_id::kNext || id == viewer_id::kPrev) {
    const int step = id == viewer_id::kNext ? 1 : -1;
    if (music) {
      StepTrack(ctx, step, false);
    } else {
      // Adding p.sets keeps a step back from set 0 from going negative: with 3 sets, (0 - 1 + 3) %
      // 3 = 2.
      ShowSubpage(ctx, (subpage_ + step + p.sets) % p.sets);
    }
  } else if (music && (id == viewer_id::kTrackNext || id == viewer_id::kTrackPrev)) {
    StepTrack(ctx, id == viewer_id::kTrackNext ? 1 : -1, true);
  } else if (id == viewer_id::kStop) {
    // track_ is kept, so the play button starts the same track again.
    ctx.roles().sound().PlayMusic(ctx, 0);
    paused_ = false;
  } else if (id == viewer_id::kPause) {
    paused_ ? ctx.roles().sound().Resume(ctx) : ctx.roles().sound().Suspend(ctx);
    paused_ = !paused_;
  } else if (id == viewer_id::kPlay) {
    if (paused_) {
      ctx.roles().sound().Resume(ctx);
      paused_ = false;
    } else {
      PlayTrack(ctx, track_ != 0 ? track_ : 1);
    }
  } else if (id == viewer_id::kExit) {
    ctx.roles().sound().PlayMusic(ctx, 0);
    Close(ctx);
  } else if (id == viewer_id::kHide) {
    hidden_ = true;
    DrawCaptionFor(ctx);
  } else if (id >= viewer_id::kPageSwitch && id < viewer_id::kPageSwitch + 10) {
    // The id's distance from kPageSwitch is the page number; a distance of 0 opens the present
    // page anew.
    Open(ctx, id - viewer_id::kPageSwitch);
  } else if (id > viewer_id::kSubPage && id <= viewer_id::kSubPage + 40) {
    // Set ids count from 1 and sets from 0, so kSubPage + 1 shows the first.
    ShowSubpage(ctx, id - viewer_id::kSubPage - 1);
  } else if (id >= viewer_id::kCharacterFirst && id < viewer_id::kCharacterFirst + 6 &&
             p.type == ViewerType::kCharacters) {
    const int row = (id - viewer_id::kCharacterFirst) / 2, step = (id - viewer_id::kCharacterFirst) % 2 == 0 ? -1 : 1;
    const int characters = std::max<int>(static_cast<int>(p.characters.size()), 1);
    const ViewerCharacter* c =
        character_ < static_cast<int>(p.characters.size()) ? &p.characters[static_cast<size_t>(character_)] : nullptr;
    // The second remainder brings negative values back into range: -1 of 4 gives 3. An empty list
    // gives 0.
    auto wrap = [](int value, int count) { return count <= 0 ? 0 : (value % count + count) % count; };
    if (row == 0) {
      character_ = wrap(character_ + step, characters);
      // The body and face numbers belong to the previous character's lists and may not fit the new
      // one's.
      body_ = face_ = 0;
    } else if (row == 1 && c) {
      body_ = wrap(body_ + step, static_cast<int>(c->bodies.size()));
    } else if (c) {
      face_ = wrap(face_ + step, static_cast<int>(c->faces.size()));
    }
    BuildCharacter(ctx);
    DrawCaptionFor(ctx);
  }
}

void Viewer::ClickEntry(EngineContext& ctx, int entry) {
  const ViewerEntry& e = Entries()[static_cast<size_t>(entry)];
  switch (page_->type) {
    case ViewerType::kGallery:
      OpenBrowser(ctx, entry);
      break;
    case ViewerType::kReplay: {
      if (states_[static_cast<size_t>(entry)] != EntryState::kComplete) return;
      ReplayOrigin origin;
      origin.kind = ReplayOrigin::Kind::kViewer;
      origin.viewer_page = page_->number;
      ctx.roles().sound().PlayMusic(ctx, 0);
      // The pictures go only once the scene has started, so after a failed start the page can
      // still be drawn. page_ stays set, and the origin's page number brings the viewer back
      // through Open.
      if (start_scene_ && start_scene_(ctx, e.script, origin)) {
        FreePictures(ctx);
        hovered_ = 0;
      }
      break;
    }
    case ViewerType::kMusic:
      PlayTrack(ctx, e.track);
      break;
    case ViewerType::kList:
    case ViewerType::kCharacters:
      break;
  }
}

void Viewer::PlayTrack(EngineContext& ctx, int track) {
  // A suspended sound is resumed before the new track starts, and paused_ is cleared so that the
  // next press of the pause button suspends.
  if (paused_) ctx.roles().sound().Resume(ctx);
  paused_ = false;
  ctx.roles().sound().PlayMusic(ctx, track);
  track_ = track;
}

bool Viewer::TrackListed(EngineContext& ctx, int track) const {
  // A track without an entry in the list is free; one with several entries needs each of their
  // flags.
  for (const auto& [number, flag] : page_->limited_tracks) {
    if (number == track && !ctx.vars().E(flag)) return false;
  }
  return true;
}

void Viewer::StepTrack(EngineContext& ctx, int direction, bool limited) {
  std::vector<int> tracks;
  for (const ViewerEntry& e : Entries()) {
    if (e.used) tracks.push_back(e.track);
  }
  if (tracks.empty()) return;
  const int count = static_cast<int>(tracks.size());
  auto at = std::find(tracks.begin(), tracks.end(), track_);
  // When the current track is not on the page, the index starts just outside the list, so the
  // first step lands on the first track going forward and on the last going back.
  int index = at == tracks.end() ? (direction > 0 ? -1 : count) : static_cast<int>(at - tracks.begin());
  // One try for each track: the last try is the current track itself, and when no track is allowed
  // the loop ends without playing.
  for (int tries = 0; tries < count; ++tries) {
    index = ((index + direction) % count + count) % count;
    if (!limited || TrackListed(ctx, tracks[static_cast<size_t>(index)])) {
      PlayTrack(ctx, tracks[static_cast<size_t>(index)]);
      return;
    }
  }
}

void Viewer::Wheel(EngineContext& ctx, int delta) {
  if (browser_.open) {
    if (!browser_.picture.loaded()) return;
    // Zoom is in thousandths. A picture 2560 wide on a 1280 screen gives fit 500, so the wheel
    // moves between 500 and 1000; a narrower picture than the screen gives more than 1000, and the
    // inner min then holds it at full size.
    const int fit = ctx.config().screen_width * 1000 / std::max(browser_.picture.image.width, 1);
    browser_.zoom = std::clamp(browser_.zoom + (delta > 0 ? 100 : -100), std::min(fit, 1000), 1000);
    return;
  }
  // The scroll ends where the background's lower edge meets the screen's: 1500 on a screen of 720
  // allows 780. Only the target changes here; Update moves the page after it.
  const int limit = std::max(0, background_.image.height - ctx.config().screen_height);
  scroll_target_ = std::clamp(scroll_target_ - delta * 100, 0, limit);
}

// --- The picture browser ---------------------------------------------------------------

void Viewer::OpenBrowser(EngineContext& ctx, int entry) {
  CloseBrowser(ctx);
  const ViewerEntry& e = Entries()[static_cast<size_t>(entry)];
  browser_.open = true;
  browser_.entry = entry;
  // BrowseNext steps before it looks, so the index starts one ahead of the first picture wanted.
  // From 0 it passes over picture 0, which serves as the thumbnail, unless that is the only one.
  browser_.index = page_->thumbnail_first && e.pictures.size() > 1 ? 0 : -1;
  // With no picture both seen and loadable, the browser does not stay open.
  if (!BrowseNext(ctx)) CloseBrowser(ctx);
}

bool Viewer::BrowseNext(EngineContext& ctx) {
  const ViewerEntry& e = Entries()[static_cast<size_t>(browser_.entry)];
  const int count = static_cast<int>(e.pictures.size());
  const int first = page_->thumbnail_first && count > 1 ? 1 : 0;
  // The limit of count + 1 tries ends the search on a looping page where no picture can be shown.
  for (int tries = 0; tries <= count; ++tries) {
    int next = browser_.index + 1;
    if (next >= count) {
      // False tells Click that the set is finished, and it closes the browser.
      if (!page_->loop) return false;
      next = first;
    }
    browser_.index = next;
    const std::string& raw = e.pictures[static_cast<size_t>(next)];
    const std::string name = StripPictureMarks(raw);
    // Unseen pictures are passed over, so the browser does not give away what the story has not
    // shown.
    if (!seen_ || !seen_(ctx, name)) continue;
    FreeRoomPicture(ctx, browser_.picture);
    browser_.picture = LoadRoomPicture(ctx, name);
    if (!browser_.picture.loaded()) continue;  // reported; passed over like an unseen one
    MakeRoomGraph(ctx, browser_.picture);
    browser_.name = name;
    browser_.mark = MarkOf(raw);
    const int sw = ctx.config().screen_width, sh = ctx.config().screen_height;
    const int pw = browser_.picture.image.width, ph = browser_.picture.image.height;
    browser_.offset = {0, 0};
    browser_.zoom = 1000;
    Point cursor{sw / 2, sh / 2};
    if (browser_.mark == Sjis("↑")) {
      // Starts at the lower end, and Update then pans up: 900 high on a screen of 600 begins at
      // -300. The min keeps a picture that is lower than the screen at 0.
      browser_.offset.y = std::min(0, sh - ph);
      cursor.y -= 50;
    } else if (browser_.mark == Sjis("←")) {
      browser_.offset.x = std::min(0, sw - pw);
      cursor.x -= 50;
    } else if (browser_.mark == Sjis("↓")) {
      cursor.y += 50;
    } else if (browser_.mark == Sjis("→")) {
      cursor.x += 50;
    } else if (browser_.mark == Sjis("◎")) {
      // Shrinks the picture to the screen's width but does not enlarge a narrower one.
      browser_.zoom = std::min(1000, sw * 1000 / std::max(pw, 1));
    }
    if (browser_.mark != Sjis("□") && browser_.mark != Sjis("◎") && !browser_.mark.empty()) {
      const Point o = ctx.input().picture_offset;
      // The cursor is worked out in game pixels, and the offset shifts it as Draw shifts the
      // picture.
      ctx.kit().SetMousePosition({o.x + cursor.x, o.y + cursor.y});
    }
    return true;
  }
  return false;
}

void Viewer::CloseBrowser(EngineContext& ctx) {
  FreeRoomPicture(ctx, browser_.picture);
  // The reset also clears the open flag, the index and the mark, so OpenBrowser starts from
  // defaults.
  browser_ = {};
}

// --- The character viewer --------------------------------------------------------------

void Viewer::BuildCharacter(EngineContext& ctx) {
  FreeRoomPicture(ctx, character_picture_);
  // Read before the early returns, so the message is there even when the character is locked or
  // missing.
  ReadMessageFile(ctx);
  const ViewerPage& p = *page_;
  if (character_ >= static_cast<int>(p.characters.size())) return;
  const ViewerCharacter& c = p.characters[static_cast<size_t>(character_)];
  // A locked character leaves the picture empty.
  if (c.condition != 0 && !ctx.vars().E(c.condition)) return;
  if (body_ < static_cast<int>(c.bodies.size())) {
    character_picture_ = LoadRoomPicture(ctx, c.bodies[static_cast<size_t>(body_)]);
  }
  if (face_ < static_cast<int>(c.faces.size()) && character_picture_.loaded()) {
    RoomPicture face = LoadRoomPicture(ctx, c.faces[static_cast<size_t>(face_)]);
    // The face is laid over the body from its top left corner, so its picture has to be placed to
    // match the body's. This must happen before the graph is made.
    if (face.loaded()) BlendImage(character_picture_.image, 0, 0, face.image);
  }
  MakeRoomGraph(ctx, character_picture_);
}

void Viewer::ReadMessageFile(EngineContext& ctx) {
  const std::filesystem::path path = ctx.title_dir() / std::filesystem::path(u8"メッセージ.txt");
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  // While the file's time is unchanged the lines are kept, which makes the repeated calls from
  // Update cheap.
  if (!ec && message_file_seen_ && time == message_time_ && !message_.empty()) return;
  message_.clear();
  std::optional<Bytes> bytes;
  if (!ec) bytes = ReadFileBytes(path);
  if (!bytes) {
    // With the flag cleared, the next call tries the file again, so one created while the page is
    // open is picked up.
    message_file_seen_ = false;
    for (const char* line : {"メッセージ機能の説明", "インストールフォルダに以下のファイルを作成すると",
                             "『メッセージ．ＴＸＴ 』（拡張子は半角）", "その内容が表示されます。"}) {
      message_.push_back(Sjis(line));
    }
    return;
  }
  message_file_seen_ = true;
  message_time_ = time;
  for (std::string& line : SplitSourceLines(std::string(bytes->begin(), bytes->end())))
    message_.push_back(std::move(line));
  // An empty file still gives one line, which front() below needs.
  if (message_.empty()) message_.push_back({});
  if (message_.front().empty()) message_.front() = Sjis("　");
}

// --- Frames and drawing ----------------------------------------------------------------

void Viewer::Update(EngineContext& ctx) {
  if (!page_) return;
  if (scroll_ != scroll_target_) {
    const int distance = scroll_target_ - scroll_;
    // Moves 20 pixels a call while far away and 4 when near: a distance of 100 takes three large
    // steps to 40, then ten small ones. The last step is replaced by the target itself, so the
    // page does not overshoot.
    const int step = std::abs(distance) > 40 ? 20 : 4;
    scroll_ = std::abs(distance) <= step ? scroll_target_ : scroll_ + (distance > 0 ? step : -step);
    // The entries move under a resting mouse, so the hover has to be found again.
    Hover(ctx);
  }
  if (browser_.open && browser_.picture.loaded()) {
    const int sw = ctx.config().screen_width, sh = ctx.config().screen_height;
    const int pw = browser_.picture.image.width, ph = browser_.picture.image.height;
    Point& o = browser_.offset;
    // Each mark pans one way until the far edge of the picture is reached. For down and right the
    // inner min gives 0 when the picture is smaller than the screen, so it stays put.
    if (browser_.mark == Sjis("↑")) o.y = std::min(0, o.y + kBrowserScrollStep);
    if (browser_.mark == Sjis("←")) o.x = std::min(0, o.x + kBrowserScrollStep);
    if (browser_.mark == Sjis("↓")) o.y = std::max(std::min(0, sh - ph), o.y - kBrowserScrollStep);
    if (browser_.mark == Sjis("→")) o.x = std::max(std::min(0, sw - pw), o.x - kBrowserScrollStep);
  }
  if (page_->type == ViewerType::kCharacters && ++message_check_ >= kMessageCheckFrames) {
    message_check_ = 0;
    // The old lines are compared because redrawing rebuilds an overlay the size of the screen.
    const std::vector<std::string> before = message_;
    ReadMessageFile(ctx);
    if (message_ != before) DrawCaptionFor(ctx);
  }
}

void Viewer::Draw(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  kit.SetBlend(255);
  if (!page_) return;
  if (browser_.open) {
    kit.ClearScreen();
    // At zoom 500 a picture of 2560 by 1440 is drawn 1280 by 720.
    const Size size = browser_.picture.size();
    const int w = size.w * browser_.zoom / 1000, h = size.h * browser_.zoom / 1000;
    const int sw = ctx.config().screen_width, sh = ctx.config().screen_height;
    // A picture smaller than the screen is centred.
    const int x = w < sw ? (sw - w) / 2 : browser_.offset.x, y = h < sh ? (sh - h) / 2 : browser_.offset.y;
    // At full size the picture is drawn without stretching.
    if (browser_.zoom == 1000) {
      kit.DrawGraph(o.x + x, o.y + y, browser_.picture.graph, false);
    } else {
      kit.DrawStretchGraph({o.x + x, o.y + y, w, h}, browser_.picture.graph, false);
    }
    return;
  }
  // The background takes the scroll here, while the entries get it from EntryRect; both then add
  // the offset o.
  kit.DrawGraph(o.x, o.y - scroll_, background_.graph, false);
  const ViewerPage& p = *page_;
  const auto& entries = Entries();
  for (int i = 0; i < kViewerEntries; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (!entries[k].used || !p.positions[k]) continue;
    const Rect r = EntryRect(i);
    const bool locked = states_[k] == EntryState::kLocked;
    kit.DrawGraph(o.x + r.x, o.y + r.y, locked ? plate_locked_.graph : plate_open_.graph);
    if (!locked && thumbnails_[k].loaded()) {
      kit.DrawStretchGraph({o.x + r.x, o.y + r.y, r.w, r.h}, thumbnails_[k].graph);
    }
    // Track 0 means none was played yet; without the second test, entries whose track is 0 would
    // be marked.
    if (p.type == ViewerType::kMusic && entries[k].track == track_ && track_ != 0) {
      kit.DrawBox({o.x + r.x - 20, o.y + r.y + 8, 10, std::max(r.h - 16, 4)}, kFrameColour);  // the track playing
    }
  }
  if (p.type == ViewerType::kCharacters) {
    kit.DrawGraph(o.x + p.character_at.x, o.y + p.character_at.y, character_picture_.graph);
    // This overlay is as large as the screen and holds its own layout, so it is not placed at
    // p.caption.
    kit.DrawGraph(o.x, o.y, overlay_.graph);
  } else if (overlay_.loaded()) {
    kit.DrawGraph(o.x + p.caption.x, o.y + p.caption.y, overlay_.graph);
  }
  // Hiding drops the frame here; the arrows and the text window were already left out when
  // DrawCaptionFor built the overlay.
  if (hidden_) return;
  if (hovered_ >= 1 && hovered_ <= kViewerEntries) {
    const Rect r = EntryRect(hovered_ - 1);
    DrawFrame(kit, {o.x + r.x, o.y + r.y, r.w, r.h});
  } else if (hovered_ > kViewerEntries) {
    const ViewerData& data = data_;
    // Both lists are searched, as HitTest does, because hovered_ does not tell which one the
    // button came from.
    for (const auto* list : {&p.buttons, &data.shared_buttons}) {
      for (const ViewerButton& b : *list) {
        if (b.id == hovered_) DrawFrame(kit, {o.x + b.rect.x, o.y + b.rect.y, b.rect.w, b.rect.h});
      }
    }
  }
}

// --- The screen ------------------------------------------------------------------------

namespace {
// Looked up at each call, so the screen object keeps no pointer to the viewer.
Viewer* ViewerOf(EngineContext& ctx) { return &ctx.extras_room().viewer(); }
}  // namespace

InputResult ViewerScreen::MouseDown(EngineContext& ctx, int bits) {
  if (Viewer* viewer = ViewerOf(ctx)) viewer->Click(ctx, bits);
  // Reported as taken even when the click hit nothing on the page.
  return InputResult::kTaken;
}

bool ViewerScreen::MouseMove(EngineContext& ctx) {
  if (Viewer* viewer = ViewerOf(ctx)) viewer->Hover(ctx);
  return true;
}

InputResult ViewerScreen::Wheel(EngineContext& ctx, int delta) {
  if (Viewer* viewer = ViewerOf(ctx)) viewer->Wheel(ctx, delta);
  return InputResult::kTaken;
}

void ViewerScreen::Update(EngineContext& ctx) {
  if (Viewer* viewer = ViewerOf(ctx)) viewer->Update(ctx);
}

void ViewerScreen::Draw(EngineContext& ctx) {
  if (Viewer* viewer = ViewerOf(ctx)) viewer->Draw(ctx);
}

void ViewerScreen::Close(EngineContext& ctx) {
  if (Viewer* viewer = ViewerOf(ctx)) viewer->Close(ctx);
}

}  // namespace tsu
