// A connection's time limits and its listing among the connections that wait for a head, on
// short limits over a real loopback socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <thread>

#include "fake_services.h"
#include "server/http_session.h"
#include "support/http_client.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr server::SessionLimits kLimits{600ms, 300ms};

class SessionLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = platform::Runtime::create(2).take();
    auto services = fake_services(*runtime_, std::make_shared<FakeJobs>());
    // A print that takes longer than both limits.
    services->print_network_job =
        [](const std::string&, uint16_t, std::optional<std::chrono::milliseconds>,
           std::vector<printing::TicketElement>, printing::TicketImages, size_t) -> Result<void> {
      std::this_thread::sleep_for(1s);
      return success();
    };
    state_ = std::make_shared<server::ServerState>(std::move(services), 0);
    acceptor_.emplace(runtime_->io(), tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    state_->port = acceptor_->local_endpoint().port();
  }
  // The acceptor belongs to the runtime's io context, so it goes first.
  void TearDown() override {
    acceptor_.reset();
    runtime_.reset();
  }

  // A client connection with its session started.
  std::unique_ptr<RawConnection> connect(server::SessionLimits limits = kLimits) {
    auto client = std::make_unique<RawConnection>(state_->port);
    tcp::socket socket = acceptor_->accept(asio::make_strand(runtime_->io()));
    std::make_shared<server::HttpSession>(std::move(socket), state_, nullptr, open_, limits)
        ->start();
    return client;
  }
  std::string version() { return make_request("GET", "/version", state_->port); }

  std::unique_ptr<platform::Runtime> runtime_;
  std::shared_ptr<server::ServerState> state_;
  std::optional<tcp::acceptor> acceptor_;
  std::shared_ptr<server::OpenConnections> open_ = std::make_shared<server::OpenConnections>();
};

using Clock = std::chrono::steady_clock;

TEST_F(SessionLimitsTest, ANewConnectionMustSendItsWholeHeadWithinTheHeadLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent one every 100 ms
  };
  const std::vector<Case> cases = {
      {"silent", {}},
      {"trickling", {"GET /version HTTP/1.1\r\n", "X", "-", "A", ":", " ", "b", "\r", "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect();
    const auto start = Clock::now();
    for (const std::string& piece : c.pieces) {
      if (client->closed_by_peer(100ms)) break;
      client->send(piece);
    }
    EXPECT_TRUE(client->closed_by_peer(2s));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 1500ms);
  }
}

TEST_F(SessionLimitsTest, BetweenRequestsAConnectionMayWaitForTheKeepAliveTimeOnly) {
  auto client = connect();
  client->send(version());
  EXPECT_EQ(client->read_reply().status, 200);
  // Longer than the head limit, shorter than the keep-alive time: the next request is served.
  std::this_thread::sleep_for(450ms);
  client->send(version());
  EXPECT_EQ(client->read_reply().status, 200);
  const auto idle_since = Clock::now();
  EXPECT_TRUE(client->closed_by_peer(3s));
  const auto idle = Clock::now() - idle_since;
  EXPECT_GE(idle, 500ms);
  EXPECT_LT(idle, 2s);
}

TEST_F(SessionLimitsTest, ARequestUnderWayIsNeitherTimedOutNorClosedToMakeRoom) {
  auto printing = connect();
  auto waiting = connect({10s, 10s, 10s});
  printing->send(make_request("POST", "/print", state_->port, "",
                              R"({"ticket_data":[],"connection_type":"network"})"));
  std::this_thread::sleep_for(100ms);
  // Only the connection that waits for its client may be closed, and closing it leaves the
  // print.
  EXPECT_EQ(open_->waiting(), 1u);
  EXPECT_TRUE(open_->close_longest_waiting());
  EXPECT_FALSE(open_->close_longest_waiting());
  EXPECT_TRUE(waiting->closed_by_peer(150ms));
  const HttpReply printed = printing->read_reply(false, 5s);
  EXPECT_EQ(printed.body, R"({"status":"Printed successfully"})");
  // Back to waiting for a request, it may be closed again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(open_->waiting(), 1u);
}

