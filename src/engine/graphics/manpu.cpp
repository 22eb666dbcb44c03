// The manga-symbol slots: starting a section, stepping the programs, drawing the frames.
#include "engine/graphics/manpu.h"

#include <algorithm>
#include <numbers>

#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/shake_scroll.h"
#include "engine/resources/resources.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "kit/render/draw.h"

namespace tsu {

namespace {

// Runs animated symbols shown over or under the sprites in numbered slots. Starting a slot reads a
// definition section, replaces the slot's program and gathers its frames as copies the slot owns.
// Each step lets the running programs change frame, position, alpha, zoom and rotation, and
// drawing shows the current frame from that state. Sounds, shake, halting and ending come back
// from the program as requests, which the step carries out. Slot 0 can also hold the script until
// it halts, ends or is stopped.
constexpr int kContinuousShakeAmplitude = 5;

void ReportManpu(EngineContext& engine, const std::string& what) {
  engine.reporter().Report(ErrorKind::kRuntime, Sjis("漫符エラー:") + what);
}

}  // namespace

// Free slots give an empty string, because freeing clears the name; halted slots still give
// theirs.
std::array<std::string, kManpuSlots> MangaSymbols::Names() const {
  std::array<std::string, kManpuSlots> names;
  for (size_t i = 0; i < slots_.size(); ++i) names[i] = slots_[i].name;
  return names;
}

void MangaSymbols::ReleaseFrames(Kit& kit, ManpuSlot& s) {
  for (ManpuPicture& f : s.frames) {
    kit.DeleteGraph(f.graph);
    kit.DeleteSoftImage(f.soft);
  }
  s.frames.clear();
}

// Leaves the program, its position, loop counters, layer, anchor and sounds alone: Start sets them
// before it reads the frame lines, and a reset there must not undo them.
void MangaSymbols::ResetSlot(Kit& kit, ManpuSlot& s) {
  ReleaseFrames(kit, s);
  ManpuMachine& m = s.machine;
  m.frame = 0;
  m.x = m.y = 0;
  m.rotation = 0;
  m.alpha = 255;
  m.default_wait = 2;
  m.zoom = 1000;
  m.wait = 0;
}

// Takes ownership of `soft`, even when the slot is full and the picture is deleted at once. A
// missing picture still takes a place, so that later frames keep the numbers the program uses.
void MangaSymbols::AddFrame(Kit& kit, ManpuSlot& s, Handle soft, int w, int h) {
  if (s.frames.size() >= kManpuFrames) {
    kit.DeleteSoftImage(soft);
    return;
  }
  ManpuPicture f;
  f.soft = soft;
  f.width = w;
  f.height = h;
  if (soft != kNoHandle) f.graph = kit.MakeGraph(soft);
  s.frames.push_back(f);
}

void MangaSymbols::AddFrames(EngineContext& engine, ManpuSlot& s, const ManpuFrameLine& line) {
  Kit& kit = engine.kit();
  Graphics& g = engine.graphics();
  // A copy of each picture: the picture cache may drop its own at any later load.
  auto copy = [&](const std::string& name) {
    Size size;
    const render::Image* image = kit.SoftImage(g.LoadPicture(engine, name, &size));
    if (!image) {
      AddFrame(kit, s, kNoHandle, 0, 0);  // a frame without a picture: nothing drawn
      return;
    }
    AddFrame(kit, s, kit.AdoptSoftImage(*image), image->width, image->height);
  };
  switch (line.kind) {
    case ManpuFrameLine::Kind::kNumbered:
    case ManpuFrameLine::Kind::kList:
      for (const std::string& name : line.names) copy(name);
      break;
    case ManpuFrameLine::Kind::kSheet: {
      if (line.columns <= 0 || line.rows <= 0) return;
      const render::Image* sheet = kit.SoftImage(g.LoadPicture(engine, line.sheet));
      if (!sheet) return;
      // Pixels left over by the division are not used: a sheet 100 wide in 3 columns gives cells
      // of 33 and drops the last pixel column. More columns than pixels give a width of 0, which
      // adds no frames.
      const int cw = sheet->width / line.columns, ch = sheet->height / line.rows;
      if (cw <= 0 || ch <= 0) return;
      const render::Image source = *sheet;  // the next frame's copy may evict the cached one
      const int64_t cells = std::min<int64_t>(int64_t{line.columns} * line.rows, kManpuFrames);
      for (int64_t i = 0; i < cells; ++i) {
        render::Image cell(cw, ch, source.has_alpha);
        // Cells are read row by row: with 4 columns of 32 x 32 cells, i = 6 is column 2 of row 1,
        // at (64, 32).
        const int cx = static_cast<int>(i % line.columns) * cw, cy = static_cast<int>(i / line.columns) * ch;
        render::CopyRect(cell.View(), source.View(), {cx, cy, cw, ch}, 0, 0);
        AddFrame(kit, s, kit.AdoptSoftImage(std::move(cell)), cw, ch);
      }
      break;
    }
  }
}

// Worked out once, when a section with a TYPE line starts, so the symbol does not follow a sprite
// that moves later. For a face part 60 wide at offset 40 on a sprite whose left is 100, x is 100 +
// 40 + 30 = 170.
Point MangaSymbols::Anchor(EngineContext& engine, int slot, ManpuDefinition::Anchor kind, Point current) const {
  const Graphics& g = engine.graphics();
  const SpriteSlot& sprite = g.slots()[static_cast<size_t>(slot)];
  switch (kind) {
    case ManpuDefinition::Anchor::kKeep:
      return current;
    case ManpuDefinition::Anchor::kAbsolute:
      return {};
    case ManpuDefinition::Anchor::kFace:
      // The face is the set's first part; a sprite without one anchors on its top.
      if (sprite.part_count >= 2 && sprite.parts[1] >= 0 &&
          static_cast<size_t>(sprite.parts[1]) < g.sprite_parts().size()) {
        const PartEntry& part = g.sprite_parts().at(sprite.parts[1]);
        return {sprite.left_x + sprite.part_offsets[1].x + part.width / 2,
                sprite.top_y + sprite.part_offsets[1].y + part.height / 2};
      }
      [[fallthrough]];
    case ManpuDefinition::Anchor::kTop:
      return {sprite.left_x + sprite.width / 2, sprite.top_y};
  }
  return current;
}

void MangaSymbols::Start(EngineContext& engine, std::string_view name, int slot) {
  if (slot < 0 || slot >= kManpuSlots || name.empty()) return;
  auto loaded = engine.LoadScriptEntry("_MANPU");
  if (!loaded) return;
  const std::vector<std::string>& lines = loaded->image.strings;
  std::span<const std::string> section;
  // In skip mode a section whose name has a leading $ is preferred; the plain one serves when
  // there is none.
  if (engine.shell().skip_mode) section = DefinitionSection(lines, "$" + std::string(name));
  if (section.empty()) section = DefinitionSection(lines, name);
  if (section.empty()) return;
  ManpuDefinition d = ReadManpuDefinition(section);
  for (const std::string& bad : d.bad_lines) ReportManpu(engine, bad);

  Kit& kit = engine.kit();
  ManpuSlot& s = slots_[static_cast<size_t>(slot)];
  // Only a free slot gets defaults here. A slot in use keeps its position, alpha, zoom and frame
  // number under the new program, unless a frame line asks for a reset.
  if (s.state == ManpuSlot::kFree) {
    ResetSlot(kit, s);
    s.machine.layer = 1;
    s.anchor = {};
  }
  s.name = std::string(name);
  // The position and loop counters restart with the program, since the old values refer to other
  // bytes.
  s.machine.program = std::move(d.program);
  s.machine.pc = 0;
  s.machine.loop_counters = {};
  if (d.typed) {
    s.anchor = Anchor(engine, slot, d.anchor, s.anchor);
    s.machine.layer = d.back ? 0 : 1;
  }
  if (!d.sounds.empty()) s.sounds = std::move(d.sounds);
  // CONT runs the new program on the frames already present, so the slot runs even without a frame
  // line.
  if (d.cont) s.state = ManpuSlot::kRunning;
  for (const ManpuFrameLine& line : d.frame_lines) {
    // Without CONT a frame line brings a new set of frames; after a TYPE line the slot
    // also starts from its defaults.
    if (line.reset) {
      ResetSlot(kit, s);
    } else if (!d.cont) {
      ReleaseFrames(kit, s);
    }
    AddFrames(engine, s, line);
    s.state = ManpuSlot::kRunning;
  }
  if (d.devote) {
    if (slot != 0) {
      ReportManpu(engine, "DEVOTE");
    } else if (s.state == ManpuSlot::kRunning) {
      SetDevoted(engine, true);
    }
  }
  // A section with neither frames nor CONT leaves a free slot free, so the name set above is taken
  // back.
  if (s.state == ManpuSlot::kFree) s.name.clear();
}

void MangaSymbols::SetDevoted(EngineContext& engine, bool devoted) {
  devoted_ = devoted;
  engine.shell().HoldScript(kHeldByManga, devoted);
}

void MangaSymbols::Step(EngineContext& engine, ScreenShake& shake) {
  for (int i = 0; i < kManpuSlots; ++i) {
    ManpuSlot& s = slots_[static_cast<size_t>(i)];
    if (s.state != ManpuSlot::kRunning) continue;
    const ManpuFrameResult r = RunManpuFrame(s.machine, engine.shell().frame_skip);
    for (int n : r.sounds) {
      if (static_cast<size_t>(n) <= s.sounds.size())
        engine.roles().sound().PlayTextSound(engine, s.sounds[static_cast<size_t>(n - 1)]);
    }
    // A request of -1 matches neither test, so a shake started in an earlier frame goes on.
    if (r.shake == 1) shake.StartContinuous(engine, kContinuousShakeAmplitude);
    if (r.shake == 0) shake.StopContinuous();
    // A halted slot is no longer stepped but is still drawn, and the script need not wait for it.
    if (r.halted) {
      s.state = ManpuSlot::kHalted;
      if (i == 0) SetDevoted(engine, false);
    }
    // Ending is handled last: Free stops the continuous shake, so a program that starts it and
    // ends in the same frame leaves none running.
    if (r.ended) Free(engine, shake, i);
  }
}

// Works on a slot that is already free too, which lets Stop run it over all slots.
void MangaSymbols::Free(EngineContext& engine, ScreenShake& shake, int slot) {
  ManpuSlot& s = slots_[static_cast<size_t>(slot)];
  ReleaseFrames(engine.kit(), s);
  s.state = ManpuSlot::kFree;
  s.name.clear();
  s.machine.frame = 0;
  if (slot == 0) SetDevoted(engine, false);
  shake.StopContinuous();
}

void MangaSymbols::Stop(EngineContext& engine, ScreenShake& shake, int slot) {
  if (slot == -1) {
    for (int i = 0; i < kManpuSlots; ++i) Free(engine, shake, i);
    return;
  }
  if (slot >= 0 && slot < kManpuSlots) Free(engine, shake, slot);
}

void MangaSymbols::Draw(EngineContext& engine, int layer) {
  Kit& kit = engine.kit();
  const Point origin = engine.input().picture_offset;
  bool drew = false;
  for (const ManpuSlot& s : slots_) {
    const ManpuMachine& m = s.machine;
    if (s.state == ManpuSlot::kFree || m.layer != layer || m.frame == 0) continue;
    // The cast turns a negative frame number into a huge one, so it is skipped just like a number
    // past the last frame.
    if (static_cast<size_t>(m.frame) > s.frames.size()) continue;
    const ManpuPicture& f = s.frames[static_cast<size_t>(m.frame - 1)];
    if (f.graph == kNoHandle) continue;
    kit.SetBlend(m.alpha);
    drew = true;
    const int cx = origin.x + s.anchor.x + m.x, cy = origin.y + s.anchor.y + m.y;
    // The plain call takes the top left corner, the other one the centre. A zoom of 1500 is a
    // scale of 1.5, and a rotation of 64 is pi/2, a quarter turn.
    if (m.zoom == 1000 && m.rotation == 0) {
      kit.DrawGraph(cx - f.width / 2, cy - f.height / 2, f.graph);
    } else {
      kit.DrawRotaGraph(cx, cy, m.zoom / 1000.0, m.rotation * std::numbers::pi / 128.0, f.graph);
    }
  }
  if (drew) kit.SetBlend(255);
}

// Only the drawables are made again, from the kept copies; the machine is untouched, so an
// animation goes on from the same frame.
void MangaSymbols::Rebuild(EngineContext& engine, int slot, bool lost) {
  Kit& kit = engine.kit();
  for (int i = 0; i < kManpuSlots; ++i) {
    if (slot != -1 && slot != i) continue;
    for (ManpuPicture& f : slots_[static_cast<size_t>(i)].frames) {
      if (!lost) kit.DeleteGraph(f.graph);
      f.graph = f.soft != kNoHandle ? kit.MakeGraph(f.soft) : kNoHandle;
    }
  }
}

}  // namespace tsu
