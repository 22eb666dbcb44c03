// The framing of Debug Adapter Protocol messages: a header block with Content-Length, a
// blank line, then that many bytes of JSON. Sizes are bounded so a client can neither
// exhaust memory nor make the reader wait for a body that will never fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/debug/json.h"

namespace tsu {

class DapReader {
 public:
  static constexpr size_t kMaxBody = 1u << 20;
  static constexpr size_t kMaxHeader = 4096;

  enum class Result {
    kNone,       // no whole message yet
    kMessage,    // `message` holds a JSON object
    kMalformed,  // a whole message that is not a JSON object; the framing goes on
    kBroken,     // the framing cannot be followed (a bad header, a body over kMaxBody)
  };

  void Feed(std::string_view bytes);
  // The next message of what was fed; `error` says what is wrong for kMalformed and
  // kBroken. After kBroken every call gives kBroken.
  Result Next(Json& message, std::string& error);
  bool broken() const { return broken_; }
  // Bytes fed and not yet read as messages.
  size_t buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
  size_t body_length_ = 0;  // of the message whose header was read
  bool in_body_ = false;
  bool broken_ = false;
  std::string broken_why_;
};

// One message with its header, ready to send.
std::string FrameDapMessage(const Json& message);

}  // namespace tsu
