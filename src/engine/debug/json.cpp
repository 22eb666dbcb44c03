// JSON reading (RFC 8259, nothing more lenient) and writing.
#include "engine/debug/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "base/utf8.h"

namespace tsu {

// A recursive descent parser over one cursor, `pos_`. Each method starts at its first character
// and leaves the cursor after its last; false means failure, and callers pass it straight up.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // The text must be exactly one value with optional blanks around it. On failure the error gives
  // the byte, counted from 0, where reading stopped.
  std::optional<Json> Document(std::string* error) {
    Json value;
    SkipSpace();
    if (Value(value, 0)) {
      SkipSpace();
      if (pos_ == text_.size()) return value;
      Fail("text after the value");
    }
    if (error) *error = error_ + " at byte " + std::to_string(pos_);
    return std::nullopt;
  }

 private:
  bool Fail(const char* why) {
    // The first reason is the one kept.
    if (error_.empty()) error_ = why;
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Checks only the word itself: in "truex" the "x" is left for the caller, which refuses it as
  // stray text.
  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return Fail("an unknown word");
    pos_ += word.size();
    return true;
  }

  // `depth` counts the containers already open around this value. A character that starts no known
  // value goes to Number, which reports "not a value".
  bool Value(Json& out, int depth) {
    if (pos_ >= text_.size()) return Fail("the text ends where a value should be");
    switch (text_[pos_]) {
      case '{':
        return Object(out, depth + 1);
      case '[':
        return Array(out, depth + 1);
      case '"':
        out = Json(Json::Type::kString);
        return String(out.string_);
      case 't':
        out = Json(true);
        return Literal("true");
      case 'f':
        out = Json(false);
        return Literal("false");
      case 'n':
        out = Json();
        return Literal("null");
      default:
        return Number(out);
    }
  }

  // The members of an object or the elements of an array, up to `close`, each read by
  // `item`.
  template <typename Item>
  bool Sequence(char close, const char* expected, Item item) {
    ++pos_;
    SkipSpace();
    // An empty container is accepted only here, before the first item. After a comma an item must
    // follow, so "[1,]" fails.
    if (pos_ < text_.size() && text_[pos_] == close) {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (!item()) return false;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == close) {
        ++pos_;
        return true;
      }
      return Fail(expected);
    }
  }

  bool Object(Json& out, int depth) {
    // The limit bounds the recursion, and with it the stack that nested input can use.
    if (depth > Json::kMaxDepth) return Fail("nested too deep");
    out = Json::Object();
    return Sequence('}', "',' or '}' expected in an object", [&] {
      // String skips its first byte without looking at it, so the quote has to be checked here.
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("a member name must be a string");
      std::string key;
      if (!String(key)) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("':' expected after a member name");
      ++pos_;
      SkipSpace();
      Json value;
      if (!Value(value, depth)) return false;
      // A repeated name is stored again, not replaced; lookup takes the first, so {"a":1,"a":2}
      // answers 1 for "a".
      out.members_.emplace_back(std::move(key), std::move(value));
      return true;
    });
  }

  bool Array(Json& out, int depth) {
    if (depth > Json::kMaxDepth) return Fail("nested too deep");
    out = Json::Array();
    return Sequence(']', "',' or ']' expected in an array", [&] {
      Json value;
      if (!Value(value, depth)) return false;
      out.items_.push_back(std::move(value));
      return true;
    });
  }

  // Walks the JSON grammar first and converts afterwards, because the library conversions accept
  // forms that JSON forbids.
  bool Number(Json& out) {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: "012" reads as 0, and the caller then refuses the "12" left
    // behind.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return Fail("not a value");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("digits expected after '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("digits expected in an exponent");
    }
    double value = 0;
#if defined(__cpp_lib_to_chars)
    auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    const bool read = ec == std::errc();
#else
    // A standard library without floating-point from_chars (the browser build's): a stream
    // in the classic locale reads the same grammar.
    std::istringstream in(std::string(text_.substr(start, pos_ - start)));
    // Under another global locale the decimal point might not be "."; the classic one fixes it.
    in.imbue(std::locale::classic());
    const bool read = static_cast<bool>(in >> value);
