// Standard input and loopback connections, polled without waiting.
#include "kit/debug_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tsu {

namespace {
// Moves bytes between the program and a debugger without blocking. Reading asks poll first and
// takes only what is there, while writing goes through a queue in the channel that Flush empties
// as far as the socket accepts. The listener hands each accepted connection over as a channel that
// owns its descriptor, whereas standard input is only borrowed. An end of input, a failed transfer
// or an overfull queue clears open_, after which the channel neither reads nor sends.
bool Readable(int fd) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
}  // namespace

ByteChannel::ByteChannel(int read_fd, int write_fd, bool owned)
    : read_fd_(read_fd), write_fd_(write_fd), owned_(owned) {}

ByteChannel::~ByteChannel() {
  if (!owned_) return;
  // A last attempt: whatever the other end does not take now is lost.
  Flush();
  if (read_fd_ >= 0) ::close(read_fd_);
  // An accepted connection uses one descriptor both ways, and it must be closed once only.
  if (write_fd_ >= 0 && write_fd_ != read_fd_) ::close(write_fd_);
}

bool ByteChannel::Read(std::string& out, size_t limit) {
  if (!open_ || read_fd_ < 0) return false;
  char buffer[16384];
  while (limit > 0 && Readable(read_fd_)) {
    // poll said there is something (or an end): one read returns without waiting.
    const ssize_t n = ::read(read_fd_, buffer, std::min(sizeof buffer, limit));
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Zero is the end of the stream. Bytes appended earlier in this call stay in `out` although
    // the result is false.
    if (n <= 0) {
      open_ = false;
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
    limit -= static_cast<size_t>(n);
  }
  return true;
}

void ByteChannel::Write(std::string_view bytes) {
  if (!open_ || write_fd_ < 0) return;
  pending_.append(bytes);
  Flush();
  // Checked after Flush, so only bytes the other end has not taken count towards the limit.
  if (pending_.size() > kMaxPending) {
    pending_.clear();
    open_ = false;
  }
}

void ByteChannel::Flush() {
  while (open_ && !pending_.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(write_fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      open_ = false;
      return;
    }
    // A send may take only part of the queue; the rest keeps its order.
    pending_.erase(0, static_cast<size_t>(n));
  }
}

std::unique_ptr<ByteChannel> StandardInputChannel() { return std::make_unique<ByteChannel>(STDIN_FILENO, -1, false); }

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool LoopbackListener::Listen(uint16_t port, std::string* error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // With port 0 the system picks one, so the real number is read back from the socket.
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  fd_ = fd;
  port_ = ntohs(addr.sin_port);
  return true;
}

std::unique_ptr<ByteChannel> LoopbackListener::Accept() {
  if (fd_ < 0) return nullptr;
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is asked
  // for again.
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<ByteChannel>(fd, fd, true);
}

void WaitForInput(std::span<const int> fds, int ms) {
  std::vector<pollfd> polled;
  for (int fd : fds) {
    if (fd >= 0) polled.push_back({.fd = fd, .events = POLLIN, .revents = 0});
  }
  ::poll(polled.data(), polled.size(), ms);
}

}  // namespace tsu
