#include "ssh/connection.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive is declared here but works for clients too
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "ssh/channel_inbox.h"

namespace velmora {
namespace {

constexpr const char* kConnectionLost = "SSH connection lost";
// libssh needs a host name even when it is handed a connected socket. A literal keeps libssh
// from parsing "user@host" out of it and from matching anything against configuration.
constexpr const char* kNeutralHost = "peer";

void init_libssh_once() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

std::string session_error(ssh_session session) {
  const char* text = ssh_get_error(session);
  return text != nullptr && *text != '\0' ? text : "SSH error";
}

Status configure_session(ssh_session session, int fd) {
  bool process_config = false;
  socket_t socket = fd;
  if (ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &process_config) < 0 ||
      ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") < 0 ||
      ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") < 0 ||
      ssh_options_set(session, SSH_OPTIONS_HOST, kNeutralHost) < 0 ||
      ssh_options_set(session, SSH_OPTIONS_FD, &socket) < 0) {
    return Error(session_error(session));
  }
  return {};
}

Result<std::string> server_key_fingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return Error(session_error(session));
  unsigned char* hash = nullptr;
  size_t length = 0;
  int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length);
  ssh_key_free(key);
  if (rc != 0) return Error("Could not hash the server's host key");
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return Error("Could not format the server's host key");
  std::string fingerprint = text;
  ssh_string_free_char(text);
  return fingerprint;
}

// The outcome of a finished auth call, or nothing while libssh still waits for the server.
std::optional<Result<AuthReply>> auth_outcome(int rc, ssh_session session) {
  switch (rc) {
    case SSH_AUTH_AGAIN: return std::nullopt;
    case SSH_AUTH_SUCCESS: return Result<AuthReply>(AuthReply::success);
    case SSH_AUTH_PARTIAL: return Result<AuthReply>(AuthReply::partial);
    case SSH_AUTH_DENIED: return Result<AuthReply>(AuthReply::denied);
    default: return Result<AuthReply>(Error(session_error(session)));
  }
}

KbdintRequest read_kbdint_request(ssh_session session) {
  KbdintRequest request;
  if (const char* name = ssh_userauth_kbdint_getname(session)) request.name = name;
  if (const char* instruction = ssh_userauth_kbdint_getinstruction(session)) {
    request.instruction = instruction;
  }
  int count = ssh_userauth_kbdint_getnprompts(session);
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    const char* text = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
    request.prompts.push_back({text != nullptr ? text : "", echo != 0});
  }
  return request;
}

template <class T>
using ReplyPtr = std::shared_ptr<typename OneShot<Result<T>>::Sender>;

// libssh words a refused channel as "... error (N) text"; N is the reason code of RFC 4254.
std::string channel_refusal(const std::string& libssh_text) {
  static constexpr const char* kReasons[] = {"AdministrativelyProhibited", "ConnectFailed",
                                             "UnknownChannelType", "ResourceShortage"};
  auto open = libssh_text.rfind('(');
  auto close = libssh_text.find(')', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close == open + 2) {
    int reason = libssh_text[open + 1] - '0';
    if (reason >= 1 && reason <= 4) return std::string("Failed to open channel (") + kReasons[reason - 1] + ")";
  }
  return libssh_text;
}

// A socket fd owned by a request until libssh has used it.
struct OwnedFd {
  explicit OwnedFd(int value) : fd(value) {}
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int fd;
};

}  // namespace

// What the Asio side and the connection thread share: the request queue and the flags.
struct SshConnection::Link {
  Link() : wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Link() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // False once the thread has ended; the request is then dropped (its waiter learns that the
  // connection is lost).
  bool post(Request request) {
    {
      std::lock_guard lock(mutex);
      if (ended) return false;
      requests.push_back(std::move(request));
    }
    wake();
    return true;
  }

  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
  }

  void drain_wake() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto got = ::read(wake_fd, &count, sizeof count);
  }

  std::deque<Request> take(bool end_now) {
    std::lock_guard lock(mutex);
    if (end_now) {
      ended = true;
      closed = true;
    }
    return std::exchange(requests, {});
  }

  std::mutex mutex;
  std::deque<Request> requests;
  bool ended = false;
  std::atomic<bool> closed{false};
  std::atomic<bool> stop{false};
  const int wake_fd;
};

// Everything libssh touches; lives on the connection thread only.
class SshConnection::Worker {
 public:
  using HandshakeReply = OneShot<Result<std::string>>::Sender;

  Worker(std::shared_ptr<Link> link, int fd, ConnectionSettings settings, HandshakeReply reply)
      : link_(std::move(link)), fd_(fd), settings_(settings), handshake_reply_(std::move(reply)) {}

