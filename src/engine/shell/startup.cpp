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

// The stages of the start, each a step (or a few) of the title's start-up order. A stage
// returns false when the start ends there (quit_requested set, and the exit status when it
// failed).
struct StartupStages {
  // A file the start needs is missing or damaged: the title's message, then the file named
  // on standard error, and the run fails.
  static bool Fail(Engine& e, const std::string& missing) {
    e.kit_.ShowMessageBox(e.config_.window_caption, Sjis("起動に必要なファイルがみつかりません。"));
    if (!ReportDamagedArchives(e.title_dir_)) std::fprintf(stderr, "tsumugi: %s\n", missing.c_str());
    e.exit_status_ = 1;
    e.shell_.quit_requested = true;
    return false;
  }

  // SIGTERM or SIGINT during the start: the stages left are skipped, the shut-down still runs.
  static bool Interrupted(Engine& e) {
    if (QuitSignal() == 0) return false;
    e.shell_.quit_requested = true;
    return true;
  }

  // 1.-2. The seed and the developer switches.
  static bool SeedAndSwitches(Engine& e) {
    const std::string title_key = e.config_.SettingsKey();
    LocalTime now = e.kit_.Now();
    uint64_t seed = e.options_.seed != 0
                        ? e.options_.seed
                        : static_cast<uint64_t>(now.day) * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
    e.vars_.SeedRandom(seed);
    e.random_.seed(seed);
    auto& debug = e.debug_settings_;
    debug[debug_slot::kSeed] = static_cast<int32_t>(seed);
    debug[debug_slot::kInitLog] = e.settings_.ReadInt(title_key, e.config_.registry_section, "INIT_LOG", 0);
    debug[debug_slot::kLogInit] = e.settings_.ReadInt(kMakerKey, kMakerSection, "TL_LOG_INIT", 0);
    debug[debug_slot::kLogErrors] = e.settings_.ReadInt(kMakerKey, kMakerSection, "TL_LOG_ERR", 0);
    debug[debug_slot::kLogSequence] = e.settings_.ReadInt(kMakerKey, kMakerSection, "TL_LOG_SEQ", 0);
    return true;
  }

  // 3.-7. The kit (already up), the refresh rate, the save folder, the disc folder.
  static bool SaveFolder(Engine& e) {
    e.StartupLog("初期化開始");
    e.StartupLog("DXLIB初期化成功");
    e.vars_.S(SystemValue::kRefreshRate) = e.kit_.RefreshRate();
    std::error_code ec;
    fs::create_directories(e.title_dir_ / "save", ec);
    e.roles_.saves().RecoverInterrupted(e);
    return true;
  }

  // 8. The system data.
  static bool SystemData(Engine& e) {
    e.StartupLog("共通データ読み込み開始");
    // The player settings start at the configuration's defaults; the system data replaces them.
    for (int g = kFirstSettingGlobal; g <= kLastSettingGlobal; ++g) e.vars_.G(g) = e.config_.SettingDefault(g);
    e.vars_.G(GlobalValue::kAutoSpeed) = -1;
    e.vars_.G(GlobalValue::kTextSpeed) = -1;
    e.roles_.saves().LoadSystemData(e);
    return true;
  }

  // 9. Left Shift held: the way back from a screen mode that does not work.
  static bool ScreenModeEscape(Engine& e) {
    uint8_t keys[256];
    e.kit_.ReadKeys(keys);
    if (keys[scan::kLShift] == 0) return true;
    e.shell_.screen_mode = 0;
    e.settings_.WriteInt(e.config_.SettingsKey(), e.config_.registry_section, "CFG_SCR", 0);
    e.kit_.ShowMessageBox(e.config_.window_caption,
                          Sjis("全画面モードを解除しました。\n全画面で問題が生じる環境では最大化をご利用ください。"));
    e.shell_.quit_requested = true;
    return false;
  }

  // 10.-12. Screen mode, sound.
  static bool ScreenAndSound(Engine& e) {
    e.StartupLog("スクリーンモード変更");
    if (e.config_.screen_mode != 0) e.roles_.system_screens().SetScreenMode(e, e.config_.screen_mode);
    e.StartupLog("DXサウンド初期化開始");
    if (!e.roles_.sound().Init(e)) e.StartupLog("DXサウンド初期化失敗");
    return true;
  }

  // 13. The archives.
  static bool Archives(Engine& e) {
    e.StartupLog("FAT読み込み開始");
    e.archives_ = e.MakeArchives();
    e.parts_.archives = e.archives_.get();
    if (!e.archives_->OpenArchives()) return Fail(e, MissingArchives(e.title_dir_));
    e.StartupLog("FAT読み込み終了");
    return true;
  }

