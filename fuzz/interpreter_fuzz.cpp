// Fuzzes the interpreter: any code, string and label tables run bounded steps without reading outside them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "engine/shell/engine.h"
#include "kit/headless/headless_kit.h"

namespace tsu {
namespace {

// Input layout (all little endian):
//   flags (1 byte): bit 0 autoplay, bit 1 skip mode, bit 2 skip held, bit 3 auto mode,
//                   bit 4 read marks on (line base 0), bit 5 the first step ends the frame
//   label count (1 byte), string count (1 byte)
//   each label: offset (u16), name length (u8), name
//   each string: length (u8), bytes
//   the rest: the code buffer
// A table cut short by the end of the input simply has fewer entries.
struct FuzzInput {
  uint8_t flags = 0;
  ScriptImage image;
};

FuzzInput ParseInput(const uint8_t* data, size_t size) {
  FuzzInput in;
  ByteReader r(ByteSpan(data, size));
  in.flags = r.U8();
  const int label_count = r.U8();
  const int string_count = r.U8();
  for (int i = 0; i < label_count && r.remaining() >= 3; ++i) {
    uint16_t offset = r.U16();
    ByteSpan name = r.Take(std::min<size_t>(r.U8(), r.remaining()));
    in.image.label_offsets.push_back(offset);
    in.image.label_names.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
  }
  for (int i = 0; i < string_count && r.remaining() >= 1; ++i) {
    ByteSpan text = r.Take(std::min<size_t>(r.U8(), r.remaining()));
    in.image.strings.emplace_back(reinterpret_cast<const char*>(text.data()), text.size());
  }
  // A slot holds less than its capacity; the copy is exact so that ASan sees any read
  // past the code's end.
  ByteSpan code = r.Take(std::min(r.remaining(), kScriptCodeCapacity - 1));
  in.image.code.assign(code.begin(), code.end());
  return in;
}

constexpr int kMaxSteps = 2000;

}  // namespace
}  // namespace tsu

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsu;
  FuzzInput in = ParseInput(data, size);
  HeadlessKit kit;
  EngineOptions options;
  options.seed = 1;
  options.autoplay = (in.flags & 1) != 0;
  // Nothing here writes settings; a path that does not exist keeps it that way.
  options.settings_root = "/nonexistent/tsumugi-interpreter-fuzz";
  // The engine holds the variable banks and the read marks (a few hundred KB): heap.
  auto engine = std::make_unique<Engine>(kit, std::filesystem::path(), options);
  ShellState& sh = engine->shell();
  sh.SetEngineMode(EngineMode::Game);
  engine->SetSkipMode((in.flags & 2) != 0);
  sh.skip_held = (in.flags & 4) != 0;
  sh.auto_mode = (in.flags & 8) != 0;
  if (sh.auto_mode) sh.auto_level = 1;
  engine->vars().S(SystemValue::kStepEndsFrame) = (in.flags & 32) != 0 ? 1 : 0;

  Interpreter& interpreter = engine->interpreter();
  ScriptSlot& slot = interpreter.slot(0);
  slot.name = "FUZZ";
  slot.image = std::move(in.image);
  slot.pc = 0;
  slot.line_base = (in.flags & 16) != 0 ? 0 : -1;

  for (int step = 0; step < kMaxSteps; ++step) {
    if (sh.engine_mode == EngineMode::Halted || sh.quit_requested) break;
    if (sh.engine_mode != EngineMode::Game) {
      // A list or map waits for the player: take an offered option as the choice screen
      // would, or stop when nothing can be chosen.
      const auto& choices = interpreter.choices();
      if (choices.empty()) break;
      interpreter.slot(0).pc = choices[static_cast<size_t>(step) % choices.size()].target;
      sh.SetEngineMode(EngineMode::Game);
    }
    // Waits end at once so that a script full of them keeps stepping.
    sh.wait_state = WaitState::Running;
    sh.timed_wait = 0;
    interpreter.RunScriptStep(0);
  }
  return 0;
}
