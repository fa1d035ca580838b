/*
 * Lets Asio code drive an SSH connection whose libssh calls all run on a separate thread. A call
 * is packed into a closure, posted to the shared link and run there against the worker; its answer
 * returns through a one-shot reply that a coroutine awaits. Incoming channel messages take another
 * way, through an inbox that the channel's reader empties directly. Handles own what they opened:
 * destroying a tunnel, a channel or an unclaimed open posts the matching close, and destroying the
 * connection asks its thread to stop without waiting for it.
 */
#include "ssh/connection.h"

#include <libssh/libssh.h>
#include <unistd.h>

#include "ssh/channel_inbox.h"
#include "ssh/connection_link.h"
#include "ssh/connection_threads.h"
#include "ssh/connection_worker.h"
#include "ssh/libssh_session.h"
#include "ssh/login_steps.h"
#include "ssh/tunnel_pumps.h"

namespace velmora {

// An opened session channel on its way to its opener. Whoever gives up on the open owns the
// close: a claim dropped unclaimed (the opener left just as the server confirmed) closes the
// channel, wherever it is dropped.
class ChannelClaim {
 public:
  ChannelClaim(std::weak_ptr<ConnectionLink> link, std::uint64_t id) : link_(std::move(link)), id_(id) {}
  // Id 0 stands for "nothing to close". The source is set to it, so only one of the two claims
  // ever posts the close.
  ChannelClaim(ChannelClaim&& other) noexcept
      : link_(std::move(other.link_)), id_(std::exchange(other.id_, 0)) {}
  ChannelClaim& operator=(ChannelClaim&& other) noexcept {
    if (this != &other) {
      // The channel held so far has no other owner, so it is closed before its id is overwritten.
      close_unclaimed();
      link_ = std::move(other.link_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ChannelClaim() { close_unclaimed(); }
  // Passes the duty to close on to the caller: the destructor then finds 0 and does nothing.
  std::uint64_t take() { return std::exchange(id_, 0); }

 private:
  void close_unclaimed() {
    std::uint64_t id = std::exchange(id_, 0);
    if (id == 0) return;
    // A claim can be dropped on any thread, so the close is posted rather than done here. Once the
    // link is gone there is nobody left to ask.
    if (auto link = link_.lock()) {
      link->post([id](ConnectionWorker& worker) { worker.channels().close(id); });
    }
  }

  std::weak_ptr<ConnectionLink> link_;
  std::uint64_t id_;
};

namespace {

constexpr const char* kConnectionLost = "SSH connection lost";

template <class T>
Task<Result<T>> await_reply(typename OneShot<Result<T>>::Receiver receiver) {
  auto value = co_await receiver.receive();
  // No value at all means the request ended unanswered. An error the worker did send arrives
  // inside the value and is passed on unchanged below.
  if (!value) co_return Error(kConnectionLost);
  co_return std::move(*value);
}

// Tunnel openers get "Disconnected" for a connection that ended before the answer. Only that one
// text is replaced; a refusal by the server keeps its own words.
Task<Result<std::unique_ptr<SshTunnel>>> await_tunnel(Task<Result<std::unique_ptr<SshTunnel>>> opening) {
  auto opened = co_await std::move(opening);
  if (!opened && opened.error().text() == kConnectionLost) co_return Error("Disconnected");
  co_return std::move(opened);
}

// Runs on the connection thread once the server has answered: the tunnel's handle is made
// there, so a tunnel that opens after its opener gave up is destroyed unread, which closes it.
TunnelOpened hand_over_tunnel(std::weak_ptr<ConnectionLink> link,
                              ReplyPtr<std::unique_ptr<SshTunnel>> reply) {
  return [link = std::move(link), reply = std::move(reply)](Result<OpenedTunnel> opened) {
    if (!opened) {
      reply->send(std::move(opened).error());
      return;
    }
    reply->send(std::make_unique<SshTunnel>(link, opened->id, opened->peer_fd));
  };
}

SessionChannels::Opened hand_over_channel(std::weak_ptr<ConnectionLink> link, ReplyPtr<ChannelClaim> reply) {
  return [link = std::move(link), reply = std::move(reply)](Result<std::uint64_t> opened) {
    if (!opened) {
      reply->send(std::move(opened).error());
      return;
    }
    // The id is wrapped in a claim before it is sent, so from here on there is always an owner: if
    // the opener no longer takes the reply, destroying the claim closes the channel.
    reply->send(ChannelClaim(link, *opened));
  };
}

Task<Status> as_status(Task<Result<std::monostate>> pending) {
  auto done = co_await std::move(pending);
  if (!done) co_return std::move(done).error();
  co_return Status{};
}

}  // namespace

// The thread's closure holds the link but not the connection. The connection can therefore be
// destroyed while the thread still runs, and its destructor can tell the thread to stop through
// the link they share.
std::shared_ptr<SshConnection> SshConnection::start(int fd,
                                                    ConnectionSettings settings,
                                                    std::shared_ptr<void> carrier) {
  init_libssh_once();
  // The constructor is protected, which std::make_shared could not call.
  std::shared_ptr<SshConnection> connection(new SshConnection());
  connection->settings_ = settings;
  connection->link_ = std::make_shared<ConnectionLink>();
  auto [sender, receiver] = OneShot<Result<std::string>>::make();
  connection->handshake_.emplace(std::move(receiver));
  auto reply = std::make_shared<OneShot<Result<std::string>>::Sender>(std::move(sender));
  start_connection_thread(connection->link_, [link = connection->link_, fd, settings, reply,
                                               carrier = std::move(carrier)]() mutable {
    // The worker is a temporary that is destroyed at the end of this statement, so it is gone
    // before the carrier is released below.
    ConnectionWorker(link, fd, settings, std::move(*reply)).run();
    // The tunnel it went through closes as soon as the connection has ended, not when the
    // pool next looks at the dead session: its pumps would spin on the ended socket till then.
    carrier.reset();
  });
  return connection;
}

SshConnection::~SshConnection() {
  if (link_) {
    // The flag is set before the wake-up, so that the thread finds it when it looks. There is no
    // join: the link stays alive through the thread's own reference.
    link_->stop = true;
    link_->wake();
  }
}

// Returns without waiting for the thread. is_closed() reads a different flag, so it may still be
// false right after this call.
void SshConnection::disconnect() {
  if (link_) {
    link_->stop = true;
    link_->wake();
  }
}

// A connection without a link, as the default constructor leaves it, counts as closed.
bool SshConnection::is_closed() const { return !link_ || link_->closed; }

void SshConnection::post(Request request) {
  // Without a link the request is destroyed unrun, together with the reply sender it may hold.
  if (link_) link_->post(std::move(request));
}

// Not a coroutine itself: the request is posted at once and only the wait is one.
template <class T>
Task<Result<T>> SshConnection::ask(std::function<void(ConnectionWorker&, ReplyPtr<T>)> work) {
  auto [sender, receiver] = OneShot<Result<T>>::make();
  // Request is a std::function, whose closure must be copyable; through the shared pointer all
  // copies refer to the one sender.
  auto reply = std::make_shared<typename OneShot<Result<T>>::Sender>(std::move(sender));
  post([work = std::move(work), reply = std::move(reply)](ConnectionWorker& worker) { work(worker, reply); });
  return await_reply<T>(std::move(receiver));
}

Task<Result<std::string>> SshConnection::handshake() {
  if (!handshake_) co_return Error("Disconnected");
  // The result can be fetched once: the receiver is taken out before the wait, so a second call
  // gets "Disconnected" at once. After the wait only locals are used, not the connection.
  auto receiver = std::move(*handshake_);
  handshake_.reset();
  auto value = co_await receiver.receive();
  if (!value) co_return Error("Disconnected");
  co_return std::move(*value);
}

Task<Result<AuthReply>> SshConnection::userauth_password(std::string user, std::string password) {
  return ask<AuthReply>([user = std::move(user), password = std::move(password)](
                            ConnectionWorker& worker, ReplyPtr<AuthReply> reply) {
    worker.logins().password(user, password, std::move(reply));
  });
}

Task<Result<KbdintReply>> SshConnection::userauth_kbdint(
    std::string user, std::optional<std::vector<std::string>> answers) {
  return ask<KbdintReply>([user = std::move(user), answers = std::move(answers)](
                              ConnectionWorker& worker, ReplyPtr<KbdintReply> reply) {
    worker.logins().keyboard_interactive(user, answers, std::move(reply));
  });
}

Task<Result<AuthReply>> SshConnection::userauth_publickey(std::string user, SshKeyPtr key) {
  return ask<AuthReply>([user = std::move(user), key = std::move(key)](ConnectionWorker& worker,
                                                                      ReplyPtr<AuthReply> reply) {
    worker.logins().public_key(user, key, std::move(reply));
  });
}

Task<Result<AuthReply>> SshConnection::userauth_agent(std::string user, UniqueFd agent_socket) {
  // The closure has to be copyable, so the socket is shared among its copies and closes when the
  // last holder lets go.
  auto agent = std::make_shared<UniqueFd>(std::move(agent_socket));
  return ask<AuthReply>([user = std::move(user), agent = std::move(agent)](
                            ConnectionWorker& worker, ReplyPtr<AuthReply> reply) {
    worker.logins().agent(user, agent, std::move(reply));
  });
}

Task<Result<std::unique_ptr<SshTunnel>>> SshConnection::open_direct_tcpip(std::string host,
                                                                          std::uint16_t port) {
  // Tells a connection that had already ended from one that ends later. If it ends between this
  // check and the answer, await_tunnel reports "Disconnected" instead.
  if (is_closed()) {
    // This lambda must capture nothing: the closure is a temporary that dies with the statement,
    // while the coroutine it started lives on.
    return []() -> Task<Result<std::unique_ptr<SshTunnel>>> { co_return Error("Channel send error"); }();
  }
  return await_tunnel(ask<std::unique_ptr<SshTunnel>>(
      [host = std::move(host), port, link = std::weak_ptr<ConnectionLink>(link_)](
          ConnectionWorker& worker, ReplyPtr<std::unique_ptr<SshTunnel>> reply) {
        worker.tunnels().open(host, port, hand_over_tunnel(link, std::move(reply)));
      }));
}

SshTunnel::SshTunnel(std::weak_ptr<ConnectionLink> link, std::uint64_t id, int peer_fd)
    : link_(std::move(link)), id_(id), peer_fd_(peer_fd) {}

SshTunnel::~SshTunnel() {
  // Still open only if take_peer_fd() was never called; after that the descriptor belongs to
  // whoever took it.
  if (peer_fd_ >= 0) ::close(peer_fd_);
  if (auto link = link_.lock()) {
    link->post([id = id_](ConnectionWorker& worker) { worker.tunnels().close(id); });
  }
}

// The lambdas that carry a request are built here, outside any coroutine: g++ 12 copies a
// lambda temporary of a coroutine body bitwise, which corrupts the strings it captured.
Task<Result<std::unique_ptr<SshChannel>>> SshConnection::open_session_channel() {
  // The inbox exists before the open is requested, so messages that follow the confirmation at
  // once have a place to go. The worker gets only a weak reference: if the opener gives up, the
  // inbox goes with it.
  auto inbox = std::make_shared<ChannelInbox>(settings_.channel_queue_cap);
  auto opening = ask<ChannelClaim>(
      [weak = std::weak_ptr<ChannelInbox>(inbox), link = std::weak_ptr<ConnectionLink>(link_)](
          ConnectionWorker& worker, ReplyPtr<ChannelClaim> reply) {
        worker.channels().open(weak, hand_over_channel(link, std::move(reply)));
      });
  return adopt_channel(shared_from_this(), std::move(inbox), std::move(opening));
}

// Static, with the connection passed by value: the coroutine's own reference keeps the connection
// alive for as long as the open is pending.
Task<Result<std::unique_ptr<SshChannel>>> SshConnection::adopt_channel(
    std::shared_ptr<SshConnection> self, std::shared_ptr<ChannelInbox> inbox,
    Task<Result<ChannelClaim>> opening) {
  auto claim = co_await std::move(opening);
  if (!claim) co_return std::move(claim).error();
  std::uint64_t id = claim->take();
  // Can be set only now, since the hook needs the channel id and that is known only once the
  // server has confirmed.
  inbox->set_resume_hook(self->resume_hook(id));
  co_return std::make_unique<SshChannel>(std::move(self), id, std::move(inbox));
}

// Lets the reader's side have the connection thread move on what it held back while the inbox was
// full. The weak link means that an inbox does not keep an ended connection's link alive.
std::function<void()> SshConnection::resume_hook(std::uint64_t channel) {
  return [link = std::weak_ptr<ConnectionLink>(link_), channel] {
    if (auto alive = link.lock()) {
      alive->post([channel](ConnectionWorker& worker) { worker.channels().resume(channel); });
    }
  };
}

// ---- channels ----

SshChannel::SshChannel(std::shared_ptr<SshConnection> connection, std::uint64_t id,
                       std::shared_ptr<ChannelInbox> inbox)
    : connection_(std::move(connection)), id_(id), inbox_(std::move(inbox)) {}

SshChannel::~SshChannel() {
  // Posted while connection_ is still held, so the close is queued before releasing the last
  // reference can tell the thread to stop.
  connection_->post([id = id_](ConnectionWorker& worker) { worker.channels().close(id); });
}

// Reads the inbox directly, without a request to the connection thread.
Task<std::optional<ChannelMessage>> SshChannel::next() { return inbox_->next(); }

bool SshChannel::connection_lost() const { return inbox_->lost(); }

Task<Status> SshChannel::request_pty(std::string term, int columns, int rows) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, term = std::move(term), columns, rows](ConnectionWorker& worker,
                                                        ReplyPtr<std::monostate> reply) {
        // A non-blocking libssh call may return SSH_AGAIN and has to be repeated with the same
        // arguments, so the inner closure owns its copy of `term` and can be run more than once.
        worker.channels().request(id, std::move(reply), [term, columns, rows](ssh_channel channel) {
          return ssh_channel_request_pty_size(channel, term.c_str(), columns, rows);
        });
      }));
}

