// Saving and loading games and the system data, the rotations of the auto-save and
// quick-save pages, the save screen's file operations and the save commands.
#include "engine/saves/saves.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/config/settings_store.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/command_table.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/text/message_window.h"

namespace tsu {

namespace {

namespace fs = std::filesystem;

// Interpreter state kept in the system values of a save.
using SystemValue::kChoiceEnds, SystemValue::kEngineMode, SystemValue::kMessageState, SystemValue::kReservedStack,
    SystemValue::kReturnDepths, SystemValue::kReturnOffsets, SystemValue::kSpriteCount, SystemValue::kWaitState,
    SystemValue::kWindowLayout;
constexpr int kLoadTransition = 15;

// Gives null when the message window role is filled by something that is not a MessageWindow. The
// callers test for that and then leave the window's part out of a save or a load.
MessageWindow* WindowOf(EngineContext& ctx) { return dynamic_cast<MessageWindow*>(&ctx.roles().message_window()); }

// The backslash path is the key under which LATEST_SAVE and LATEST_SAVE_PAGE are kept in the
// settings store; WriteLatest and LatestSave must build it the same way or the mark is lost.
std::string TitleKey(EngineContext& ctx) { return "Software\\" + ctx.config().registry_key; }

// Undoes JoinLines for the page text of a slot. Empty text gives no lines, not one empty line, so
// an empty page comes back empty; "a\n" gives the two lines "a" and "".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Puts the line break between lines and not after the last one, so SplitLines does not gain an
// empty line at the end. A page of one empty line joins to empty text and comes back with no
// lines.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

// The seven blocks from memory; L lies right before S, so the fifth block is L and the
// first half of S.
SlotVariables StoreVariables(Variables& v) {
  SlotVariables out;
  uint8_t* p = out.bytes.data();
  for (int i = 0; i < Variables::kV; ++i) StoreU16(p + slot_blocks::kV + 2 * i, static_cast<uint16_t>(v.V(i)));
  // Copies the whole bank, the global bytes from kBGame up included, because the block has a fixed
  // size. LoadVariables does not take that upper part back from a slot.
  std::memcpy(p + slot_blocks::kB, v.b_bank().data(), Variables::kB);
  std::memcpy(p + slot_blocks::kF, v.f_bits().data(), Variables::kF / 8);
  for (int i = 0; i < Variables::kD; ++i) StoreU32(p + slot_blocks::kD + 4 * i, static_cast<uint32_t>(v.D(i)));
  for (int i = 0; i < Variables::kR; ++i) StoreU32(p + slot_blocks::kR + 4 * i, static_cast<uint32_t>(v.R(i)));
  for (int i = 0; i < Variables::kL; ++i) StoreU16(p + slot_blocks::kLAndS + 2 * i, static_cast<uint16_t>(v.L(i)));
  // The first half of S goes in twice: here behind the L values, 2 * kL bytes into the block, and
  // again in the full S block below. Both copies come from the same memory, so they agree in a
  // file written here.
  for (int i = 0; i < Variables::kS / 2; ++i) {
    StoreU32(p + slot_blocks::kLAndS + 2 * Variables::kL + 4 * i, static_cast<uint32_t>(v.S(i)));
  }
  for (int i = 0; i < Variables::kS; ++i) StoreU32(p + slot_blocks::kS + 4 * i, static_cast<uint32_t>(v.S(i)));
  return out;
}

// The blocks in file order, so S0–S499 end with the last block's values. The global bytes
// and the names-changed flag stay as they were.
void LoadVariables(Variables& v, const SlotVariables& in) {
  const uint8_t* p = in.bytes.data();
  // The global bytes belong to the system data and not to one game, so they are set aside here and
  // put back at the end. Without that, loading an old slot would roll them back to what they were
  // when it was saved.
  std::array<uint8_t, Variables::kB - Variables::kBGame> global_bytes{};
  std::copy(v.b_bank().begin() + Variables::kBGame, v.b_bank().end(), global_bytes.begin());
  const int32_t names_changed = v.S(SystemValue::kNamesChanged);
  for (int i = 0; i < Variables::kV; ++i) v.V(i) = static_cast<int16_t>(LoadU16(p + slot_blocks::kV + 2 * i));
  std::memcpy(v.b_bank().data(), p + slot_blocks::kB, Variables::kBGame);
  std::memcpy(v.f_bits().data(), p + slot_blocks::kF, Variables::kF / 8);
  for (int i = 0; i < Variables::kD; ++i) v.D(i) = static_cast<int32_t>(LoadU32(p + slot_blocks::kD + 4 * i));
  for (int i = 0; i < Variables::kR; ++i) v.R(i) = static_cast<int32_t>(LoadU32(p + slot_blocks::kR + 4 * i));
  for (int i = 0; i < Variables::kL; ++i) v.L(i) = static_cast<int16_t>(LoadU16(p + slot_blocks::kLAndS + 2 * i));
  // These values are overwritten by the loop over the full S block that follows. Swapping the two
  // loops would let the copy behind L win wherever the two copies differ.
  for (int i = 0; i < Variables::kS / 2; ++i) {
    v.S(i) = static_cast<int32_t>(LoadU32(p + slot_blocks::kLAndS + 2 * Variables::kL + 4 * i));
  }
  for (int i = 0; i < Variables::kS; ++i) v.S(i) = static_cast<int32_t>(LoadU32(p + slot_blocks::kS + 4 * i));
  std::copy(global_bytes.begin(), global_bytes.end(), v.b_bank().begin() + Variables::kBGame);
  v.S(SystemValue::kNamesChanged) = names_changed;
}

// Nullopt when the file cannot be examined or its start cannot be read. Compared with a journal's
// mark, nullopt is unequal, so an unreadable file does not count as a match in RecoverSwap.
std::optional<FileMark> MarkOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  auto head = ReadFilePrefix(path, 4096);
  if (!head) return std::nullopt;
  return FileMark{static_cast<uintmax_t>(st.st_size),
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, SaveChecksum(*head)};
}

// The slot of "saveNN.sav" spelt as the engine writes it (0 for the system data), else -1.
int SlotOfFileName(const std::string& name) {
  int n = -1;
  char check[32];
  // sscanf reports success as soon as the number is read, whatever follows it, and it takes
  // numbers without the leading zero. So the name is spelt again from the number and compared:
  // "save7.sav" reads as 7 but is refused because the engine writes "save07.sav", while
  // "save120.sav" passes since %02d is a minimum width.
  if (std::sscanf(name.c_str(), "save%d.sav", &n) != 1 || n < 0 || n > save_layout::kSlotCount) return -1;
  std::snprintf(check, sizeof check, "save%02d.sav", n);
  return name == check ? n : -1;
}

}  // namespace

// --- Recovery at start -------------------------------------------------------------------

std::string Saves::RotationFileName(int first_slot) {
  // The name carries the first slot of the page being rotated, so a later start knows from the
  // name alone where the save belongs: with ten slots to a page, page 2 starts at slot 11 and uses
  // "rotate11.tmp".
  char name[32];
  std::snprintf(name, sizeof name, "rotate%02d.tmp", first_slot);
  return name;
}

// Tells of one recovery step twice: in Japanese, turned to Shift-JIS, through the reporter, and in
// English on stderr with the save folder in front.
void Saves::Note(EngineContext& ctx, const std::string& japanese_utf8, const std::string& english) {
  ctx.reporter().Report(ErrorKind::kRuntime, Sjis(japanese_utf8));
  std::fprintf(stderr, "tsumugi: %s: %s\n", SaveFolder(ctx).string().c_str(), english.c_str());
}

