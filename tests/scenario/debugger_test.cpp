// The debugger driven as its users drive it: a Debug Adapter Protocol client on a loopback
// socket sets a breakpoint, runs to it, steps into and out of a call, reads and sets
// variables and runs the story to its end; hostile messages are refused without stopping
// the frames.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/debug/dap_reader.h"
#include "engine/debug/dap_session.h"
#include "engine/debug/debug_host.h"
#include "support/script_title.h"

namespace tsu {
namespace {

using testing::ScriptRun;

// The story: _START calls SUB on line 2.
const std::map<std::string, std::string> kStory = {
    {"_start", "!V12 = 5\n@CALL SUB\n!V13 = V12 + 1\n; a remark\n!V14 = 7\n"},
    {"sub", "!S100 = 42\n@RETURN\n"},
};

// The client shares one thread with the engine, so nothing is answered while it merely waits:
// Await has to run the host's and the story's frames itself. It keeps references to both, which
// must outlive it.
class DapClient {
 public:
  DapClient(ScriptRun& run, DebugHost& host) : run_(run), host_(host) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(host.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection for a listening socket by itself, so this returns before
    // the host has run a frame to take the client in.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~DapClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  void SendRaw(const std::string& bytes) {
    // Without MSG_NOSIGNAL, sending to a connection the host has closed would raise SIGPIPE and
    // end the whole test program instead of failing this check.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Returns the number the request went out with, which Response matches against "request_seq". It
  // does not wait for anything.
  int Send(const std::string& command, Json args = Json::Object()) {
    Json r = Json::Object();
    r.Set("seq", seq_).Set("type", "request").Set("command", command).Set("arguments", std::move(args));
    SendRaw(FrameDapMessage(r));
    return seq_++;
  }
  // Runs frames until a message passes `wanted` (messages before it are kept in `seen`).
  Json Await(const std::function<bool(const Json&)>& wanted, int frames = 300) {
    for (int i = 0; i < frames; ++i) {
      // One read can bring several messages, so those already buffered are looked at before
      // another frame runs. The ones after a match stay in the reader for the next call. The ones
      // before it are only in `seen`, so waits must follow the order in which the messages arrive.
      for (;;) {
        Json m;
        std::string error;
        const auto r = reader_.Next(m, error);
        if (r == DapReader::Result::kNone) break;
        if (r != DapReader::Result::kMessage) {
          ADD_FAILURE() << error;
          return Json();
        }
        seen.push_back(m);
        if (wanted(m)) return m;
      }
      // The host's frame handles the requests and the engine's frame moves the story on; a stop at
      // a breakpoint needs both.
      host_.Frame(false);
      run_.Frames(1);
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      // Waits at most 2 ms for data, so a slow answer gets some time in each round while the frame
      // limit still ends the wait.
      if (::poll(&p, 1, 2) > 0) {
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // Zero means that the host closed the connection and a negative value that the read
        // failed; both end the wait with an empty Json and set `closed`.
        if (n <= 0) {
          closed = true;
          return Json();
        }
        reader_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      }
    }
    ADD_FAILURE() << "no such message in " << frames << " frames";
    return Json();
  }
  // Events can come in between, so both the type and the request number have to match.
  Json Response(int seq) {
    return Await([seq](const Json& m) { return m["type"].String() == "response" && m["request_seq"].Int() == seq; });
  }
  // For requests that must succeed: a refusal fails the test here, and only the body is returned.
  // A request expected to be refused goes through Send and Response instead.
  Json Request(const std::string& command, Json args = Json::Object()) {
    Json r = Response(Send(command, std::move(args)));
    EXPECT_TRUE(r["success"].Bool()) << command << ": " << r.Dump();
    return r["body"];
  }
  // Returns the whole message, not just the body, unlike Request.
  Json EventNamed(const std::string& name) {
    return Await([name](const Json& m) { return m["type"].String() == "event" && m["event"].String() == name; });
  }
  // Asks for a single entry of the bank, from `index` on; "?" stands for an empty answer, so a
  // comparison fails instead of reading past the list.
  std::string Variable(int scope, int index) {
    Json body =
        Request("variables", Json::Object().Set("variablesReference", scope).Set("start", index).Set("count", 1));
    return body["variables"].items().empty() ? "?" : body["variables"].items()[0]["value"].String();
  }
  std::pair<std::string, int64_t> Top() {
    Json frames = Request("stackTrace", Json::Object().Set("threadId", 1))["stackFrames"];
    if (frames.items().empty()) return {"", 0};
    return {frames.items()[0]["name"].String(), frames.items()[0]["line"].Int()};
  }

  // Every message taken from the reader is added, the matching ones too, and nothing clears the
  // list.
  std::vector<Json> seen;
  bool closed = false;

 private:
  ScriptRun& run_;
  DebugHost& host_;
  DapReader reader_;
  int fd_ = -1;
  bool connected_ = false;
  int seq_ = 1;
};

TEST(DebuggerTest, AdapterSessionRunsToABreakpointStepsReadsAndSetsVariables) {
  ScriptRun run(kStory, {}, true);
  std::string error;
  // Port 0 lets the system pick a free port, which the client then reads from the host; parallel
  // test runs do not collide.
  auto host = DebugHost::Adapter(*run.engine, 0, &error);
  ASSERT_TRUE(host) << error;
  ASSERT_TRUE(run.Boot());
  // Until a client has configured its breakpoints the story does not start.
  for (int i = 0; i < 20; ++i) {
    host->Frame(false);
    run.Frames(1);
  }
  EXPECT_EQ(run.V(12), 0);

  DapClient client(run, *host);
  ASSERT_TRUE(client.connected());
  Json caps = client.Request("initialize", Json::Object().Set("adapterID", "tsumugi"));
  EXPECT_TRUE(caps["supportsConfigurationDoneRequest"].Bool());
  client.EventNamed("initialized");
  client.Request("launch");
  Json set =
      client.Request("setBreakpoints", Json::Object()
                                           .Set("source", Json::Object().Set("path", "/anywhere/scripts/_start.s"))
                                           .Set("breakpoints", Json::Array().Push(Json::Object().Set("line", 2))));
  ASSERT_EQ(set["breakpoints"].items().size(), 1u);
  EXPECT_TRUE(set["breakpoints"].items()[0]["verified"].Bool()) << set.Dump();
  client.Request("configurationDone");

  Json stopped = client.EventNamed("stopped");
  EXPECT_EQ(stopped["body"]["reason"].String(), "breakpoint");
  EXPECT_EQ(client.Top(), std::make_pair(std::string("_START"), int64_t{2}));
  EXPECT_EQ(run.V(12), 5);

  // Into the call and out of it again.
  client.Request("stepIn", Json::Object().Set("threadId", 1));
  EXPECT_EQ(client.EventNamed("stopped")["body"]["reason"].String(), "step");
  Json frames = client.Request("stackTrace", Json::Object().Set("threadId", 1))["stackFrames"];
  ASSERT_EQ(frames.items().size(), 2u) << frames.Dump();
  EXPECT_EQ(frames.items()[0]["name"].String(), "SUB");
  EXPECT_EQ(frames.items()[0]["line"].Int(), 1);
  EXPECT_EQ(frames.items()[1]["name"].String(), "_START");
  EXPECT_EQ(frames.items()[1]["line"].Int(), 2);
  client.Request("stepOut", Json::Object().Set("threadId", 1));
  client.EventNamed("stopped");
  EXPECT_EQ(client.Top(), std::make_pair(std::string("_START"), int64_t{3}));

  // The banks as scopes; V and S read, V set.
  Json scopes = client.Request("scopes", Json::Object().Set("frameId", 1))["scopes"];
  ASSERT_GE(scopes.items().size(), 2u);
  EXPECT_EQ(scopes.items()[0]["name"].String(), "V");
  EXPECT_EQ(scopes.items()[1]["name"].String(), "S");
  // The references come from the answer, as a client must treat them as opaque numbers.
  const int v = static_cast<int>(scopes.items()[0]["variablesReference"].Int());
  const int s = static_cast<int>(scopes.items()[1]["variablesReference"].Int());
  EXPECT_EQ(client.Variable(v, 12), "5");
  EXPECT_EQ(client.Variable(s, 100), "42");
  Json written =
      client.Request("setVariable", Json::Object().Set("variablesReference", v).Set("name", "V12").Set("value", "9"));
  EXPECT_EQ(written["value"].String(), "9");
  // Read from the engine itself, so the answer's "9" is not just an echo of the request.
  EXPECT_EQ(run.V(12), 9);
  // 9 * 2 + 42 = 60, with the value just set and the one that SUB stored.
  EXPECT_EQ(client.Request("evaluate", Json::Object().Set("expression", "V12 * 2 + S100"))["result"].String(), "60");
  // A single "=" compares here and does not assign; a truth value comes back as the word "true".
  EXPECT_EQ(client.Request("evaluate", Json::Object().Set("expression", "V12 = 9 && S100 > 40"))["result"].String(),
            "true");
  Json bad = client.Response(client.Send("evaluate", Json::Object().Set("expression", "V12000")));
  EXPECT_FALSE(bad["success"].Bool());
  EXPECT_FALSE(bad["message"].String().empty());

  client.Request("next", Json::Object().Set("threadId", 1));
  client.EventNamed("stopped");
  EXPECT_EQ(client.Top().second, 4);
  EXPECT_EQ(run.V(13), 10);  // the line set with V12 = 9

  client.Request("continue", Json::Object().Set("threadId", 1));
  client.EventNamed("terminated");
  EXPECT_EQ(run.V(14), 7);
  client.Request("disconnect", Json::Object().Set("terminateDebuggee", false));
}

// Breakpoints by source path go through the title's source map, which is read again when
// a build rewrites it; a damaged map is named, never trusted.
TEST(DebuggerTest, SourceMapsFindScriptsAndAreReadAgainWhenChanged) {
  ScriptRun run(kStory, {}, true);
  ASSERT_TRUE(run.Boot());
  const std::string root = run.dir.path().string();
  // Only the source file differs between the two maps written below; the root, the script name and
  // the rows stay the same.
  auto map = [&](const std::string& file) {
    return "tsumugi source map 1\nroot\t" + root + "\nscript\t_START\t" + file + "\n0 1\n6 2\n13 3\n";
  };
  ASSERT_TRUE(WriteFileAtomic(run.dir.path() / "tl_scr.srcmap", map("scenes/first.s")));
  Debugger debugger(*run.engine, false, false);
  // Nothing in "first.s" resembles _START, so only the map can lead from the one to the other.
  Breakpoint b = debugger.AddBreakpoint(root + "/scenes/first.s", 2);
  EXPECT_TRUE(b.verified) << b.message;
  EXPECT_EQ(b.script, "_START");
  ASSERT_FALSE(debugger.Frames().empty());
  EXPECT_EQ(debugger.Frames()[0].file, root + "/scenes/first.s");

  ASSERT_TRUE(WriteFileAtomic(run.dir.path() / "tl_scr.srcmap", map("moved/elsewhere/second.s")));
  // The rewritten map is picked up without a call to LoadSourceMaps. The path lies outside the
  // map's root and is matched by its ending, "elsewhere/second.s".
  EXPECT_TRUE(debugger.AddBreakpoint("/another/checkout/elsewhere/second.s", 3).verified);
  // The path that worked a moment ago is unknown now: the new map replaces the old one and is not
  // added to it.
  EXPECT_FALSE(debugger.AddBreakpoint(root + "/scenes/first.s", 2).verified);

  ASSERT_TRUE(WriteFileAtomic(run.dir.path() / "broken.srcmap", std::string("not a map\n")));
  debugger.LoadSourceMaps();
  // One problem and not two: the intact map beside the broken one raises none.
  ASSERT_EQ(debugger.problems().size(), 1u);
  EXPECT_NE(debugger.problems()[0].find("broken.srcmap"), std::string::npos);
}

// What a hostile or broken client sends: a malformed message gets an error response and
// the session goes on; a framing that cannot be followed closes the connection. Nothing
// stops the story.
TEST(DebuggerTest, AdapterRefusesMalformedAndOversizedMessages) {
  struct Case {
    const char* what;
    std::string bytes;
    bool closes;
    const char* says;
  };
  Json many = Json::Array();
  // One more than the 1000 that the session accepts.
  for (int i = 1; i <= 1001; ++i) many.Push(Json::Object().Set("line", i));
  const std::string too_many = FrameDapMessage(
      Json::Object()
          .Set("seq", 5)
          .Set("type", "request")
          .Set("command", "setBreakpoints")
          .Set("arguments",
               Json::Object().Set("source", Json::Object().Set("path", "_start.s")).Set("breakpoints", many)));
  // Where the session goes on, Content-Length fits the body (9 bytes for the first case), so the
  // next message's start is known. Where it closes, the header itself is at fault. The length
  // 1048577 is one over the limit and is refused without any body having come.
  const std::vector<Case> cases = {
      {"not JSON", "Content-Length: 9\r\n\r\n{\"seq\":1,", false, "not JSON"},
      {"JSON but no object", "Content-Length: 2\r\n\r\n[]", false, "not a JSON object"},
      {"no command", "Content-Length: 13\r\n\r\n{\"seq\":1.5e3}", false, "only requests"},
      {"too deep", "Content-Length: 200\r\n\r\n" + std::string(200, '['), false, "nested too deep"},
      {"a request nobody knows",
       FrameDapMessage(Json::Object().Set("seq", 4).Set("type", "request").Set("command", "reboot")), false,
       "not supported"},
      {"breakpoints by the thousand", too_many, false, "at most 1000 breakpoints"},
      {"over 1 MiB", "Content-Length: 1048577\r\n\r\n", true, "at most 1048576"},
      {"no length", "Content-Type: json\r\n\r\n{}", true, "without Content-Length"},
      {"a length that is no number", "Content-Length: 12a\r\n\r\n", true, "not a number"},
      {"a header that never ends", std::string(5000, 'x'), true, "longer than 4096"},
  };
  ScriptRun run(kStory, {}, true);
  ASSERT_TRUE(run.Boot());
  Debugger debugger(*run.engine, false, false);
  for (const Case& c : cases) {
    // Each case has its own session, since some of them close it, while the debugger and the
    // engine are shared by all.
    DapSession session(debugger, nullptr);
    session.Receive(c.bytes);
    const std::string out = session.TakeOutput();
    EXPECT_EQ(session.closed(), c.closes) << c.what;
    // The reason is sent even when the connection is closed, so the output is checked in both
    // kinds of case.
    EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
    if (!c.closes) {
      // The next request is answered as if nothing had happened.
      session.Receive(FrameDapMessage(Json::Object().Set("seq", 9).Set("type", "request").Set("command", "threads")));
      EXPECT_NE(session.TakeOutput().find("\"story\""), std::string::npos) << c.what;
    }
  }
  // Split anywhere, messages still come whole.
  DapSession session(debugger, nullptr);
  const std::string two =
      FrameDapMessage(Json::Object().Set("seq", 1).Set("type", "request").Set("command", "threads")) +
      FrameDapMessage(Json::Object().Set("seq", 2).Set("type", "request").Set("command", "threads"));
  // A byte at a time puts a break at every possible place: inside the header, between header and
  // body, and between the two messages.
  for (char byte : two) session.Receive(std::string_view(&byte, 1));
  const std::string out = session.TakeOutput();
  EXPECT_NE(out.find("\"request_seq\":1"), std::string::npos);
  EXPECT_NE(out.find("\"request_seq\":2"), std::string::npos);
  run.Frames(5);
  // The story reaches its last line after all these sessions, so none of them left it paused.
  EXPECT_EQ(run.V(14), 7);
}

}  // namespace
}  // namespace tsu