  ~Worker() {
    if (event_ != nullptr) {
      ssh_event_remove_fd(event_, link_->wake_fd);
      ssh_event_remove_session(event_, session_);
      ssh_event_free(event_);
    }
    if (session_ != nullptr) ssh_free(session_);
    if (fd_ >= 0) ::close(fd_);
  }

  void run() {
    if (start_handshake() && finish_handshake()) serve();
    finish();
  }

  ssh_session session() const { return session_; }

  // A step that is repeated after every poll until it returns true (it then has replied).
  void add_pending(std::function<bool()> step) {
    if (!step()) pending_.push_back(std::move(step));
  }

  void open_channel(std::weak_ptr<ChannelInbox> inbox, ReplyPtr<std::uint64_t> reply);
  // Repeats `call` on the channel until libssh stops answering SSH_AGAIN.
  void channel_request(std::uint64_t id, ReplyPtr<std::monostate> reply,
                       std::function<int(ssh_channel)> call);
  void write_channel(std::uint64_t id, std::string bytes, ReplyPtr<std::monostate> reply);
  void signal_channel(std::uint64_t id, const std::string& name);
  void close_channel(std::uint64_t id);
  void resume_channel(std::uint64_t id);
  void open_tunnel(std::string host, std::uint16_t port,
                   ReplyPtr<std::unique_ptr<SshTunnel>> reply);
  void close_tunnel(std::uint64_t id);
  void agent_login(std::string user, std::shared_ptr<OwnedFd> agent, ReplyPtr<AuthReply> reply);

 private:
  // Bytes of one stream that libssh keeps for us while the inbox is full.
  struct HeldBytes {
    bool is_stderr = false;
    std::size_t count = 0;
  };
  // What arrived while the inbox was full, in the order the server sent it: libssh buffers the
  // two streams apart, so only this record can replay them (and the messages after them) in order.
  using Held = std::variant<HeldBytes, ChannelMessage>;

  struct Slot {
    Worker* worker = nullptr;
    std::uint64_t id = 0;
    ssh_channel channel = nullptr;
    std::weak_ptr<ChannelInbox> inbox;
    ssh_channel_callbacks_struct callbacks{};
    bool closed_by_peer = false;
    std::deque<Held> held;
    std::size_t kept[2] = {0, 0};  // what libssh buffers per stream (stdout, stderr)
  };

  // A direct-tcpip channel and the two pumps between it and `local_fd`.
  struct Tunnel {
    ssh_channel channel = nullptr;
    ssh_connector to_channel = nullptr;
    ssh_connector from_channel = nullptr;
    int local_fd = -1;
    ssh_channel_callbacks_struct callbacks{};
  };

  bool start_handshake();
  void stop_pumps(Tunnel& tunnel);
  static void on_tunnel_end(ssh_session, ssh_channel, void* userdata);
  bool finish_handshake();
  void wait_for_socket(int timeout_ms);
  void serve();
  void run_requests();
  void step_pending();
  bool alive() const;
  bool keep_alive();
  void send_keepalive();
  int poll_timeout_ms() const;
  void finish();
  Slot* find(std::uint64_t id);
  std::uint64_t add_channel(ssh_channel channel, std::weak_ptr<ChannelInbox> inbox);
  static void deliver(Slot& slot, ChannelMessage message);
  static void push_message(ChannelInbox& inbox, ChannelMessage message);
  static void hold_bytes(Slot& slot, bool is_stderr, std::size_t offered);
  // Hands on what is held, in order; with `respect_cap` only while the inbox has room.
  void replay_held(Slot& slot, ChannelInbox& inbox, bool respect_cap);
  void replay_due();

  static int on_wake(socket_t, int, void* userdata);
  static int on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr,
                     void* userdata);
  static void on_eof(ssh_session, ssh_channel, void* userdata);
  static void on_close(ssh_session, ssh_channel, void* userdata);
  static void on_exit_status(ssh_session, ssh_channel, int status, void* userdata);
  static void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*,
                             const char*, void* userdata);

  std::shared_ptr<Link> link_;
  int fd_;
  ConnectionSettings settings_;
  HandshakeReply handshake_reply_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  std::map<std::uint64_t, std::unique_ptr<Slot>> channels_;
  std::uint64_t next_channel_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Tunnel>> tunnels_;
  std::deque<std::function<bool()>> pending_;
  // Channels whose held data may move on once the current poll has returned.
  std::vector<std::uint64_t> replay_due_;

  ssh_counter_struct socket_counter_{};
  ssh_counter_struct raw_counter_{};
  std::uint64_t seen_rx_ = 0;
  std::chrono::steady_clock::time_point last_rx_{};
  std::chrono::steady_clock::time_point last_probe_{};
  int unanswered_ = 0;
};