void Saves::RecoverInterrupted(EngineContext& ctx) {
  // The settings store mends its own files as it first opens them; its notes join ours.
  for (const std::string& note : settings_.TakeRecoveryNotes()) ctx.reporter().Report(ErrorKind::kRuntime, note);
  std::error_code ec;
  if (ctx.title_dir().empty()) return;
  // The title folder's own files are written the same way; what a kill left of them is
  // only removed (the logs are written anew, a font set that does not match is rebuilt).
  for (const char* name : {"起動ログ.txt.tmp", "_LOG_ERR.TXT.tmp", "_LOG_SEQ.TXT.tmp", "_FONTSET.TAL.tmp"}) {
    const fs::path path = ctx.title_dir() / name;
    if (!fs::is_regular_file(path, ec)) continue;
    RemoveFile(path);
    Note(ctx, std::string("書き込みの途中で残った一時ファイル ") + name + " を削除しました",
         "removed " + path.string() + ", left by a write a kill stopped");
  }
  if (!fs::is_directory(SaveFolder(ctx), ec)) return;
  // The swap comes first because a save still waiting in swap.tmp leaves its slot missing.
  // FinishRotation takes the first missing slot of a page as the gap to close, so a rotation
  // finished earlier could fill that slot with another save.
  RecoverSwap(ctx);
  RecoverRotations(ctx);
  RecoverTemporaryFiles(ctx);
}

// Works out from which names exist how far SwapThroughJournal got, and goes forward from there
// instead of back. The journal is removed once swap.tmp is gone; a swap.tmp that is still there
// afterwards is handled as a stray save in the second half.
void Saves::RecoverSwap(EngineContext& ctx) {
  const fs::path folder = SaveFolder(ctx), journal_path = folder / kSwapJournal, temp = folder / kSwapTemp;
  std::error_code ec;
  const bool journal_there = fs::exists(journal_path, ec);
  if (!journal_there && !fs::exists(temp, ec)) return;
  std::optional<SwapJournal> journal;
  if (journal_there) {
    auto bytes = ReadFileBytes(journal_path);
    journal = bytes ? ParseSwapJournal(*bytes) : std::nullopt;
    // A journal that does not parse names no slots, so it is dropped and the work goes on below: a
    // swap.tmp beside it still holds a game and is given a free slot.
    if (!journal) {
      Note(ctx, "読めない入れ替えの記録 swap.jnl を削除しました",
           "removed swap.jnl, which does not read as a swap's journal");
      RemoveFile(journal_path);
    }
  }
  if (journal) {
    const fs::path path_a = SlotPath(ctx, journal->a), path_b = SlotPath(ctx, journal->b);
    const std::string names = path_a.filename().string() + " と " + path_b.filename().string();
    const std::string names_en = path_a.filename().string() + " and " + path_b.filename().string();
    // The three names together tell the step. With a = 3 and b = 7: save07 and swap.tmp without
    // save03 means one rename was done; save03 and swap.tmp without save07 means two; save03 and
    // save07 without swap.tmp means none or all three.
    const bool in_a = fs::exists(path_a, ec), in_b = fs::exists(path_b, ec), in_temp = fs::exists(temp, ec);
    bool swapped = false;
    std::error_code failed;
    if (in_temp && !in_a && in_b) {
      // Killed after the first rename: a's save waits in swap.tmp.
      failed = RenameNoReplace(path_b, path_a);
      if (!failed) failed = RenameNoReplace(temp, path_b);
      swapped = !failed;
    } else if (in_temp && in_a && !in_b) {
      // The second rename had been done, so b's save already stands under a's name and the last
      // rename is all that is left.
      failed = RenameNoReplace(temp, path_b);
      swapped = !failed;
    } else if (!in_temp && in_a && in_b) {
      // All renames done, or none: the files' marks tell which.
      swapped =
          journal->mark_a != journal->mark_b && MarkOf(path_a) == journal->mark_b && MarkOf(path_b) == journal->mark_a;
    }
    // Both files stay for the next start, which finds the names as this attempt left them and can
    // carry on from there. If the first of two renames worked here, it sees the state with one
    // rename to go.
    if (failed) {
      Note(ctx, "中断されたセーブデータの入れ替え（" + names + "）を完了できませんでした: " + failed.message(),
           "cannot finish the interrupted swap of " + names_en + ": " + failed.message() +
               "; swap.tmp and swap.jnl are kept");
      return;
    }
    if (swapped) {
      const int latest = LatestSave(ctx);
      // Moves the latest mark only if it still has the value from before the swap. With a = 3, b =
      // 7 and a journal saying 3: a setting of 3 becomes 7, while a setting of 7 was moved before
      // the kill and differs from the journal, so it is not moved back.
      if (latest == journal->latest && (latest == journal->a || latest == journal->b))
        WriteLatest(ctx, latest == journal->a ? journal->b : journal->a, -1);
      // The renames are flushed before the journal goes at the end of this block, so a power cut
      // does not keep the removal while losing the renames it stands for.
      SyncFolder(folder);
      Note(ctx, "中断されたセーブデータの入れ替え（" + names + "）を完了しました",
           "finished the interrupted swap of " + names_en);
    } else if (!in_temp && in_a && in_b) {
      Note(ctx, "始まる前に中断された入れ替え（" + names + "）の記録を削除しました（両方そのままです）",
           "the swap of " + names_en + " was interrupted before it began; both saves are as they were");
    } else if (!in_temp) {
      Note(ctx, "入れ替え（" + names + "）の記録がファイルと合わないので削除しました（ファイルはそのままです）",
           "removed the journal of a swap of " + names_en + " that does not match the files; they are as they are");
    }
    // With swap.tmp still there, as when both slots exist beside it or neither does, the journal
    // is kept for now, and the part below removes it once that save has a slot.
    if (!fs::exists(temp, ec)) RemoveFile(journal_path);
  }
  if (!fs::exists(temp, ec)) return;
  // A swap.tmp no journal accounts for (an engine that swapped without one): a game that
  // must not be lost, so it takes the named slot that is missing or the first free slot
  // outside the rotation pages.
  int target = 0;
  // A missing slot named by the journal is the likeliest home, a before b. When there is no
  // journal, or both named slots are taken, the search runs over the slots from 1 up.
  if (journal && !SlotExists(ctx, journal->a)) target = journal->a;
  if (journal && !target && !SlotExists(ctx, journal->b)) target = journal->b;
  for (int n = 1; !target && n <= save_layout::kSlotCount; ++n) {
    if (!IsRotationPage(ctx, n) && !SlotExists(ctx, n)) target = n;
  }
  // With no slot found the target is 0, and a made-up error takes the place of a rename, so that
  // one branch below reports both cases and leaves swap.tmp where it is.
  std::error_code moved =
      target ? RenameNoReplace(temp, SlotPath(ctx, target)) : std::make_error_code(std::errc::no_space_on_device);
  const std::string slot_name = target ? SlotPath(ctx, target).filename().string() : std::string();
  if (moved) {
    Note(ctx, "入れ替えの途中で残ったセーブデータ swap.tmp を戻せませんでした（そのまま残します）: " + moved.message(),
         "cannot put swap.tmp, a save left by an interrupted swap, in a slot (" + moved.message() + "); it is kept");
    return;
  }
  if (journal) RemoveFile(journal_path);
  SyncFolder(folder);
  Note(ctx, "入れ替えの途中で残ったセーブデータ swap.tmp を " + slot_name + " に戻しました",
       "put swap.tmp, a save left by an interrupted swap, in " + slot_name);
}

