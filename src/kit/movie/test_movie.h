// Short MPEG-1 movies made for tests and demos: a moving colour pattern with the frame
// number painted as bars, so whoever decodes a frame can tell which one it is.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "kit/render/image.h"

namespace tsu {

struct TestMovieParams {
  int width = 320;   // even, at least kTestMovieMinWidth
  int height = 240;  // even, at least kTestMovieMinHeight
  int frames = 48;
  int fps = 24;        // one of the MPEG-1 rates 24, 25, 30, 50, 60
  bool sound = false;  // adds an MPEG-1 Layer II sound stream, a 440 Hz tone
};

// The frame number is written in the top kTestMovieBarHeight rows as kTestMovieBars bars,
// most significant bit on the left, white for 1 and black for 0. Each bar is a whole number
// of 16-pixel macroblocks wide so that compression leaves it clean.
constexpr int kTestMovieBars = 12;
constexpr int kTestMovieBarHeight = 32;
constexpr int kTestMovieMinWidth = kTestMovieBars * 16;
constexpr int kTestMovieMinHeight = 64;

// An empty text when a movie of these parameters can be encoded, else what is wrong.
std::string CheckTestMovieParams(const TestMovieParams& params);
// The picture of frame `n` (from 0) as it goes into the encoder.
render::Image TestMovieFrame(const TestMovieParams& params, int n);
// An MPEG-1 program stream (video in MPEG-1, sound in MPEG-1 Layer II); nullopt with
// `error` set when the parameters are wrong or the encoder fails.
std::optional<Bytes> EncodeTestMovie(const TestMovieParams& params, std::string* error);
// The frame number a decoded picture of such a movie shows; -1 when its bars are unclear.
int ReadTestMovieFrameNumber(const render::Image& picture);

}  // namespace tsu
