// The connectivity probe against loopback endpoints only.
#include "commands/connectivity.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/update_fixture.h"

namespace tav::commands {
namespace {

using namespace std::chrono_literals;
using test::update_material;

// The port is asked for on each call, so each test builds its own refused address.
std::string closed_endpoint() {
  return "https://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
}

// Builds the probe the tests share. The time-out of 1000 ms limits how long a silent endpoint can
// hold a test, and ca_file names the test authority, without which the local TLS server would not
// be accepted, as UntrustedServerIsNoAnswer shows.
ConnectivityProbe probe_of(std::vector<std::string> endpoints) {
  ConnectivityProbe probe;
  probe.endpoints = std::move(endpoints);
  probe.timeout = 1000ms;
  probe.ca_file = update_material().ca;
  return probe;
}

TEST(Connectivity, AnyResponseOfAnyEndpointIsTrue) {
  const auto& m = update_material();
  // Declared outside the loop so that its port stays taken while the cases run.
  test::SilentListener silent;
  const std::string silent_endpoint = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
  };
  const Case cases[] = {
      {"an error page counts", {m.url("localhost", "/?status=503")}},
      {"a redirect counts, unfollowed", {m.url("localhost", "/redirect/127.0.0.1/?status=200")}},
      {"after a refused and a silent endpoint",
       {closed_endpoint(), silent_endpoint, m.url("localhost", "/?status=404")}},
  };
  for (const Case& c : cases) {
    m.clear_logs();
    auto answer = check_internet_connectivity(probe_of(c.endpoints));
    // The answer is the text "true" or "false" inside a result, so ok() has to hold before it is
    // dereferenced.
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, "true") << c.name;
  }
}

TEST(Connectivity, FirstAnswerEndsTheProbe) {
  const auto& m = update_material();
  m.clear_logs();
  auto answer = check_internet_connectivity(probe_of(
      {m.url("localhost", "/first?status=404"), m.url("localhost", "/second?status=200")}));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "true");
  auto requests = m.server_requests();
  // The log was cleared just before the probe, so a size of 1 proves the second endpoint was not
  // contacted, although it would have answered 200; the 404 of the first was enough.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("/first"), std::string::npos);
}

TEST(Connectivity, NoAnswerIsFalse) {
  const auto& m = update_material();
  test::SilentListener silent;
  // Four different ways to get no answer: refused, silent, unparsable, and a certificate that does
  // not match the host. One probe takes them together, so none of them may stop it with an error.
  auto probe =
      probe_of({closed_endpoint(), "https://127.0.0.1:" + std::to_string(silent.port()) + "/",
                "not a url", m.url("127.0.0.2", "/?status=200")});  // a certificate for other names
  const auto start = std::chrono::steady_clock::now();
  auto answer = check_internet_connectivity(probe);
  const auto took = std::chrono::steady_clock::now() - start;
  // Reaching nobody is still a successful call; the result carries "false" rather than an error.
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "false");
  // The silent endpoint is given up after its time-out, not waited for longer.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 10s);
}

TEST(Connectivity, UntrustedServerIsNoAnswer) {
  const auto& m = update_material();
  ConnectivityProbe probe = probe_of({m.url("localhost", "/?status=200")});
  probe.ca_file.reset();  // the system's authorities do not know the test one
  auto answer = check_internet_connectivity(probe);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "false");
}

TEST(Connectivity, DefaultProbe) {
  // Never sent in tests: only its shape is checked.
  ConnectivityProbe probe = default_connectivity_probe();
  ASSERT_EQ(probe.endpoints.size(), 3u);
  for (const auto& e : probe.endpoints) EXPECT_EQ(e.rfind("https://", 0), 0u) << e;
  EXPECT_EQ(probe.timeout, 5000ms);
  EXPECT_FALSE(probe.ca_file);
}

}  // namespace
}  // namespace tav::commands
