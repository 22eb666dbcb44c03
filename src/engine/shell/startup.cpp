// The start-up sequence: each subsystem brought up in the title's order, with the
// startup log, and the new-game reset of the per-play state.

#include <cstdio>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/shell/engine.h"
#include "formats/engine_archive.h"
#include "kit/font/outline_font.h"
#include "kit/quit_signal.h"

namespace tsu {

void Engine::StartupLog(const char* line_utf8) {
  if (options_.on_startup_stage) options_.on_startup_stage(line_utf8);
  if (debug_settings_[debug_slot::kLogInit] == 0 && debug_settings_[debug_slot::kInitLog] == 0) return;
  startup_log_ += line_utf8;
  startup_log_ += '\n';
  // Saved after every line, so the log shows the stage a failed start reached.
  WriteFileAtomic(title_dir_ / "起動ログ.txt", startup_log_);
}

// The title's script and picture archives that are there but cannot be read whole, each
// named on standard error with what is wrong: a damaged archive looks like a missing one
// to the start-up. True when there was one.
namespace {
bool ReportDamagedArchives(const fs::path& title_dir) {
  bool any = false;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(title_dir, ec)) {
    const std::string name = SjisUpper(item.path().filename().string());
    const bool scripts = name.starts_with("TL_SCR") && name.ends_with(".TAL");
    const bool pictures = name.starts_with("TL_GRA") && name.ends_with(".TAL");
    if (!scripts && !pictures) continue;
    const uintmax_t size = fs::file_size(item.path(), ec);
    auto head = ReadFilePrefix(item.path(), kArchiveHeaderSize);
    if (ec || !head) continue;
    if (auto header = ParseArchiveHeader(*head)) head = ReadFilePrefix(item.path(), ArchiveIndexLength(*header));
    if (!head) continue;
    if (auto damage = DescribeArchiveDamage(*head, size, scripts ? ArchiveKind::Scripts : ArchiveKind::Pictures)) {
      std::fprintf(stderr, "tsumugi: %s is damaged: %s\n", item.path().string().c_str(), damage->c_str());
      any = true;
    }
  }
  return any;
}

// Which of the archives the start needs is not there.
std::string MissingArchives(const fs::path& title_dir) {
  std::string missing;
  for (const char* file : {"tl_scr.tal", "tl_gra.tal"}) {
    if (FindCaseInsensitive(title_dir, file)) continue;
    missing += missing.empty() ? file : std::string(" and ") + file;
  }
  if (missing.empty()) return "the script and picture archives of '" + title_dir.string() + "' cannot be opened";
  return missing + (missing.find(" and ") == std::string::npos ? " is" : " are") + " missing in '" +
         title_dir.string() + "'";
}
}  // namespace

// The run's media folder is made with the first archives and kept by the engine, so that
// archives opened again (a development run's reload) extract into the same one.
std::unique_ptr<ResourceArchives> Engine::MakeArchives() {
  if (media_folder_.path().empty()) media_folder_ = MediaFolder::ForThisRun(PrivateTempFolder());
  return std::make_unique<ResourceArchives>(title_dir_, NormalizeDiscFolder(config_.cd_dir), media_folder_.path(),
                                            [this](std::string_view path) { return kit_.ReadKitFile(path); });
}

bool Engine::ReopenArchives() {
  auto fresh = MakeArchives();
  if (!fresh->OpenArchives()) return false;
  archives_ = std::move(fresh);
  parts_.archives = archives_.get();
  return true;
}