// A body that stops moving is abandoned with its connection after the progress limit; one
// that keeps moving, however slowly, is read to its end.
TEST_F(SessionLimitsTest, ABodyThatMakesNoProgressIsAbandonedWithItsConnection) {
  const std::string ticket = R"({"ticket_data":[],"connection_type":"network"})";
  struct Case {
    const char* name;
    std::string head;
  };
  const std::vector<Case> cases = {
      {"ten bytes of a thousand",
       make_request("POST", "/print", state_->port, "Content-Length: 1000\r\n") +
           ticket.substr(0, 10)},
      {"a first chunk that never ends",
       make_request("POST", "/print", state_->port, "Transfer-Encoding: chunked\r\n") + "100\r\n" +
           ticket.substr(0, 10)},
      {"continue asked, then silence",
       make_request("POST", "/print", state_->port,
                    "Expect: 100-continue\r\nContent-Length: 1000\r\n")},
  };
  const server::SessionLimits limits{10s, 10s, 400ms};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect(limits);
    const auto start = Clock::now();  // before the bytes go: their time cannot start earlier
    client->send(c.head);
    EXPECT_TRUE(client->closed_by_peer(3s));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 1500ms);
  }
  // A byte every 100 ms is progress: the body is read whole, over three times the limit.
  auto slow = connect(limits);
  slow->send(make_request("POST", "/print", state_->port,
                          "Content-Length: " + std::to_string(ticket.size()) + "\r\n"));
  for (size_t at = 0; at < ticket.size(); at += ticket.size() / 12 + 1) {
    std::this_thread::sleep_for(100ms);
    slow->send(ticket.substr(at, ticket.size() / 12 + 1));
  }
  EXPECT_EQ(slow->read_reply(false, 5s).body, R"({"status":"Printed successfully"})");
}

// A client that sends requests and never reads the replies holds its connection until the
// replies stop moving for the progress limit.
TEST_F(SessionLimitsTest, AClientThatNeverReadsItsRepliesIsClosed) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Small buffers on both ends, so that the replies back up after a few hundred requests
  // whatever the server's speed: with the kernel's own sizes a slow build (sanitizers, -O0)
  // was still working through the requests queued for it when the watch below ended.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(state_->port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  tcp::socket socket = acceptor_->accept(asio::make_strand(runtime_->io()));
  socket.set_option(asio::socket_base::send_buffer_size(4096));
  socket.set_option(asio::socket_base::receive_buffer_size(4096));
  std::make_shared<server::HttpSession>(std::move(socket), state_, nullptr, open_,
                                        server::SessionLimits{10s, 10s, 400ms})
      ->start();
  // Requests until the client's own sending backs up: by then the server's replies have.
  std::string requests;
  for (int i = 0; i < 100; ++i) requests += version();
  const auto give_up = Clock::now() + 5s;
  while (Clock::now() < give_up) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0) break;
    if (::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
  }
  // Watched without reading, which would let the replies move again: the server's end closes.
  pollfd p{fd, POLLRDHUP, 0};
  const bool ended = ::poll(&p, 1, 5000) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  ::close(fd);
  EXPECT_TRUE(ended);
}

// The limits the program runs with, timed on connections side by side: a new connection
// that sends nothing, and a body that stalls, are closed after ten seconds; a client between
// requests is given a minute.
using SessionLimitsDefaults = SessionLimitsTest;
TEST_F(SessionLimitsDefaults, AreAMinuteBetweenRequestsAndTenSecondsInOne) {
  const server::SessionLimits defaults;
  struct Case {
    const char* name;
    std::chrono::seconds limit;
    std::unique_ptr<RawConnection> client;
    Clock::time_point since;                        // no later than the server's start of the limit
    Clock::duration took = Clock::duration::max();  // until it is seen closed
  };
  std::vector<Case> cases;
  const auto silent_since = Clock::now();
  cases.push_back({"a new connection that sends nothing", 10s, connect(defaults), silent_since});
  const auto stalled_since = Clock::now();
  cases.push_back({"a body that stalls", 10s, connect(defaults), stalled_since});
  cases.back().client->send(
      make_request("POST", "/print", state_->port, "Content-Length: 1000\r\n") + "{\"ticket_");
  cases.push_back({"between requests", 60s, connect(defaults), {}});
  cases.back().client->send(version());
  ASSERT_EQ(cases.back().client->read_reply().status, 200);
  cases.back().since = Clock::now();
  std::vector<std::thread> watchers;
  for (Case& c : cases) {
    watchers.emplace_back([&c] {
      if (c.client->closed_by_peer(c.limit + 5s)) c.took = Clock::now() - c.since;
    });
  }
  for (auto& t : watchers) t.join();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(c.took, c.limit - 100ms);
    EXPECT_LT(c.took, c.limit + 2s) << "not closed in its time";
  }
}

}  // namespace
}  // namespace tav::test