Task<Status> SshChannel::request_exec(std::string command) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, command = std::move(command)](ConnectionWorker& worker,
                                               ReplyPtr<std::monostate> reply) {
        worker.channels().request(id, std::move(reply), [command](ssh_channel channel) {
          return ssh_channel_request_exec(channel, command.c_str());
        });
      }));
}

Task<Status> SshChannel::request_subsystem(std::string name) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, name = std::move(name)](ConnectionWorker& worker, ReplyPtr<std::monostate> reply) {
        worker.channels().request(id, std::move(reply), [name](ssh_channel channel) {
          return ssh_channel_request_subsystem(channel, name.c_str());
        });
      }));
}

// Has its own path in the worker instead of request(): one libssh write may accept only part of
// the bytes when the server's window is small, so the rest must be kept until it opens again.
Task<Status> SshChannel::write(std::string bytes) {
  return as_status(connection_->ask<std::monostate>(
      [id = id_, bytes = std::move(bytes)](ConnectionWorker& worker,
                                           ReplyPtr<std::monostate> reply) {
        worker.channels().write(id, bytes, std::move(reply));
      }));
}

// Ends only the sending direction; output and the exit status can still arrive through next().
Task<Status> SshChannel::send_eof() {
  return as_status(connection_->ask<std::monostate>(
      [id = id_](ConnectionWorker& worker, ReplyPtr<std::monostate> reply) {
        worker.channels().request(id, std::move(reply),
                                  [](ssh_channel channel) { return ssh_channel_send_eof(channel); });
      }));
}

void SshChannel::send_signal(std::string name) {
  // Posted without a reply, so the caller learns neither when the signal went out nor whether it
  // did.
  connection_->post([id = id_, name = std::move(name)](ConnectionWorker& worker) {
    worker.channels().signal(id, name);
  });
}

}  // namespace velmora
