// Converts the configuration record to its text form and back.
#include "formats/config_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/sjis.h"
#include "formats/config_record.h"

namespace tsu {
namespace {

// Turns a fixed-size configuration record into `name = value` lines and parses such lines back
// into a record. DumpConfigRecord formats the named fields, encodes them again into a second
// record, and lists as raw lines the bytes where the two differ. BuildConfigRecord splits its
// input into lines, sends named ones through FindField and EncodeField, and holds raw bytes back
// until the named fields are written. Both directions share EncodeField, so a dump's raw lines are
// measured against the same encoding a later build applies. The parsing helpers report failure
// through an empty optional or false, and BuildConfigRecord adds the line number.
constexpr std::string_view kRawPrefix = "raw ";

// A trailing '\r' goes too, so lines from a CRLF file parse like LF ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// `digits` is a minimum width: Hex(0x10, 3) gives "0x010", and larger values print in full. The
// buffer covers the widest case of two prefix characters, 16 digits and the terminator.
std::string Hex(uint64_t v, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buffer;
}

const char* TypeName(ConfigFieldType t) {
  switch (t) {
    case ConfigFieldType::kText:
      return "text";
    case ConfigFieldType::kU8:
      return "uint8";
    case ConfigFieldType::kI16:
      return "int16";
    case ConfigFieldType::kU16:
      return "uint16";
    case ConfigFieldType::kU32:
      return "uint32";
  }
  return "";
}

// Accepts decimal or 0x-prefixed hex with an optional minus in front, so "-0x10" is -16. The
// magnitude is parsed unsigned and held to 32 bits, which keeps the negation well within int64_t;
// EncodeField checks the field's own range later.
std::optional<int64_t> ParseNumber(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  // Needs a character after the prefix: a bare "0x" stays in base 10 and fails at the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The end-pointer test rejects trailing characters, as in "12a", where from_chars alone would
  // succeed with 12.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFFFFFFull) return std::nullopt;
  return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// --- Text values ----------------------------------------------------------------------

// A Shift-JIS field as a quoted UTF-8 string; bytes that do not convert both ways are
// written as \xHH so the field comes back byte for byte.
std::string FormatText(ByteSpan bytes) {
  // Usually the whole field converts both ways; one conversion then does.
  const std::string whole(bytes.begin(), bytes.end());
  // Control bytes rule out the quick path even if they convert, because a raw line feed would
  // split the output line; the loop below writes them as \xHH.
  const bool plain = std::none_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x20 || b == 0x7F; });
  if (plain) {
    std::string utf8 = SjisToUtf8(whole);
    if (Utf8ToSjis(utf8) == whole) {
      std::string out = "\"";
      for (char c : utf8) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
  }
  std::string out = "\"";
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = bytes[i];
    size_t next = i;
    size_t len = NextSjisChar(whole, next).bytes.size();
    std::string one(reinterpret_cast<const char*>(&bytes[i]), len);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);  // ASCII is the same in both
    } else if (len == 2 || (b >= 0xA1 && b <= 0xDF)) {
      std::string utf8 = SjisToUtf8(one);
      auto back = Utf8ToSjis(utf8);
      if (back && *back == one) {
        out += utf8;
      } else {
        // Just the lead byte is escaped, and the byte after it goes through the loop again on its
        // own. If a pair ending in 0x5C fails, the lead comes out as \xHH and the 0x5C as an
        // escaped backslash.
        len = 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
    i += len;
  }
  return out + "\"";
}

// `rest` is a view into the string given to ParseText, so that string must outlive it.
struct ParsedText {
  std::string sjis;
  std::string_view rest;  // what follows the closing quote
};

// Gathers ordinary characters in `run` and converts them together, while \xHH bytes go straight
// into the Shift-JIS result without conversion.
std::optional<ParsedText> ParseText(std::string_view value, std::string& error) {
  value = Trim(value);
  if (value.empty() || value[0] != '"') {
    error = "a text value must be in double quotes";
    return std::nullopt;
  }
  ParsedText out;
  std::string run;  // UTF-8 waiting for conversion
  auto flush = [&]() -> bool {
    if (run.empty()) return true;
    auto sjis = Utf8ToSjis(run);
    if (!sjis) {
      error = "text has a character with no Shift-JIS form";
      return false;
    }
    out.sjis += *sjis;
    run.clear();
    return true;
  };
  for (size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      if (!flush()) return std::nullopt;
      out.rest = value.substr(i + 1);
      return out;
    }
    if (c != '\\') {
      run += c;
      continue;
    }
    // A lone backslash at the very end leaves the loop, so it is reported as a missing closing
    // quote.
    if (i + 1 >= value.size()) break;
    const char e = value[++i];
    if (e == '"' || e == '\\') {
      run += e;
      continue;
    }
    // `i` stands on the escape letter here, so the two hex digits must exist at i + 1 and i + 2.
    if (e != 'x' || i + 2 >= value.size()) {
      error = "bad escape in text (use \\\", \\\\ or \\xHH)";
      return std::nullopt;
    }
    unsigned v = 0;
    auto r = std::from_chars(value.data() + i + 1, value.data() + i + 3, v, 16);
    if (r.ptr != value.data() + i + 3) {
      error = "bad \\x escape in text";
      return std::nullopt;
    }
    // Text gathered before the escape has to be converted first, or the raw byte would land ahead
    // of it.
    if (!flush()) return std::nullopt;
    out.sjis += static_cast<char>(v);
    i += 2;
  }
  error = "text is missing its closing quote";
  return std::nullopt;
}

