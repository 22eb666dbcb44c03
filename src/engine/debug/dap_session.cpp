// Debug Adapter Protocol requests and events.
#include "engine/debug/dap_session.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/script/variables.h"

namespace tsu {

namespace {
// Translates between a protocol client and the debugger. Receive passes bytes to the reader and
// each request to Handle, which calls the debugger and queues a response; the callbacks set in the
// constructor queue events when the debugger stops, resumes or halts. Both go through one output
// string and one sequence counter, so TakeOutput yields them in the order they arose. The host has
// to keep collecting that output, also after the session has closed, since the last answer is
// queued before closing.
constexpr int kThread = 1;
// Scope references: 1 + the bank's place in this table.
struct Bank {
  char letter;
  uint16_t base;
  int size;
};
// The order is part of the answers: scopes hands out index + 1 as the reference and Variables
// subtracts 1 again, so V is 1, L is 8 and G is 9. Both read this table, so a new bank needs an
// entry here and the array's size raised.
constexpr std::array<Bank, 9> kBanks{{{'V', kCodeV, Variables::kV},
                                      {'S', kCodeS, Variables::kS},
                                      {'F', kCodeF, Variables::kF},
                                      {'E', kCodeE, Variables::kE},
                                      {'B', kCodeB, Variables::kB},
                                      {'D', kCodeD, Variables::kD},
                                      {'R', kCodeR, Variables::kR},
                                      {'L', kCodeL, 100},
                                      {'G', kCodeG, Variables::kG}}};
constexpr int64_t kMaxVariablesAnswered = 1000;
constexpr size_t kMaxBreakpointsPerFile = 1000;
constexpr int kMessagesPerCall = 64;

// A script without a known source file gets a name but no path. setBreakpoints falls back to the
// name in the same way, so a client can send this source back.
Json SourceOf(const std::string& script, const std::string& file) {
  Json source = Json::Object();
  if (file.empty()) {
    source.Set("name", script);
  } else {
    const size_t slash = file.find_last_of('/');
    source.Set("name", slash == std::string::npos ? file : file.substr(slash + 1)).Set("path", file);
  }
  return source;
}
}  // namespace

DapSession::DapSession(Debugger& debugger, std::function<void()> quit) : debugger_(debugger), quit_(std::move(quit)) {
  debugger_.SetEvents(
      {.stopped =
           [this](StopReason reason, int id) {
             Json body = Json::Object();
             body.Set("reason", StopReasonName(reason)).Set("threadId", kThread).Set("allThreadsStopped", true);
             // The id is sent when it is positive; a stop without a breakpoint id leaves the field
             // out.
             if (id > 0) body.Set("hitBreakpointIds", Json::Array().Push(id));
             Event("stopped", std::move(body));
           },
       .resumed =
           [this] { Event("continued", Json::Object().Set("threadId", kThread).Set("allThreadsContinued", true)); },
       .halted =
           [this] {
             Output("the story halted\n");
             // Exited checks the same flag, so a story that halts before the player ends does not
             // report its termination twice.
             if (!terminated_) Event("terminated");
             terminated_ = true;
           }});
}

// The callbacks hold this session's address, so they have to be taken out of the debugger, which
// is held by reference and can outlive the session.
DapSession::~DapSession() { debugger_.SetEvents({}); }

void DapSession::Receive(std::string_view bytes) {
  reader_.Feed(bytes);
  // A frame answers a bounded number of requests; the rest wait for the next frames.
  for (int handled = 0; handled < kMessagesPerCall; ++handled) {
    Json message;
    std::string error;
    switch (reader_.Next(message, error)) {
      case DapReader::Result::kNone:
        return;
      case DapReader::Result::kMessage:
        if (message["type"].String() == "request" && message["command"].is_string()) {
          Handle(message);
        } else {
          Respond(message, false, Json::Object(), "only requests are taken (with a \"command\")");
        }
        break;
      case DapReader::Result::kMalformed:
        Respond(Json::Object(), false, Json::Object(), error);
        // There is no usable request to refer to, so an empty object stands in for it and
        // request_seq becomes 0.
        break;
      case DapReader::Result::kBroken:
        // Queued before Leave, so the reason is in the output when the host sees closed() and
        // collects the rest.
        Output("tsumugi: the connection is closed: " + error + "\n", "stderr");
        Leave();
        return;
    }
    // A disconnect handled in this round ends the loop, and requests that came behind it stay
    // unanswered.
    if (closed_) return;
  }
}

// The exchange leaves the queue empty, so no byte is handed out twice.
std::string DapSession::TakeOutput() { return std::exchange(out_, {}); }

void DapSession::Respond(const Json& request, bool success, Json body, const std::string& message) {
  Json r = Json::Object();
  // Responses and events draw from the same counter; request_seq is what ties a response to its
  // request.
  r.Set("seq", seq_++).Set("type", "response").Set("request_seq", request["seq"].Int(0));
  r.Set("success", success).Set("command", request["command"].String());
  if (!message.empty()) r.Set("message", message);
  r.Set("body", std::move(body));
  out_ += FrameDapMessage(r);
}

void DapSession::Event(const char* name, Json body) {
  Json e = Json::Object();
  e.Set("seq", seq_++).Set("type", "event").Set("event", name).Set("body", std::move(body));
  out_ += FrameDapMessage(e);
}

void DapSession::Output(const std::string& text, const char* category) {
  Event("output", Json::Object().Set("category", category).Set("output", text));
}

void DapSession::Exited(int status) {
  if (!terminated_) Event("terminated");
  terminated_ = true;
  Event("exited", Json::Object().Set("exitCode", status));
}

// The callbacks go first, so that resuming the story does not queue events for a client that has
// left. Breakpoints are deleted before Continue, or the story could stop again with nobody to
// resume it.
void DapSession::Leave() {
  closed_ = true;
  // Nobody is there to continue the story: it runs on without breakpoints.
  debugger_.SetEvents({});
  debugger_.DeleteAllBreakpoints();
  debugger_.Release();
  if (debugger_.paused()) debugger_.Continue();
}

Json DapSession::Variables(const Json& args) const {
  Json list = Json::Array();
  const int64_t ref = args["variablesReference"].Int(0);
  // An unknown reference gives an empty list, not an error; 0 is among them, as it means "no
  // children" in the protocol.
  if (ref < 1 || ref > static_cast<int64_t>(kBanks.size())) return list;
  const Bank& bank = kBanks[static_cast<size_t>(ref - 1)];
  // Start and count are limited separately and the loop then stops at the bank's end. For L with
  // its 100 values, start 90 and count 50 give L90 to L99; start 200 becomes 100 and gives
  // nothing. Without a count, up to 100 values are answered.
  const int64_t start = std::clamp<int64_t>(args["start"].Int(0), 0, bank.size);
  const int64_t count =
      std::clamp<int64_t>(args["count"].Int(std::min<int64_t>(100, bank.size)), 0, kMaxVariablesAnswered);
  for (int64_t i = start; i < std::min<int64_t>(start + count, bank.size); ++i) {
    const auto code = static_cast<uint16_t>(bank.base + i);
    Json v = Json::Object();
    v.Set("name", std::string(1, bank.letter) + std::to_string(i));
    // The reference 0 marks the value as a leaf that the client cannot expand.
    v.Set("value", std::to_string(const_cast<Debugger&>(debugger_).Peek(code))).Set("variablesReference", 0);
    list.Push(std::move(v));
  }
  return list;
}

void DapSession::Handle(const Json& request) {
  const std::string& command = request["command"].String();
  const Json& args = request["arguments"];
  if (command == "initialize") {
    Json caps = Json::Object();
    caps.Set("supportsConfigurationDoneRequest", true).Set("supportsSetVariable", true);
    caps.Set("supportsEvaluateForHovers", true).Set("supportsTerminateRequest", true);
    Respond(request, true, std::move(caps));
    // Sent after the response: it tells the client that breakpoints may now be set, a phase that
    // configurationDone closes.
    Event("initialized");
  } else if (command == "launch" || command == "attach") {
    // Remembered for disconnect, which by default ends a player that was launched and leaves one
    // that was attached to running.
    launched_ = command == "launch";
    debugger_.SetStopAtEntry(args["stopOnEntry"].Bool(false));
    Respond(request, true);
    for (const std::string& p : debugger_.problems()) Output("tsumugi: source map " + p + "\n", "stderr");
    const size_t mapped = debugger_.source_map().scripts.size();
    Output("tsumugi: " + std::to_string(mapped) + " scripts mapped to their sources\n");
  } else if (command == "setBreakpoints") {
    const Json& source = args["source"];
    const std::string file = source["path"].is_string() ? source["path"].String() : source["name"].String();
    std::vector<int> lines;
    for (const Json& b : args["breakpoints"].items()) lines.push_back(static_cast<int>(b["line"].Int(0)));
    // The plain list of line numbers is the protocol's older form and is read only when
    // "breakpoints" is absent. An empty "breakpoints" array therefore still counts, and passes on
    // an empty list of lines.
    if (!args.Has("breakpoints")) {
      for (const Json& l : args["lines"].items()) lines.push_back(static_cast<int>(l.Int(0)));
    }
    // Too many lines refuse the whole request before the debugger is called, so the breakpoints
    // set earlier stay as they are.
    if (lines.size() > kMaxBreakpointsPerFile) {
      Respond(request, false, Json::Object(),
              "at most " + std::to_string(kMaxBreakpointsPerFile) + " breakpoints are taken in one file");
      return;
    }
    Json made = Json::Array();
    for (const Breakpoint& b : debugger_.SetFileBreakpoints(file, lines)) {
      Json j = Json::Object();
      j.Set("id", b.id).Set("verified", b.verified).Set("line", b.line).Set("source", source);
      if (!b.message.empty()) j.Set("message", b.message);
      made.Push(std::move(j));
    }
    Respond(request, true, Json::Object().Set("breakpoints", std::move(made)));
  } else if (command == "setExceptionBreakpoints") {
    // No exception filters are offered, so the empty answer merely satisfies clients that send
    // this request regardless.
    Respond(request, true, Json::Object().Set("breakpoints", Json::Array()));
  } else if (command == "configurationDone") {
    Respond(request, true);
    debugger_.Release();
  } else if (command == "threads") {
    Json thread = Json::Object().Set("id", kThread).Set("name", "story");
    Respond(request, true, Json::Object().Set("threads", Json::Array().Push(std::move(thread))));
  } else if (command == "stackTrace") {
    Json frames = Json::Array();
    int id = 1;
    const auto all = debugger_.Frames();
    for (const DebugFrame& f : all) {
      Json j = Json::Object();
      j.Set("id", id++).Set("name", f.script).Set("source", SourceOf(f.script, f.file));
      // Column 1 goes with a known line; a frame without one reports 0 for both.
      j.Set("line", f.line).Set("column", f.line > 0 ? 1 : 0);
      frames.Push(std::move(j));
    }
    Respond(request, true,
            Json::Object().Set("stackFrames", std::move(frames)).Set("totalFrames", static_cast<int>(all.size())));
  } else if (command == "scopes") {
    Json scopes = Json::Array();
    for (size_t i = 0; i < kBanks.size(); ++i) {
      Json s = Json::Object();
      s.Set("name", std::string(1, kBanks[i].letter)).Set("variablesReference", static_cast<int>(i + 1));
      // Banks of more than 1000 values are marked expensive, which asks the client not to fetch
      // them unprompted.
      s.Set("indexedVariables", kBanks[i].size).Set("expensive", kBanks[i].size > 1000);
      scopes.Push(std::move(s));
    }
    Respond(request, true, Json::Object().Set("scopes", std::move(scopes)));
  } else if (command == "variables") {
    Respond(request, true, Json::Object().Set("variables", Variables(args)));
  } else if (command == "setVariable") {
    // The name is the one Variables gave out, so name V12 and value 7 become the assignment "V12 =
    // 7", the same form the console's set command passes on.
    const DebugValue v = debugger_.Assign(args["name"].String() + " = " + args["value"].String());
    if (v.ok) {
      Respond(request, true, Json::Object().Set("value", v.text));
    } else {
      Respond(request, false, Json::Object(), v.text);
    }
  } else if (command == "evaluate") {
    const DebugValue v = debugger_.Evaluate(args["expression"].String());
    if (v.ok) {
      Respond(request, true, Json::Object().Set("result", v.text).Set("variablesReference", 0));
    } else {
      Respond(request, false, Json::Object(), v.text);
    }
  } else if (command == "continue") {
    // The response is queued before the debugger acts, so an event raised by resuming comes after
    // it. The step requests and pause keep the same order.
    Respond(request, true, Json::Object().Set("allThreadsContinued", true));
    debugger_.Continue();
  } else if (command == "next" || command == "stepIn" || command == "stepOut") {
    Respond(request, true);
    if (command == "next") debugger_.StepOver();
    if (command == "stepIn") debugger_.StepIn();
    if (command == "stepOut") debugger_.StepOut();
  } else if (command == "pause") {
    Respond(request, true);
    debugger_.Pause();
  } else if (command == "disconnect" || command == "terminate") {
    Respond(request, true);
    // terminate ends the player in either case. disconnect follows terminateDebuggee if the client
    // sent it, and otherwise whether the session was launched.
    const bool end = command == "terminate" || args["terminateDebuggee"].Bool(launched_);
    if (end && quit_) quit_();
    // After terminate the session stays open, so Exited can still report the end to the client.
    if (command == "disconnect") Leave();
  } else {
    Respond(request, false, Json::Object(), "the request '" + command + "' is not supported");
  }
}

}  // namespace tsu
