// The debugger's ways in: standard input and a TCP port on the loopback address. Every call
// returns at once (a frame never waits on a debugger); only WaitForInput waits, and only as
// long as it is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tsu {

// A stream of bytes read and written without waiting: standard input, or one connection.
class ByteChannel {
 public:
  // Bytes queued to be sent past this close the channel (a client that stopped reading).
  static constexpr size_t kMaxPending = 8u << 20;

  ByteChannel(int read_fd, int write_fd, bool owned);
  ~ByteChannel();
  ByteChannel(const ByteChannel&) = delete;
  ByteChannel& operator=(const ByteChannel&) = delete;

  // Appends what has arrived (at most `limit` bytes) to `out`; false once the other end
  // has closed or the stream failed.
  bool Read(std::string& out, size_t limit = 65536);
  // Queues `bytes` and sends what the other end takes now; the rest goes with later calls.
  void Write(std::string_view bytes);
  // Sends what is queued as far as the other end takes it now.
  void Flush();
  bool open() const { return open_; }
  int read_fd() const { return read_fd_; }
  size_t pending() const { return pending_.size(); }

 private:
  int read_fd_;
  int write_fd_;
  bool owned_;
  bool open_ = true;
  std::string pending_;
};

// The player's standard input, read only (never closed by the channel).
std::unique_ptr<ByteChannel> StandardInputChannel();

class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on 127.0.0.1 only, at `port` (0: any free port). False with `error` in words.
  bool Listen(uint16_t port, std::string* error);
  // The port listened on.
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // A connection that has come in, or null.
  std::unique_ptr<ByteChannel> Accept();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Waits at most `ms` milliseconds for one of `fds` (negative ones are left out) to have
// something to read.
void WaitForInput(std::span<const int> fds, int ms);

}  // namespace tsu