// --- Field values ---------------------------------------------------------------------

std::string FormatField(const ConfigField& f, ByteSpan record) {
  const ConfigValues values(f, record);
  if (f.type == ConfigFieldType::kText) {
    const std::string text = values.Text();
    return FormatText(ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    const int64_t v = values.Number(i);
    out += f.hex ? Hex(static_cast<uint64_t>(v), 6) : std::to_string(v);
  }
  return out;
}

// Writes the value of one field into the record; false with `error` set on a bad value.
bool EncodeField(const ConfigField& f, std::string_view value, Bytes& record, std::string& error) {
  // Text is parsed before looking for a comment, because '#' may occur inside the quotes; numeric
  // values are simply cut at the first '#'.
  if (f.type == ConfigFieldType::kText) {
    auto text = ParseText(value, error);
    if (!text) return false;
    std::string_view rest = Trim(text->rest);
    if (!rest.empty() && rest[0] != '#') {
      error = "unexpected text after the closing quote";
      return false;
    }
    // A text may fill the field completely, in which case no zero byte follows it inside the
    // field.
    if (text->sjis.size() > f.count) {
      error = "text is " + std::to_string(text->sjis.size()) + " bytes, the field holds " + std::to_string(f.count);
      return false;
    }
    uint8_t* p = record.data() + f.offset;
    std::fill(p, p + f.count, 0);
    std::copy(text->sjis.begin(), text->sjis.end(), p);
    return true;
  }
  if (auto hash = value.find('#'); hash != std::string_view::npos) value = value.substr(0, hash);
  std::vector<int64_t> values;
  while (true) {
    size_t comma = value.find(',');
    // With no comma left, `comma` is npos and substr takes the rest. An empty value or a trailing
    // comma yields an empty item, which ParseNumber refuses.
    std::string_view item = value.substr(0, comma);
    auto v = ParseNumber(item);
    if (!v) {
      error = "'" + std::string(Trim(item)) + "' is not a number";
      return false;
    }
    values.push_back(*v);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (values.size() != f.count) {
    error = std::string(f.name) + " takes " + std::to_string(f.count) + (f.count == 1 ? " value" : " values") +
            ", got " + std::to_string(values.size());
    return false;
  }
  const int64_t lo = f.TypeMin(), hi = f.TypeMax();
  for (size_t i = 0; i < values.size(); ++i) {
    const int64_t v = values[i];
    // Values are stored as they pass, so a list that fails midway leaves its earlier items in the
    // record; BuildConfigRecord discards the whole record on failure.
    if (v < lo || v > hi) {
      error = std::to_string(v) + " is out of range for " + TypeName(f.type) + " (" + std::to_string(lo) + " to " +
              std::to_string(hi) + ")";
      return false;
    }
    StoreConfigNumber(f, i, v, record);
  }
  return true;
}

// A field the text form names.
const ConfigField* FindField(std::string_view name) {
  // A field without `named` set counts as unknown here, which leaves raw lines as the way to set
  // its bytes.
  const ConfigField* f = FindConfigField(name);
  return f && f->named ? f : nullptr;
}

}  // namespace

ConfigBuildResult BuildConfigRecord(std::string_view text) {
  ConfigBuildResult result;
  result.record.assign(kConfigRecordBytes, 0);
  // Clears the partly filled record, so a failed result carries no bytes that could be taken for a
  // configuration.
  auto fail = [&](int line, const std::string& message) {
    result.error_line = line;
    result.error = "line " + std::to_string(line) + ": " + message;
    result.record.clear();
    return result;
  };
  std::set<std::string_view> seen;
  std::vector<std::pair<size_t, uint8_t>> raw;
  int line_number = 0;
  size_t start = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;  // a byte-order mark from an editor
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank and comment lines are skipped, so reported numbers match the lines of
    // the input.
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    // The first '=' divides the line, which leaves a quoted value free to contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail(line_number, "expected 'name = value'");
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    if (key.substr(0, kRawPrefix.size()) == kRawPrefix) {
      auto offset = ParseNumber(key.substr(kRawPrefix.size()));
      if (!offset || *offset < 0 || *offset >= static_cast<int64_t>(kConfigRecordBytes))
        return fail(line_number, "bad raw offset '" + std::string(key.substr(kRawPrefix.size())) + "'");
      if (auto hash = value.find('#'); hash != std::string_view::npos) value = value.substr(0, hash);
      size_t at = static_cast<size_t>(*offset);
      value = Trim(value);
      while (!value.empty()) {
        size_t space = value.find(' ');
        std::string_view item = value.substr(0, space);
        unsigned v = 0;
        auto r = std::from_chars(item.data(), item.data() + item.size(), v, 16);
        // The length test refuses "5" and "005", which from_chars would take; the pointer test
        // refuses "5g".
        if (item.size() != 2 || r.ptr != item.data() + item.size())
          return fail(line_number, "'" + std::string(item) + "' is not a hex byte");
        if (at >= kConfigRecordBytes) return fail(line_number, "raw bytes run past the end of the record");
        raw.emplace_back(at++, static_cast<uint8_t>(v));
        value = space == std::string_view::npos ? std::string_view{} : Trim(value.substr(space));
      }
      continue;
    }
    const ConfigField* field = FindField(key);
    if (!field) return fail(line_number, "unknown key '" + std::string(key) + "'");
    if (!seen.insert(field->name).second) return fail(line_number, "'" + std::string(key) + "' is set twice");
    std::string error;
    if (!EncodeField(*field, value, result.record, error)) return fail(line_number, error);
  }
  // Applied last, raw bytes override named fields wherever their lines stand, and the later of two
  // raw bytes for one offset wins.
  for (auto [at, v] : raw) result.record[at] = v;
  return result;
}

