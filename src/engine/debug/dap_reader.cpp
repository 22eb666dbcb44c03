// Debug Adapter Protocol framing.
#include "engine/debug/dap_reader.h"

#include <cctype>

namespace tsu {

namespace {
// Cuts an incoming byte stream into JSON messages and puts the matching header on outgoing ones.
// Feed appends bytes in pieces of whatever size; Next takes at most one message off the front of
// the same buffer, so the caller repeats it until it gives kNone. Whether a header or a body is
// awaited is kept between calls. A framing error is final, because the start of the next message
// can no longer be found.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

void DapReader::Feed(std::string_view bytes) {
  if (broken_) return;
  buffer_.append(bytes);
}

DapReader::Result DapReader::Next(Json& message, std::string& error) {
  auto broke = [&](std::string why) {
    broken_ = true;
    broken_why_ = std::move(why);
    buffer_.clear();
    buffer_.shrink_to_fit();
    error = broken_why_;
    return Result::kBroken;
  };
  if (broken_) {
    error = broken_why_;
    return Result::kBroken;
  }
  if (!in_body_) {
    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Without a blank line in sight, up to 4096 bytes may still be the start of a header; beyond
      // that the wait ends.
      if (buffer_.size() > kMaxHeader)
        return broke("a message header longer than " + std::to_string(kMaxHeader) + " bytes");
      return Result::kNone;
    }
    if (end > kMaxHeader) return broke("a message header longer than " + std::to_string(kMaxHeader) + " bytes");
    std::string_view header(buffer_.data(), end);
    bool have_length = false;
    size_t length = 0;
    while (!header.empty()) {
      const size_t eol = header.find("\r\n");
      std::string_view line = header.substr(0, eol);
      header.remove_prefix(eol == std::string_view::npos ? header.size() : eol + 2);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) return broke("a header line without ':'");
      if (!EqualsIgnoringCase(Trim(line.substr(0, colon)), "Content-Length")) continue;
      std::string_view value = Trim(line.substr(colon + 1));
      // At most nine digits keep the sum below 1,000,000,000, so it cannot overflow even a 32-bit
      // size_t before it is compared with kMaxBody.
      if (value.empty() || value.size() > 9) return broke("Content-Length is not a number up to 1 MiB");
      // Starting again from zero lets the last of several Content-Length lines win.
      length = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return broke("Content-Length is not a number");
        length = length * 10 + static_cast<size_t>(c - '0');
      }
      have_length = true;
    }
    if (!have_length) return broke("a message without Content-Length");
    if (length > kMaxBody) {
      return broke("a message of " + std::to_string(length) + " bytes; at most " + std::to_string(kMaxBody) +
                   " are taken");
    }
    buffer_.erase(0, end + 4);
    body_length_ = length;
    in_body_ = true;
  }
  // in_body_ stays set here, so the next call goes on waiting for the body and does not look for a
  // header.
  if (buffer_.size() < body_length_) return Result::kNone;
  const std::string body = buffer_.substr(0, body_length_);
  // The body leaves the buffer before it is parsed, so bad JSON costs one message and the next
  // header is still found.
  buffer_.erase(0, body_length_);
  in_body_ = false;
  auto parsed = Json::Parse(body, &error);
  if (!parsed) {
    error = "the message is not JSON: " + error;
    return Result::kMalformed;
  }
  if (!parsed->is_object()) {
    error = "the message is not a JSON object";
    return Result::kMalformed;
  }
  message = std::move(*parsed);
  return Result::kMessage;
}

std::string FrameDapMessage(const Json& message) {
  const std::string body = message.Dump();
  // The length counts bytes, not characters, as the receiving side does.
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace tsu
