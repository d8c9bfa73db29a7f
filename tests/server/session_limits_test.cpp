// A connection's time limits and its listing among the connections that wait for a head, on
// short limits over a real loopback socket.
#include <gtest/gtest.h>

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
    std::make_shared<server::HttpSession>(std::move(socket), state_, nullptr, idle_, limits)
        ->start();
    return client;
  }
  std::string version() { return make_request("GET", "/version", state_->port); }

  std::unique_ptr<platform::Runtime> runtime_;
  std::shared_ptr<server::ServerState> state_;
  std::optional<tcp::acceptor> acceptor_;
  std::shared_ptr<server::IdleConnections> idle_ = std::make_shared<server::IdleConnections>();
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
  auto waiting = connect({10s, 10s});
  printing->send(make_request("POST", "/print", state_->port, "",
                              R"({"ticket_data":[],"connection_type":"network"})"));
  std::this_thread::sleep_for(100ms);
  // Only the connection that waits for a head is listed, and closing it leaves the print.
  EXPECT_EQ(idle_->size(), 1u);
  EXPECT_TRUE(idle_->close_oldest());
  EXPECT_FALSE(idle_->close_oldest());
  EXPECT_TRUE(waiting->closed_by_peer(150ms));
  const HttpReply printed = printing->read_reply(false, 5s);
  EXPECT_EQ(printed.body, R"({"status":"Printed successfully"})");
  // Back to waiting for a head, it is listed again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(idle_->size(), 1u);
}

}  // namespace
}  // namespace tav::test
