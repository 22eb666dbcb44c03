// The save role the engine fills: the system data, slot saves and loads, the quick and
// automatic rotations, the save screen's file operations, the seen marks, and the
// handlers of the save commands (LOAD, SAVECTRL, SAVE_THMB, TITLE).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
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

  static std::filesystem::path SaveFolder(EngineContext& ctx);
  static std::filesystem::path SlotPath(EngineContext& ctx, int slot);
  static int SlotsPerPage(EngineContext& ctx);

 private:
  static constexpr size_t kChapterTitle = 5;  // entry 9 of the name table

  bool WriteFile(EngineContext& ctx, const std::filesystem::path& path, std::span<const ByteSpan> parts);
  void Fail(EngineContext& ctx, const std::string& message_sjis);
  // The ten-slot rotation of the auto-save and quick-save pages (page counted from 1).
  bool Rotate(EngineContext& ctx, int page);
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
  std::vector<uint8_t> seen_ = std::vector<uint8_t>(save_layout::kSeenSize);
  std::vector<uint8_t> extra_flags_ = std::vector<uint8_t>(save_layout::kExtraFlagsSize);
  std::vector<std::string> gallery_;
  std::function<bool()> before_rename_;
};

// Registers the handlers of the save rows: LOAD, SAVECTRL, SAVE_THMB and TITLE.
void RegisterSaveCommands(CommandHandlers& handlers);

}  // namespace tsu
