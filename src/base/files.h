// Whole-file reads and crash-safe writes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <span>
#include <string_view>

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