// Finishes rotations that were cut short, in two passes: the folder is searched for waiting new
// saves first, then each one found is checked and handed to FinishRotation, the same routine a
// running game uses. A waiting save of the wrong size is removed.
void Saves::RecoverRotations(EngineContext& ctx) {
  const int w = std::max(0, ctx.config().thumbnail_width), h = std::max(0, ctx.config().thumbnail_height);
  // A slot file carries no checksum, so its exact size for the configured thumbnail is the test of
  // a complete write. For a thumbnail of 160 × 120 that is 100018 + 4 × 19200 = 176818 bytes.
  auto whole = [&](const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == SlotFileSize(w, h) && !ec;
  };
  auto drop = [&](const fs::path& path) {
    const std::string name = path.filename().string();
    RemoveFile(path);
    Note(ctx,
         "書き込みの途中で中断されたクイック／オートセーブ " + name + " を削除しました（以前のセーブはそのままです）",
         "removed " + name + ", a quick or automatic save cut short while written; the earlier saves are as they were");
  };
  std::error_code ec;
  std::vector<std::pair<int, fs::path>> found;
  for (const auto& item : fs::directory_iterator(SaveFolder(ctx), ec)) {
    int a = 0;
    const std::string name = item.path().filename().string();
    if (std::sscanf(name.c_str(), "rotate%d.tmp", &a) != 1 || a < 1 || a > save_layout::kSlotCount) continue;
    // sscanf also accepts a number without its leading zero and any text after it, so the name is
    // compared with the exact spelling, with or without a second ".tmp", before the file is
    // touched.
    if (name == RotationFileName(a)) {
      found.emplace_back(a, item.path());
    } else if (name == RotationFileName(a) + ".tmp") {
      // Killed between the new save's write and its first rename: whole, it goes on as the
      // rotation's new save (unless one is already waiting).
      const fs::path named = SaveFolder(ctx) / RotationFileName(a);
      // RenameNoReplace gives an error code that is false on success, so the negation reads as
      // "the rename worked". If one of the three conditions fails, the file is dropped instead.
      if (whole(item.path()) && !fs::exists(named, ec) && !RenameNoReplace(item.path(), named)) {
        found.emplace_back(a, named);
      } else {
        drop(item.path());
      }
    }
  }
  // A file renamed during the search may be met again by the same directory iteration under its
  // new name, and would then be listed twice. Sorting puts equal entries side by side so that
  // unique can drop the second; otherwise the rotation would be tried again with its file already
  // gone.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (const auto& [a, path] : found) {
    const std::string first = SlotPath(ctx, a).filename().string();
    if (!whole(path)) {
      drop(path);
      continue;
    }
    std::string error;
    if (FinishRotation(ctx, a, path, &error)) {
      Note(ctx, "中断されたクイック／オートセーブを完了しました（新しいセーブは " + first + "）",
           "finished the interrupted quick or automatic save: the new save is " + first);
    } else {
      Note(ctx, "中断されたクイック／オートセーブを完了できませんでした: " + error,
           "cannot finish the interrupted quick or automatic save into " + first + ": " + error);
    }
  }
}

// Settles what durable writes left under "name.tmp": a complete file that is not older than its
// target takes the target's place, others under the engine's own names are removed. The names are
// gathered before anything is renamed or deleted, so the folder does not change under the
// iterator.
void Saves::RecoverTemporaryFiles(EngineContext& ctx) {
  const int w = std::max(0, ctx.config().thumbnail_width), h = std::max(0, ctx.config().thumbnail_height);
  std::error_code ec;
  std::vector<fs::path> temps;
  for (const auto& item : fs::directory_iterator(SaveFolder(ctx), ec)) {
    const std::string name = item.path().filename().string();
    // (A rotation's files are RecoverRotations' own.)
    if (name.ends_with(".tmp") && name != kSwapTemp && !name.starts_with("rotate") && item.is_regular_file(ec))
      temps.push_back(item.path());
  }
  std::sort(temps.begin(), temps.end());
  for (const fs::path& temp : temps) {
    const std::string name = temp.filename().string();
    fs::path target = temp;
    // With no argument this takes the last extension off: "save05.sav.tmp" becomes "save05.sav",
    // which SlotOfFileName reads as slot 5.
    target.replace_extension();
    const int slot = SlotOfFileName(target.filename().string());
    // Only the engine's own names: anything else someone put here stays.
    if (slot < 0 && target.filename() != kSwapJournal) continue;
    // Stays false for the journal's temporary file, which is therefore removed and not used. The
    // swap makes its first rename only after the journal is written, so no save depends on that
    // file.
    bool whole = false;
    // The system data has a checksum and is judged by it; a slot has only its size to go by. A
    // size error counts as not whole.
    if (slot == 0) {
      auto bytes = ReadFileBytes(temp);
      auto data = bytes ? ParseSystemData(*bytes) : std::nullopt;
      whole = data && data->checksum_ok();
    } else if (slot > 0) {
      std::error_code size_ec;
      whole = fs::file_size(temp, size_ec) == SlotFileSize(w, h) && !size_ec;
    }
    std::error_code time_ec;
    // A missing target makes the temporary file the newer one without looking at times. Equal
    // times count as newer too, since on a file system with coarse times both files may carry the
    // same stamp.
    const bool newer =
        !fs::exists(target, time_ec) || fs::last_write_time(temp, time_ec) >= fs::last_write_time(target, time_ec);
    if (whole && newer) {
      if (std::error_code failed = RenameReplacing(temp, target)) {
        Note(ctx, "書き込みの途中で中断された " + name + " を使えませんでした: " + failed.message(),
             "cannot take " + name + ", a write cut short before its rename: " + failed.message());
      } else {
        Note(ctx, "書き込みの途中で中断されたセーブ " + name + " を " + target.filename().string() + " にしました",
             "took " + name + ", written whole before a kill stopped its rename, as " + target.filename().string());
      }
      // Also reached when the rename failed: the complete save is then left under its temporary
      // name for another start to try, not removed below.
      continue;
    }
    RemoveFile(temp);
    // Picks the wording of the note. Here a slot or system data file that is whole must have been
    // older than its target, as the newer ones were dealt with above.
    const bool short_write = slot < 0 || !whole;
    Note(ctx,
         "書き込みの途中で残ったファイル " + name + " を削除しました（" +
             std::string(short_write ? "不完全です" : "元のファイルより古いです") + "）",
         "removed " + name + (short_write ? ", cut short while written" : ", older than its file"));
  }
}

// --- Places ------------------------------------------------------------------------------

fs::path Saves::SaveFolder(EngineContext& ctx) { return ctx.title_dir() / "save"; }

fs::path Saves::SlotPath(EngineContext& ctx, int slot) {
  char name[32];
  // Two digits at least and more when needed: 5 gives "save05.sav" and 120 gives "save120.sav".
  // Slot 0 gives the name of the system data.
  std::snprintf(name, sizeof name, "save%02d.sav", slot);
  return SaveFolder(ctx) / name;
}

// Used as a divisor for page numbers, so a configuration with no columns or rows counts as one
// slot a page instead of dividing by zero.
int Saves::SlotsPerPage(EngineContext& ctx) { return std::max(1, ctx.config().save_columns * ctx.config().save_rows); }

