// A title's movie archive with one small encoded test movie, for the tests of background
// movies.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "formats/engine_archive.h"
#include "kit/movie/test_movie.h"

namespace tsu::testing {

// Writes "tl_anim.tal" into `dir` holding `name`: a movie of the smallest width, 96 rows,
// 25 frames a second and `frames` frames long.
inline void WriteTestMovieArchive(const std::filesystem::path& dir, const std::string& name, int frames) {
  TestMovieParams params;
  params.width = kTestMovieMinWidth;
  params.height = 96;
  params.frames = frames;
  params.fps = 25;
  std::string error;
  const std::optional<Bytes> movie = EncodeTestMovie(params, &error);
  ASSERT_TRUE(movie) << error;
  const std::vector<ArchivePackEntry> movies = {{name, *movie}};
  ASSERT_TRUE(WriteFileAtomic(dir / "tl_anim.tal", *PackEngineArchive(ArchiveKind::Movies, movies)));
}

}  // namespace tsu::testing
