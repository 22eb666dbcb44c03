// A small JSON value with a reader that refuses what is not JSON (depth and size bounded)
// and a writer, for the debug adapter's messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsu {

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  // Arrays and objects nest at most this deep.
  static constexpr int kMaxDepth = 64;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : type_(Type::kBool), bool_(b) {}
  Json(int n) : type_(Type::kNumber), number_(n) {}
  Json(int64_t n) : type_(Type::kNumber), number_(static_cast<double>(n)) {}
  Json(double n) : type_(Type::kNumber), number_(n) {}
  Json(const char* s) : type_(Type::kString), string_(s) {}
  Json(std::string s) : type_(Type::kString), string_(std::move(s)) {}
  Json(std::string_view s) : type_(Type::kString), string_(s) {}
  static Json Array() { return Json(Type::kArray); }
  static Json Object() { return Json(Type::kObject); }

  // The value of `text`, or nullopt with `error` saying where and why it is not JSON.
  static std::optional<Json> Parse(std::string_view text, std::string* error);
  std::string Dump() const;

  Type type() const { return type_; }
  bool is_object() const { return type_ == Type::kObject; }
  bool is_array() const { return type_ == Type::kArray; }
  bool is_string() const { return type_ == Type::kString; }
  bool is_number() const { return type_ == Type::kNumber; }

  // Typed reads with a fallback for a value of another type.
  bool Bool(bool fallback = false) const { return type_ == Type::kBool ? bool_ : fallback; }
  int64_t Int(int64_t fallback = 0) const;
  const std::string& String() const;  // empty unless a string

  // Object members: a missing key (or a value that is not an object) gives a null value.
  const Json& operator[](std::string_view key) const;
  bool Has(std::string_view key) const;
  Json& Set(std::string_view key, Json value);
  // Array elements.
  const std::vector<Json>& items() const { return items_; }
  Json& Push(Json value);

 private:
  explicit Json(Type t) : type_(t) {}
  void DumpTo(std::string& out) const;
  friend class JsonParser;

  Type type_ = Type::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace tsu
