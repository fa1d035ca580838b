#include "ssh/connection_worker.h"

#include <libssh/server.h>  // ssh_send_keepalive is declared here but works for clients too
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "ssh/connection_threads.h"
#include "ssh/libssh_session.h"

namespace velmora {

ConnectionWorker::ConnectionWorker(std::shared_ptr<ConnectionLink> link, int fd,
                                   ConnectionSettings settings, HandshakeReply reply)
    : link_(std::move(link)), fd_(fd), settings_(settings), handshake_reply_(std::move(reply)) {}

ConnectionWorker::~ConnectionWorker() {
  if (event_ != nullptr) {
    ssh_event_remove_fd(event_, link_->wake_fd);
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  if (session_ != nullptr) ssh_free(session_);
  if (fd_ >= 0) ::close(fd_);
}

void ConnectionWorker::run() {
  if (start_handshake() && finish_handshake()) serve();
  finish();
}

bool ConnectionWorker::start_handshake() {
  session_ = ssh_new();
  if (session_ == nullptr) {
    handshake_reply_.send(Error("Could not create an SSH session"));
    return false;
  }
  if (auto configured = configure_session(session_, fd_); !configured) {
    handshake_reply_.send(std::move(configured).error());
    return false;
  }
  fd_ = -1;  // the session owns the socket from here on
  ssh_set_blocking(session_, 0);
  return true;
}

bool ConnectionWorker::finish_handshake() {
  for (;;) {
    int rc = ssh_connect(session_);
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) {
      handshake_reply_.send(Error(session_error(session_)));
      return false;
    }
    if (link_->stop) return false;  // abandoned: the waiter has gone
    wait_for_socket(100);
  }
  auto fingerprint = server_key_fingerprint(session_);
  bool ok = fingerprint.ok();
  handshake_reply_.send(std::move(fingerprint));
  return ok;
}

void ConnectionWorker::wait_for_socket(int timeout_ms) {
  pollfd fds[2] = {{ssh_get_fd(session_), POLLIN, 0}, {link_->wake_fd, POLLIN, 0}};
  ::poll(fds, 2, timeout_ms);
  if (fds[1].revents & POLLIN) link_->drain_wake();
}

void ConnectionWorker::serve() {
  event_ = ssh_event_new();
  if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK ||
      ssh_event_add_fd(event_, link_->wake_fd, POLLIN, &ConnectionWorker::on_wake, link_.get()) != SSH_OK) {
    return;
  }
  ssh_set_counters(session_, &socket_counter_, &raw_counter_);
  last_rx_ = std::chrono::steady_clock::now();
  logins_.emplace(session_, pending_);
  channels_.emplace(session_, pending_);
  tunnels_.emplace(session_, event_, pending_);
  for (;;) {
    run_requests();
    pending_.run_round();
    if (link_->stop || !alive() || !keep_alive()) return;
    ssh_event_dopoll(event_, poll_timeout_ms());
    channels_->replay_due();
  }
}

void ConnectionWorker::run_requests() {
  for (auto& request : link_->take()) request(*this);
}

bool ConnectionWorker::alive() const {
  return ssh_is_connected(session_) != 0 &&
         (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

// Anything received resets the count; otherwise a keepalive goes out once per silent interval,
// and the connection is given up when the interval after the last allowed one is silent too.
// Before the login no keepalive goes out: sshd answers one there only with "unimplemented", which
// libssh never takes for the reply it waits for, and it would send no keepalive again.
bool ConnectionWorker::keep_alive() {
  auto now = std::chrono::steady_clock::now();
  std::uint64_t rx = raw_counter_.in_packets + socket_counter_.in_bytes;
  if (rx != seen_rx_) {
    seen_rx_ = rx;
    last_rx_ = now;
    last_probe_ = {};
    unanswered_ = 0;
    awaiting_since_.reset();
    return true;
  }
  if (!logins_->logged_in()) return login_answered_in_time(now);
  if (now - std::max(last_rx_, last_probe_) < settings_.keepalive_interval) return true;
  if (unanswered_ >= settings_.keepalive_max) return false;
  send_keepalive();
  ++unanswered_;
  last_probe_ = now;
  return true;
}

// While the user types nothing is sent and the server waits; once something has gone out, a
// server silent as long as the keepalives would allow is given up.
bool ConnectionWorker::login_answered_in_time(std::chrono::steady_clock::time_point now) {
  std::uint64_t tx = raw_counter_.out_packets;
  if (tx != seen_tx_) {
    seen_tx_ = tx;
    if (!awaiting_since_) awaiting_since_ = now;
  }
  return !awaiting_since_ || now - *awaiting_since_ < settings_.keepalive_interval * (settings_.keepalive_max + 1);
}

// libssh keeps the state of its one global request: a non-blocking call that finds the answer
// to the previous keepalive only collects it and sends nothing. The first call collects (or, with
// nothing outstanding, sends); the second sends unless the first did or one is still unanswered.
void ConnectionWorker::send_keepalive() {
  std::uint64_t sent = raw_counter_.out_packets;
  ssh_send_keepalive(session_);
  if (raw_counter_.out_packets == sent) ssh_send_keepalive(session_);
}

int ConnectionWorker::poll_timeout_ms() const {
  using namespace std::chrono;
  auto due = std::max(last_rx_, last_probe_) + settings_.keepalive_interval;
  auto wait = duration_cast<milliseconds>(due - steady_clock::now()).count();
  // Pending steps are re-tried on every packet; the short bound covers steps that wait for
  // something other than a packet (a socket that became writable).
  long long bound = pending_.empty() ? 60'000 : 250;
  return static_cast<int>(std::clamp<long long>(wait, 1, bound));
}

void ConnectionWorker::finish() {
  // Dropping the leftover requests and steps drops their replies: the waiters learn that the
  // connection is lost.
  link_->close_and_take();
  // A pending agent login owns the fd libssh holds; libssh must forget it before it is closed.
  if (session_ != nullptr) ssh_set_agent_socket(session_, SSH_INVALID_SOCKET);
  pending_.clear();
  if (tunnels_) tunnels_->close_all();
  if (channels_) channels_->end_all();
  if (session_ != nullptr && ssh_is_connected(session_) && !connection_threads_exiting()) ssh_disconnect(session_);
}

int ConnectionWorker::on_wake(socket_t, int, void* userdata) {
  static_cast<ConnectionLink*>(userdata)->drain_wake();
  return 0;
}

}  // namespace velmora