bool SshConnection::Worker::start_handshake() {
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

bool SshConnection::Worker::finish_handshake() {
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

void SshConnection::Worker::wait_for_socket(int timeout_ms) {
  pollfd fds[2] = {{ssh_get_fd(session_), POLLIN, 0}, {link_->wake_fd, POLLIN, 0}};
  ::poll(fds, 2, timeout_ms);
  if (fds[1].revents & POLLIN) link_->drain_wake();
}

void SshConnection::Worker::serve() {
  event_ = ssh_event_new();
  if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK ||
      ssh_event_add_fd(event_, link_->wake_fd, POLLIN, &Worker::on_wake, link_.get()) != SSH_OK) {
    return;
  }
  ssh_set_counters(session_, &socket_counter_, &raw_counter_);
  last_rx_ = std::chrono::steady_clock::now();
  for (;;) {
    run_requests();
    step_pending();
    if (link_->stop || !alive() || !keep_alive()) return;
    ssh_event_dopoll(event_, poll_timeout_ms());
    replay_due();
  }
}

void SshConnection::Worker::replay_due() {
  for (std::uint64_t id : std::exchange(replay_due_, {})) resume_channel(id);
}

void SshConnection::Worker::run_requests() {
  for (auto& request : link_->take(false)) request(*this);
}

void SshConnection::Worker::step_pending() {
  // A step may add further steps; those run at the next round.
  auto round = std::exchange(pending_, {});
  for (auto& step : round) {
    if (!step()) pending_.push_back(std::move(step));
  }
}

bool SshConnection::Worker::alive() const {
  return ssh_is_connected(session_) != 0 &&
         (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

// Anything received resets the count; otherwise a keepalive goes out once per silent interval,
// and the connection is given up when the interval after the last allowed one is silent too.
bool SshConnection::Worker::keep_alive() {
  auto now = std::chrono::steady_clock::now();
  std::uint64_t rx = raw_counter_.in_packets + socket_counter_.in_bytes;
  if (rx != seen_rx_) {
    seen_rx_ = rx;
    last_rx_ = now;
    last_probe_ = {};
    unanswered_ = 0;
    return true;
  }
  if (now - std::max(last_rx_, last_probe_) < settings_.keepalive_interval) return true;
  if (unanswered_ >= settings_.keepalive_max) return false;
  send_keepalive();
  ++unanswered_;
  last_probe_ = now;
  return true;
}

// libssh keeps the state of its one global request: a non-blocking call that finds the answer
// to the previous keepalive only collects it and sends nothing. The first call collects (or, with
// nothing outstanding, sends); the second sends unless the first did or one is still unanswered.
void SshConnection::Worker::send_keepalive() {
  std::uint64_t sent = raw_counter_.out_packets;
  ssh_send_keepalive(session_);
  if (raw_counter_.out_packets == sent) ssh_send_keepalive(session_);
}

int SshConnection::Worker::poll_timeout_ms() const {
  using namespace std::chrono;
  auto due = std::max(last_rx_, last_probe_) + settings_.keepalive_interval;
  auto wait = duration_cast<milliseconds>(due - steady_clock::now()).count();
  // Pending steps are re-tried on every packet; the short bound covers steps that wait for
  // something other than a packet (a socket that became writable).
  long long bound = pending_.empty() ? 60'000 : 250;
  return static_cast<int>(std::clamp<long long>(wait, 1, bound));
}

void SshConnection::Worker::finish() {
  // Dropping the leftover requests and steps drops their replies: the waiters learn that the
  // connection is lost.
  link_->take(true);
  // A pending agent login owns the fd libssh holds; libssh must forget it before it is closed.
  if (session_ != nullptr) ssh_set_agent_socket(session_, SSH_INVALID_SOCKET);
  pending_.clear();
  while (!tunnels_.empty()) close_tunnel(tunnels_.begin()->first);
  for (auto& [id, slot] : channels_) {
    ssh_remove_channel_callbacks(slot->channel, &slot->callbacks);
    if (auto inbox = slot->inbox.lock()) {
      // What libssh still holds is bounded by the channel's window; the reader gets it all.
      replay_held(*slot, *inbox, false);
      inbox->end(!slot->closed_by_peer);
    }
  }
  channels_.clear();  // ssh_free releases the channels themselves
  if (session_ != nullptr && ssh_is_connected(session_)) ssh_disconnect(session_);
}

SshConnection::Worker::Slot* SshConnection::Worker::find(std::uint64_t id) {
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second.get();
}

std::uint64_t SshConnection::Worker::add_channel(ssh_channel channel,
                                                 std::weak_ptr<ChannelInbox> inbox) {
  auto slot = std::make_unique<Slot>();
  slot->worker = this;
  slot->id = next_channel_id_;
  slot->channel = channel;
  slot->inbox = std::move(inbox);
  ssh_callbacks_init(&slot->callbacks);
  slot->callbacks.userdata = slot.get();
  slot->callbacks.channel_data_function = &Worker::on_data;
  slot->callbacks.channel_eof_function = &Worker::on_eof;
  slot->callbacks.channel_close_function = &Worker::on_close;
  slot->callbacks.channel_exit_status_function = &Worker::on_exit_status;
  slot->callbacks.channel_exit_signal_function = &Worker::on_exit_signal;
  ssh_set_channel_callbacks(channel, &slot->callbacks);
  std::uint64_t id = next_channel_id_++;
  channels_.emplace(id, std::move(slot));
  return id;
}

void SshConnection::Worker::open_channel(std::weak_ptr<ChannelInbox> inbox,
                                         ReplyPtr<std::uint64_t> reply) {
  ssh_channel channel = ssh_channel_new(session_);
  if (channel == nullptr) {
    reply->send(Error(session_error(session_)));
    return;
  }
  std::uint64_t id = add_channel(channel, std::move(inbox));
  add_pending([this, id, reply] {
    Slot* slot = find(id);
    if (slot == nullptr) return true;  // closed meanwhile; the reply is dropped
    int rc = ssh_channel_open_session(slot->channel);
    if (rc == SSH_AGAIN) return false;
    if (rc != SSH_OK) {
      reply->send(Error(session_error(session_)));
      close_channel(id);
    } else if (slot->inbox.expired()) {
      close_channel(id);  // the opener gave up while the server was answering
    } else {
      reply->send(id);
    }
    return true;
  });
}

void SshConnection::Worker::channel_request(std::uint64_t id, ReplyPtr<std::monostate> reply,
                                            std::function<int(ssh_channel)> call) {
  add_pending([this, id, reply, call = std::move(call)] {
    Slot* slot = find(id);
    if (slot == nullptr) return true;
    int rc = call(slot->channel);
    if (rc == SSH_AGAIN) return false;
    if (rc == SSH_OK) {
      reply->send(std::monostate{});
    } else {
      reply->send(Error(session_error(session_)));
    }
    return true;
  });
}

void SshConnection::Worker::write_channel(std::uint64_t id, std::string bytes,
                                          ReplyPtr<std::monostate> reply) {
  auto offset = std::make_shared<std::size_t>(0);
  add_pending([this, id, reply, offset, bytes = std::move(bytes)] {
    Slot* slot = find(id);
    if (slot == nullptr) return true;
    while (*offset < bytes.size()) {
      std::size_t window = ssh_channel_window_size(slot->channel);
      std::size_t chunk = std::min<std::size_t>({bytes.size() - *offset, window, 32768});
      if (chunk == 0) return false;  // wait for the server to widen the window
      int written = ssh_channel_write(slot->channel, bytes.data() + *offset,
                                      static_cast<uint32_t>(chunk));
      if (written == SSH_ERROR) {
        reply->send(Error(session_error(session_)));
        return true;
      }
      if (written == 0) return false;
      *offset += static_cast<std::size_t>(written);
    }
    reply->send(std::monostate{});
    return true;
  });
}

void SshConnection::Worker::signal_channel(std::uint64_t id, const std::string& name) {
  if (Slot* slot = find(id)) ssh_channel_request_send_signal(slot->channel, name.c_str());
}

void SshConnection::Worker::close_channel(std::uint64_t id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  Slot& slot = *it->second;
  ssh_remove_channel_callbacks(slot.channel, &slot.callbacks);
  if (auto inbox = slot.inbox.lock()) inbox->end(false);
  ssh_channel_close(slot.channel);  // EOF and CLOSE, unless already sent
  ssh_channel_free(slot.channel);
  channels_.erase(it);
}

void SshConnection::Worker::resume_channel(std::uint64_t id) {
  Slot* slot = find(id);
  if (slot == nullptr) return;
  if (auto inbox = slot->inbox.lock()) replay_held(*slot, *inbox, true);
}

void SshConnection::Worker::replay_held(Slot& slot, ChannelInbox& inbox, bool respect_cap) {
  char buffer[32768];
  while (!slot.held.empty()) {
    if (auto* bytes = std::get_if<HeldBytes>(&slot.held.front())) {
      std::size_t& kept = slot.kept[bytes->is_stderr ? 1 : 0];
      while (bytes->count > 0) {
        // A full inbox marks itself held, so the reader's next drain resumes here.
        if (respect_cap && !inbox.accept_or_hold()) return;
        auto want = static_cast<uint32_t>(std::min(sizeof buffer, bytes->count));
        int got = ssh_channel_read_nonblocking(slot.channel, buffer, want, bytes->is_stderr ? 1 : 0);
        // libssh no longer has them (the session failed): what is left of this piece is gone.
        auto taken = got > 0 ? static_cast<std::size_t>(got) : bytes->count;
        bytes->count -= taken;
        kept -= std::min(kept, taken);
        if (got > 0) inbox.push(ChannelData{std::string(buffer, taken), bytes->is_stderr});
      }
    } else {
      auto message = std::get<ChannelMessage>(std::move(slot.held.front()));
      slot.held.pop_front();
      push_message(inbox, std::move(message));
      continue;
    }
    slot.held.pop_front();
  }
}

void SshConnection::Worker::open_tunnel(std::string host, std::uint16_t port,
                                        ReplyPtr<std::unique_ptr<SshTunnel>> reply) {
  ssh_channel channel = ssh_channel_new(session_);
  if (channel == nullptr) {
    reply->send(Error(session_error(session_)));
    return;
  }
  add_pending([this, channel, host = std::move(host), port, reply] {
    int rc = ssh_channel_open_forward(channel, host.c_str(), port, "127.0.0.1", 0);
    if (rc == SSH_AGAIN) return false;
    if (rc != SSH_OK) {
      reply->send(Error(channel_refusal(session_error(session_))));
      ssh_channel_free(channel);
      return true;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
      reply->send(Error(std::string("socketpair: ") + std::strerror(errno)));
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return true;
    }
    auto tunnel = std::make_unique<Tunnel>();
    tunnel->channel = channel;
    tunnel->local_fd = pair[0];
    tunnel->to_channel = ssh_connector_new(session_);
    tunnel->from_channel = ssh_connector_new(session_);
    ssh_connector_set_in_fd(tunnel->to_channel, pair[0]);
    ssh_connector_set_out_channel(tunnel->to_channel, channel, SSH_CONNECTOR_STDINOUT);
    ssh_connector_set_in_channel(tunnel->from_channel, channel, SSH_CONNECTOR_STDINOUT);
    ssh_connector_set_out_fd(tunnel->from_channel, pair[0]);
    ssh_callbacks_init(&tunnel->callbacks);
    tunnel->callbacks.userdata = tunnel.get();
    tunnel->callbacks.channel_eof_function = &Worker::on_tunnel_end;
    tunnel->callbacks.channel_close_function = &Worker::on_tunnel_end;
    ssh_add_channel_callbacks(channel, &tunnel->callbacks);
    ssh_event_add_connector(event_, tunnel->to_channel);
    ssh_event_add_connector(event_, tunnel->from_channel);
    std::uint64_t id = next_channel_id_++;
    tunnels_.emplace(id, std::move(tunnel));
    reply->send(std::make_unique<SshTunnel>(link_, id, pair[1]));
    return true;
  });
}

// The far side stopped sending: the carried connection reads the end of its stream.
void SshConnection::Worker::on_tunnel_end(ssh_session, ssh_channel, void* userdata) {
  ::shutdown(static_cast<Tunnel*>(userdata)->local_fd, SHUT_WR);
}

void SshConnection::Worker::stop_pumps(Tunnel& tunnel) {
  for (ssh_connector* pump : {&tunnel.to_channel, &tunnel.from_channel}) {
    if (*pump == nullptr) continue;
    if (event_ != nullptr) ssh_event_remove_connector(event_, *pump);
    ssh_connector_free(*pump);
    *pump = nullptr;
  }
}

void SshConnection::Worker::close_tunnel(std::uint64_t id) {
  auto it = tunnels_.find(id);
  if (it == tunnels_.end()) return;
  Tunnel& tunnel = *it->second;
  stop_pumps(tunnel);
  ssh_remove_channel_callbacks(tunnel.channel, &tunnel.callbacks);
  ssh_channel_close(tunnel.channel);
  ssh_channel_free(tunnel.channel);
  ::close(tunnel.local_fd);
  tunnels_.erase(it);
}

void SshConnection::Worker::agent_login(std::string user, std::shared_ptr<OwnedFd> agent,
                                        ReplyPtr<AuthReply> reply) {
  if (ssh_set_agent_socket(session_, agent->fd) != SSH_OK) {
    reply->send(Error(session_error(session_)));
    return;
  }
  add_pending([this, user = std::move(user), agent, reply] {
    int rc = ssh_userauth_agent(session_, user.c_str());
    if (rc == SSH_AUTH_AGAIN) return false;
    ssh_set_agent_socket(session_, SSH_INVALID_SOCKET);  // `agent` closes the fd
    reply->send(*auth_outcome(rc, session_));
    return true;
  });
}

int SshConnection::Worker::on_wake(socket_t, int, void* userdata) {
  static_cast<Link*>(userdata)->drain_wake();
  return 0;
}

int SshConnection::Worker::on_data(ssh_session, ssh_channel, void* data, uint32_t length,
                                   int is_stderr, void* userdata) {
  auto* slot = static_cast<Slot*>(userdata);
  auto inbox = slot->inbox.lock();
  if (!inbox) return static_cast<int>(length);  // nobody reads any more
  if (slot->held.empty() && inbox->accept_or_hold()) {
    inbox->push(ChannelData{std::string(static_cast<const char*>(data), length), is_stderr != 0});
    return static_cast<int>(length);
  }
  // Leaving the bytes with libssh keeps the server's window closed until the reader drains.
  hold_bytes(*slot, is_stderr != 0, length);
  if (inbox->accept_or_hold()) slot->worker->replay_due_.push_back(slot->id);
  return 0;
}

// libssh offers a stream's whole buffer each time, held bytes included: only the growth is new.
void SshConnection::Worker::hold_bytes(Slot& slot, bool is_stderr, std::size_t offered) {
  std::size_t& kept = slot.kept[is_stderr ? 1 : 0];
  if (offered <= kept) return;
  std::size_t grown = offered - kept;
  kept = offered;
  if (!slot.held.empty()) {
    if (auto* last = std::get_if<HeldBytes>(&slot.held.back()); last && last->is_stderr == is_stderr) {
      last->count += grown;
      return;
    }
  }
  slot.held.push_back(HeldBytes{is_stderr, grown});
}

// A message goes behind whatever is held.
void SshConnection::Worker::deliver(Slot& slot, ChannelMessage message) {
  if (!slot.held.empty()) {
    slot.held.push_back(std::move(message));
  } else if (auto inbox = slot.inbox.lock()) {
    push_message(*inbox, std::move(message));
  }
}

// A close is the channel's last message: the inbox ends behind it.
void SshConnection::Worker::push_message(ChannelInbox& inbox, ChannelMessage message) {
  bool closing = std::holds_alternative<ChannelClosed>(message);
  inbox.push(std::move(message));
  if (closing) inbox.end(false);
}

void SshConnection::Worker::on_eof(ssh_session, ssh_channel, void* userdata) {
  deliver(*static_cast<Slot*>(userdata), ChannelEof{});
}

void SshConnection::Worker::on_close(ssh_session, ssh_channel, void* userdata) {
  auto* slot = static_cast<Slot*>(userdata);
  slot->closed_by_peer = true;
  deliver(*slot, ChannelClosed{});
}

void SshConnection::Worker::on_exit_status(ssh_session, ssh_channel, int status, void* userdata) {
  deliver(*static_cast<Slot*>(userdata), ChannelExitStatus{static_cast<std::uint32_t>(status)});
}

void SshConnection::Worker::on_exit_signal(ssh_session, ssh_channel, const char* signal, int,
                                           const char*, const char*, void* userdata) {
  deliver(*static_cast<Slot*>(userdata), ChannelExitSignal{signal != nullptr ? signal : ""});
}

// ---- Asio side ----

std::shared_ptr<SshConnection> SshConnection::start(int fd,
                                                    ConnectionSettings settings,
                                                    std::shared_ptr<void> carrier) {
  init_libssh_once();
  std::shared_ptr<SshConnection> connection(new SshConnection());
  connection->carrier_ = std::move(carrier);
  connection->settings_ = settings;
  connection->link_ = std::make_shared<Link>();
  auto [sender, receiver] = OneShot<Result<std::string>>::make();
  connection->handshake_.emplace(std::move(receiver));
  std::thread([link = connection->link_, fd, settings, reply = std::move(sender)]() mutable {
    Worker(std::move(link), fd, settings, std::move(reply)).run();
  }).detach();
  return connection;
}

SshConnection::~SshConnection() {
  if (link_) {
    link_->stop = true;
    link_->wake();
  }
}

void SshConnection::disconnect() {
  if (link_) {
    link_->stop = true;
    link_->wake();
  }
}

bool SshConnection::is_closed() const { return !link_ || link_->closed; }

void SshConnection::post(Request request) {
  if (link_) link_->post(std::move(request));
}

namespace {

template <class T>
Task<Result<T>> await_reply(typename OneShot<Result<T>>::Receiver receiver) {
  auto value = co_await receiver.receive();
  if (!value) co_return Error(kConnectionLost);
  co_return std::move(*value);
}

}  // namespace

// Not a coroutine itself: the request is posted at once and only the wait is one.
template <class T>
Task<Result<T>> SshConnection::ask(std::function<void(Worker&, ReplyPtr<T>)> work) {
  auto [sender, receiver] = OneShot<Result<T>>::make();
  auto reply = std::make_shared<typename OneShot<Result<T>>::Sender>(std::move(sender));
  post([work = std::move(work), reply = std::move(reply)](Worker& worker) { work(worker, reply); });
  return await_reply<T>(std::move(receiver));
}

Task<Result<std::string>> SshConnection::handshake() {
  if (!handshake_) co_return Error("Disconnected");
  auto receiver = std::move(*handshake_);
  handshake_.reset();
  auto value = co_await receiver.receive();
  if (!value) co_return Error("Disconnected");
  co_return std::move(*value);
}

Task<Result<AuthReply>> SshConnection::userauth_password(std::string user, std::string password) {
  return ask<AuthReply>([user = std::move(user), password = std::move(password)](
                            Worker& worker, ReplyPtr<AuthReply> reply) {
    worker.add_pending([&worker, user, password, reply] {
      auto outcome =
          auth_outcome(ssh_userauth_password(worker.session(), user.c_str(), password.c_str()),
                       worker.session());
      if (!outcome) return false;
      reply->send(std::move(*outcome));
      return true;
    });
  });
}

Task<Result<KbdintReply>> SshConnection::userauth_kbdint(
    std::string user, std::optional<std::vector<std::string>> answers) {
  return ask<KbdintReply>([user = std::move(user), answers = std::move(answers)](
                              Worker& worker, ReplyPtr<KbdintReply> reply) {
    ssh_session session = worker.session();
    if (answers) {
      for (std::size_t i = 0; i < answers->size(); ++i) {
        ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), (*answers)[i].c_str());
      }
    }
    worker.add_pending([session, user, reply] {
      int rc = ssh_userauth_kbdint(session, user.c_str(), "");
      if (rc == SSH_AUTH_AGAIN) return false;
      if (rc == SSH_AUTH_INFO) {
        reply->send(KbdintReply(read_kbdint_request(session)));
      } else if (auto outcome = auth_outcome(rc, session); outcome->ok()) {
        reply->send(KbdintReply(outcome->value()));
      } else {
        reply->send(std::move(*outcome).error());
      }
      return true;
    });
  });
}

Task<Result<AuthReply>> SshConnection::userauth_publickey(std::string user, SshKeyPtr key) {
  return ask<AuthReply>([user = std::move(user), key = std::move(key)](Worker& worker,
                                                                      ReplyPtr<AuthReply> reply) {
    worker.add_pending([&worker, user, key, reply] {
      auto outcome = auth_outcome(ssh_userauth_publickey(worker.session(), user.c_str(), key.get()),
                                  worker.session());
      if (!outcome) return false;
      reply->send(std::move(*outcome));
      return true;
    });
  });
}

Task<Result<AuthReply>> SshConnection::userauth_agent(std::string user, int agent_fd) {
  auto agent = std::make_shared<OwnedFd>(agent_fd);
  return ask<AuthReply>([user = std::move(user), agent = std::move(agent)](
                            Worker& worker, ReplyPtr<AuthReply> reply) {
    worker.agent_login(user, agent, std::move(reply));
  });
}

namespace {

Task<Result<std::unique_ptr<SshTunnel>>> await_tunnel(Task<Result<std::unique_ptr<SshTunnel>>> opening) {
  auto opened = co_await std::move(opening);
  if (!opened && opened.error().text() == kConnectionLost) co_return Error("Disconnected");
  co_return std::move(opened);
}

}  // namespace

Task<Result<std::unique_ptr<SshTunnel>>> SshConnection::open_direct_tcpip(std::string host,
                                                                          std::uint16_t port) {
  if (is_closed()) {
    return []() -> Task<Result<std::unique_ptr<SshTunnel>>> { co_return Error("Channel send error"); }();
  }
  // A tunnel that opens after its opener gave up is destroyed unread, which closes it.
  return await_tunnel(ask<std::unique_ptr<SshTunnel>>(
      [host = std::move(host), port](Worker& worker, ReplyPtr<std::unique_ptr<SshTunnel>> reply) {
        worker.open_tunnel(host, port, std::move(reply));
      }));
}

SshTunnel::SshTunnel(std::weak_ptr<SshConnection::Link> link, std::uint64_t id, int peer_fd)
    : link_(std::move(link)), id_(id), peer_fd_(peer_fd) {}

SshTunnel::~SshTunnel() {
  if (peer_fd_ >= 0) ::close(peer_fd_);
  if (auto link = link_.lock()) {
    link->post([id = id_](SshConnection::Worker& worker) { worker.close_tunnel(id); });
  }
}

// The lambdas that carry a request are built here, outside any coroutine: g++ 12 copies a
// lambda temporary of a coroutine body bitwise, which corrupts the strings it captured.
Task<Result<std::unique_ptr<SshChannel>>> SshConnection::open_session_channel() {
  auto inbox = std::make_shared<ChannelInbox>(settings_.channel_queue_cap);
  auto opening = ask<std::uint64_t>(
      [weak = std::weak_ptr<ChannelInbox>(inbox)](Worker& worker, ReplyPtr<std::uint64_t> reply) {
        worker.open_channel(weak, std::move(reply));
      });
  return adopt_channel(shared_from_this(), std::move(inbox), std::move(opening));
}

Task<Result<std::unique_ptr<SshChannel>>> SshConnection::adopt_channel(
    std::shared_ptr<SshConnection> self, std::shared_ptr<ChannelInbox> inbox,
    Task<Result<std::uint64_t>> opening) {
  auto id = co_await std::move(opening);
  if (!id) co_return std::move(id).error();
  inbox->set_resume_hook(self->resume_hook(*id));
  co_return std::make_unique<SshChannel>(std::move(self), *id, std::move(inbox));
}

std::function<void()> SshConnection::resume_hook(std::uint64_t channel) {
  return [link = std::weak_ptr<Link>(link_), channel] {
    if (auto alive = link.lock()) {
      alive->post([channel](Worker& worker) { worker.resume_channel(channel); });
    }
  };
}

// ---- channels ----

SshChannel::SshChannel(std::shared_ptr<SshConnection> connection, std::uint64_t id,
                       std::shared_ptr<ChannelInbox> inbox)
    : connection_(std::move(connection)), id_(id), inbox_(std::move(inbox)) {}

SshChannel::~SshChannel() {
  connection_->post([id = id_](SshConnection::Worker& worker) { worker.close_channel(id); });
}

Task<std::optional<ChannelMessage>> SshChannel::next() { return inbox_->next(); }

bool SshChannel::connection_lost() const { return inbox_->lost(); }

namespace {

Task<Status> as_status(Task<Result<std::monostate>> pending) {
  auto done = co_await std::move(pending);
  if (!done) co_return std::move(done).error();
  co_return Status{};
}

}  // namespace

Task<Status> SshChannel::request_pty(std::string term, int columns, int rows) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, term = std::move(term), columns, rows](SshConnection::Worker& worker,
                                                        ReplyPtr<std::monostate> reply) {
        worker.channel_request(id, std::move(reply), [term, columns, rows](ssh_channel channel) {
          return ssh_channel_request_pty_size(channel, term.c_str(), columns, rows);
        });
      }));
}

