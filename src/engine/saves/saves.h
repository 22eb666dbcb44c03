// The save role the engine fills: the system data, slot saves and loads, the quick and
// automatic rotations, the save screen's file operations, the seen marks, and the
// handlers of the save commands (LOAD, SAVECTRL, SAVE_THMB, TITLE).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/roles.h"
#include "engine/saves/save_format.h"

namespace tsu {

class CommandHandlers;
class SettingsStore;

class Saves : public SaveRole {
 public:
  explicit Saves(const SettingsStore& settings) : settings_(settings) {}

  void LoadSystemData(EngineContext& ctx) override;
  void WriteSystemData(EngineContext& ctx, bool merge_flags) override;
  bool AnySaveExists(EngineContext& ctx) override;
  void ClearJustLoaded(EngineContext&) override { just_loaded_ = false; }
  void ClearThumbnailName(EngineContext&) override { thumbnail_name_.clear(); }
  void ClearChapterTitle(EngineContext&) override { names_[kChapterTitle].clear(); }
  void SetSeenRange(EngineContext& ctx, bool seen, const std::string& first, const std::string& last) override;
  void MarkPictureSeen(EngineContext& ctx, const std::string& name) override;
  void QuickSave(EngineContext& ctx) override;
  void QuickLoad(EngineContext& ctx) override;
  void AutoSave(EngineContext& ctx) override;
  bool SaveSlot(EngineContext& ctx, int slot) override;
  bool LoadSlot(EngineContext& ctx, int slot) override;
  bool SlotExists(EngineContext& ctx, int slot) override;
  std::string SlotDescription(EngineContext& ctx, int slot) override;
  bool CopySlot(EngineContext& ctx, int from, int to) override;
  bool MoveSlot(EngineContext& ctx, int from, int to) override;
  bool SwapSlots(EngineContext& ctx, int a, int b) override;
  bool DeleteSlot(EngineContext& ctx, int slot) override;
  int LatestSave(EngineContext& ctx) override;
  void SetShownPage(EngineContext&, int page) override { shown_page_ = page; }
  std::vector<uint32_t> SlotThumbnail(EngineContext& ctx, int slot) override;
  Bytes SnapshotState(EngineContext& ctx) override;
  bool RestoreState(EngineContext& ctx, ByteSpan snapshot) override;
  int SlotLoads(EngineContext&) override { return slot_loads_; }

  // The TITLE command's text (name-table entry 9).
  const std::string& chapter_title() const { return names_[kChapterTitle]; }
  void set_chapter_title(std::string text) { names_[kChapterTitle] = std::move(text); }
  const std::string& thumbnail_name() const { return thumbnail_name_; }
  void set_thumbnail_name(std::string name) { thumbnail_name_ = std::move(name); }
  bool just_loaded() const { return just_loaded_; }
  // The gallery's picture names in order (the viewer data): a picture's place is its
  // seen mark.
  void SetGallery(std::vector<std::string> names_upper) { gallery_ = std::move(names_upper); }
  const std::vector<uint8_t>& seen_marks() const { return seen_; }
  // Whether a gallery picture (upper case, marks removed) carries its seen mark; FULLOPEN
  // marks every picture of the gallery.
  bool PictureSeen(const std::string& name) const;
  void MarkEveryPictureSeen();
  // Runs between a file's write and its rename into place; false fails the write there.
  void set_before_rename(std::function<bool()> hook) { before_rename_ = std::move(hook); }

  // Finishes what a kill left half done in the save folder, before anything there is read:
  // a swap of two slots (by its journal), a rotation's new save, and the temporary file of
  // a write (a whole one newer than its file is taken, any other removed). Each step is
  // written to the error log and to standard error.
  void RecoverInterrupted(EngineContext& ctx) override;

  // Names in the save folder that are never a slot's: the journal and the middle name of
  // a swap where the file system cannot exchange two files in one call, and the name a
  // rotation's new save has until it takes the first slot of its page ("rotate11.tmp").
  static constexpr const char* kSwapJournal = "swap.jnl";
  static constexpr const char* kSwapTemp = "swap.tmp";
  static std::string RotationFileName(int first_slot);

  static std::filesystem::path SaveFolder(EngineContext& ctx);
  static std::filesystem::path SlotPath(EngineContext& ctx, int slot);
  static int SlotsPerPage(EngineContext& ctx);

 private:
  static constexpr size_t kChapterTitle = 5;  // entry 9 of the name table

  bool WriteFile(EngineContext& ctx, const std::filesystem::path& path, std::span<const ByteSpan> parts);
  // The slot file of the current state (thumbnail included) at `path`.
  bool WriteSlotFile(EngineContext& ctx, const std::filesystem::path& path);
  // The header and variable blocks of the current state (what lies around the thumbnail).
  std::pair<Bytes, SlotVariables> StateBlocks(EngineContext& ctx);
  // What a load does once the file has been read and judged whole.
  void Restore(EngineContext& ctx, const SlotFile& file);
  void Fail(EngineContext& ctx, const std::string& message_sjis);
  // The ten-slot rotation of the auto-save and quick-save pages (page counted from 1).
  bool Rotate(EngineContext& ctx, int page);
  // Moves the saves of the page from slot `a` up by one as far as the first missing slot
  // (dropping the tenth when none is missing) and renames `incoming` to slot a.
  bool FinishRotation(EngineContext& ctx, int a, const std::filesystem::path& incoming, std::string* error);
  std::error_code SwapThroughJournal(EngineContext& ctx, int a, int b, int latest);
  void RecoverSwap(EngineContext& ctx);
  void RecoverRotations(EngineContext& ctx);
  void RecoverTemporaryFiles(EngineContext& ctx);
  // A recovery step for the error log (Japanese) and standard error (English).
  void Note(EngineContext& ctx, const std::string& japanese_utf8, const std::string& english);
  bool IsRotationPage(EngineContext& ctx, int slot);
  SlotHeader BuildHeader(EngineContext& ctx);
  std::vector<uint32_t> Thumbnail(EngineContext& ctx, int w, int h);
  void StoreInterpreterState(EngineContext& ctx);
  void WriteLatest(EngineContext& ctx, int slot, int page);

  const SettingsStore& settings_;
  std::array<std::string, save_layout::kNameEntries> names_;
  std::string thumbnail_name_;
  bool just_loaded_ = false;
  int shown_page_ = -1;
  int slot_loads_ = 0;
  std::vector<uint8_t> seen_ = std::vector<uint8_t>(save_layout::kSeenSize);
  std::vector<uint8_t> extra_flags_ = std::vector<uint8_t>(save_layout::kExtraFlagsSize);
  std::vector<std::string> gallery_;
  std::function<bool()> before_rename_;
};

// Registers the handlers of the save rows: LOAD, SAVECTRL, SAVE_THMB and TITLE.
void RegisterSaveCommands(CommandHandlers& handlers);

}  // namespace tsu
