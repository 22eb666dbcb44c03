// Builds a title from script sources (UTF-8) with the compiler and the archive packer,
// and runs it headless, collecting the message lines it shows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/script/compiler.h"
#include "formats/engine_archive.h"
#include "formats/script_envelope.h"
#include "support/temp_title.h"

namespace tsu::testing {

// Writes tl_scr.tal (the given scripts, "_DEF" added when missing) and an empty picture
// archive into `dir`. Compile reports fail the calling test.
inline void WriteScriptArchives(const std::filesystem::path& dir,
                                const std::map<std::string, std::string>& sources_utf8) {
  SourceTable table;
  for (const auto& [name, text] : sources_utf8) table[SjisUpper(name)] = Sjis(text);
  table.try_emplace("_DEF", "");
  ErrorReporter reporter;
  std::vector<Bytes> images;
  std::vector<std::string> names;
  for (const auto& [name, text] : table) {
    if (name == "_DEF") continue;
    CompileResult result = CompileScript(name, table, {}, reporter);
    ASSERT_TRUE(result.ok()) << name;
    images.push_back(*result.ImageBytes());
    names.push_back(name);
  }
  for (const auto& line : reporter.lines()) ADD_FAILURE() << SjisToUtf8(line);
  std::vector<ScriptArchiveInput> inputs;
  for (size_t i = 0; i < images.size(); ++i) inputs.push_back({names[i], images[i]});
  auto scripts = PackScriptArchive(inputs);
  ASSERT_TRUE(scripts.has_value());
  WriteFileAtomic(dir / "tl_scr.tal", *scripts);
  auto pictures = PackEngineArchive(ArchiveKind::Pictures, {});
  ASSERT_TRUE(pictures.has_value());
  WriteFileAtomic(dir / "tl_gra.tal", *pictures);
}

struct ScriptRun : TitleRun {
  std::vector<std::string> messages;  // UTF-8

  explicit ScriptRun(const std::map<std::string, std::string>& sources_utf8, const ConfigPatches& patches = {},
                     bool autoplay = false)
      : TitleRun(patches, 0, autoplay) {
    WriteScriptArchives(dir.path(), sources_utf8);
    engine->SetMessageObserver([this](const std::string& text) { messages.push_back(SjisToUtf8(text)); });
  }
  bool Boot() { return engine->Boot(); }
  int32_t V(int i) { return engine->vars().V(i); }
  // Clicks on the next frame and runs until the button is up again.
  void Click() {
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Down, .x = 5, .y = 5, .buttons = 1});
    Frames(1);
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Up, .x = 5, .y = 5, .buttons = 1});
    Frames(1);
  }
};

}  // namespace tsu::testing
