// A server on an ephemeral loopback port over the given services, for the in-process tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fake_services.h"
#include "platform/runtime.h"
#include "server/local_api_server_internal.h"
#include "support/console_capture.h"
#include "support/http_client.h"

namespace tav::test {

// Runs a server inside the test process and talks to it over real sockets. start() creates the
// runtime, the services and the server in that order, then keeps the port actually bound for
// send() and post().
class ServerFixture : public ::testing::Test {
 protected:
  // Fakes unless the test replaces `services` before calling start().
  void start(std::shared_ptr<const server::Services> services = nullptr) {
    runtime_ = platform::Runtime::create(4).take();
    jobs_ = std::make_shared<FakeJobs>();
    // FakeJobs is connected only here: with services of the test's own, jobs_ exists but start()
    // does not link it to them.
    if (!services) services = fake_services(*runtime_, jobs_);
    ConsoleCapture capture;
    auto port = server::start_local_api_server(*runtime_, std::move(services), 0);
    ASSERT_TRUE(port.ok());
    port_ = *port;
    banner_ = capture.out();
  }
  // Left to the destructor, members would go in reverse order, jobs_ before runtime_; resetting
  // here ends the runtime first.
  void TearDown() override { runtime_.reset(); }

  HttpReply send(const std::string& method, const std::string& target,
                 const std::string& headers = "", std::optional<std::string> body = std::nullopt) {
    // A HEAD reply announces a length but has no body, so the reader must be told not to wait for
    // one.
    return http_exchange(port_, make_request(method, target, port_, headers, std::move(body)),
                         method == "HEAD");
  }
  HttpReply post(const std::string& target, const std::string& body) {
    return send("POST", target, "Content-Type: application/json\r\n", body);
  }

  std::unique_ptr<platform::Runtime> runtime_;
  std::shared_ptr<FakeJobs> jobs_;
  uint16_t port_ = 0;
  std::string banner_;
};

}  // namespace tav::test
