// Text helpers shared by the script compiler and the definition-file readers: source
// lines, field splitting, number parsing, cleaned definition lines and sections.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"

namespace tsu {

// What `FieldOrEol` gives for a field that does not exist.
inline constexpr std::string_view kEndOfLine = "_EOL_";

// Splits text into lines at CR LF, LF or CR. A final line terminator does not start
// another line; empty text has no lines.
std::vector<std::string> SplitSourceLines(std::string_view text);

// Field n (from 0) of a line whose fields are separated by "," or ":"; the empty text
// when the line is empty, blank or has fewer fields.
std::string Field(std::string_view line, int n);
// Like Field, but "_EOL_" when the line is empty or has fewer fields (a blank line still
// gives the empty text).
std::string FieldOrEol(std::string_view line, int n);
// ParseInt of field n, 0 when it is missing.
int32_t FieldInt(std::string_view line, int n);
// Decimal, or hexadecimal after "$", with an optional leading "-"; reading stops at the
// first other character and 32-bit arithmetic wraps. Bad forms read as 0.
int32_t ParseInt(std::string_view text);

// Coordinates and sizes from definition files are kept within this bound, far beyond any
// screen or picture and small enough that a sum, difference or product of two of them
// stays within 32 bits.
inline constexpr int32_t kDefinitionCoordinateLimit = 16384;
// A number taken as a coordinate or size: clamped to ±kDefinitionCoordinateLimit.
int32_t ClampCoordinate(int64_t value);
// FieldInt of field n taken as a coordinate or size.
int32_t FieldCoordinate(std::string_view line, int n);
// The rectangle of two corners (right and bottom exclusive), each clamped first. A right
// or bottom before its left or top gives a negative size: a rectangle that holds no point.
Rect CornersRect(int64_t left, int64_t top, int64_t right, int64_t bottom);
// CornersRect of fields n to n + 3.
Rect FieldCorners(std::string_view line, int n);

// A definition-file line as its reader sees it: upper-cased, every tab removed, cut at
// the first ";;" and at the first "//". `key_only`: only the text before the first "," or
// ":" is upper-cased (system messages whose texts keep their case).
std::string CleanDefinitionLine(std::string_view line, bool key_only = false);

// The stored lines of a definition source read outside the compiler: each line that is
// neither empty nor begins with ";" is cleaned and kept when something remains. With
// `keep_empty` (dictionary files) empty lines stay as empty strings.
std::vector<std::string> DefinitionLines(std::string_view text, bool keep_empty = false);

// The lines of section `name` (given without the ":"; compared in upper case): those
// after the line ":NAME" up to the next line that begins with ":". Empty when absent.
std::span<const std::string> DefinitionSection(std::span<const std::string> lines, std::string_view name);

}  // namespace tsu