  // 14.-16. Script slots, system definitions, the setting defaults.
  static bool Definitions(Engine& e) {
    e.StartupLog("バッファ作成開始");
    e.roles_.system_screens().ReadSystemDefinitions(e);
    e.roles_.sound().ReadDefinitions(e);
    for (int g : {GlobalValue::kAutoSpeed, GlobalValue::kTextSpeed}) {
      if (e.vars_.G(g) == -1) e.vars_.G(g) = e.config_.SettingDefault(g);
    }
    return true;
  }

  // 17. The first script.
  static bool FirstScript(Engine& e) {
    e.StartupLog("初期スクリプト");
    if (e.interpreter_.LoadScript("_start", 0)) return true;
    return Fail(e, "the first script _start is not in the script archives (tl_scr.tal, tl_scr2.tal, tl_scr3.tal) of '" +
                       e.title_dir_.string() + "'");
  }

  // 18.-21. Fonts and the message window.
  static bool FontsAndWindow(Engine& e) {
    e.StartupLog("フォント1");
    e.StartupLog("ウィンドウ関係");
    e.roles_.message_window().LoadWindowParts(e);
    if (!e.ChooseFont()) return false;
    e.StartupLog("フォント2");
    e.roles_.message_window().BuildGlyphAtlas(e, /*reuse_font_set=*/true);
    return true;
  }

  // 22.-23. The viewer data, and the story begins.
  static bool StoryBegins(Engine& e) {
    e.StartupLog("鑑賞データ");
    e.roles_.extras_room().ReadViewerData(e);
    e.roles_.display().ReloadPictures(e, false);
    e.shell_.SetEngineMode(EngineMode::Game);
    e.NewGameReset();
    return true;
  }

  // 24.-26. Caption text, the battle data, the sprite sets.
  static bool BattleAndSpriteSets(Engine& e) {
    e.StartupLog("フォント3");
    // The caption atlas is rendered on first use (Engine::caption_atlas).
    e.StartupLog("タイトル初期化");
    e.roles_.battle().ReadBattleData(e);
    e.StartupLog(" _SPRSET");
    e.roles_.display().ReadSpriteSets(e);
    return true;
  }

  // 27. The background sets; then auto mode for an autoplay run.
  static bool BackgroundSets(Engine& e) {
    e.StartupLog(" _BGSET");
    e.roles_.display().ReadBackgroundSets(e);
    e.StartupLog("初期化完了");
    if (e.options_.autoplay) {
      e.shell_.auto_mode = true;
      e.shell_.auto_level = 1;
    }
    return true;
  }
};

namespace {

struct StartupStage {
  bool (*run)(Engine&);
  bool interruptible;  // a quit signal is looked at after it
};

constexpr StartupStage kStartupStages[] = {
    {StartupStages::SeedAndSwitches, false},    {StartupStages::SaveFolder, false},
    {StartupStages::SystemData, false},         {StartupStages::ScreenModeEscape, false},
    {StartupStages::ScreenAndSound, false},     {StartupStages::Archives, true},
    {StartupStages::Definitions, false},        {StartupStages::FirstScript, false},
    {StartupStages::FontsAndWindow, true},      {StartupStages::StoryBegins, false},
    {StartupStages::BattleAndSpriteSets, true}, {StartupStages::BackgroundSets, false},
};

}  // namespace

bool Engine::StartTitle() {
  for (const StartupStage& stage : kStartupStages) {
    if (!stage.run(*this)) return false;
    if (stage.interruptible && StartupStages::Interrupted(*this)) return false;
  }
  return true;
}

// ChooseFont: the installed Japanese faces, and the message font's face: "FONT_NAME", or by
// the configuration "ＭＳ 明朝", "ＭＳ ゴシック" or (preferred when listed) "メイリオ". A name
// that matches no installed face falls back to the Gothic face, and says so.
bool Engine::ChooseFont() {
  fonts_ = FontCatalog::Scan();
  if (fonts_.empty()) {
    kit_.ShowMessageBox(config_.window_caption, Sjis("日本語のフォントがインストールされていません。\n") +
                                                    kJapaneseFontPackages + Sjis(" をインストールしてください。"));
    shell_.quit_requested = true;
    return false;
  }
  std::string default_face = config_.font_face == 0   ? Sjis("ＭＳ 明朝")
                             : config_.font_face == 1 ? Sjis("ＭＳ ゴシック")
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
