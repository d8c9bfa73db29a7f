// The socket-free request cycle that the fuzz target drives: it must answer as a connection does.
#include "server/byte_exchange.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include "fake_services.h"
#include "server/header_steps.h"

namespace tav::server {
namespace {

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(ByteExchange, AnswersLikeAConnection) {
  auto runtime = platform::Runtime::create(2).take();
  auto services = test::fake_services(*runtime, std::make_shared<test::FakeJobs>());
  services->run_blocking = [](std::function<void()> job, std::function<void()> done) {
    job();
    done();
  };
  const ServerState state(services, 5173);
  const std::string two = answer_request_bytes(
      state, "GET /version HTTP/1.1\r\nHost: localhost\r\n\r\nHEAD / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(count(two, "HTTP/1.1 200 OK\r\n"), 2);
  EXPECT_EQ(two.find("server is running!"), std::string::npos);  // HEAD: no body bytes
  // An unread body ends the exchange after its reply.
  const std::string stopped = answer_request_bytes(
      state, "GET /print HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(count(stopped, "HTTP/1.1 "), 1);
  EXPECT_NE(stopped.find("405 Method Not Allowed"), std::string::npos);
  // A body cut short is a body-read rejection.
  const std::string cut = answer_request_bytes(
      state, "POST /print HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"ticket_data\"");
  EXPECT_NE(cut.find("400 Bad Request"), std::string::npos);
  EXPECT_NE(cut.find("Request body read error: "), std::string::npos);
  const std::string print = answer_request_bytes(
      state,
      "POST /print HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 46\r\n\r\n"
      "{\"ticket_data\":[],\"connection_type\":\"network\"}");
  EXPECT_EQ(print.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0u) << print;
  EXPECT_EQ(answer_request_bytes(state, "NOT HTTP\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
  // A header without a length has no body: the route answers the empty one, and the request
  // behind it is read as the next.
  const std::string bodiless =
      answer_request_bytes(state, "POST /print HTTP/1.1\r\n\r\nGET /version HTTP/1.1\r\n\r\n");
  EXPECT_EQ(bodiless.find("Request body read error"), std::string::npos) << bodiless;
  EXPECT_EQ(count(bodiless, "HTTP/1.1 "), 2) << bodiless;
  // A body above the HTTP library's default limit of 1 MiB is read whole.
  const std::string large_body =
      "{\"ticket_data\":[],\"connection_type\":\"network\"" + std::string(2 << 20, ' ') + "}";
  const std::string large = answer_request_bytes(
      state, "POST /print HTTP/1.1\r\nContent-Length: " + std::to_string(large_body.size()) +
                 "\r\n\r\n" + large_body);
  EXPECT_EQ(large.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << large.substr(0, 200);
}

// The one rule both use for a header the parser gave up on: only a malformed header is
// answered; the stream ending, inside a header or between requests, is not.
TEST(ByteExchange, WhichHeaderFailuresAreAnswered) {
  namespace http = boost::beast::http;
  struct Case {
    boost::beast::error_code ec;
    int status;  // 0: no answer
  };
  const std::vector<Case> cases = {
      {http::error::header_limit, 431},
      {http::error::bad_field, 400},
      {http::error::bad_method, 400},
      {http::error::bad_content_length, 400},
      {http::error::end_of_stream, 0},
      {http::error::partial_message, 0},
      {http::error::need_more, 0},
      {boost::asio::error::eof, 0},
      {boost::asio::error::connection_reset, 0},
  };
  for (const Case& c : cases) {
    auto reply = header_failure_reply(c.ec);
    EXPECT_EQ(reply ? reply->status : 0, c.status) << c.ec.message();
  }
}

}  // namespace
}  // namespace tav::server
