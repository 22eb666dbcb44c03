// The backend-independent half of the kit: picture tables, drawing through the software
// renderer into the back buffer, movies, the sound mixer, the kit's text, the text-input
// fields and the file layer.
#include "kit/kit.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <variant>

#include "base/files.h"
#include "base/sjis.h"
#include "kit/audio/mixer.h"
#include "kit/font/kit_font.h"
#include "kit/handle_table.h"
#include "kit/movie/movie_player.h"
#include "kit/pad_pointer.h"
#include "kit/render/image_io.h"
#include "kit/vfs/vfs.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// "noopener" gives the new page no window.opener to reach back through. The address arrives as a
// pointer into the program's memory, which UTF8ToString turns into a script string.
EM_JS(void, OpenTab, (const char* url), { window.open(UTF8ToString(url), "_blank", "noopener"); });
#endif

namespace tsu {

namespace {

using SoftEntry = std::variant<render::Image, render::PalettedImage>;

// Holds either a picture or a rule mask; is_mask tells which, and the other of the two stays
// empty.
struct GraphEntry {
  render::Image image;
  render::Mask mask;  // rule masks only
  bool is_mask = false;
  std::unique_ptr<MoviePlayer> movie;  // movies only: what keeps `image` playing
  // MakeGraph sets image.has_alpha on every picture, so this is where the fact is kept. It decides
  // whether a draw fully hides what lies under it.
  bool opaque = false;                 // made from a picture without alpha
  uint64_t version = 0;                // moves on whenever the pixels may have changed
};

}  // namespace

// One counter numbers the versions of all graphs, so two different pictures don't share a version,
// whatever their handles are.
struct Kit::Tables {
  HandleTable<SoftEntry> soft;
  HandleTable<GraphEntry> graphs;
  HandleTable<TextField> fields;
  uint64_t versions = 0;
  Handle AddGraph(GraphEntry e) {
    e.version = ++versions;
    return graphs.Add(std::move(e));
  }
};

// The retained frame: the draws kept so far, and the last finished frame's.
struct Kit::Frame {
  std::vector<DrawCommand> kept;
  std::vector<DrawCommand> last;
  bool painted = false;  // the kept draws are on the back buffer already (drawn at once since)
  bool valid = false;    // the back buffer holds what `last` paints
  bool touched = false;  // written into by hand since the last FinishFrame
  // A rule draw depends on two graphs, so the mask counts as much as the picture.
  bool Uses(Handle h) const {
    return std::any_of(kept.begin(), kept.end(), [h](const DrawCommand& c) { return c.graph == h || c.mask == h; });
  }
};

struct Kit::Files {
  KitFileSystem files{"."};
};

struct Kit::Sound {
  audio::Mixer mixer;
  // What the output's side hands on; guarded apart from the mixer, since the output's
  // thread holds it while the main thread asks for the recording.
  mutable std::mutex output_mutex;
  bool recording = false;
  std::vector<int16_t> recorded;
  std::function<void(std::span<const int16_t>)> on_mix;
  // Kept between calls, so that a steady frame rate doesn't allocate each time.
  std::vector<int16_t> discard;  // where AdvanceSound mixes to
};

Kit::Kit()
    : sound_(std::make_unique<Sound>()),
      tables_(std::make_unique<Tables>()),
      files_(std::make_unique<Files>()),
      pad_(std::make_unique<PadPointer>()),
      frame_(std::make_unique<Frame>()) {}
// Defined here, where the types behind the unique_ptr members are complete.
Kit::~Kit() = default;

// Draws kept so far go to the old buffer, and the overlay's draws are taken and dropped along with
// it. Clearing `valid` stops FinishFrame from comparing with a frame the new buffer never held.
void Kit::ResizeScreen(int w, int h) {
  FlushFrame();
  overlay_.TakeAll();
  screen_ = render::Image(w, h, false, render::MakePixel(0, 0, 0));
  frame_->valid = false;
  pad_->SetScreen(Size{w, h});
}

void Kit::SetControlRects(std::vector<Rect> rects) { pad_->SetControls(std::move(rects)); }

// --- SoftImages -------------------------------------------------------------------

Handle Kit::CreateSoftImage(int w, int h, bool alpha) {
  if (w <= 0 || h <= 0) return kNoHandle;
  // A picture with alpha starts fully transparent, one without starts black.
  return tables_->soft.Add(render::Image(w, h, alpha, alpha ? 0 : render::MakePixel(0, 0, 0)));
}

Handle Kit::CreatePalettedSoftImage(int w, int h) {
  if (w <= 0 || h <= 0) return kNoHandle;
  render::PalettedImage image;
  image.width = w;
  image.height = h;
  image.indices.assign(static_cast<size_t>(w) * h, 0);
  return tables_->soft.Add(std::move(image));
}

Handle Kit::LoadSoftImage(ByteSpan file_bytes) {
  auto image = render::DecodeImageFile(file_bytes);
  return image ? tables_->soft.Add(std::move(*image)) : kNoHandle;
}

Handle Kit::AdoptSoftImage(render::Image image) {
  if (image.width <= 0 || image.height <= 0) return kNoHandle;
  return tables_->soft.Add(std::move(image));
}

Size Kit::SoftImageSize(Handle h) const {
  const SoftEntry* e = tables_->soft.Get(h);
  if (!e) return {};
  // Works for both kinds of entry because both have a width and a height.
  return std::visit([](const auto& img) { return Size{img.width, img.height}; }, *e);
}

// Null for an unknown handle and also for a paletted picture, which PalettedSoftImage gives
// instead. MakeRuleMask tries the two in turn.
render::Image* Kit::SoftImage(Handle h) {
  SoftEntry* e = tables_->soft.Get(h);
  return e ? std::get_if<render::Image>(e) : nullptr;
}

render::PalettedImage* Kit::PalettedSoftImage(Handle h) {
  SoftEntry* e = tables_->soft.Get(h);
  return e ? std::get_if<render::PalettedImage>(e) : nullptr;
}

void Kit::DeleteSoftImage(Handle h) { tables_->soft.Remove(h); }
void Kit::DeleteAllSoftImages() { tables_->soft.Clear(); }

// --- GraphImages ------------------------------------------------------------------

Handle Kit::MakeGraph(Handle soft) {
  SoftEntry* e = tables_->soft.Get(soft);
  if (!e) return kNoHandle;
  // The overload takes its picture by value, so it changes a copy and the soft image stays as it
  // is.
  if (auto* img = std::get_if<render::Image>(e)) return MakeGraph(*img);
  const auto& pal = std::get<render::PalettedImage>(*e);
  // Made without alpha, so the overload below marks the graph as opaque.
  render::Image image(pal.width, pal.height, false);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = pal.palette[pal.indices[i]] | 0xFF000000u;
  return MakeGraph(std::move(image));
}

Handle Kit::MakeGraph(render::Image image) {
  if (image.width <= 0 || image.height <= 0) return kNoHandle;
  // Must be read before has_alpha is overwritten below.
  const bool opaque = !image.has_alpha;
  if (opaque) {
    // Drawing reads alpha per pixel; an opaque picture carries 255 everywhere.
    for (auto& p : image.pixels) p |= 0xFF000000u;
    image.has_alpha = true;
  }
  return tables_->AddGraph(GraphEntry{std::move(image), {}, false, nullptr, opaque});
}

// The mask's values are the blue channel of the picture, taken directly or through the palette.
Handle Kit::MakeRuleMask(Handle soft) {
  Size size = SoftImageSize(soft);
  // An unknown handle has size 0 and ends here too.
  if (size.w <= 0) return kNoHandle;
  render::Mask mask(size.w, size.h);
  // Plain pointers: a byte store may alias anything, and through the vectors the compiler
  // would reload their data at every pixel instead of converting whole runs at once.
  uint8_t* to = mask.values.data();
  const size_t n = mask.values.size();
  if (const auto* img = SoftImage(soft)) {
    const render::Pixel* from = img->pixels.data();
    for (size_t i = 0; i < n; ++i) to[i] = render::PixelB(from[i]);
  } else if (const auto* pal = PalettedSoftImage(soft)) {
    // Indices beyond the end of the palette keep the value 0.
    std::array<uint8_t, 256> blue{};
    bool grey_ramp = true;  // the generated rule pictures: index n is grey n
    for (size_t c = 0; c < blue.size() && c < pal->palette.size(); ++c) {
      blue[c] = render::PixelB(pal->palette[c]);
      grey_ramp = grey_ramp && blue[c] == c;
    }
    const uint8_t* indices = pal->indices.data();
    // If colour 37 has blue 37, and so on for every index, the lookup would change nothing and the
    // indices can be copied as they are. The size check keeps memcpy from reading past them.
    if (grey_ramp && pal->indices.size() >= n) {
      std::memcpy(to, indices, n);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = blue[indices[i]];
    }
  }
  return tables_->AddGraph(GraphEntry{{}, std::move(mask), true});
}

// Starts black, so whatever a capture doesn't reach stays black.
Handle Kit::MakeCaptureTarget(int w, int h) {
  if (w <= 0 || h <= 0) return kNoHandle;
  return tables_->AddGraph(GraphEntry{render::Image(w, h, true, render::MakePixel(0, 0, 0)), {}, false});
}

// Kept draws come first and then the overlay's draws under the rectangle; only after both does the
// back buffer hold what the screen shows there.
Handle Kit::MakeScreenCapture(Rect r) {
  if (r.w <= 0 || r.h <= 0) return kNoHandle;
  FlushFrame();
  Settle(r, false);
  const Rect screen{0, 0, screen_.width, screen_.height};
  // A rectangle that reaches past the screen can't be copied row by row. The slower way clips it
  // and leaves the outside black.
  if (r.Intersect(screen) != r) {
    const Handle h = MakeCaptureTarget(r.w, r.h);
    CaptureScreen(r, h);
    return h;
  }
  render::Image image;
  image.width = r.w;
  image.height = r.h;
  image.has_alpha = true;
  // Reserving and appending rows avoids filling the pixels once before they are overwritten.
  image.pixels.reserve(static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
  for (int y = r.y; y < r.y + r.h; ++y) {
    const render::Pixel* row = &screen_.At(r.x, y);
    image.pixels.insert(image.pixels.end(), row, row + r.w);
  }
  return tables_->AddGraph(GraphEntry{std::move(image), {}, false});
}

Handle Kit::LoadGraph(ByteSpan file_bytes) {
  auto image = render::DecodeImageFile(file_bytes);
  return image ? MakeGraph(std::move(*image)) : kNoHandle;
}

Size Kit::GraphSize(Handle h) const {
  const GraphEntry* e = tables_->graphs.Get(h);
  if (!e) return {};
  return e->is_mask ? Size{e->mask.width, e->mask.height} : Size{e->image.width, e->image.height};
}

// Each call counts as a change of the picture, even if the caller only reads; Source is the way to
// read. A pointer kept for later writes is not noticed: the version moves at the call, not at the
// write.
render::Image* Kit::Graph(Handle h) {
  GraphEntry* e = tables_->graphs.Get(h);
  if (!e || e->is_mask) return nullptr;
  // The caller may write into it.
  Touch(h);
  if (e->movie) e->movie->Update(Tick(), e->image);
  return &e->image;
}

// Leaves the version alone, except when a movie moves on to a new picture. Drawing a still picture
// again therefore doesn't make the frame count as changed.
const render::Image* Kit::Source(Handle h) {
  GraphEntry* e = tables_->graphs.Get(h);
  if (!e || e->is_mask) return nullptr;
  if (e->movie) UpdateMovie(h);
  return &e->image;
}

void Kit::UpdateMovie(Handle h) {
  GraphEntry* e = tables_->graphs.Get(h);
  if (!e || !e->movie) return;
  // Draws kept with the picture as it is are painted before it may change.
  if (!frame_->painted && frame_->Uses(h)) FlushFrame();
  if (e->movie->Update(Tick(), e->image)) e->version = ++tables_->versions;
}

// Kept draws hold a handle and not the pixels, so they must be painted before the picture changes.
// Once the kept draws are painted, a change can no longer reach them.
void Kit::Touch(Handle h) {
  GraphEntry* e = tables_->graphs.Get(h);
  if (!e) return;
  if (!frame_->painted && frame_->Uses(h)) FlushFrame();
  e->version = ++tables_->versions;
}

// The order matters. Touch paints the kept draws and PaintAll the overlay's while the picture
// still exists; only then is it forgotten and removed.
void Kit::DeleteGraph(Handle h) {
  Touch(h);
  // Later draws go to the screen again instead of naming a picture that is gone.
  if (h == draw_target_) draw_target_ = kNoHandle;
  if (overlay_.Uses(h)) PaintAll();
  overlay_.Forget(h);
  tables_->graphs.Remove(h);
}

// The same order as in DeleteGraph: everything that still needs a picture is painted before the
// table is emptied.
void Kit::DeleteAllGraphs() {
  FlushFrame();
  draw_target_ = kNoHandle;
  PaintAll();
  overlay_.ForgetAll();
  tables_->graphs.Clear();
}

// --- Movies -----------------------------------------------------------------------

Handle Kit::OpenMovie(std::string_view path_utf8) {
  GraphEntry entry;
  entry.movie = MoviePlayer::Open(std::string(path_utf8), entry.image, &sound_->mixer);
  // If the movie doesn't open, the entry is dropped without ever getting a handle.
  return entry.movie ? tables_->AddGraph(std::move(entry)) : kNoHandle;
}

MoviePlayer* Kit::Movie(Handle h) {
  GraphEntry* e = tables_->graphs.Get(h);
  return e ? e->movie.get() : nullptr;
}

void Kit::PlayMovie(Handle h) {
  if (MoviePlayer* m = Movie(h)) m->Play(Tick());
}

void Kit::PauseMovie(Handle h) {
  if (MoviePlayer* m = Movie(h)) m->Pause(Tick());
}

void Kit::SeekMovie(Handle h, int ms) {
  if (MoviePlayer* m = Movie(h)) m->Seek(ms, Tick());
}

// 0 stands both for a handle that is no movie and for a movie that isn't playing.
int Kit::MovieState(Handle h) {
  if (!Movie(h)) return 0;
  UpdateMovie(h);  // brings the movie up to date, which notices its end
  return Movie(h)->Playing() ? 1 : 0;
}

void Kit::SetMovieVolume(Handle h, int volume) {
  if (MoviePlayer* m = Movie(h)) m->SetVolume(volume);
}

int Kit::MovieVolume(Handle h) const {
  const GraphEntry* e = tables_->graphs.Get(h);
  return e && e->movie ? e->movie->Volume() : 0;
}

void Kit::CloseMovie(Handle h) {
  // The handle of a still picture is left alone here.
  if (Movie(h)) DeleteGraph(h);
}

// --- Sounds -----------------------------------------------------------------------

Handle Kit::LoadSound(std::string_view path_sjis) {
  auto bytes = ReadKitFile(path_sjis);
  return bytes ? LoadSoundData(std::move(*bytes)) : kNoHandle;
}

Handle Kit::LoadSoundData(Bytes file_bytes) { return sound_->mixer.AddSoundFile(std::move(file_bytes)); }

void Kit::PlaySound(Handle h, bool loop) { sound_->mixer.Play(h, loop); }
void Kit::StopSound(Handle h) { sound_->mixer.Stop(h); }
bool Kit::IsSoundPlaying(Handle h) const { return sound_->mixer.IsPlaying(h); }
void Kit::SetSoundVolume(Handle h, int volume) { sound_->mixer.SetVolume(h, volume); }
int Kit::SoundVolume(Handle h) const { return sound_->mixer.Volume(h); }
void Kit::SetLoopStart(Handle h, int ms) { sound_->mixer.SetLoopStart(h, ms); }
void Kit::DeleteSound(Handle h) { sound_->mixer.Delete(h); }
void Kit::FadeOutAndDeleteSound(Handle h, int ms) { sound_->mixer.FadeOutAndDelete(h, ms); }

Handle Kit::CreateSoundStream(int rate, int channels, size_t ring_bytes) {
  return sound_->mixer.CreateStream(rate, channels, ring_bytes);
}

void Kit::WriteSoundStream(Handle h, size_t offset_bytes, std::span<const int16_t> samples) {
  sound_->mixer.WriteStream(h, offset_bytes, samples);
}

void Kit::PlaySoundStream(Handle h, bool loop) { sound_->mixer.PlayStream(h, loop); }
size_t Kit::SoundStreamPosition(Handle h) const { return sound_->mixer.StreamPosition(h); }
void Kit::SetSoundStreamPosition(Handle h, size_t offset_bytes) { sound_->mixer.SetStreamPosition(h, offset_bytes); }
void Kit::SetSoundAttenuation(Handle h, int hundredths_db) { sound_->mixer.SetAttenuation(h, hundredths_db); }

// Turning the recording off keeps what was recorded, and turning it on again appends to it.
void Kit::RecordMix(bool on) {
  std::lock_guard lock(sound_->output_mutex);
  sound_->recording = on;
}

const std::vector<int16_t>& Kit::RecordedMix() const {
  std::lock_guard lock(sound_->output_mutex);
  return sound_->recorded;
}

void Kit::OnMix(std::function<void(std::span<const int16_t>)> cb) {
  std::lock_guard lock(sound_->output_mutex);
  sound_->on_mix = std::move(cb);
}

// The mixer runs before output_mutex is taken. The callback runs with it held, so it must not call
// RecordMix, RecordedMix or OnMix: the mutex is not recursive.
void Kit::MixSound(std::span<int16_t> out) {
  sound_->mixer.Mix(out);
  std::lock_guard lock(sound_->output_mutex);
  if (sound_->recording) sound_->recorded.insert(sound_->recorded.end(), out.begin(), out.end());
  if (sound_->on_mix) sound_->on_mix(out);
}

void Kit::AdvanceSound(size_t frames) {
  std::vector<int16_t>& buffer = sound_->discard;
  // A frame is two samples, left and right, so 705 frames need 1410. The buffer only grows, which
  // is why just its first part is mixed into.
  if (buffer.size() < frames * 2) buffer.resize(frames * 2);
  MixSound(std::span(buffer).first(frames * 2));
}

// --- Text-input fields ------------------------------------------------------------

Handle Kit::CreateTextInput(int max_bytes) {
  // A negative limit counts as 0, and such a field takes no text.
  return tables_->fields.Add(TextField{static_cast<size_t>(std::max(0, max_bytes)), {}, TextInputState::Typing});
}

void Kit::ActivateTextInput(Handle h) {
  // The field active before is cancelled even if h turns out to be unknown. Activating the active
  // field again skips this, but sets it back to Typing and calls TextInputStarted once more.
  if (h != active_field_) EndTextInput(TextInputState::Cancelled);
  TextField* field = tables_->fields.Get(h);
  if (!field) return;
  active_field_ = h;
  field->state = TextInputState::Typing;
  TextInputStarted();
}

TextInputState Kit::GetTextInputState(Handle h) const {
  const TextField* field = tables_->fields.Get(h);
  // A deleted field reads as cancelled, so a caller waiting for the input to end doesn't wait
  // forever.
  return field ? field->state : TextInputState::Cancelled;
}

std::string Kit::TextInputText(Handle h) const {
  const TextField* field = tables_->fields.Get(h);
  return field ? field->text : std::string();
}

void Kit::SetTextInputText(Handle h, std::string_view sjis) {
  if (TextField* field = tables_->fields.Get(h)) field->text = SjisFit(sjis, field->max_bytes);
}

void Kit::DeleteTextInput(Handle h) {
  // Must come before the removal: EndTextInput still needs the field to set its state, and
  // TextInputEnded has to be called.
  if (h == active_field_) EndTextInput(TextInputState::Cancelled);
  tables_->fields.Remove(h);
}

Kit::TextField* Kit::ActiveTextInput() {
  TextField* field = tables_->fields.Get(active_field_);
  // A field that is already finished or cancelled is not given out, so typing can't alter its
  // text.
  return field && field->state == TextInputState::Typing ? field : nullptr;
}

void Kit::TypeIntoTextInput(std::string_view sjis) {
  TextField* field = ActiveTextInput();
  if (!field || field->text.size() >= field->max_bytes) return;
  // Only the bytes still free are offered. With a limit of 8 and 6 bytes held, 2 remain, room for
  // one double-byte character.
  field->text += SjisFit(sjis, field->max_bytes - field->text.size());
}

void Kit::EndTextInput(TextInputState state) {
  if (active_field_ == kNoHandle) return;
  if (TextField* field = ActiveTextInput()) field->state = state;
  // Cleared before the hook is called, so TextInputEnded already sees no active field.
  active_field_ = kNoHandle;
  TextInputEnded();
}

// --- Drawing ----------------------------------------------------------------------

void Kit::SetBrightness(int r, int g, int b) {
  auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  params_.bright_r = clamp(r);
  params_.bright_g = clamp(g);
  params_.bright_b = clamp(b);
}

// Unknown handles and rule masks select the screen. The lookup goes through Graph, so kept draws
// that use the new target are painted first.
void Kit::SetDrawTarget(Handle target) { draw_target_ = Graph(target) ? target : kNoHandle; }

render::Surface Kit::Target() {
  // Graph moves the target's version at each draw into it, which is how a later frame showing that
  // picture is seen as changed.
  if (render::Image* g = Graph(draw_target_)) return g->View();
  return screen_.View();
}

Rect Kit::TargetClip() const {
  const GraphEntry* e = tables_->graphs.Get(draw_target_);
  return e ? Rect{0, 0, e->image.width, e->image.height} : Rect{0, 0, screen_.width, screen_.height};
}

// Clears the current draw target, which is the screen only when no other is set.
void Kit::ClearScreen(render::Pixel colour) {
  DrawCommand c;
  c.op = DrawCommand::Op::kClear;
  c.colour = colour;
  Issue(std::move(c), {});
}

namespace {
render::DrawParams WithAlpha(render::DrawParams p, bool use_alpha) {
  p.use_alpha = use_alpha;
  return p;
}
}  // namespace

void Kit::DrawGraph(int x, int y, Handle g, bool use_alpha) {
  // An unknown handle gives an empty size here, and IssuePicture then drops the draw.
  const Size size = GraphSize(g);
  DrawPartGraph(x, y, {0, 0, size.w, size.h}, g, use_alpha);
}

void Kit::DrawPartGraph(int x, int y, Rect part, Handle g, bool use_alpha) {
  IssuePicture({.op = DrawCommand::Op::kPart, .part = part, .dest = {x, y, 0, 0}}, g, use_alpha);
}

void Kit::DrawStretchGraph(Rect dest, Handle g, bool use_alpha) {
  IssuePicture({.op = DrawCommand::Op::kStretch, .dest = dest}, g, use_alpha);
}

void Kit::DrawRotaGraph(double cx, double cy, double scale, double angle, Handle g, bool use_alpha) {
  IssuePicture({.op = DrawCommand::Op::kRotated, .cx = cx, .cy = cy, .scale = scale, .angle = angle}, g, use_alpha);
}

void Kit::DrawRuleGraph(int x, int y, Handle g, Handle mask, int border, int range, bool use_alpha) {
  // The mask's version is taken here because Issue fills in only that of the picture.
  const GraphEntry* m = tables_->graphs.Get(mask);
  if (!m || !m->is_mask) return;
  IssuePicture({.op = DrawCommand::Op::kRule,
                .mask = mask,
                .mask_version = m->version,
                .dest = {x, y, 0, 0},
                .border = border,
                .range = std::max(range, 1)},
               g, use_alpha);
}

void Kit::IssuePicture(DrawCommand c, Handle g, bool use_alpha) {
  // Source comes first: it brings a movie up to date, and Issue must record the version that
  // results.
  const render::Image* img = Source(g);
  if (!img) return;
  c.graph = g;
  // The parameters are copied, so a SetBrightness later in the frame doesn't alter draws already
  // kept.
  c.params = WithAlpha(params_, use_alpha);
  if (c.op == DrawCommand::Op::kStretch) c.part = img->View().Bounds();
  Issue(std::move(c), {img->width, img->height});
}

void Kit::DrawBox(Rect r, render::Pixel colour) {
  DrawCommand c;
  c.op = DrawCommand::Op::kBox;
  c.dest = r;
  c.colour = colour;
  c.params = params_;
  Issue(std::move(c), {});
}

// Draws into a picture are carried out at once, as are draws to the screen without retained
// frames. The others are kept for FinishFrame, which compares them with those of the last frame.
void Kit::Issue(DrawCommand c, Size picture) {
  if (const GraphEntry* e = tables_->graphs.Get(c.graph)) c.graph_version = e->version;
  const bool into_target = tables_->graphs.Get(draw_target_) != nullptr;
  if (into_target || !retained_) {
    // The back buffer is changed outside the kept list, so it can't serve as the base of a partial
    // repaint.
    if (!into_target) frame_->touched = true;
    if (Recording() && Sharpen(c)) return;
    // Target() is evaluated before Execute runs. If kept draws show this target, they are thereby
    // painted with its old pixels.
    Execute(c, Target(), TargetClip());
    return;
  }
  Bounded(c, ScreenSize(), picture);
  frame_->kept.push_back(std::move(c));
  // Once the earlier kept draws are on the buffer, FlushFrame does nothing more in this frame, so
  // this one has to follow at once.
  if (frame_->painted) PaintKept(frame_->kept.back(), {0, 0, screen_.width, screen_.height});
}

// Carries out one draw within clip. Handles are looked up anew, and a draw whose picture or mask
// is gone paints nothing.
void Kit::Execute(const DrawCommand& c, render::Surface dst, Rect clip) {
  const GraphEntry* e = tables_->graphs.Get(c.graph);
  const render::Image* img = e && !e->is_mask ? &e->image : nullptr;
  switch (c.op) {
    case DrawCommand::Op::kClear: {
      // Kept to the clip, so that repainting a part of the screen doesn't wipe the rest.
      const Rect area = clip.Intersect({0, 0, dst.width, dst.height});
      for (int y = area.y; y < area.bottom(); ++y) std::fill_n(dst.Row(y) + area.x, area.w, c.colour);
      break;
    }
    case DrawCommand::Op::kPart:
      if (img) render::DrawPart(dst, clip, img->View(), c.part, c.dest.x, c.dest.y, c.params);
      break;
    case DrawCommand::Op::kStretch:
      if (img) render::DrawStretch(dst, clip, img->View(), c.part, c.dest, c.params);
      break;
    case DrawCommand::Op::kRotated:
      if (img) render::DrawRotated(dst, clip, img->View(), c.cx, c.cy, c.scale, c.angle, c.params);
      break;
    case DrawCommand::Op::kRule: {
      const GraphEntry* m = tables_->graphs.Get(c.mask);
      if (img && m && m->is_mask) {
        render::DrawRuleMask(dst, clip, img->View(), c.dest.x, c.dest.y, m->mask, c.border, c.range, c.params);
      }
      break;
    }
    case DrawCommand::Op::kBox:
      render::FillRect(dst, clip, c.dest, c.colour, c.params);
      break;
    case DrawCommand::Op::kText:
      if (!font_) font_ = std::make_unique<KitFont>();
      font_->Draw(dst, clip, c.dest.x, c.dest.y, c.text, c.colour);
      break;
  }
}

// The overlay's side of a draw into the back buffer: true when the overlay took the draw.
bool Kit::Sharpen(const DrawCommand& c) {
  const Rect screen{0, 0, screen_.width, screen_.height};
  const GraphEntry* e = tables_->graphs.Get(c.graph);
  const render::Image* img = e && !e->is_mask ? &e->image : nullptr;
  switch (c.op) {
    case DrawCommand::Op::kClear:
      overlay_.TakeAll();  // painted over whole
      return false;
    case DrawCommand::Op::kPart: {
      if (!img) return false;
      // The screen pixels the part lands on: the part inside the picture, moved, clipped.
      const Rect inside = c.part.Intersect(img->View().Bounds());
      // Where the picture's own top left corner would land. Part {10, 20, 30, 30} drawn at 100,
      // 100 has its origin at 90, 80.
      const Point origin{c.dest.x - c.part.x, c.dest.y - c.part.y};
      const Rect area = Rect{inside.x + origin.x, inside.y + origin.y, inside.w, inside.h}.Intersect(screen);
      return RecordPicture(c.graph, origin, area, c.params);
    }
    case DrawCommand::Op::kStretch: {
      if (!img) return false;
      const Rect& d = c.dest;
      // A negative width or height is turned round: x 100 with width -40 covers 60 to 100.
      const Rect box{std::min(d.x, d.right()), std::min(d.y, d.bottom()), std::abs(d.w), std::abs(d.h)};
      // Text under a stretched picture may be dropped only if nothing shows through: full blend,
      // and either alpha not used or a picture without any.
      Settle(box.Intersect(screen), c.params.blend == 255 && (!c.params.use_alpha || e->opaque));
      return false;
    }
    case DrawCommand::Op::kRotated: {
      if (!img) return false;
      // Any turn stays inside the circle through the corners.
      const double reach = std::hypot(img->width, img->height) * std::abs(c.scale) / 2 + 2;
      // A value that is not finite can't be converted to int, so no box is worked out and the
      // whole overlay is painted.
      if (std::isfinite(reach) && std::isfinite(c.cx) && std::isfinite(c.cy)) {
        // The clamps keep each conversion within the range of int, however far off or large the
        // picture is.
        const Rect box{static_cast<int>(std::floor(std::clamp(c.cx - reach, -1e9, 1e9))),
                       static_cast<int>(std::floor(std::clamp(c.cy - reach, -1e9, 1e9))),
                       static_cast<int>(std::clamp(std::ceil(2 * reach) + 2, 0.0, 2e9)),
                       static_cast<int>(std::clamp(std::ceil(2 * reach) + 2, 0.0, 2e9))};
        Settle(box, false);
      } else {
        PaintAll();
      }
      return false;
    }
    case DrawCommand::Op::kRule:
      // The mask decides pixel by pixel what shows, so what lies under the picture is painted and
      // not dropped.
      if (img) Settle(Rect{c.dest.x, c.dest.y, img->width, img->height}, false);
      return false;
    case DrawCommand::Op::kBox: {
      const Rect area = c.dest.Intersect(screen);
      // A fill at full strength hides what it covers entirely, and that need not be painted any
      // more.
      if (c.params.blend == 255) overlay_.DropCovered(area);
      if (overlay_.Overlaps(area)) {
        // With a sampled overlay the fill joins the record, and so stays above the text it
        // overlaps. Otherwise the text goes into the back buffer and the fill is painted over it.
        if (overlay_.sampled()) {
          overlay_.Add(TextOverlay::Draw{TextOverlay::Kind::kFill, kNoHandle, {}, area, c.params, c.colour});
          return true;
        }
        Settle(area, false);
      }
      return false;
    }
    case DrawCommand::Op::kText:
      if (!font_) font_ = std::make_unique<KitFont>();
      // Kit text is drawn with the buffer's own pixels, so recorded draws under it have to be
      // there first.
      Settle(Rect{c.dest.x, c.dest.y, font_->Width(c.text), font_->Height()}, false);
      return false;
  }
  return false;
}

// Kept draws are painted under the old mode, and the last frame is forgotten. The first frame in
// the new mode is therefore not compared with anything.
void Kit::SetRetainedFrames(bool on) {
  FlushFrame();
  retained_ = on;
  frame_->valid = false;
  frame_->last.clear();
}

void Kit::FlushFrame() {
  Frame& f = *frame_;
  // Calling this repeatedly in a frame is harmless. The draws stay in `kept` after they are
  // painted, since FinishFrame still needs them as the next frame's `last`.
  if (f.painted || f.kept.empty()) return;
  for (const DrawCommand& c : f.kept) PaintKept(c, {0, 0, screen_.width, screen_.height});
  f.painted = true;
}

// A kept draw onto the back buffer, through the overlay while it keeps text for the
// output's resolution.
void Kit::PaintKept(const DrawCommand& c, Rect clip) {
  if (overlay_.on() && Sharpen(c)) return;
  Execute(c, screen_.View(), clip);
}

// Brings the buffer fully up to date before handing it out. Since the caller may write into it,
// this frame and the next are painted whole.
render::Image& Kit::Screen() {
  FlushFrame();
  PaintAll();
  frame_->touched = true;
  return screen_;
}

// Returns the part of the screen that has to be shown again. If a frame repeats the draws of the
// last one with unchanged pictures, it paints nothing, returns an empty rectangle and doesn't
// count in changed_frames_.
Rect Kit::FinishFrame() {
  Frame& f = *frame_;
  const Size size = ScreenSize();
  const Rect all{0, 0, size.w, size.h};
  ++finished_frames_;
  Rect changed = all;
  // Without kept draws there is nothing to compare, so each frame counts as changed everywhere.
  if (!retained_) {
    f.kept.clear();
    f.painted = false;
    f.touched = false;
    ++changed_frames_;
    return all;
  }
  // Comparing makes sense only if the buffer still holds exactly what `last` painted.
  const bool same_base = f.valid && !f.touched;
  if (f.painted) {
    // The draws went onto the buffer before they could be compared, so no smaller area is known.
    changed = all;
  } else if (f.kept.empty()) {
    // Nothing drawn: the back buffer still holds the last frame.
    changed = same_base ? Rect{} : all;
  } else {
    // Only a frame that sets every pixel can be painted in part: elsewhere its draws blend
    // onto what the buffer held, as they always have.
    changed = same_base && CoversScreen(f.kept, size) ? ChangedArea(f.last, f.kept, size) : all;
    // The overlay keeps the text of a whole frame's draws: a changed frame is painted whole.
    if (overlay_.on() && !changed.empty()) changed = all;
    for (const DrawCommand& c : f.kept) {
      if (!changed.empty()) PaintKept(c, changed);
    }
  }
  // After a frame without draws the buffer still shows the one before, so `last` must stay as it
  // is.
  if (!f.kept.empty()) {
    f.last.swap(f.kept);
    f.kept.clear();
  }
  // A buffer written into by hand is not what `last` would paint, so the next frame can't build on
  // it.
  f.valid = !f.touched;
  f.painted = false;
  f.touched = false;
  if (!changed.empty()) ++changed_frames_;
  return changed;
}

// --- Text at the output's resolution ------------------------------------------------

void Kit::SetSharpSource(Handle g, SharpSource source) {
  const GraphEntry* e = tables_->graphs.Get(g);
  // Masks can't be drawn as pictures, and a movie's picture changes by itself, so neither gets a
  // sharp source.
  if (e == nullptr || e->is_mask || e->movie) return;
  // Draws recorded with the former source are painted before it is replaced.
  if (overlay_.Uses(g)) PaintAll();
  overlay_.Tag(g, std::move(source));
}

void Kit::SetSharpScale(double scale, bool sampled) {
  // Written as a negation so that NaN is caught too. Zero, negative and infinite scales all become
  // 0.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 0;
  // An unchanged setting returns here, so callers may set it each frame without forcing a repaint.
  if (scale == overlay_.scale() && sampled == overlay_.sampled()) return;
  // Everything recorded for the old scale goes into the back buffer before the new one applies:
  // first the kept draws, which may add to the overlay, then the overlay itself.
  FlushFrame();
  PaintAll();
  frame_->valid = false;
  overlay_.SetScale(scale, sampled);
}

void Kit::ComposeSharpText(render::Surface out, Rect picture, Rect clip) {
  overlay_.Compose(out, picture, ScreenSize(), clip, [this](Handle h) -> const render::Image* {
    // The overlay holds handles only. Null tells it that there is no such picture, or that it is a
    // mask.
    const GraphEntry* e = tables_->graphs.Get(h);
    return e != nullptr && !e->is_mask ? &e->image : nullptr;
  });
}

bool Kit::Recording() const { return overlay_.on() && !tables_->graphs.Get(draw_target_); }

// True means that the caller must not paint the picture into the back buffer. A tagged picture is
// always recorded; others are recorded only above recorded draws, and only with a sampled overlay.
bool Kit::RecordPicture(Handle g, Point origin, Rect area, const render::DrawParams& p) {
  if (area.empty()) return true;  // nothing would be drawn
  if (overlay_.Tagged(g)) {
    overlay_.Add(TextOverlay::Draw{TextOverlay::Kind::kSharp, g, origin, area, p, 0});
    return true;
  }
  const GraphEntry* e = tables_->graphs.Get(g);
  // Dropping comes before the overlap test. If an opaque picture covers all the text under it, no
  // overlap is left and it is painted the plain way.
  if (p.blend == 255 && (!p.use_alpha || e->opaque)) overlay_.DropCovered(area);
  if (!overlay_.Overlaps(area)) return false;
  // A movie's picture changes under the record: it is drawn into the back buffer.
  if (overlay_.sampled() && !e->movie) {
    overlay_.Add(TextOverlay::Draw{TextOverlay::Kind::kGrid, g, origin, area, p, 0});
    return true;
  }
  // The recorded draws below must reach the buffer first, because the caller now paints this
  // picture over them.
  Settle(area, false);
  return false;
}

// Moves the recorded draws under area into the back buffer, so that a following draw lands above
// them. Those an opaque draw hides completely are dropped instead.
void Kit::Settle(Rect area, bool opaque) {
  if (overlay_.empty()) return;
  if (opaque) overlay_.DropCovered(area);
  for (const TextOverlay::Draw& d : overlay_.TakeUnder(area)) Paint(d);
}

void Kit::Paint(const TextOverlay::Draw& d) {
  const Rect screen{0, 0, screen_.width, screen_.height};
  if (d.kind == TextOverlay::Kind::kFill) {
    render::FillRect(screen_.View(), screen, d.area, d.colour, d.params);
    return;
  }
  const GraphEntry* e = tables_->graphs.Get(d.graph);
  if (e == nullptr || e->is_mask) return;
  // The reverse of the step in Sharpen: area {100, 100, 30, 30} with its origin at 90, 80 gives
  // back the part {10, 20, 30, 30}.
  const Rect part{d.area.x - d.origin.x, d.area.y - d.origin.y, d.area.w, d.area.h};
  render::DrawPart(screen_.View(), screen, e->image.View(), part, d.area.x, d.area.y, d.params);
}

void Kit::PaintAll() {
  if (overlay_.empty()) return;
  for (const TextOverlay::Draw& d : overlay_.TakeAll()) Paint(d);
}

// Kept draws and recorded text under r are brought into the back buffer before the copy.
void Kit::CaptureScreen(Rect r, Handle into) {
  FlushFrame();
  render::Image* g = Graph(into);
  if (!g) return;
  Settle(r, false);
  Rect part = r.Intersect(screen_.View().Bounds());
  // The offset keeps clipped pixels in place. If r starts at x -10, part starts at 0 and is copied
  // to x 10 of the target.
  render::CopyRect(g->View(), screen_.View(), part, part.x - r.x, part.y - r.y);
}

// --- Kit text ---------------------------------------------------------------------

int Kit::KitTextHeight() const {
  if (!font_) font_ = std::make_unique<KitFont>();
  return font_->Height();
}

int Kit::KitTextWidth(std::string_view sjis) const {
  if (!font_) font_ = std::make_unique<KitFont>();
  return font_->Width(sjis);
}

void Kit::DrawKitText(int x, int y, std::string_view sjis, render::Pixel colour) {
  DrawCommand c;
  c.op = DrawCommand::Op::kText;
  c.dest = {x, y, 0, 0};
  // The text is copied because a kept draw outlives the call, and the caller's view may not.
  c.text = std::string(sjis);
  c.colour = colour;
  Issue(std::move(c), {});
}

// --- A private temporary folder ---------------------------------------------------

std::filesystem::path PrivateTempFolder() {
  namespace fs = std::filesystem;
  // /tmp is shared by every user: a folder of our own, made owner-only, and used only when
  // it is a real folder that belongs to us (anyone may create a name there first).
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  folder /= "tsumugi-" + std::to_string(getuid());
  // A folder that is already there is accepted for now, and the checks below decide whether it is
  // used. An empty path tells the caller that there is no folder.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat looks at the name itself, so a link is refused even if it leads to a folder. Write
  // permission for the group or for others is refused as well.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {};
  }
  return folder;
}

// --- The desktop's browser -------------------------------------------------------

bool Kit::OpenUrl(std::string_view url) {
  if (!IsWebAddress(url)) return false;
#ifdef __EMSCRIPTEN__
  // In the browser the page opens it, in a tab of its own.
  const std::string address(url);
  OpenTab(address.c_str());
  return true;
#else
  // Collect browsers started earlier that have ended.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  // A string_view need not end in a zero byte, and argv wants writable text. Both strings must
  // live until posix_spawnp returns.
  std::string address(url);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  // True means that the program was started, not that a page was opened.
  return posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0;
#endif
}

bool IsWebAddress(std::string_view url) {
  auto starts = [&](std::string_view p) {
    if (url.size() <= p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != p[i]) return false;
    }
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  // Control characters and spaces have no place in an address handed to another program.
  return std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

// --- Files ------------------------------------------------------------------------

void Kit::SetFileRoot(const std::string& root_utf8) { files_->files.SetRoot(root_utf8); }

void Kit::SetArchiveExtension(std::string_view ext) { files_->files.SetArchiveExtension(ext); }

std::optional<Bytes> Kit::ReadKitFile(std::string_view path_sjis) { return files_->files.Read(path_sjis); }

}  // namespace tsu