bool Saves::IsRotationPage(EngineContext& ctx, int slot) {
  // Slots and pages both count from 1 here. With ten slots a page, slot 20 gives 19 / 10 + 1 = 2
  // and slot 21 gives 3. A configured page of 0 matches no slot from 1 up, which is how a rotation
  // is turned off.
  const int page = (slot - 1) / SlotsPerPage(ctx) + 1;
  return page == ctx.config().auto_save_page || page == ctx.config().quick_save_page;
}

void Saves::Fail(EngineContext& ctx, const std::string& message_sjis) {
  // The message must already be Shift-JIS, since it goes unchanged to both the reporter and the
  // message box; callers convert with Sjis first.
  ctx.reporter().Report(ErrorKind::kRuntime, message_sjis);
  ctx.kit().ShowMessageBox(ctx.config().window_caption.empty() ? std::string("Tsumugi") : ctx.config().window_caption,
                           message_sjis);
}

bool Saves::WriteFile(EngineContext& ctx, const fs::path& path, std::span<const ByteSpan> parts) {
  // A title run without a folder (the fuzzers') writes nowhere.
  if (ctx.title_dir().empty()) return false;
  std::error_code ec;
  const fs::path folder = SaveFolder(ctx);
  if (!fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
  std::string error;
  // Every save, copy and system data write of this class goes through here except the swap
  // journal, so the folder is made on demand and failures are worded in one place.
  if (WriteFileDurable(path, parts, &error, before_rename_)) return true;
  Fail(ctx, Sjis("セーブできませんでした（以前のファイルはそのままです）: ") + Sjis(error));
  return false;
}

// --- System data -------------------------------------------------------------------------

void Saves::LoadSystemData(EngineContext& ctx) {
  const fs::path path = SaveFolder(ctx) / "save00.sav";
  std::error_code ec;
  if (ctx.title_dir().empty() || !fs::exists(path, ec)) return;
  auto bytes = ReadFileBytes(path);
  std::optional<SystemData> data = bytes ? ParseSystemData(*bytes) : std::nullopt;
  // A file of the wrong size and one with a wrong checksum are treated alike: nothing from it is
  // taken over, not even the parts that might still be good.
  if (!data || !data->checksum_ok()) {
    // The flags stay clear and the settings keep the configuration's defaults; the next
    // write replaces the file.
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("システムデータ(save00.sav)が壊れているので使いません"));
    std::fprintf(stderr, "tsumugi: %s is damaged (%s); it is replaced at the next save\n", path.string().c_str(),
                 !data ? "wrong size" : "wrong checksum");
    return;
  }
  Variables& v = ctx.vars();
  std::vector<uint8_t>& marks = ctx.interpreter().read_marks();
  // Marks are OR-ed in, so those already set in this run survive a load of the system data. The
  // read marks may differ in length from the stored area, hence the smaller of the two sizes; the
  // globals and global bytes further down are replaced instead.
  for (size_t i = 0; i < std::min(marks.size(), data->read_marks.size()); ++i) marks[i] |= data->read_marks[i];
  for (size_t i = 0; i < seen_.size(); ++i) seen_[i] |= data->seen[i];
  for (size_t i = 0; i < extra_flags_.size(); ++i) extra_flags_[i] |= data->extra_flags[i];
  for (size_t i = 0; i < v.e_bits().size(); ++i) v.e_bits()[i] |= data->e_flags[i];
  std::copy(data->globals.begin(), data->globals.end(), v.g_bank().begin());
  std::copy(data->global_bytes.begin(), data->global_bytes.end(), v.b_bank().begin() + Variables::kBGame);
}

void Saves::WriteSystemData(EngineContext& ctx, bool merge_flags) {
  Variables& v = ctx.vars();
  SystemData memory;
  const std::vector<uint8_t>& marks = ctx.interpreter().read_marks();
  // If the interpreter has fewer mark bytes than the stored area, the rest stays zero from the
  // initial state of SystemData; if it has more, the surplus is not saved.
  std::copy_n(marks.begin(), std::min(marks.size(), memory.read_marks.size()), memory.read_marks.begin());
  memory.seen = seen_;
  memory.extra_flags = extra_flags_;
  std::copy(v.e_bits().begin(), v.e_bits().end(), memory.e_flags.begin());
  std::copy(v.g_bank().begin(), v.g_bank().end(), memory.globals.begin());
  std::copy(v.b_bank().begin() + Variables::kBGame, v.b_bank().end(), memory.global_bytes.begin());
  const fs::path path = SaveFolder(ctx) / "save00.sav";
  std::error_code ec;
  // A missing file is passed on as nullopt, which makes BuildSystemData start from memory alone.
  std::optional<Bytes> existing = fs::is_regular_file(path, ec) ? ReadFileBytes(path) : std::nullopt;
  const Bytes bytes = BuildSystemData(memory, existing, merge_flags);
  const std::array<ByteSpan, 1> parts{ByteSpan(bytes)};
  // The result is not passed on. WriteFile has told the player of a failure by then, and SaveSlot
  // and Rotate go on to write the game itself.
  WriteFile(ctx, path, parts);
}

// --- Seen marks ----------------------------------------------------------------------------

void Saves::SetSeenRange(EngineContext& ctx, bool seen, const std::string& first, const std::string& last) {
  // The position of a name in the gallery list is the number of its bit in seen_, so the order of
  // that list decides what stored marks mean. Names are looked up in upper case; an unknown one
  // gives -1.
  auto index = [&](const std::string& name) {
    auto it = std::find(gallery_.begin(), gallery_.end(), SjisUpper(name));
    return it == gallery_.end() ? -1 : static_cast<int>(it - gallery_.begin());
  };
  const int a = index(first), b = index(last);
  // One test covers three cases: an unknown first name, an unknown last name (-1 is below any
  // valid a) and a range given backwards. Nothing is changed or written for them.
  if (a < 0 || b < a) return;
  for (int i = a; i <= b && i < static_cast<int>(seen_.size() * 8); ++i) {
    // Lowest bit first: picture 13 is bit 5 of byte 1, mask 0x20. The loop stops at the 2048 × 8 =
    // 16384 pictures the area can hold.
    auto mask = static_cast<uint8_t>(1u << (i % 8));
    uint8_t& byte = seen_[static_cast<size_t>(i / 8)];
    byte = seen ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  }
  // Written without merging, because OR-ing with the file would bring back the marks that were
  // just cleared.
  WriteSystemData(ctx, false);
}

// Changes memory alone; the mark reaches the file with the next WriteSystemData, for example at
// the next save.
void Saves::MarkPictureSeen(EngineContext&, const std::string& name) {
  if (gallery_.empty()) return;
  auto it = std::find(gallery_.begin(), gallery_.end(), SjisUpper(name));
  const size_t i = static_cast<size_t>(it - gallery_.begin());
  if (it != gallery_.end() && i < seen_.size() * 8) seen_[i / 8] = static_cast<uint8_t>(seen_[i / 8] | (1u << (i % 8)));
}

bool Saves::PictureSeen(const std::string& name) const {
  auto it = std::find(gallery_.begin(), gallery_.end(), SjisUpper(name));
  const size_t i = static_cast<size_t>(it - gallery_.begin());
  // The tests run in this order on purpose: for an unknown name, or one past the end of the area,
  // the byte must not be read. Such a picture counts as not seen.
  return it != gallery_.end() && i < seen_.size() * 8 && (seen_[i / 8] & (1u << (i % 8))) != 0;
}

