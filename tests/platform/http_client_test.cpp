// The libcurl client: URL parts, streamed bodies, redirect hops, stops and time-outs.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include "support/update_fixture.h"

namespace tav::platform {
namespace {

using namespace std::chrono_literals;
using test::update_material;

// The expectations show what parsing normalises: the scheme is lowered, the host keeps its
// spelling, the path keeps its percent escape, and port, query and fragment stay out of path().
TEST(HttpUrl, PartsAndErrors) {
  auto url = Url::parse("HTTPS://Updates.Example.COM:8443/a/B%20c.msi?x=1#frag");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "Updates.Example.COM");
  EXPECT_EQ(url->path(), "/a/B%20c.msi");

  // Resolution starts from the folder of the base path, so /a/ with ../other.msi gives /other.msi.
  // The port survives, while the base's query and fragment are dropped.
  auto relative = url->resolve("../other.msi");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative->text(), "https://Updates.Example.COM:8443/other.msi");

  // The first three have no scheme, and the last two carry a raw space in the host or the path.
  for (const char* bad : {"", "setup.msi", "/setup.msi", "https://a b/", "https://h/a b"}) {
    auto r = Url::parse(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.error().message().empty());
  }
}

// The handlers capture `this`, so the object must stay in place and alive until get() has
// returned. Both return true, which lets the transfer run on to its end.
struct Collected {
  std::vector<HttpResponseHead> heads;
  std::string body;
  HttpHandlers handlers() {
    HttpHandlers h;
    h.on_head = [this](const HttpResponseHead& head) {
      // Heads are collected in a list, not overwritten, so that a test can prove that redirect
      // hops and trailers add none.
      heads.push_back(head);
      return true;
    };
    h.on_chunk = [this](std::string_view chunk) {
      body.append(chunk);
      return true;
    };
    return h;
  }
};

// Only for texts known to parse, since the Result is taken without a look at ok().
Url url_of(const std::string& text) { return Url::parse(text).take(); }

// The CA file is the update fixture's, which the https requests to its server need. The 10 s limit
// turns a stuck transfer into a failure instead of a hang.
HttpRequest trusting_test_ca() {
  HttpRequest r;
  r.ca_file = update_material().ca;
  r.timeout = 10s;
  return r;
}

TEST(HttpClient, StreamsTheBodyWithItsLength) {
  const auto& m = update_material();
  const std::string bytes = test::read_file(m.dir / "signed.msi");
  Collected c;
  auto got = make_http_client()->get(url_of(m.url("localhost", "/x?serve=signed.msi")),
                                     trusting_test_ca(), c.handlers());
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(c.heads.size(), 1u);
  EXPECT_EQ(c.heads[0].status, 200);
  EXPECT_EQ(c.heads[0].content_length, bytes.size());
  EXPECT_EQ(c.body, bytes);
}

TEST(HttpClient, ChunkedBodyWithATrailerIsOneResponse) {
  const auto& m = update_material();
  const std::string bytes = test::read_file(m.dir / "signed.msi");
  Collected c;
  auto got = make_http_client()->get(url_of(m.url("localhost", "/x?serve=signed.msi&trailer=1")),
                                     trusting_test_ca(), c.handlers());
  ASSERT_TRUE(got.ok()) << got.error().message();
  // libcurl passes trailer lines to the same header callback as the head, so a client has to tell
  // them apart; one entry shows that the trailer did not count as a second response.
  ASSERT_EQ(c.heads.size(), 1u);
  // A chunked response announces no length, so the field must be empty here, although the body is
  // the same file as in the test above.
  EXPECT_FALSE(c.heads[0].content_length);
  EXPECT_EQ(c.body, bytes);
}

TEST(HttpClient, EveryRedirectHopIsAskedFor) {
  const auto& m = update_material();
  std::vector<std::string> asked;
  HttpRequest request = trusting_test_ca();
  request.redirect_check = [&](const Url& next) -> Result<void> {
    asked.push_back(next.path());
    return success();
  };
  Collected c;
  // The number in the path counts down with each hop: 3 leads to 2, 1 and 0, and 0 answers with
  // the wanted 204. That makes three checks, none for the first URL, and a single head for the
  // final answer.
  auto got = make_http_client()->get(url_of(m.url("localhost", "/chain/3/end?status=204")), request,
                                     c.handlers());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(asked, (std::vector<std::string>{"/chain/2/end", "/chain/1/end", "/chain/0/end"}));
  ASSERT_EQ(c.heads.size(), 1u);
  EXPECT_EQ(c.heads[0].status, 204);

  // A refusal ends the request with the check's own error, before the hop is fetched.
  request.redirect_check = [](const Url&) -> Result<void> { return Error("not there"); };
  // Clears the requests of the first chain, so that the count below covers this get() alone.
  m.clear_logs();
  Collected refused;
  got = make_http_client()->get(url_of(m.url("localhost", "/chain/1/end?status=204")), request,
                                refused.handlers());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "not there");
  EXPECT_TRUE(refused.heads.empty());
  // The one request is /chain/1/end itself; /chain/0/end was refused by the check and never
  // reached the server.
  EXPECT_EQ(m.server_requests().size(), 1u);
}

TEST(HttpClient, WithoutACheckTheRedirectIsTheAnswer) {
  const auto& m = update_material();
  Collected c;
  auto got = make_http_client()->get(url_of(m.url("localhost", "/chain/1/end?status=204")),
                                     trusting_test_ca(), c.handlers());
  ASSERT_TRUE(got.ok());
  // The 302 is delivered as an ordinary head and get() succeeds, so a caller that sets no check
  // must look at the status itself.
  ASSERT_EQ(c.heads.size(), 1u);
  EXPECT_EQ(c.heads[0].status, 302);
}

TEST(HttpClient, StoppingIsNoFailure) {
  const auto& m = update_material();
  HttpHandlers h;
  int chunks = 0;
  h.on_head = [](const HttpResponseHead&) { return true; };
  h.on_chunk = [&](std::string_view) {
    ++chunks;
    return false;
  };
  auto got = make_http_client()->get(url_of(m.url("localhost", "/x?serve=signed.msi")),
                                     trusting_test_ca(), h);
  EXPECT_TRUE(got.ok());
  // After the handler has returned false it must not be called again, even if more of the body has
  // already arrived.
  EXPECT_EQ(chunks, 1);
}

TEST(HttpClient, TimeOutCoversTheWholeRequest) {
  update_material();  // its environment keeps proxies out of loopback requests
  test::SilentListener silent;
  HttpRequest request;
  request.timeout = 300ms;
  Collected c;
  // A steady clock, because a change of the system time must not alter the measured span.
  const auto start = std::chrono::steady_clock::now();
  auto got = make_http_client()->get(
      url_of("https://127.0.0.1:" + std::to_string(silent.port()) + "/"), request, c.handlers());
  EXPECT_FALSE(got.ok());
  EXPECT_TRUE(c.heads.empty());
  // The limit is 300 ms; 5 s leaves room for a slow machine and still catches a time-out that is
  // not applied.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HttpClient, ReasonPhrases) {
  EXPECT_EQ(http_reason_phrase(200), "OK");
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(418), "I'm a teapot");
  // Codes without a known phrase give this placeholder, not an empty text.
  EXPECT_EQ(http_reason_phrase(599), "<unknown status code>");
  EXPECT_EQ(http_reason_phrase(0), "<unknown status code>");
}

}  // namespace
}  // namespace tav::platform
