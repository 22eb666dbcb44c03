// Message lines out of the player as they appear: appended to a file, sent to a local
// socket a reader listens on (a dictionary, a translator, a screen reader), put on the
// clipboard. Each destination fails quietly: the game never waits for a reader.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tsu {

class TextOut {
 public:
  // Empty paths and a null clipboard leave that destination out.
  TextOut(std::string file_path, std::string socket_path, std::function<bool(std::string_view)> clipboard);
  ~TextOut();
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // One line of text (UTF-8, without its line end) to every destination.
  void Line(std::string_view utf8);

 private:
  bool Connect();

  std::string file_path_;
  std::string socket_path_;
  std::function<bool(std::string_view)> clipboard_;
  int socket_ = -1;
};

}  // namespace tsu
