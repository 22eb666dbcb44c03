// Rollback's history: snapshots made by the save role, packed with zlib at its fastest
// level (a page's blocks are mostly zeros: about 100 KB become a few), and restored the way
// a load restores a slot.
#include "engine/rollback/rollback.h"

#include <zlib.h>

#include <cstdio>

#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"

namespace tsu {

namespace {
// More than any snapshot holds (a slot file without its thumbnail is 100018 bytes).
constexpr size_t kMaxSnapshot = size_t{1} << 20;
}  // namespace

Bytes Rollback::Pack(ByteSpan snapshot) {
  uLongf size = compressBound(static_cast<uLong>(snapshot.size()));
  Bytes out(4 + size);
  StoreU32(out.data(), static_cast<uint32_t>(snapshot.size()));
  if (compress2(out.data() + 4, &size, snapshot.data(), static_cast<uLong>(snapshot.size()), Z_BEST_SPEED) != Z_OK)
    return {};
  out.resize(4 + size);
  out.shrink_to_fit();
  return out;
}

Bytes Rollback::Unpack(ByteSpan packed) {
  if (packed.size() < 4) return {};
  const size_t size = LoadU32(packed.data());
  if (size > kMaxSnapshot) return {};
  Bytes out(size);
  uLongf got = static_cast<uLongf>(size);
  if (uncompress(out.data(), &got, packed.data() + 4, static_cast<uLong>(packed.size() - 4)) != Z_OK || got != size)
    return {};
  return out;
}

// The story stands at a page end or a choice, nothing in front of it.
bool Rollback::AtPage(EngineContext& ctx) {
  const ShellState& s = ctx.shell();
  if (s.sub_screen != SubScreen::None || s.confirm_kind != ConfirmKind::None) return false;
  if (s.engine_mode == EngineMode::Choice || s.engine_mode == EngineMode::ClickMap) return true;
  return s.engine_mode == EngineMode::Game && s.wait_state == WaitState::PageWait;
}

Rollback::Place Rollback::PlaceOf(EngineContext& ctx) {
  const ScriptSlot& slot = ctx.interpreter().slot(0);
  return {static_cast<int>(ctx.shell().engine_mode.get()), slot.name, slot.pc, ctx.shell().page_waits};
}

void Rollback::Clear() {
  pages_.clear();
  at_ = 0;
  bytes_ = 0;
  restoring_ = false;
}

void Rollback::AfterFrame(EngineContext& ctx) {
  if (!enabled_) return;
  SaveRole& saves = ctx.roles().saves();
  if (ctx.vars().S(SystemValue::kGameContext) != 1 || saves.SlotLoads(ctx) != slot_loads_) {
    slot_loads_ = saves.SlotLoads(ctx);
    Clear();
  }
  const bool at_page = ctx.vars().S(SystemValue::kGameContext) == 1 && AtPage(ctx);
  const Place place = at_page ? PlaceOf(ctx) : Place{};
  if (at_page && (!was_at_page_ || place != last_place_)) {
    if (restoring_) {
      restoring_ = false;  // back at the restored page: it is kept already
    } else {
      Record(ctx);
    }
  }
  was_at_page_ = at_page;
  last_place_ = place;
}

void Rollback::Record(EngineContext& ctx) {
  const Bytes snapshot = ctx.roles().saves().SnapshotState(ctx);
  if (snapshot.empty()) return;
  Bytes packed = Pack(snapshot);
  if (packed.empty()) {
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("ロールバック用にページを保存できませんでした（メモリ不足）"));
    std::fputs("tsumugi: rollback: cannot keep this page (out of memory); going back stops before it\n", stderr);
    Clear();
    return;
  }
  // Played on from a page seen again: what came after it is another story now.
  while (!pages_.empty() && pages_.size() > at_ + 1) {
    bytes_ -= pages_.back().size();
    pages_.pop_back();
  }
  bytes_ += packed.size();
  pages_.push_back(std::move(packed));
  while (pages_.size() > 1 && (pages_.size() > kMaxPages || bytes_ > kBudgetBytes)) {
    bytes_ -= pages_.front().size();
    pages_.pop_front();
  }
  at_ = pages_.size() - 1;
}

bool Rollback::RestorePage(EngineContext& ctx, size_t index) {
  const Bytes snapshot = Unpack(pages_[index]);
  if (snapshot.empty() || !ctx.roles().saves().RestoreState(ctx, snapshot)) {
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("ロールバック: 保存したページが読めないので戻れません"));
    std::fputs("tsumugi: rollback: a kept page does not read back; the history is dropped\n", stderr);
    Clear();
    return true;
  }
  at_ = index;
  restoring_ = true;
  was_at_page_ = false;
  return true;
}

bool Rollback::Step(EngineContext& ctx, int direction, bool nested) {
  if (!enabled_ || direction == 0 || ctx.vars().S(SystemValue::kGameContext) != 1) return false;
  const ShellState& s = ctx.shell();
  if (s.sub_screen != SubScreen::None || s.confirm_kind != ConfirmKind::None) return false;
  if (s.engine_mode != EngineMode::Game && s.engine_mode != EngineMode::Choice && s.engine_mode != EngineMode::ClickMap)
    return false;
  // At a kept page (or on the way back to one just restored) the step moves from it;
  // between pages, back is the last page kept.
  const bool on_page = restoring_ || (AtPage(ctx) && !pages_.empty());
  if (direction < 0) {
    if (!on_page || at_ + 1 >= pages_.size()) return false;  // the newest page: the wheel turns it as ever
    return nested || RestorePage(ctx, at_ + 1);
  }
  if (pages_.empty() || nested) return true;
  if (!on_page) return RestorePage(ctx, at_);
  return at_ == 0 ? true : RestorePage(ctx, at_ - 1);
}

}  // namespace tsu
