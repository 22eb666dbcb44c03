// The clock of one movie on the kit's tick.
#include "kit/movie/movie_player.h"

#include <algorithm>

namespace tsu {

std::unique_ptr<MoviePlayer> MoviePlayer::Open(const std::string& path_utf8, render::Image& picture) {
  auto decoder = MovieDecoder::Open(path_utf8);
  if (!decoder) return nullptr;
  picture = render::Image(decoder->Width(), decoder->Height(), true, render::MakePixel(0, 0, 0));
  decoder->ShowAt(0, picture);
  return std::unique_ptr<MoviePlayer>(new MoviePlayer(std::move(decoder)));
}

void MoviePlayer::Play(uint32_t now) {
  if (playing_) return;
  since_ = now;
  playing_ = true;
}

void MoviePlayer::Pause(uint32_t now) {
  position_ = Position(now);
  playing_ = false;
}

void MoviePlayer::Seek(int ms, uint32_t now) {
  position_ = std::max(ms, 0);
  since_ = now;
}

void MoviePlayer::Update(uint32_t now, render::Image& picture) {
  int64_t at = Position(now);
  decoder_->ShowAt(at, picture);
  if (playing_ && decoder_->EndedAt(at)) {
    position_ = at;
    playing_ = false;
  }
}

}  // namespace tsu
