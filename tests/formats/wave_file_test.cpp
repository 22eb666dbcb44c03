// WAV files: what the sound tools read (chunks skipped, the extensible form) and refuse.
#include "formats/wave_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsu {
namespace {

// A file with a LIST chunk of odd length (padded) before "fmt ", as editors write them.
Bytes FileWith(uint16_t tag, uint16_t channels, uint16_t bits, bool extensible, const std::vector<int16_t>& samples) {
  ByteWriter w;
  w.Append(std::string_view("RIFF"));
  // The RIFF size stays 0, so the files that parse below also show that the reader does not depend
  // on it.
  w.U32(0);
  // The form type "WAVE" and the id of the next chunk, "LIST", in one write.
  w.Append(std::string_view("WAVELIST"));
  // The length counts the three letters only; the zero byte after them is padding that the reader
  // has to step over by itself.
  w.U32(3);
  w.Append(std::string_view("abc"));
  w.U8(0);
  w.Append(std::string_view("fmt "));
  // 40 is the plain 16 bytes, a 2-byte extension size and the 22 bytes of extension.
  w.U32(extensible ? 40 : 16);
  // 0xFFFE marks the extensible form; the real tag then opens the sub-format field further down.
  w.U16(extensible ? 0xFFFE : tag);
  w.U16(channels);
  w.U32(8000);
  w.U32(8000u * channels * bits / 8);
  w.U16(static_cast<uint16_t>(channels * bits / 8));
  w.U16(bits);
  if (extensible) {
    w.U16(22);
    w.U16(bits);
    w.U32(3);
    w.U16(tag);
    for (int i = 0; i < 14; ++i) w.U8(0);
  }
  w.Append(std::string_view("data"));
  w.U32(static_cast<uint32_t>(samples.size() * 2));
  for (int16_t s : samples) w.U16(static_cast<uint16_t>(s));
  return std::move(w.bytes());
}

TEST(WaveFile, ReadsPcmPastOtherChunks) {
  const std::vector<int16_t> samples = {1, -2, 300, -32768, 32767, 0};
  for (bool extensible : {false, true}) {
    std::string error;
    auto sound = ParseWaveFile(FileWith(1, 2, 16, extensible, samples), &error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->channels, 2);
    EXPECT_EQ(sound->sample_rate, 8000u);
    EXPECT_EQ(sound->samples, samples);
  }
  // What we write reads back, and a data chunk cut short keeps its whole frames.
  WaveSound mono{1, 22050, samples};
  Bytes written = WriteWaveFile(mono);
  EXPECT_EQ(ParseWaveFile(written)->samples, samples);
  // Six mono samples take 12 bytes. Cutting 3 leaves 9, which is four whole samples and a stray
  // byte, so the last two samples are lost.
  written.resize(written.size() - 3);
  EXPECT_EQ(ParseWaveFile(written)->samples, std::vector<int16_t>(samples.begin(), samples.end() - 2));
}

TEST(WaveFile, Refusals) {
  struct Case {
    std::string name;
    Bytes file;
    std::string message;
  };
  Bytes no_data = FileWith(1, 1, 16, false, {});
  // An empty data chunk is just its 8-byte header at the end of the file, so this removes it
  // entirely.
  no_data.resize(no_data.size() - 8);
  const std::vector<Case> cases = {
      {"not RIFF", Bytes(64, 'x'), "not a RIFF WAVE file"},
      {"float samples", FileWith(3, 1, 32, false, {}), "format tag 3 is not PCM"},
      {"extensible float", FileWith(3, 1, 32, true, {}), "format tag 3 is not PCM"},
      {"8-bit samples", FileWith(1, 1, 8, false, {}), "8-bit samples"},
      {"no data chunk", no_data, "no data chunk"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseWaveFile(c.file, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace tsu
