// Message lines to a file, a listening socket and the clipboard.
#include "kit/text_out.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

// Checks that lines given to TextOut reach a file, a Unix stream socket and a clipboard callback,
// and that trouble at one leaves the others working. Listen stands in for the outside reader: it
// returns a listening descriptor the caller must close, or -1 when bind or listen fails. FileText
// reads back what was written, and each test keeps its paths in its own temporary folder.
int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An unreadable file gives a marker text, so a failed comparison tells it apart from an empty
// file.
std::string FileText(const fs::path& p) {
  auto bytes = ReadFileBytes(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
}

TEST(TextOutTest, EachLineReachesTheFileTheSocketAndTheClipboard) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "lines.txt";
  const std::string socket_path = (dir.path() / "reader.sock").string();
  std::vector<std::string> clipboard;
  TextOut out(file.string(), socket_path, [&](std::string_view s) {
    clipboard.emplace_back(s);
    return false;  // no clipboard: nothing else notices
  });
  out.Line("まだ誰も聞いていない");  // no reader yet: the socket is skipped
  const int listener = Listen(socket_path);
  ASSERT_GE(listener, 0);
  // TextOut was built before the socket existed, so it has to connect here, at a later line. The
  // line skipped earlier is not sent again.
  out.Line("こんにちは");
  out.Line("second line");
  EXPECT_EQ(FileText(file), "まだ誰も聞いていない\nこんにちは\nsecond line\n");
  EXPECT_EQ(clipboard, (std::vector<std::string>{"まだ誰も聞いていない", "こんにちは", "second line"}));
  // The connection waits in the listen queue, so accepting after both lines is fine. Both must
  // share this one connection to arrive in this one stream.
  const int reader = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(reader, 0);
  std::string got(256, '\0');
  const ssize_t n = ::recv(reader, got.data(), got.size(), 0);
  ASSERT_GT(n, 0);
  got.resize(static_cast<size_t>(n));
  EXPECT_EQ(got, "こんにちは\nsecond line\n");
  ::close(reader);
  ::close(listener);
}

TEST(TextOutTest, AnUnwritableFileAndAMissingReaderDoNotStopTheOthers) {
  testing::TempDir dir;
  std::vector<std::string> clipboard;
  TextOut out((dir.path() / "no-such-folder" / "lines.txt").string(), (dir.path() / "nobody.sock").string(),
              [&](std::string_view s) {
                clipboard.emplace_back(s);
                return true;
              });
  out.Line("one");
  out.Line("two");
  EXPECT_EQ(clipboard, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
}

}  // namespace
}  // namespace tsu