void Saves::MarkEveryPictureSeen() {
  for (size_t i = 0; i < gallery_.size() && i < seen_.size() * 8; ++i) {
    seen_[i / 8] = static_cast<uint8_t>(seen_[i / 8] | (1u << (i % 8)));
  }
}

// --- Saving ----------------------------------------------------------------------------------

std::vector<uint32_t> Saves::Thumbnail(EngineContext& ctx, int w, int h) {
  if (w <= 0 || h <= 0) return {};
  Graphics& g = ctx.graphics();
  Kit& kit = ctx.kit();
  // A prepared thumbnail of the background, then the SAVE_THMB picture, then the screen.
  for (const std::string& name :
       {std::string(g.background().name.empty() ? "" : "THM1_" + g.background().name), thumbnail_name_}) {
    // The first candidate name is empty when there is no background, and the second when no
    // thumbnail was set. A name without a picture in the archives is passed over, so the next
    // source gets its turn.
    if (name.empty() || !ctx.archives() || !ctx.archives()->PictureExists(name)) continue;
    const render::Image* picture = kit.SoftImage(g.LoadPicture(ctx, name));
    if (!picture || picture->width <= 0 || picture->height <= 0) continue;
    // The picture's width also serves as the stride, as its pixels lie row after row without a
    // gap.
    return SampleNearest88(picture->pixels.data(), picture->width, picture->height, picture->width, w, h);
  }
  return g.GameThumbnail(ctx, w, h);
}

