// The pool's rules with a stand-in connector: sharing, reuse order, sweeping, failures,
// abandonment, per-profile locking and the generation rule for drops.
#include <gtest/gtest.h>

#include <atomic>

#include "ssh/ssh_context.h"
#include "ssh/support/async_test.h"
#include "ssh/support/fake_host_bridge.h"

namespace velmora {
namespace {

using testing::FakeHostBridge;
using testing::run_task;

// A connection that is nothing but its closed flag. The pool sets it through disconnect, and a
// test sets it directly to imitate a connection that died unnoticed. It is atomic because test and
// runtime threads both touch it.
class FakeConnection : public SshConnection {
 public:
  bool is_closed() const override { return closed; }
  void disconnect() override { closed = true; }
  std::atomic<bool> closed{false};
};

// Connects after `hold` is stopped (at once when never held); fails while `fail` is set.
struct StandInConnector {
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};
  StopSignal hold;
  bool held = false;
  std::vector<std::shared_ptr<FakeConnection>> made;
  std::mutex mutex;

  // The returned function keeps a plain pointer to this object, which therefore has to outlive the
  // context; the fixture declares it first for that reason.
  SessionConnector connector() {
    return [this](std::shared_ptr<SshContext> context, std::string id) { return connect(context, id); };
  }

  Task<Result<std::shared_ptr<PooledSession>>> connect(std::shared_ptr<SshContext> context, std::string id) {
    // Counted before any wait, so a test can tell that a connect has begun while it is still held.
    ++calls;
    // Read before the first suspension, so a session whose profile is dropped during the wait
    // still carries the older generation.
    std::uint64_t generation = context->generation(id);
    if (held) co_await hold.wait();
    // Even an unheld connect takes a moment, which gives concurrent callers time to overlap.
    co_await sleep_for(std::chrono::milliseconds(5));
    if (fail) co_return Error("Unknown SSH connection: " + id);
    auto connection = std::make_shared<FakeConnection>();
    {
      // Connects for different profiles can finish on different threads at the same time.
      std::lock_guard lock(mutex);
      made.push_back(connection);
    }
    auto session = std::make_shared<PooledSession>();
    session->client = connection;
    session->generation = generation;
    co_return session;
  }
};

class SessionPool : public ::testing::Test {
 protected:
  Runtime runtime{4, 1};
  StandInConnector connector;
  std::shared_ptr<SshContext> context = std::make_shared<SshContext>(
      std::make_shared<FakeHostBridge>(), SshTimings{}, connector.connector());

