// Whole-file reads and crash-safe writes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/bytes.h"

namespace tsu {

namespace fs = std::filesystem;

std::optional<Bytes> ReadFileBytes(const fs::path& path);
// The first `max_bytes` of a file (all of it when shorter).
std::optional<Bytes> ReadFilePrefix(const fs::path& path, size_t max_bytes);

// Writes to a temporary name beside the target and renames it into place, so a crash
// never leaves a half-written file. False when anything fails.
bool WriteFileAtomic(const fs::path& path, ByteSpan data);
bool WriteFileAtomic(const fs::path& path, std::string_view text);
// The parts one after another, without first joining them in memory. A failed write
// (a full disk, a folder that refuses it) leaves no temporary file behind.
bool WriteFileAtomic(const fs::path& path, std::span<const ByteSpan> parts);

// WriteFileAtomic for files the player cannot afford to lose (saved games): the data is
// flushed to the disk before the rename and the folder after it, so a power cut leaves
// either the old file or the new one. `before_rename`, when given, runs between the
// write and the rename and may refuse (tests use it to fail there). On failure the
// temporary file is removed, the old file is untouched, and `error` says what failed.
bool WriteFileDurable(const fs::path& path, std::span<const ByteSpan> parts, std::string* error = nullptr,
                      const std::function<bool()>& before_rename = {});

// --- Renames, exchanges and removals ---------------------------------------------
// Every rename the file layer makes goes through these (the writes above included), so a
// test or a soak run can stop a sequence of them at an exact step (kit/rename_fault.h).

enum class FileStep { kRename, kExchange, kRemove };

// Called before each step with its paths (`to` empty for a removal). Returns 0 to let the
// step run or an errno value to fail it with that error; it may also end the process there
// (a crash test's kill).
using FileStepHook = std::function<int(FileStep step, const fs::path& from, const fs::path& to)>;
// Installs the hook for the whole process (an empty one removes it); returns the previous.
FileStepHook SetFileStepHook(FileStepHook hook);

// Renames `from` to `to`, replacing `to` when it exists.
std::error_code RenameReplacing(const fs::path& from, const fs::path& to);
// Renames `from` to `to` but never replaces an existing `to` (then std::errc::file_exists).
// One call where the file system can promise it; elsewhere a look, then the rename.
std::error_code RenameNoReplace(const fs::path& from, const fs::path& to);
// Exchanges two existing files in one call, so that no moment sees either name missing.
// std::errc::not_supported when the file system cannot (the caller then takes another
// way); any other error leaves both files as they were.
std::error_code ExchangeFiles(const fs::path& a, const fs::path& b);
// Removes a file; removing one that is not there is no error.
std::error_code RemoveFile(const fs::path& path);
// Flushes a folder's entries (the renames done in it) to the disk.
void SyncFolder(const fs::path& folder);

// Finds `name` inside `dir` ignoring ASCII letter case (titles come from case-insensitive
// file systems). An exact match wins; nullopt when nothing matches.
std::optional<fs::path> FindCaseInsensitive(const fs::path& dir, std::string_view name);

// Resolves a relative path one component at a time, case-insensitively, below `root`.
std::optional<fs::path> ResolveCaseInsensitive(const fs::path& root, const fs::path& relative);

// The path with each existing component spelled as the file system has it (letter case
// found by ResolveCaseInsensitive); a path that does not exist is returned unchanged.
fs::path LongPathName(const fs::path& path);

// Keeps the empty path empty; otherwise LongPathName, keeping a trailing separator.
fs::path NormalizeFolder(const fs::path& path);

}  // namespace tsu