std::string DumpConfigRecord(ByteSpan input) {
  Bytes record(kConfigRecordBytes, 0);
  std::copy_n(input.begin(), std::min(input.size(), kConfigRecordBytes), record.begin());

  std::string out =
      "# Tsumugi engine configuration (_CONFIG.TAL), text form.\n"
      "# name = value; texts in double quotes (\\xHH for a raw byte); lists comma-separated.\n";
  // Holds what the named lines produce when built, starting from zeros as BuildConfigRecord does.
  Bytes rebuilt(kConfigRecordBytes, 0);
  for (const auto& f : ConfigFields()) {
    if (!f.named) continue;
    std::string value = FormatField(f, record);
    std::string error;
    EncodeField(f, value, rebuilt, error);
    // The part after '#' gives offset and type for the reader; EncodeField drops it when the line
    // is parsed.
    out += f.name + " = " + value + "  # " + Hex(f.offset, 3) + " " + TypeName(f.type) +
           (f.type == ConfigFieldType::kText || f.count > 1 ? "[" + std::to_string(f.count) + "]" : "") + "\n";
  }
  // Bytes the named fields leave out (unnamed or unused areas, bytes after a text's end).
  bool header = false;
  for (size_t i = 0; i < kConfigRecordBytes;) {
    if (record[i] == rebuilt[i]) {
      ++i;
      continue;
    }
    if (!header) {
      out += "# Bytes not covered by the named fields.\n";
      header = true;
    }
    std::string line = "raw " + Hex(i, 3) + " =";
    size_t n = 0;
    // A run ends after 16 bytes or at the first byte that already matches. Record bytes 01 02 00
    // 03 against rebuilt zeros give two lines, one for 01 02 and one for 03 at three bytes further
    // on.
    for (; i < kConfigRecordBytes && n < 16 && record[i] != rebuilt[i]; ++i, ++n) {
      // Exactly a space, two digits and the terminator.
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", record[i]);
      line += hex;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace tsu