bool Engine::StartTitle() {
  const std::string title_key = config_.SettingsKey();
  // A file the start needs is missing or damaged: the title's message, then the file named
  // on standard error, and the run fails.
  auto fail = [this](const std::string& missing) {
    kit_.ShowMessageBox(config_.window_caption, Sjis("起動に必要なファイルがみつかりません。"));
    if (!ReportDamagedArchives(title_dir_)) std::fprintf(stderr, "tsumugi: %s\n", missing.c_str());
    exit_status_ = 1;
    shell_.quit_requested = true;
    return false;
  };
  // SIGTERM or SIGINT during the start: the stages left are skipped, the shut-down still runs.
  auto interrupted = [this] {
    if (QuitSignal() == 0) return false;
    shell_.quit_requested = true;
    return true;
  };

  // 1.-2. The seed and the developer switches.
  LocalTime now = kit_.Now();
  uint64_t seed = options_.seed != 0
                      ? options_.seed
                      : static_cast<uint64_t>(now.day) * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
  vars_.SeedRandom(seed);
  random_.seed(seed);
  debug_settings_[debug_slot::kSeed] = static_cast<int32_t>(seed);
  debug_settings_[debug_slot::kInitLog] = settings_.ReadInt(title_key, config_.registry_section, "INIT_LOG", 0);
  debug_settings_[debug_slot::kLogInit] = settings_.ReadInt(kMakerKey, kMakerSection, "TL_LOG_INIT", 0);
  debug_settings_[debug_slot::kLogErrors] = settings_.ReadInt(kMakerKey, kMakerSection, "TL_LOG_ERR", 0);
  debug_settings_[debug_slot::kLogSequence] = settings_.ReadInt(kMakerKey, kMakerSection, "TL_LOG_SEQ", 0);

  // 3.-7. The kit (already up), the refresh rate, the save folder, the disc folder.
  StartupLog("初期化開始");
  StartupLog("DXLIB初期化成功");
  vars_.S(SystemValue::kRefreshRate) = kit_.RefreshRate();
  std::error_code ec;
  fs::create_directories(title_dir_ / "save", ec);
  roles_.saves().RecoverInterrupted(*this);

  // 8. The system data.
  StartupLog("共通データ読み込み開始");
  // The player settings start at the configuration's defaults; the system data replaces them.
  for (int g = kFirstSettingGlobal; g <= kLastSettingGlobal; ++g) vars_.G(g) = config_.SettingDefault(g);
  vars_.G(GlobalValue::kAutoSpeed) = -1;
  vars_.G(GlobalValue::kTextSpeed) = -1;
  roles_.saves().LoadSystemData(*this);

  // 9. Left Shift held: the way back from a screen mode that does not work.
  uint8_t keys[256];
  kit_.ReadKeys(keys);
  if (keys[scan::kLShift] != 0) {
    shell_.screen_mode = 0;
    settings_.WriteInt(title_key, config_.registry_section, "CFG_SCR", 0);
    kit_.ShowMessageBox(config_.window_caption,
                        Sjis("全画面モードを解除しました。\n全画面で問題が生じる環境では最大化をご利用ください。"));
    shell_.quit_requested = true;
    return false;
  }

  // 10.-12. Screen mode, sound.
  StartupLog("スクリーンモード変更");
  if (config_.screen_mode != 0) roles_.system_screens().SetScreenMode(*this, config_.screen_mode);
  StartupLog("DXサウンド初期化開始");
  if (!roles_.sound().Init(*this)) StartupLog("DXサウンド初期化失敗");

  // 13. The archives.
  StartupLog("FAT読み込み開始");
  archives_ = MakeArchives();
  parts_.archives = archives_.get();
  if (!archives_->OpenArchives()) return fail(MissingArchives(title_dir_));
  StartupLog("FAT読み込み終了");
  if (interrupted()) return false;

  // 14.-16. Script slots, system definitions, the setting defaults.
  StartupLog("バッファ作成開始");
  roles_.system_screens().ReadSystemDefinitions(*this);
  roles_.sound().ReadDefinitions(*this);
  if (vars_.G(GlobalValue::kAutoSpeed) == -1)
    vars_.G(GlobalValue::kAutoSpeed) = config_.SettingDefault(GlobalValue::kAutoSpeed);
  if (vars_.G(GlobalValue::kTextSpeed) == -1)
    vars_.G(GlobalValue::kTextSpeed) = config_.SettingDefault(GlobalValue::kTextSpeed);

  // 17. The first script.
  StartupLog("初期スクリプト");
  if (!interpreter_.LoadScript("_start", 0)) {
    return fail("the first script _start is not in the script archives (tl_scr.tal, tl_scr2.tal, tl_scr3.tal) of '" +
                title_dir_.string() + "'");
  }

  // 18.-22. Fonts, the message window, the viewer data.
  StartupLog("フォント1");
  StartupLog("ウィンドウ関係");
  roles_.message_window().LoadWindowParts(*this);
  if (!ChooseFont()) return false;
  StartupLog("フォント2");
  roles_.message_window().BuildGlyphAtlas(*this, /*reuse_font_set=*/true);
  if (interrupted()) return false;
  StartupLog("鑑賞データ");
  roles_.extras_room().ReadViewerData(*this);

  // 23. The story begins.
  roles_.display().ReloadPictures(*this, false);
  shell_.engine_mode = EngineMode::Game;
  NewGameReset();

  // 24.-27. Caption text, the battle data, the sets.
  StartupLog("フォント3");
  // The caption atlas is rendered on first use (Engine::caption_atlas).
  StartupLog("タイトル初期化");
  roles_.battle().ReadBattleData(*this);
  StartupLog(" _SPRSET");
  roles_.display().ReadSpriteSets(*this);
  if (interrupted()) return false;
  StartupLog(" _BGSET");
  roles_.display().ReadBackgroundSets(*this);
  StartupLog("初期化完了");

  if (options_.autoplay) {
    shell_.auto_mode = true;
    shell_.auto_level = 1;
  }
  return true;
}

