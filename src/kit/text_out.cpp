// Message lines to a file, a local socket and the clipboard.
#include "kit/text_out.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tsu {

TextOut::TextOut(std::string file_path, std::string socket_path, std::function<bool(std::string_view)> clipboard)
    : file_path_(std::move(file_path)), socket_path_(std::move(socket_path)), clipboard_(std::move(clipboard)) {}

TextOut::~TextOut() {
  if (socket_ >= 0) ::close(socket_);
}

// A reader may start after the player, or restart: each line tries again until one
// listens. Non-blocking, so a reader that stops reading only loses lines.
bool TextOut::Connect() {
  if (socket_ >= 0) return true;
  sockaddr_un addr{};
  if (socket_path_.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path_.data(), socket_path_.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  socket_ = fd;
  return true;
}

void TextOut::Line(std::string_view utf8) {
  std::string line(utf8);
  line += '\n';
  if (!file_path_.empty()) {
    // Opened for each line, so that the file can be moved away or emptied meanwhile.
    const int fd = ::open(file_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  if (!socket_path_.empty() && Connect()) {
    const ssize_t n = ::send(socket_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      ::close(socket_);
      socket_ = -1;
    }
  }
  if (clipboard_) clipboard_(utf8);
}

}  // namespace tsu