SlotHeader Saves::BuildHeader(EngineContext& ctx) {
  Interpreter& in = ctx.interpreter();
  Graphics& g = ctx.graphics();
  SlotHeader h;
  const LocalTime t = ctx.kit().Now();
  const std::string& title = names_[kChapterTitle];
  char date[64];
  std::snprintf(date, sizeof date, "%d/%02d/%02d %02d:%02d:%02d\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
  // A chapter title of "0" stands for no title, and the description is then just the date line.
  // The line break after the time parts the two lines in the one string.
  h.description = date + (title == "0" ? std::string() : title);
  h.script = in.slot(0).name;
  // The header has room for ten caller names, so a deeper call stack is cut to its first ten. The
  // matching return offsets and depths go into the S values in StoreInterpreterState.
  for (int i = 0; i < in.call_depth() && i < save_layout::kCallNames; ++i)
    h.call_stack[static_cast<size_t>(i)] = in.frame(i).script;
  const SavedDisplay display = g.ExportForSave();
  h.background = display.background;
  h.overlay = display.overlay;
  h.mask = display.mask;
  h.sprites = display.sprites;
  h.objects = display.objects;
  h.face = display.face;
  h.background_movie = display.background_movie;
  h.manga = ctx.roles().effects().MangaNames(ctx);
  const SoundSaveState sound = ctx.roles().sound().SaveState(ctx);
  h.last_voice = sound.last_voice;
  h.loop_effect = sound.loop_effect;
  h.background_voice = sound.background_voice;
  h.thumbnail_name = thumbnail_name_;
  h.names = names_;
  // Without a MessageWindow these fields stay empty and the save is still written.
  if (MessageWindow* window = WindowOf(ctx)) {
    h.name_plate = window->name();
    h.page_text = JoinLines(window->page().lines());
    h.window_picture = window->window_picture_name();
    h.speaker = window->page().speaker();
    h.voices = window->page().voices();
    const BacklogRecords& b = window->page().backlog();
    // The window keeps its newest record at the back, the file wants it first, so the list is
    // walked backwards; the decrement inside the condition keeps the unsigned index from wrapping
    // at 0.
    for (size_t i = b.text.size(); i-- > 0;) {
      // The text list sets the number of records. Where one of the other lists is shorter, the
      // missing field is saved as an empty string and the records stay aligned by index.
      auto at = [&](const std::deque<std::string>& list) { return i < list.size() ? list[i] : std::string(); };
      h.backlog.push_back({at(b.sprites), at(b.screen), at(b.speaker), b.text[i]});
    }
  }
  return h;
}

// Puts the interpreter's position into the S variables, which the slot stores anyway, so the file
// needs no block for it. It must run before StoreVariables copies them; Restore reads the values
// back from the same places.
void Saves::StoreInterpreterState(EngineContext& ctx) {
  Variables& v = ctx.vars();
  const ShellState& sh = ctx.shell();
  const InterpreterSaveState state = ctx.interpreter().SaveState();
  v.S(SystemValue::kCallDepth) = state.call_depth;
  // A waiting choice list or click map already stands one block out: its header runs
  // again after the load and enters the block anew.
  v.S(SystemValue::kBlockDepth) = state.block_depth;
  v.S(SystemValue::kRecordOffset) = static_cast<int32_t>(state.pc);
  v.S(kEngineMode) = static_cast<int32_t>(sh.engine_mode.get());
  v.S(kWaitState) = static_cast<int32_t>(sh.wait_state);
  v.S(kSpriteCount) = ctx.graphics().sprite_count();
  if (MessageWindow* window = WindowOf(ctx)) v.S(kWindowLayout) = window->layout_mode();
  v.S(kMessageState) = sh.page_typing ? 1 : 0;
  for (int i = 0; i < 10; ++i) {
    v.S(kReservedStack + i) = 0;
    v.S(kReturnOffsets + i) = static_cast<int32_t>(state.frames[static_cast<size_t>(i)].return_pc);
    v.S(kReturnDepths + i) = state.frames[static_cast<size_t>(i)].block_depth;
    v.S(kChoiceEnds + i) = static_cast<int32_t>(state.choice_end[static_cast<size_t>(i)]);
  }
  v.S(SystemValue::kSlot0Line) = state.line;
}

// Slot 0 means that no save is the latest, and a negative page leaves the stored page alone. The
// page counts from 0 here: with ten slots a page, SaveSlot works out slot 11 as (11 - 1) / 10 = 1,
// whereas the configured rotation pages count from 1.
void Saves::WriteLatest(EngineContext& ctx, int slot, int page) {
  settings_.WriteInt(TitleKey(ctx), ctx.config().registry_section, "LATEST_SAVE", slot);
  if (page >= 0) settings_.WriteInt(TitleKey(ctx), ctx.config().registry_section, "LATEST_SAVE_PAGE", page);
}

bool Saves::SaveSlot(EngineContext& ctx, int slot) {
  Variables& v = ctx.vars();
  if (slot < 0 || slot > save_layout::kSlotCount) return false;
  // A game can be saved while kGameContext is 1; slot 0, the system data alone, may be written at
  // other times too.
  if (slot >= 1 && v.S(SystemValue::kGameContext) != 1) return false;
  // The system data goes first and merges its flags with the file, so read marks and global values
  // are kept even if the slot itself then cannot be written.
  WriteSystemData(ctx, true);
  if (slot == 0) return true;
  if (!WriteSlotFile(ctx, SlotPath(ctx, slot))) return false;
  // The rotation pages are not "the latest save" the save screen marks.
  if (!IsRotationPage(ctx, slot))
    WriteLatest(ctx, slot, shown_page_ >= 0 ? shown_page_ : (slot - 1) / SlotsPerPage(ctx));
  return true;
}

// Gathers what a slot file and a snapshot have in common, so the two cannot drift apart.
// StoreVariables comes last because it copies the S values StoreInterpreterState has just filled
// in; copied earlier, the save would hold the position of the save before it.
std::pair<Bytes, SlotVariables> Saves::StateBlocks(EngineContext& ctx) {
  Bytes header = BuildSlotHeader(BuildHeader(ctx));
  StoreInterpreterState(ctx);
  ctx.roles().effects().StoreForSave(ctx);
  return {std::move(header), StoreVariables(ctx.vars())};
}

bool Saves::WriteSlotFile(EngineContext& ctx, const fs::path& path) {
  const auto [header, variables] = StateBlocks(ctx);
  const int w = std::max(0, ctx.config().thumbnail_width), h = std::max(0, ctx.config().thumbnail_height);
  std::vector<uint32_t> pixels = Thumbnail(ctx, w, h);
  // Brings the thumbnail to exactly w × h pixels, adding opaque black where it came out short or
  // empty. The file's size is what loading checks, so a missing pixel would make the whole save
  // unreadable.
  pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
  Bytes thumbnail(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) StoreU32(thumbnail.data() + 4 * i, pixels[i]);
  // The order is fixed by the format: header at 0, pixels at 32768, variables after them.
  // SlotThumbnail relies on the pixels starting right behind the header.
  const std::array<ByteSpan, 3> parts{ByteSpan(header), ByteSpan(thumbnail), ByteSpan(variables.bytes)};
  return WriteFile(ctx, path, parts);
}

// --- Loading -----------------------------------------------------------------------------------

bool Saves::LoadSlot(EngineContext& ctx, int slot) {
  if (slot == 0) {
    LoadSystemData(ctx);
    return true;
  }
  // A slot out of range or without a file fails without a message, unlike a damaged file below.
  // QuickLoad relies on this when its page has no save yet.
  if (slot < 1 || slot > save_layout::kSlotCount || !SlotExists(ctx, slot)) return false;
  const fs::path path = SlotPath(ctx, slot);
  const int w = std::max(0, ctx.config().thumbnail_width), h = std::max(0, ctx.config().thumbnail_height);
  // Judged before anything is reset: a damaged file costs the player nothing but the load.
  auto bytes = ReadFileBytes(path);
  std::optional<SlotFile> file = bytes ? ParseSlotFile(*bytes, w, h) : std::nullopt;
  if (!file) {
    char detail[160];
    std::snprintf(detail, sizeof detail, " (%zu bytes, %zu expected)", bytes ? bytes->size() : size_t{0},
                  SlotFileSize(w, h));
    Fail(ctx, Sjis("セーブデータが壊れているのでロードできません: ") + Sjis(path.filename().string()) + detail);
    return false;
  }
  // Counts loads from a slot that passed the check; RestoreState shares Restore but does not
  // count.
  ++slot_loads_;
  Restore(ctx, *file);
  return true;
}

Bytes Saves::SnapshotState(EngineContext& ctx) {
  if (ctx.vars().S(SystemValue::kGameContext) != 1) return {};
  auto [header, variables] = StateBlocks(ctx);
  // Header and variables back to back make 32768 + 67250 = 100018 bytes, which is a valid slot
  // file with a thumbnail of 0 × 0. That is how RestoreState can use ParseSlotFile on it.
  header.insert(header.end(), variables.bytes.begin(), variables.bytes.end());
  // The explicit move is needed: a name from a structured binding is not moved by a plain return,
  // and the block would be copied.
  return std::move(header);
}

bool Saves::RestoreState(EngineContext& ctx, ByteSpan snapshot) {
  // The empty snapshot SnapshotState gives outside a game has the wrong size and is refused here,
  // before anything is reset.
  std::optional<SlotFile> file = ParseSlotFile(snapshot, 0, 0);
  if (!file) return false;
  Restore(ctx, *file);
  return true;
}

void Saves::Restore(EngineContext& ctx, const SlotFile& file) {
  const SlotHeader& header = file.header;
  Variables& v = ctx.vars();
  ShellState& sh = ctx.shell();
  Graphics& g = ctx.graphics();

  ctx.ResetToGame();
  // The variables come right after the reset and before the rest, since the sprite count, text
  // colour, window layout and script position below are all read from them.
  LoadVariables(v, file.variables);

  // The header's state.
  for (size_t i = 0; i < names_.size(); ++i) names_[i] = header.names[i];
  thumbnail_name_ = header.thumbnail_name;
  MessageWindow* window = WindowOf(ctx);
  if (window) {
    BacklogRecords& b = window->page().backlog();
    b = {};
    // The file lists the newest record first. Pushing to the front turns that round: C, B, A
    // becomes A, B, C, with the newest at the back as BuildHeader expects. The four lists grow
    // together, so one index fits them all.
    for (const SavedBacklogRecord& r : header.backlog) {
      b.sprites.push_front(r.sprites);
      b.screen.push_front(r.screen);
      b.speaker.push_front(r.speaker);
      b.text.push_front(r.text);
    }
  }

  // The pictures.
  SavedDisplay display;
  display.background = header.background;
  display.overlay = header.overlay;
  display.mask = header.mask;
  display.face = header.face;
  display.background_movie = header.background_movie;
  display.sprites = header.sprites;
  display.objects = header.objects;
  display.sprite_count = v.S(kSpriteCount);
  g.RestoreFromSave(ctx, display);
  ctx.roles().effects().RestoreAfterLoad(ctx, header.manga);
  // Which colour is used follows the present global setting, which a slot load does not change,
  // while both colour values come from the save. The mask keeps the low 24 bits.
  const uint32_t colour =
      static_cast<uint32_t>(v.G(GlobalValue::kShowReadColour) == 1 ? v.S(SystemValue::kReadColour)
                                                                   : v.S(SystemValue::kTextColour)) &
      0xFFFFFFu;
  if (window) {
    window->RestoreAfterLoad(ctx, v.S(kWindowLayout), header.window_picture, SplitLines(header.page_text), colour,
                             header.name_plate, header.speaker, header.voices);
  }
  // Must stay below the window's restore, which still needs the saved layout from this value.
  v.S(kWindowLayout) = -1;

  // The story.
  InterpreterSaveState state;
  state.script = header.script;
  // A negative value from the file becomes 0. Cast directly, -1 would turn into 4294967295, far
  // outside a script; the return offsets and choice ends below are guarded the same way.
  state.pc = static_cast<uint32_t>(std::max(v.S(SystemValue::kRecordOffset), 0));
  state.line = v.S(SystemValue::kSlot0Line);
  state.call_depth = v.S(SystemValue::kCallDepth);
  state.block_depth = v.S(SystemValue::kBlockDepth);
  for (size_t i = 0; i < state.frames.size(); ++i) {
    state.frames[i] = {header.call_stack[i],
                       static_cast<uint32_t>(std::max(v.S(kReturnOffsets + static_cast<int>(i)), 0)),
                       v.S(kReturnDepths + static_cast<int>(i))};
    state.choice_end[i] = static_cast<uint32_t>(std::max(v.S(kChoiceEnds + static_cast<int>(i)), 0));
  }
  // If the interpreter cannot take up the stored position, the engine halts instead of running on
  // from some other place.
  sh.SetEngineMode(ctx.interpreter().RestoreState(state) ? EngineMode::Game : EngineMode::Halted);
  sh.wait_state = WaitState::Running;
  // A save taken in a battle goes on with the battle (its state is in the local values).
  if (sh.engine_mode == EngineMode::Game && v.S(kEngineMode) == static_cast<int32_t>(EngineMode::Battle)) {
    ctx.roles().battle().ResumeAfterLoad(ctx);
  }

  // The sound, then the screen comes in.
  ctx.roles().sound().RestoreAfterLoad(ctx, {header.loop_effect, header.background_voice, header.last_voice});
  // Keeps AutoSave from rotating the page right after a load, which would push out the oldest save
  // for a copy of the state just loaded. Restoring a snapshot sets it as well.
  just_loaded_ = true;
  ctx.transitions().Start(ctx, kLoadTransition);
}

// --- Rotations -------------------------------------------------------------------------------

// The new save is written whole under a name of its own first; only then do the older
// saves move up and it takes the first slot. A kill at any step leaves the new save and
// one gap at the first missing slot of the page, which the next start closes the same way
// (FinishRotation), so a quick load never finds the page empty.
bool Saves::Rotate(EngineContext& ctx, int page) {
  // With ten slots a page, page 2 gives (2 - 1) × 10 + 1 = 11. Page 0 gives -9 and is refused by
  // the range check below.
  const int a = (page - 1) * SlotsPerPage(ctx) + 1;
  if (a < 1 || a > save_layout::kSlotCount || ctx.vars().S(SystemValue::kGameContext) != 1) return false;
  WriteSystemData(ctx, true);
  const fs::path incoming = SaveFolder(ctx) / RotationFileName(a);
  // WriteFile has already shown its error, so this path adds none; a failure in FinishRotation
  // comes back as text and is shown below.
  if (!WriteSlotFile(ctx, incoming)) return false;
  std::string error;
  if (FinishRotation(ctx, a, incoming, &error)) return true;
  Fail(ctx, Sjis("セーブできませんでした（以前のファイルはそのままです）: ") + Sjis(error));
  return false;
}

bool Saves::FinishRotation(EngineContext& ctx, int a, const fs::path& incoming, std::string* error) {
  // A rotation covers ten slots from a, whatever the page size, and stops at slot 200: a = 11 ends
  // at 20, a = 195 at 200.
  const int last = std::min(a + 9, save_layout::kSlotCount);
  int free = a;
  while (free <= last && SlotExists(ctx, free)) ++free;
  auto failed = [&](const std::string& what, std::error_code ec) {
    *error = what + ": " + ec.message();
    return false;
  };
  // Remembered because free is set back to the last slot next, and the latest mark at the end must
  // know whether that slot's old save was removed or the slot was empty.
  const bool dropped = free > last;
  if (dropped) {
    // All ten are there: the oldest goes.
    free = last;
    if (std::error_code ec = RemoveFile(SlotPath(ctx, last))) {
      RemoveFile(incoming);
      return failed("cannot remove " + SlotPath(ctx, last).string(), ec);
    }
  }
  // Works down from the gap so that each target name is free when its turn comes. With a = 11 and
  // saves in 11, 12 and 14, free is 13: 12 moves to 13, 11 to 12, the new save takes 11, and 14
  // stays. If a rename fails at d, the saves already moved stand at d + 1 to free, and the undo
  // walks up from there.
  for (int d = free; d > a; --d) {
    if (std::error_code ec = RenameNoReplace(SlotPath(ctx, d - 1), SlotPath(ctx, d))) {
      // Back as they were, the new save dropped.
      for (int e = d + 1; e <= free; ++e) RenameNoReplace(SlotPath(ctx, e), SlotPath(ctx, e - 1));
      RemoveFile(incoming);
      return failed("cannot rename " + SlotPath(ctx, d - 1).string(), ec);
    }
  }
  if (std::error_code ec = RenameNoReplace(incoming, SlotPath(ctx, a))) {
    // Left where it is: the next start puts it in place.
    return failed("cannot rename " + incoming.string(), ec);
  }
  SyncFolder(SaveFolder(ctx));
  // A latest save moved onto the page moves up with the others, or goes with the tenth.
  if (const int latest = LatestSave(ctx); latest >= a && latest <= last) {
    // Saves below the gap went up by one, those above it did not move. On a full page 11 to 20,
    // free is 20: a latest of 13 becomes 14, and a latest of 20 belonged to the removed save and
    // becomes 0. A page of -1 leaves the stored page as it is.
    if (latest < free) WriteLatest(ctx, latest + 1, -1);
    if (latest == last && dropped) WriteLatest(ctx, 0, -1);
  }
  return true;
}

void Saves::AutoSave(EngineContext& ctx) {
  Variables& v = ctx.vars();
  // Does nothing outside a game, while the script holds saving back, without a configured page, or
  // just after a load. The player gets no message in these cases.
  if (v.S(SystemValue::kGameContext) != 1 || v.S(SystemValue::kSaveControl) > 0 || ctx.config().auto_save_page == 0 ||
      just_loaded_)
    return;
  Rotate(ctx, ctx.config().auto_save_page);
}

void Saves::QuickSave(EngineContext& ctx) {
  Variables& v = ctx.vars();
  // Any value but 0 in kSaveControl stops a quick save, while an automatic save is stopped by
  // values above 0. A recent load does not matter here.
  if (v.S(SystemValue::kGameContext) != 1 || v.S(SystemValue::kSaveControl) != 0 || ctx.config().quick_save_page == 0)
    return;
  if (Rotate(ctx, ctx.config().quick_save_page))
    ctx.roles().system_screens().OpenConfirmation(ctx, ConfirmKind::Notice);
}

void Saves::QuickLoad(EngineContext& ctx) {
  if (ctx.config().quick_save_page == 0) return;
  // The rotation puts its newest save in the first slot of the page, so the quick load needs no
  // search.
  LoadSlot(ctx, (ctx.config().quick_save_page - 1) * SlotsPerPage(ctx) + 1);
}

// --- Files for the save screen ------------------------------------------------------------

bool Saves::AnySaveExists(EngineContext& ctx) {
  // Starts at 1, so the system data does not count as a save.
  for (int i = 1; i <= save_layout::kSlotCount; ++i) {
    if (SlotExists(ctx, i)) return true;
  }
  return false;
}

bool Saves::SlotExists(EngineContext& ctx, int slot) {
  // Slot 0 gives false, which keeps the copy, move, swap and delete operations away from the
  // system data.
  if (slot < 1 || slot > save_layout::kSlotCount || ctx.title_dir().empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(SlotPath(ctx, slot), ec);
}

std::string Saves::SlotDescription(EngineContext& ctx, int slot) {
  // No separate look for the file: opening it is that look (a folder reads as nothing).
  if (slot < 1 || slot > save_layout::kSlotCount || ctx.title_dir().empty()) return {};
  auto prefix = ReadFilePrefix(SlotPath(ctx, slot), 256);
  return prefix ? ParseSlotDescription(*prefix) : std::string();
}

std::vector<uint32_t> Saves::SlotThumbnail(EngineContext& ctx, int slot) {
  const int w = std::max(0, ctx.config().thumbnail_width), h = std::max(0, ctx.config().thumbnail_height);
  if (w == 0 || h == 0 || !SlotExists(ctx, slot)) return {};
  const fs::path path = SlotPath(ctx, slot);
  std::error_code ec;
  // The size is checked against the configured thumbnail first: a file made for other dimensions
  // would have variable bytes or shifted rows read as pixels.
  if (fs::file_size(path, ec) != SlotFileSize(w, h) || ec) return {};
  const size_t end = save_layout::kHeaderSize + 4 * static_cast<size_t>(w) * static_cast<size_t>(h);
  auto prefix = ReadFilePrefix(path, end);
  if (!prefix || prefix->size() < end) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  const uint8_t* p = prefix->data() + save_layout::kHeaderSize;
  // The top byte is forced to opaque whatever the file holds: 0x00123456 becomes 0xFF123456.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = LoadU32(p + 4 * i) | 0xFF000000u;
  return pixels;
}

int Saves::LatestSave(EngineContext& ctx) {
  return settings_.ReadInt(TitleKey(ctx), ctx.config().registry_section, "LATEST_SAVE", 0);
}

bool Saves::CopySlot(EngineContext& ctx, int from, int to) {
  // The target may already hold a save, which is then replaced; MoveSlot refuses that. The bytes
  // are copied without being parsed, and the latest mark stays on its slot.
  if (from == to || !SlotExists(ctx, from) || to < 1 || to > save_layout::kSlotCount) return false;
  auto bytes = ReadFileBytes(SlotPath(ctx, from));
  if (!bytes) return false;
  const std::array<ByteSpan, 1> parts{ByteSpan(*bytes)};
  return WriteFile(ctx, SlotPath(ctx, to), parts);
}

bool Saves::MoveSlot(EngineContext& ctx, int from, int to) {
  if (from == to || !SlotExists(ctx, from) || to < 1 || to > save_layout::kSlotCount) return false;
  // Never over a save that appeared meanwhile.
  if (std::error_code ec = RenameNoReplace(SlotPath(ctx, from), SlotPath(ctx, to))) {
    Fail(ctx, Sjis("セーブデータを移せませんでした: ") + Sjis(ec.message()));
    return false;
  }
  // Follows the save only after the rename worked, so a failed move leaves the mark on a file that
  // is still there.
  if (LatestSave(ctx) == from) WriteLatest(ctx, to, -1);
  return true;
}

bool Saves::SwapSlots(EngineContext& ctx, int a, int b) {
  if (a == b || !SlotExists(ctx, a) || !SlotExists(ctx, b)) return false;
  // Read before the files change places, because the journal must record the mark as it was for
  // RecoverSwap to tell whether it has been moved.
  const int latest = LatestSave(ctx);
  // One call where the file system can exchange two names; elsewhere three renames that
  // a journal lets the next start finish.
  std::error_code ec = ExchangeFiles(SlotPath(ctx, a), SlotPath(ctx, b));
  // Only "not supported" leads to the three renames. Another error, such as a refused permission,
  // is reported as it is.
  const bool journaled = ec == std::errc::not_supported;
  if (journaled) ec = SwapThroughJournal(ctx, a, b, latest);
  if (ec) {
    Fail(ctx, Sjis("セーブデータを入れ替えられませんでした: ") + Sjis(ec.message()));
    return false;
  }
  if (latest == a || latest == b) WriteLatest(ctx, latest == a ? b : a, -1);
  // Kept until the mark has moved too: a start after a kill before this finishes that.
  if (journaled) RemoveFile(SaveFolder(ctx) / kSwapJournal);
  return true;
}

// Goes from a to swap.tmp, b to a, then swap.tmp to b, and undoes its steps when one fails. On
// success the journal stays, and SwapSlots removes it after moving the latest mark.
std::error_code Saves::SwapThroughJournal(EngineContext& ctx, int a, int b, int latest) {
  const fs::path folder = SaveFolder(ctx);
  const fs::path temp = folder / kSwapTemp, path_a = SlotPath(ctx, a), path_b = SlotPath(ctx, b);
  std::error_code ec;
  // A swap the last start could not finish holds the names: nothing is risked on top.
  if (fs::exists(folder / kSwapJournal, ec) || fs::exists(temp, ec))
    return std::make_error_code(std::errc::file_exists);
  // The marks are taken before the first rename. After a kill they are the only way to tell a swap
  // not begun from one fully done, as both states show the same two names.
  const std::optional<FileMark> mark_a = MarkOf(path_a), mark_b = MarkOf(path_b);
  if (!mark_a || !mark_b) return std::make_error_code(std::errc::io_error);
  const std::string journal = SwapJournalText({a, b, latest, *mark_a, *mark_b});
  const std::array<ByteSpan, 1> parts{ByteSpan(reinterpret_cast<const uint8_t*>(journal.data()), journal.size())};
  // The journal must be written before anything moves; otherwise a kill after the first rename
  // would leave swap.tmp with nothing to say which slots it belongs to.
  if (!WriteFileDurable(folder / kSwapJournal, parts)) return std::make_error_code(std::errc::io_error);
  std::error_code undo;
  ec = RenameNoReplace(path_a, temp);
  if (!ec) {
    // At this point a's name is free and its save is in swap.tmp. The no-replace rename fails if a
    // file turned up under that name meanwhile, and the save is then put back or left in swap.tmp.
    ec = RenameNoReplace(path_b, path_a);
    if (ec) {
      undo = RenameNoReplace(temp, path_a);  // a goes back where it was; b never moved
    } else if ((ec = RenameNoReplace(temp, path_b))) {
      undo = RenameNoReplace(path_a, path_b);  // both saves back under their old names
      if (!undo) undo = RenameNoReplace(temp, path_a);
    }
  }
  // Undone or never begun: the journal has nothing left to finish. (A failed undo leaves
  // it for the next start.) The renames need no flush of their own: whatever a power cut
  // keeps of them, the journal or swap.tmp tells the next start what to do.
  if (ec && !undo) RemoveFile(folder / kSwapJournal);
  return ec;
}

bool Saves::DeleteSlot(EngineContext& ctx, int slot) {
  if (!SlotExists(ctx, slot)) return false;
  if (std::error_code ec = RemoveFile(SlotPath(ctx, slot))) {
    Fail(ctx, Sjis("セーブデータを消せませんでした: ") + Sjis(ec.message()));
    return false;
  }
  // Cleared after the file is gone, so the save screen does not mark an empty slot as the latest.
  if (LatestSave(ctx) == slot) WriteLatest(ctx, 0, -1);
  return true;
}

// --- Commands ----------------------------------------------------------------------------------

void RegisterSaveCommands(CommandHandlers& handlers) {
  // Null when the saves role is filled by another class; the two handlers that need members of
  // Saves itself then leave their setting alone.
  auto saves = [](EngineContext& ctx) { return dynamic_cast<Saves*>(&ctx.roles().saves()); };
  handlers.Register(Op::kLoad, [](EngineContext& ctx, CommandArgs& a) {
    // Operand 0 opens the save screen for loading; other values name a slot, and LoadSlot turns
    // away those above 200.
    const int n = a.operands.U8();
    if (n != 0) {
      ctx.roles().saves().LoadSlot(ctx, n);
    } else {
      ctx.roles().system_screens().OpenSaveScreen(ctx, true);
    }
    // A successful load has moved the interpreter to another script position, so the step must end
    // here instead of going on to the command that followed this one.
    return Step::kEndsStep;
  });
  handlers.Register(Op::kSaveCtrl, [](EngineContext& ctx, CommandArgs& a) {
    ctx.vars().S(SystemValue::kSaveControl) = a.operands.U8();
    return Step::kNext;
  });
  handlers.Register(Op::kSaveThumb, [saves](EngineContext& ctx, CommandArgs& a) {
    if (Saves* s = saves(ctx)) s->set_thumbnail_name(ctx.interpreter().CommandString(a.operands.U16()));
    return Step::kNext;
  });
  handlers.Register(Op::kTitle, [saves](EngineContext& ctx, CommandArgs& a) {
    if (Saves* s = saves(ctx)) s->set_chapter_title(ctx.interpreter().CommandString(a.operands.U16()));
    ctx.ReloadPersistentImages(false);
    return Step::kNext;
  });
}

}  // namespace tsu
