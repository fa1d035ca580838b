/*
 * Drives the back end from lines of JSON. Each line is either a harness command, acted on at once,
 * or an invocation, handed to the command table with an object that writes the answer line.
 * Answers may come later and from other threads, so each invocation holds a token counted in a
 * shared CallsInFlight. At the end of input the page is reported gone, the host waits for the
 * count to reach zero or the grace period to pass, and background work is finished last.
 */
#include "headless/headless_host.h"

#include <condition_variable>
#include <iostream>
#include <string>

#include "lib/channel_table.h"

namespace velmora {

// Counts the invocations not answered yet, so the end of input can wait for them.
class CallsInFlight {
 public:
  // One token is one unanswered call. It can't be copied, so each increment has exactly one
  // decrement, and its shared pointer keeps the mutex and the count alive even if the token
  // outlives the host.
  class Token {
   public:
    explicit Token(std::shared_ptr<CallsInFlight> calls) : calls_(std::move(calls)) {
      std::lock_guard lock(calls_->mutex_);
      ++calls_->count_;
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() {
      std::lock_guard lock(calls_->mutex_);
      // Only the drop to zero concerns the waiter. The lock is released at the end of this body,
      // before calls_ lets go of the object that holds the mutex.
      if (--calls_->count_ == 0) calls_->idle_.notify_all();
    }

   private:
    std::shared_ptr<CallsInFlight> calls_;
  };

  void wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns at once when nothing is in flight. After the limit it returns as well, with calls
    // still open, and doesn't tell the caller which it was.
    idle_.wait_for(lock, limit, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

namespace {

class HeadlessInvocation : public Invocation {
 public:
  HeadlessInvocation(Json id, LineWriter write_line, std::shared_ptr<CallsInFlight> calls)
      : id_(std::move(id)), write_line_(std::move(write_line)), in_flight_(std::move(calls)) {}

  // Answering doesn't lower the count; that happens when the invocation is destroyed, after its
  // line has been written.
  void resolve(Json value) override {
    write_line_(dump_json(Json{{"id", id_}, {"ok", true}, {"value", std::move(value)}}));
  }
  void reject(std::string text) override {
    write_line_(dump_json(Json{{"id", id_}, {"ok", false}, {"error", std::move(text)}}));
  }

 private:
  Json id_;
  LineWriter write_line_;
  CallsInFlight::Token in_flight_;  // released when the invocation is gone
};

void complain(std::string_view what) { std::cerr << "velmora-headless: " << what << '\n'; }

}  // namespace

// Members are set in the order of their declaration, so write_line_ is ready when the shell takes
// its copy.
HeadlessHost::HeadlessHost(HeadlessOptions options)
    : runtime_(4, 4),
      write_line_(std::move(options.write_line)),
      end_grace_(options.end_grace),
      in_flight_(std::make_shared<CallsInFlight>()),
      shell_(std::make_shared<HeadlessShell>(write_line_)) {
  state_ = setup_app(shell_, runtime_, std::move(options.setup));
  ChannelTable channels = options.channels.size() > 0 ? std::move(options.channels) : product_channel_table();
  commands_ = std::make_unique<CommandTable>(state_, std::move(channels));
}

HeadlessHost::~HeadlessHost() {
  // Calls still running after the grace period are abandoned with the runtime; the answer
  // guards they hold reject them as the runtime lets go of them.
  runtime_.shutdown();
}

int HeadlessHost::run(std::istream& input) {
  std::string line;
  while (std::getline(input, line)) handle_line(line);
  end_of_input();
  return 0;
}

void HeadlessHost::handle_line(std::string_view line) {
  // Blank lines pass without a complaint, also the lone CR that an empty line with a CRLF end
  // leaves.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto parsed = parse_json(line);
  if (!parsed) return complain("ignored an input line that is not JSON: " + parsed.error().text());
  if (!parsed->is_object()) return complain("ignored an input line that is not a JSON object");
  // A line with a "harness" member is never an invocation, even if it has a "cmd" too.
  if (parsed->contains("harness")) return handle_harness(*parsed);
  handle_invocation(std::move(*parsed));
}

void HeadlessHost::handle_harness(const Json& line) {
  const Json* harness = find_member(line, "harness");
  if (*harness == "dialog") {
    const Json* answer = find_member(line, "answer");
    // A dialog line without an answer queues null, the same as a cancelled dialog.
    shell_->queue_dialog_answer(answer != nullptr ? *answer : Json(nullptr));
  } else if (*harness == "reload") {
    on_page_unloaded(*state_);
  } else {
    complain("ignored an unknown harness line");
  }
}

void HeadlessHost::handle_invocation(Json line) {
  Json id = line.contains("id") ? std::move(line["id"]) : Json(nullptr);
  // A missing or non-text command becomes an empty name and goes to the table like others.
  std::string command = line.contains("cmd") && line["cmd"].is_string() ? line["cmd"].get<std::string>() : "";
  Json args = line.contains("args") ? std::move(line["args"]) : Json(nullptr);
  std::unique_ptr<Invocation> invocation = std::make_unique<HeadlessInvocation>(std::move(id), write_line_, in_flight_);
  // The table gets the pointer by reference. When it returns false it must have left the
  // invocation in place, since the rejection is written through it.
  if (!commands_->handle_invoke(command, std::move(args), invocation)) {
    invocation->reject("Unknown command: " + command);
  }
}

void HeadlessHost::end_of_input() {
  on_page_unloaded(*state_);
  in_flight_->wait_idle(end_grace_);
  finish_background_work(*state_);
}

}  // namespace velmora