// ChooseFont: the installed Japanese faces, and the message font's face: "FONT_NAME", or by
// the configuration "ＭＳ 明朝", "ＭＳ ゴシック" (their P faces under the single-byte text
// switch) or (preferred when listed) "メイリオ". A name
// that matches no installed face falls back to the Gothic face, and says so.
bool Engine::ChooseFont() {
  fonts_ = FontCatalog::Scan();
  if (fonts_.empty()) {
    kit_.ShowMessageBox(config_.window_caption, Sjis("日本語のフォントがインストールされていません。\n") +
                                                    kJapaneseFontPackages + Sjis(" をインストールしてください。"));
    shell_.quit_requested = true;
    return false;
  }
  // Single-byte text reads best in a face with proportional letters: the P faces.
  const bool proportional = config_.single_byte_text != 0;
  std::string default_face = config_.font_face == 0 ? Sjis(proportional ? "ＭＳ Ｐ明朝" : "ＭＳ 明朝")
                             : config_.font_face == 1 ? Sjis(proportional ? "ＭＳ Ｐゴシック" : "ＭＳ ゴシック")
                                                      : "";
  if (config_.prefer_meiryo != 0 && fonts_.Contains(Sjis("メイリオ"))) default_face = Sjis("メイリオ");
  if (config_.font_name.empty()) config_.font_name = default_face;
  const FontFace* face = fonts_.Resolve(config_.font_name);
  if (!face) {
    face = fonts_.Fallback();
    const std::string note =
        Sjis("フォント「") + config_.font_name + Sjis("」がないので「") + face->name + Sjis("」を使います");
    DebugLog(1, note);
    std::fprintf(stderr, "tsumugi: %s (%s)\n", SjisToUtf8(note).c_str(), face->file.c_str());
  }
  message_face_ = *face;
  // A title may ship its own face: "FONT_FILE" names a font file (relative to the title's
  // folder or absolute), used for the chosen name when FreeType can open it.
  const std::string title_key = config_.SettingsKey();
  const std::string font_file = settings_.ReadString(title_key, config_.registry_section, "FONT_FILE", "");
  if (!font_file.empty()) {
    FontFace own{config_.font_name, (title_dir_ / fs::path(SjisToUtf8(font_file))).string(), 0, {}};
    if (OutlineFont(own, 16, false).available()) {
      message_face_ = std::move(own);
    } else {
      DebugLog(1, Sjis("フォントファイル「") + font_file + Sjis("」が開けません"));
    }
  }
  return true;
}

void Engine::NewGameReset() {
  GameResetInputs inputs;
  inputs.names_changed = config_.names_changed;
  inputs.text_colours = config_.text_colours;
  for (size_t i = 0; i < inputs.window_layout.size(); ++i) inputs.window_layout[i] = config_.message_window[i];
  inputs.option_variables = config_.option_variables;
  inputs.default_sprite_layout = [this](Variables&) { roles_.display().RestoreDefaultSpriteLayout(*this); };
  tsu::ResetGameVariables(vars_, inputs, reporter_);
  roles_.message_window().ResetLayout(*this);
  roles_.saves().ClearChapterTitle(*this);
  vars_.S(SystemValue::kRefreshRate) = kit_.RefreshRate();
  roles_.system_screens().ClearBacklog(*this);
}

}  // namespace tsu
