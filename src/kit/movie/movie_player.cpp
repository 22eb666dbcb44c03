// The clock of one movie on the kit's tick, and its sound kept in step with it.
#include "kit/movie/movie_player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kit/movie/movie_module.h"
#include "kit/movie/movie_sound.h"

namespace tsu {
namespace {

// Further apart than this, the sound is brought back to the picture. Below it the two are
// left alone: a seek is heard as a click, and a few milliseconds are not seen.
constexpr int64_t kMaxDriftMs = 80;

}  // namespace

std::unique_ptr<MoviePlayer> MoviePlayer::Open(const std::string& path_utf8, render::Image& picture,
                                               audio::Mixer* mixer) {
  auto decoder = MovieDecoder::Open(path_utf8);
  if (!decoder) {
    // Without the movie module that was said once already; otherwise the file is at fault.
    if (MovieModule()) {
      std::fprintf(stderr, "tsumugi: cannot play the movie %s: it does not open or holds no video that decodes\n",
                   path_utf8.c_str());
    }
    return nullptr;
  }
  picture = render::Image(decoder->Width(), decoder->Height(), true, render::MakePixel(0, 0, 0));
  decoder->ShowAt(0, picture);
  const Handle channel = mixer ? mixer->AddChannel(OpenMovieSound(path_utf8)) : kNoHandle;
  return std::unique_ptr<MoviePlayer>(new MoviePlayer(std::move(decoder), mixer, channel));
}

MoviePlayer::~MoviePlayer() {
  if (channel_ != kNoHandle) mixer_->RemoveChannel(channel_);
}

void MoviePlayer::Play(uint32_t now) {
  if (playing_) return;
  since_ = now;
  playing_ = true;
  if (channel_ == kNoHandle) return;
  mixer_->SeekChannel(channel_, position_);
  mixer_->ResumeChannel(channel_);
}

void MoviePlayer::Pause(uint32_t now) {
  position_ = Position(now);
  playing_ = false;
  if (channel_ != kNoHandle) mixer_->PauseChannel(channel_);
}

void MoviePlayer::Seek(int ms, uint32_t now) {
  position_ = std::max(ms, 0);
  since_ = now;
  if (channel_ != kNoHandle) mixer_->SeekChannel(channel_, position_);
}

void MoviePlayer::SetVolume(int volume) {
  volume_ = std::clamp(volume, 0, 255);
  if (channel_ != kNoHandle) mixer_->SetChannelVolume(channel_, volume_);
}

bool MoviePlayer::Update(uint32_t now, render::Image& picture) {
  int64_t at = Position(now);
  const bool changed = decoder_->ShowAt(at, picture);
  if (playing_ && decoder_->EndedAt(at)) {
    position_ = at;
    playing_ = false;
    if (channel_ != kNoHandle) mixer_->PauseChannel(channel_);
    return changed;
  }
  if (playing_ && channel_ != kNoHandle) {
    const int64_t heard = mixer_->ChannelPositionMs(channel_);
    if (heard >= 0 && std::llabs(heard - at) > kMaxDriftMs) mixer_->SeekChannel(channel_, at);
  }
  return changed;
}

}  // namespace tsu