#endif
    // Something like 1e999 fits the grammar but no finite double, so it is refused rather than
    // kept as infinity.
    if (!read || !std::isfinite(value)) return Fail("a number out of range");
    out = Json(value);
    return true;
  }

  bool Hex4(uint32_t& out) {
    // Checked once for all four digits, so the loop can read without testing the end.
    if (pos_ + 4 > text_.size()) return Fail("four hex digits expected after \\u");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      // Each digit moves the earlier ones up four bits: "00e9" builds 0, 0, 0xE and then 0xE9.
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return Fail("four hex digits expected after \\u");
    }
    return true;
  }

  // Appends the decoded text to `out`, which callers pass in empty.
  bool String(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) return Fail("a string is not closed");
      const char c = text_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative and
      // look like a control character.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return Fail("a string is not closed");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t c1 = 0;
          if (!Hex4(c1)) return false;
          // Characters above U+FFFF are written as two escapes, a high surrogate and then a low
          // one; either without the other is an error.
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            uint32_t c2 = 0;
            if (text_.substr(pos_, 2) != "\\u") return Fail("a lone surrogate");
            pos_ += 2;
            if (!Hex4(c2)) return false;
            if (c2 < 0xDC00 || c2 > 0xDFFF) return Fail("a lone surrogate");
            // Each half carries ten bits. For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
            return Fail("a lone surrogate");
          }
          AppendUtf8(out, c1);
          break;
        }
        default:
          return Fail("an unknown escape in a string");
      }
    }
  }

  // Only a view: the caller's text must stay alive while parsing.
  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

std::optional<Json> Json::Parse(std::string_view text, std::string* error) { return JsonParser(text).Document(error); }

int64_t Json::Int(int64_t fallback) const {
  // Converting a double that int64_t cannot hold is undefined, so the range is checked first;
  // 9.0e18 lies just under 2^63. The negated test also catches NaN.
  if (type_ != Type::kNumber || !(number_ >= -9.0e18 && number_ <= 9.0e18)) return fallback;
  // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int64_t>(number_);
}

const std::string& Json::String() const {
  // Static, so that the returned reference stays valid when there is no string to refer to.
  static const std::string empty;
  return type_ == Type::kString ? string_ : empty;
}

// A missing name gives a shared null instead of failing, so lookups can be chained through absent
// objects without a test at each level.
const Json& Json::operator[](std::string_view key) const {
  static const Json null;
  for (const auto& [name, value] : members_) {
    if (name == key) return value;
  }
  return null;
}

// Tells a member whose value is null from one that is absent, which operator[] cannot.
bool Json::Has(std::string_view key) const {
  for (const auto& member : members_) {
    if (member.first == key) return true;
  }
  return false;
}

// Makes the value an object if it was not one. An existing name keeps its position and gets the
// new value; the reference returned lets calls be chained.
Json& Json::Set(std::string_view key, Json value) {
  type_ = Type::kObject;
  for (auto& [name, v] : members_) {
    if (name == key) {
      v = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(std::string(key), std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  // As with Set, the first Push turns a fresh null into an array.
  type_ = Type::kArray;
  items_.push_back(std::move(value));
  return *this;
}

namespace {
void DumpString(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Control characters without a short escape must still be escaped, or the parser above
        // would refuse the result. Other bytes, UTF-8 included, go out unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          // Six characters and the closing null make seven bytes, so eight are enough.
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}
}  // namespace

// Appends to one shared string through the whole recursion, so nested values need no strings of
// their own.
void Json::DumpTo(std::string& out) const {
  switch (type_) {
    case Type::kNull:
      out += "null";
      break;
    case Type::kBool:
      out += bool_ ? "true" : "false";
      break;
    case Type::kNumber: {
      char buffer[32];
      // Whole numbers are written without a fraction or exponent, 3 as "3". The bound stays under
      // 2^53, up to which a double holds every integer exactly.
      if (number_ == std::floor(number_) && std::fabs(number_) < 9.0e15) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(number_));
      } else {
        // Seventeen significant digits are enough to read the same double back.
        std::snprintf(buffer, sizeof buffer, "%.17g", number_);
      }
      out += buffer;
      break;
    }
    case Type::kString:
      DumpString(out, string_);
      break;
    case Type::kArray:
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        items_[i].DumpTo(out);
      }
      out += ']';
      break;
    case Type::kObject:
      out += '{';
      // Members go out in the order they were added, with no blanks between them.
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        DumpString(out, members_[i].first);
        out += ':';
        members_[i].second.DumpTo(out);
      }
      out += '}';
      break;
  }
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out);
  return out;
}

}  // namespace tsu