Task<Status> SshChannel::request_exec(std::string command) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, command = std::move(command)](SshConnection::Worker& worker,
                                               ReplyPtr<std::monostate> reply) {
        worker.channel_request(id, std::move(reply), [command](ssh_channel channel) {
          return ssh_channel_request_exec(channel, command.c_str());
        });
      }));
}

Task<Status> SshChannel::request_subsystem(std::string name) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, name = std::move(name)](SshConnection::Worker& worker, ReplyPtr<std::monostate> reply) {
        worker.channel_request(id, std::move(reply), [name](ssh_channel channel) {
          return ssh_channel_request_subsystem(channel, name.c_str());
        });
      }));
}

Task<Status> SshChannel::write(std::string bytes) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, bytes = std::move(bytes)](SshConnection::Worker& worker,
                                           ReplyPtr<std::monostate> reply) {
        worker.write_channel(id, bytes, std::move(reply));
      }));
}

Task<Status> SshChannel::send_eof() {
  return as_status(connection_->ask<std::monostate>(
      [id = id_](SshConnection::Worker& worker, ReplyPtr<std::monostate> reply) {
        worker.channel_request(id, std::move(reply),
                               [](ssh_channel channel) { return ssh_channel_send_eof(channel); });
      }));
}

void SshChannel::send_signal(std::string name) {
  connection_->post([id = id_, name = std::move(name)](SshConnection::Worker& worker) {
    worker.signal_channel(id, name);
  });
}

}  // namespace velmora
