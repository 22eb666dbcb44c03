// Fuzzes the set definitions: any lines expand within the limits, what the limits leave out
// is reported, and look-ups and variant substitution over the result never crash. The same
// lines read as manga-symbol sections compile into programs within their space, which run
// frame by frame without ever running away.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/graphics/manpu_program.h"
#include "engine/script/definition_text.h"
#include "engine/sets/sets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto lines = tsu::SplitSourceLines(input);
  // A small line bound keeps inputs that multiply their pieces fast (a block of millions of
  // sets, kept in the corpus, runs at some 700 inputs a second instead of 65) and still
  // reaches the bound and its report.
  constexpr size_t kLimit = size_t{1} << 12;
  tsu::SpriteSets sets(kLimit);
  auto report = sets.ReadSets(lines, size % 2 == 1);
  sets.ReadSets(tsu::DefinitionLines(input), true);
  if (report.rejected_pieces < 0 || sets.List(false).size() > kLimit || sets.List(true).size() > kLimit ||
      sets.Keys().size() != sets.Bodies().size() ||
      ((report.truncated || report.rejected_pieces > 0) && report.problems.empty())) {
    std::abort();
  }
  std::array<int32_t, 4> variants{};
  for (size_t i = 0; i < variants.size() && i < size; ++i) variants[i] = static_cast<int8_t>(data[i]) % 4;
  for (size_t i = 0; i < lines.size() && i < 64; ++i) {
    sets.FindSet(lines[i], false);
    sets.SetPictures(lines[i], true, 10);
    sets.HasLine(lines[i]);
    sets.ApplyVariant(lines[i], variants);
  }
  for (bool background : {false, true}) {
    const auto& list = sets.List(background);
    for (size_t i = 0; i < list.size() && i < 64; ++i) {
      if (!list[i].empty() && list[i][0] == '#' && !sets.FindSet(list[i], background)) std::abort();
    }
  }
  const tsu::ManpuDefinition manpu = tsu::ReadManpuDefinition(tsu::DefinitionLines(input));
  if (manpu.program.empty() || manpu.program.size() > tsu::kManpuProgramBytes || manpu.program.back() != 0 ||
      manpu.sounds.size() > tsu::kManpuSounds) {
    std::abort();
  }
  for (const tsu::ManpuFrameLine& line : manpu.frame_lines) {
    if (line.names.size() > tsu::kManpuFrames) std::abort();
  }
  tsu::ManpuMachine machine;
  machine.program = manpu.program;
  for (int frame = 0; frame < 64; ++frame) {
    const tsu::ManpuFrameResult r = tsu::RunManpuFrame(machine, frame % 3);
    if (machine.alpha < 0 || machine.alpha > 255 || machine.rotation < 0 || machine.rotation > 255 ||
        r.sounds.size() > static_cast<size_t>(tsu::kManpuStepsPerFrame)) {
      std::abort();
    }
    if (r.ended || r.halted) break;
  }
  return 0;
}