  Result<SessionLease> lease(const std::string& id) { return run_task(runtime, get_session(context, id)); }
};

TEST_F(SessionPool, NineConcurrentUsersShareTwoConnectionsEightAndOne) {
  connector.held = true;
  // Started tasks run at once, so all nine requests are under way before the gate opens.
  std::vector<testing::Started<Result<SessionLease>>> waiting;
  for (int i = 0; i < 9; ++i) {
    waiting.emplace_back(runtime, get_session(context, "ssh-1"));
  }
  connector.hold.stop();
  std::vector<SessionLease> leases;
  for (auto& future : waiting) {
    auto lease = future.get();
    ASSERT_TRUE(lease.ok()) << lease.error().text();
    leases.push_back(std::move(*lease));
  }
  EXPECT_EQ(connector.calls.load(), 2);
  // Eight users fill the first session and the ninth needs another.
  EXPECT_EQ(context->pooled_users("ssh-1"), (std::vector<std::uint64_t>{8, 1}));
  leases.clear();
  // Released sessions stay pooled with no users instead of being disconnected.
  EXPECT_EQ(context->pooled_users("ssh-1"), (std::vector<std::uint64_t>{0, 0}));
}

TEST_F(SessionPool, TheFirstSessionWithRoomWinsAndClosedOnesAreSwept) {
  std::vector<SessionLease> leases;
  for (int i = 0; i < 9; ++i) leases.push_back(std::move(*lease("ssh-1")));
  // The counts go from {8, 1} to {7, 1}. The next lease must take the free place in the first
  // session, giving {8, 1} again and not {7, 2}.
  leases.erase(leases.begin());  // one user of the first session goes
  leases.push_back(std::move(*lease("ssh-1")));
  EXPECT_EQ(context->pooled_users("ssh-1"), (std::vector<std::uint64_t>{8, 1}));

  // The pool is not told. The next lease finds the closed session, removes it although its leases
  // are still held, and joins the second one, whose count goes from 1 to 2.
  connector.made[0]->closed = true;
  auto next = lease("ssh-1");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(&next->client(), connector.made[1].get());
  EXPECT_EQ(context->pooled_users("ssh-1"), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(connector.calls.load(), 2);
}

TEST_F(SessionPool, AFailedFirstConnectLeavesAnEmptyListAndTheNextCallConnectsAgain) {
  connector.fail = true;
  auto failed = lease("ssh-1");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "Unknown SSH connection: ssh-1");
  EXPECT_TRUE(context->pooled_users("ssh-1").empty());
  connector.fail = false;
  EXPECT_TRUE(lease("ssh-1").ok());
  // The second call shows that the failure was not remembered.
  EXPECT_EQ(connector.calls.load(), 2);
}

TEST_F(SessionPool, AnAbandonedConnectLeavesThePoolUnchangedAndFreesTheLock) {
  using namespace asio::experimental::awaitable_operators;
  connector.held = true;
  auto abandon = [this]() -> Task<bool> {
    // The gate never opens, so the timer wins with index 1 and the waiting get_session is
    // cancelled.
    auto raced = co_await (get_session(context, "ssh-1") || sleep_for(std::chrono::milliseconds(50)));
    co_return raced.index() == 1;
  };
  EXPECT_TRUE(run_task(runtime, abandon()));
  EXPECT_TRUE(context->pooled_users("ssh-1").empty());
  // The next connect passes without the gate, so it could hang only on a profile lock left behind
  // by the cancelled one.
  connector.held = false;
  auto next = lease("ssh-1");
  EXPECT_TRUE(next.ok());
  EXPECT_EQ(context->pooled_users("ssh-1"), (std::vector<std::uint64_t>{1}));
}

TEST_F(SessionPool, AConnectWaitingOnOneProfileNeverDelaysAnother) {
  connector.held = true;
  testing::Started<Result<SessionLease>> blocked(runtime, get_session(context, "ssh-a"));
  // Makes sure the first connect is in progress before the second profile is asked for.
  ASSERT_TRUE(testing::eventually([&] { return connector.calls.load() == 1; }));
  // ssh-b's connect starts while ssh-a's is still held (both wait on the same gate).
  testing::Started<Result<SessionLease>> other(runtime, get_session(context, "ssh-b"));
  EXPECT_TRUE(testing::eventually([&] { return connector.calls.load() == 2; }));
  connector.hold.stop();
  EXPECT_TRUE(blocked.get().ok());
  EXPECT_TRUE(other.get().ok());
}

TEST_F(SessionPool, DroppingAProfileEmptiesItsListAndDisconnectsEvenLeasedSessions) {
  auto held = lease("ssh-1");
  // "ssh-10" begins with "ssh-1", so matching ids or credential keys by a bare prefix would drop
  // this profile too.
  auto other = lease("ssh-10");
  context->cache_credential("ssh-1:password", "typed");
  context->cache_credential("ssh-10:password", "kept");
  context->drop_profile_sessions("ssh-1");
  EXPECT_TRUE(context->pooled_users("ssh-1").empty());
  EXPECT_TRUE(connector.made[0]->closed);
  EXPECT_FALSE(connector.made[1]->closed);
  EXPECT_EQ(context->cached_credential("ssh-1:password"), std::nullopt);
  EXPECT_EQ(context->cached_credential("ssh-10:password"), std::optional<std::string>("kept"));
  EXPECT_EQ(held->session().users.load(), 1u);  // its holder keeps it
  EXPECT_TRUE(lease("ssh-1").ok());
  // One connect for each of the two profiles, and a third because the dropped one had to start
  // afresh.
  EXPECT_EQ(connector.calls.load(), 3);
}

TEST_F(SessionPool, AConnectStartedBeforeADropServesItsCallerButIsNotPooled) {
  connector.held = true;
  testing::Started<Result<SessionLease>> pending(runtime, get_session(context, "ssh-1"));
  ASSERT_TRUE(testing::eventually([&] { return connector.calls.load() == 1; }));
  context->drop_profile_sessions("ssh-1");
  connector.hold.stop();
  auto stale = pending.get();
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(stale->session().users.load(), 1u);
  // The session was begun under the generation before the drop, so its caller gets it but the pool
  // does not list it.
  EXPECT_TRUE(context->pooled_users("ssh-1").empty());
  stale->release();
  EXPECT_TRUE(lease("ssh-1").ok());
  // Releasing the stale session did not put it into the pool either, so this lease needed a second
  // connect.
  EXPECT_EQ(connector.calls.load(), 2);
}

}  // namespace
}  // namespace velmora
