// The server over real loopback sockets with recording fakes behind the routes: route order,
// matching, CORS, the Host and Origin checks, rejection replies and framing.
#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.h"

namespace tav::server {
namespace {

using test::http_exchange;
using test::HttpReply;
using test::make_request;
using test::RawConnection;

// Gives each test a fresh server on its own port with newly made fakes, so recorded calls never
// carry over from one test to the next. Despite its name, get() sends whatever method it is given.
class ServerTest : public test::ServerFixture {
 protected:
  void SetUp() override { start(); }
  HttpReply get(const std::string& method, const std::string& target,
                const std::string& headers = "", std::optional<std::string> body = std::nullopt) {
    return send(method, target, headers, std::move(body));
  }
};

// Each of these header lines ends in CRLF, so a test can join them directly with further headers.
// The own and admin origins may use the protected routes; the foreign one is accepted on the open
// routes only.
const std::string kOwnOrigin = "Origin: tavolerina://localhost\r\n";
const std::string kAdminOrigin = "Origin: https://admin.tavolerina.com\r\n";
const std::string kForeignOrigin = "Origin: https://evil.example\r\n";
// The smallest ticket the print route accepts in these tests. It is 71 characters long, and the
// expected error column for trailing text in the route table depends on that length.
const std::string kEmptyTicket =
    R"({"ticket_data":[],"connection_type":"network","ip_address":"127.0.0.9"})";

// The banner shows port 0, the port that was asked for, while port_ holds the one the system
// assigned. The requests in the other tests must therefore use port_ and not the address printed
// here.
TEST_F(ServerTest, BannerAndRouteLinesInOrder) {
  EXPECT_EQ(banner_,
            "🌐 Servidor API local iniciado en http://127.0.0.1:0\n"
            "  - POST /print\n"
            "  - GET  /usb-printers\n"
            "  - POST /open-drawer\n"
            "  - GET  /version\n"
            "  - POST /api/sync/full\n"
            "  - POST /api/sync/printers\n"
            "  - GET  /api/pending-sync\n"
            "  - POST /api/confirm-sync\n");
}

struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string headers;
  std::optional<std::string> body;
  int status;
  std::string reply_body;    // "*" accepts any body
  std::string content_type;  // "" means no Content-Type header
};

TEST_F(ServerTest, RouteMatchingTable) {
  const std::string json = "Content-Type: application/json\r\n";
  // A known path with the wrong method gives 405, an unknown path an empty 404. Some routes accept
  // further segments, such as /version/anything, but /api/sync/full accepts only a trailing slash.
  // Columns in the error texts count from 1: the ticket has 71 characters, so the extra "{}"
  // begins at column 72, and the 25-character body without ticket_data fails at its closing brace.
  // A missing Content-Type is accepted, whereas a wrong one gives 415.
  const std::vector<Case> cases = {
      {"GET /", "GET", "/", "", {}, 200, "server is running!", "text/html; charset=utf-8"},
      {"POST /", "POST", "/", "", "ignored", 200, "server is running!", "text/html; charset=utf-8"},
      {"DELETE /", "DELETE", "/", "", {}, 200, "server is running!", "text/html; charset=utf-8"},
      {"PUT /", "PUT", "/", "", {}, 200, "server is running!", "text/html; charset=utf-8"},
      {"OPTIONS / without Origin",
       "OPTIONS",
       "/",
       "",
       {},
       200,
       "server is running!",
       "text/html; charset=utf-8"},
      {"OPTIONS /print without Origin",
       "OPTIONS",
       "/print",
       "",
       {},
       405,
       "HTTP method not allowed",
       "text/plain; charset=utf-8"},
      {"GET /print",
       "GET",
       "/print",
       "",
       {},
       405,
       "HTTP method not allowed",
       "text/plain; charset=utf-8"},
      {"GET /print with a body", "GET", "/print", json, kEmptyTicket, 405,
       "HTTP method not allowed", "text/plain; charset=utf-8"},
      {"GET /nowhere", "GET", "/nowhere", "", {}, 404, "", ""},
      {"POST /printer", "POST", "/printer", json, kEmptyTicket, 404, "", ""},
      {"GET /version",
       "GET",
       "/version",
       "",
       {},
       200,
       R"({"version":"1.0.1","product_name":"Tavolerina Admin T"})",
       "application/json"},
      {"GET /version/", "GET", "/version/", "", {}, 200, "*", "application/json"},
      {"GET /version/anything", "GET", "/version/anything", "", {}, 200, "*", "application/json"},
      {"GET /version?x=1", "GET", "/version?x=1", "", {}, 200, "*", "application/json"},
      {"GET /VERSION", "GET", "/VERSION", "", {}, 404, "", ""},
      {"GET /vers%69on", "GET", "/vers%69on", "", {}, 404, "", ""},
      {"GET //version", "GET", "//version", "", {}, 404, "", ""},
      {"POST /version",
       "POST",
       "/version",
       "",
       {},
       405,
       "HTTP method not allowed",
       "text/plain; charset=utf-8"},
      {"get /version (methods are case-sensitive)",
       "get",
       "/version",
       "",
       {},
       405,
       "HTTP method not allowed",
       "text/plain; charset=utf-8"},
      {"POST /print/extra", "POST", "/print/extra", json, kEmptyTicket, 200,
       R"({"status":"Printed successfully"})", "application/json"},
      {"POST /print text/plain", "POST", "/print", "Content-Type: text/plain\r\n", kEmptyTicket,
       415, "The request's content-type is not supported", "text/plain; charset=utf-8"},
      {"POST /print not a media type", "POST", "/print", "Content-Type: json\r\n", kEmptyTicket,
       415, "The request's content-type is not supported", "text/plain; charset=utf-8"},
      {"POST /print charset", "POST", "/print", "Content-Type: application/json; charset=utf-8\r\n",
       kEmptyTicket, 200, "*", "application/json"},
      {"POST /print Application/JSON", "POST", "/print", "Content-Type: Application/JSON\r\n",
       kEmptyTicket, 200, "*", "application/json"},
      {"POST /print no content type", "POST", "/print", "", kEmptyTicket, 200, "*",
       "application/json"},
      {"POST /print empty body", "POST", "/print", json, "", 400,
       "Request body deserialize error: EOF while parsing a value at line 1 column 0",
       "text/plain; charset=utf-8"},
      {"POST /print trailing", "POST", "/print", json, kEmptyTicket + "{}", 400,
       "Request body deserialize error: trailing characters at line 1 column 72",
       "text/plain; charset=utf-8"},
      {"POST /print missing ticket_data", "POST", "/print", json, R"({"connection_type":"usb"})",
       400, "Request body deserialize error: missing field `ticket_data` at line 1 column 25",
       "text/plain; charset=utf-8"},
      {"GET /usb-printers",
       "GET",
       "/usb-printers",
       "",
       {},
       200,
       R"({"printers":[{"bus_number":0,"device_address":1,"vendor_id":"33333","product_id":"4445","manufacturer":"Driver","product":"Counter","serial_number":"Windows"}]})",
       "application/json"},
      {"POST /api/sync/full/", "POST", "/api/sync/full/", json, "{}", 200, R"({"echo":"{}"})",
       "application/json"},
      {"POST /api/sync/full/x", "POST", "/api/sync/full/x", json, "{}", 404, "", ""},
      {"POST /api/sync/full fails", "POST", "/api/sync/full", json, "fail", 404, "", ""},
      {"GET /api/pending-sync",
       "GET",
       "/api/pending-sync",
       "",
       {},
       200,
       R"({"echo":""})",
       "application/json"},
      {"POST /api/pending-sync",
       "POST",
       "/api/pending-sync",
       "",
       {},
       405,
       "HTTP method not allowed",
       "text/plain; charset=utf-8"},
      {"POST /api/confirm-sync", "POST", "/api/confirm-sync", json, "[1]", 200, R"({"echo":"[1]"})",
       "application/json"},
      {"POST /api/sync/printers", "POST", "/api/sync/printers", json, "{}", 200, "*",
       "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply r = get(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.reply_body != "*") {
      EXPECT_EQ(r.body, c.reply_body);
    }
    // Treats an absent header as empty text, which lets an empty content_type in the table stand
    // for a reply without the header.
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.content_type);
    // Compares the announced length with the bytes received, so an empty reply must say 0 instead
    // of leaving the header out.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_TRUE(r.header("Date").has_value());
    // Nothing but the framing headers and the content type on a request without Origin.
    for (const std::string& name : r.header_names()) {
      EXPECT_TRUE(name == "date" || name == "content-length" || name == "content-type") << name;
    }
  }
}

TEST_F(ServerTest, HeadOfRootAnswersHeadersOnlyAndHeadIsNotGet) {
  RawConnection c(port_);
  c.send(make_request("HEAD", "/", port_));
  // The flag tells the reader that no body follows, whatever Content-Length says. All three
  // requests of this test share one connection, so a stray body byte would spoil the next reply.
  HttpReply root = c.read_reply(true);
  EXPECT_EQ(root.status, 200);
  // The length of "server is running!", the body that a GET of the same path would have sent.
  EXPECT_EQ(root.header("Content-Length"), "18");
  // The next reply starts right where the headers ended: no body bytes were sent.
  c.send(make_request("HEAD", "/version", port_));
  HttpReply version = c.read_reply(true);
  EXPECT_EQ(version.status, 405);
  c.send(make_request("GET", "/version", port_));
  // Proves that the HEAD refused with 405 sent no body either: leftover text would be read as the
  // start of this reply.
  EXPECT_EQ(c.read_reply().status, 200);
}

TEST_F(ServerTest, PreflightTable) {
  struct P {
    std::string name;
    std::string target;
    std::string headers;
    int status;
    std::string body;
  };
  // The rows show which check decides. A foreign origin is refused on /print and under /api/ but
  // allowed on /version-like open routes and even on a path without a route. After the origin
  // comes the requested method, compared with its case, and last the requested headers, compared
  // without it. The header list is split at commas, so "content-type," leaves an empty last piece,
  // which is not an allowed name.
  const std::vector<P> cases = {
      {"POST + Content-Type on /print", "/print",
       kOwnOrigin + "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: "
                    "Content-Type\r\n",
       200, ""},
      {"any path", "/nowhere", kForeignOrigin + "Access-Control-Request-Method: GET\r\n", 200, ""},
      {"DELETE", "/version", kOwnOrigin + "Access-Control-Request-Method: DELETE\r\n", 403,
       "CORS request forbidden: request-method not allowed"},
      {"lower-case post", "/version", kOwnOrigin + "Access-Control-Request-Method: post\r\n", 403,
       "CORS request forbidden: request-method not allowed"},
      {"no method", "/version", kOwnOrigin, 403,
       "CORS request forbidden: request-method not allowed"},
      {"extra header", "/version",
       kOwnOrigin + "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: "
                    "content-type, x-extra\r\n",
       403, "CORS request forbidden: header not allowed"},
      {"empty piece", "/version",
       kOwnOrigin + "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: "
                    "content-type,\r\n",
       403, "CORS request forbidden: header not allowed"},
      {"both wrong: the method wins", "/version",
       kOwnOrigin +
           "Access-Control-Request-Method: PUT\r\nAccess-Control-Request-Headers: x-extra\r\n",
       403, "CORS request forbidden: request-method not allowed"},
      {"foreign origin on /print", "/print",
       kForeignOrigin + "Access-Control-Request-Method: POST\r\n", 403,
       "CORS request forbidden: origin not allowed"},
      {"foreign origin on /api/", "/api/pending-sync",
       kForeignOrigin + "Access-Control-Request-Method: GET\r\n", 403,
       "CORS request forbidden: origin not allowed"},
      {"null origin on /open-drawer", "/open-drawer",
       "Origin: null\r\nAccess-Control-Request-Method: POST\r\n", 403,
       "CORS request forbidden: origin not allowed"},
      {"admin origin on /api/", "/api/sync/full",
       kAdminOrigin + "Access-Control-Request-Method: POST\r\n", 200, ""},
      {"foreign origin on /usb-printers", "/usb-printers",
       kForeignOrigin + "Access-Control-Request-Method: GET\r\n", 200, ""},
  };
  for (const P& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row carries an Origin, which makes the OPTIONS request a preflight. Without one,
    // OPTIONS goes through the ordinary routes, as the route table shows.
    const HttpReply r = get("OPTIONS", c.target, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    if (c.status == 200) {
      const size_t colon = c.headers.find(": ");
      const std::string origin = c.headers.substr(colon + 2, c.headers.find("\r\n") - colon - 2);
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);
      EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "content-type");
      EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST");
      EXPECT_FALSE(r.header("Content-Type").has_value());
    } else {
      // Without this header the browser withholds permission from the page, so a refusal must not
      // carry it.
      EXPECT_FALSE(r.header("Access-Control-Allow-Origin").has_value());
    }
  }
  // A preflight only asks for permission: even an accepted one for /print must not start a job.
  EXPECT_TRUE(jobs_->take_calls().empty());
}

TEST_F(ServerTest, CorsRequestsAndTheOriginAllowList) {
  const std::string json = "Content-Type: application/json\r\n";
  // Any origin on the open routes, copied unchanged.
  HttpReply v = get("GET", "/version", "Origin: https://Some.Where:8080\r\n");
  EXPECT_EQ(v.status, 200);
  // The origin has to come back exactly as sent, capitals and port included, because browsers
  // compare it as text.
  EXPECT_EQ(v.header("Access-Control-Allow-Origin"), "https://Some.Where:8080");
  EXPECT_EQ(get("GET", "/", "Origin: null\r\n").header("Access-Control-Allow-Origin"), "null");
  // Rejections carry no CORS header.
  EXPECT_FALSE(get("GET", "/nowhere", kOwnOrigin).header("Access-Control-Allow-Origin"));
  // Even an allowed origin gets no CORS header on a 404 or a 405, so a page sees such a reply as a
  // CORS failure and not as its status.
  EXPECT_FALSE(get("POST", "/version", kOwnOrigin).header("Access-Control-Allow-Origin"));
  // Our own pages and the admin page drive the protected routes.
  for (const std::string& origin : {kOwnOrigin, kAdminOrigin}) {
    HttpReply p = get("POST", "/print", origin + json, kEmptyTicket);
    EXPECT_EQ(p.status, 200) << origin;
    EXPECT_TRUE(p.header("Access-Control-Allow-Origin").has_value());
  }
  // One job for each of the two allowed origins. Taking the calls also empties the record, so the
  // check at the end of the test counts only what the refused requests did.
  EXPECT_EQ(jobs_->take_calls().size(), 2u);
  // Anyone else is refused before any route, whatever the body's content type.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"POST", "/print"},           {"POST", "/print/x"},          {"POST", "/open-drawer"},
      {"GET", "/api/pending-sync"}, {"POST", "/api/confirm-sync"}, {"POST", "/api/sync/full"},
      {"GET", "/api/nowhere"}};
  for (const auto& [method, target] : refused) {
    for (const std::string& origin : {kForeignOrigin, std::string("Origin: null\r\n"),
                                      std::string("Origin: tavolerina://localhost.evil\r\n"),
                                      std::string("Origin: http://localhost:1420\r\n")}) {
      HttpReply r = get(method, target, origin, "fail");
      EXPECT_EQ(r.status, 403) << method << target << origin;
      EXPECT_EQ(r.body, "CORS request forbidden: origin not allowed");
    }
  }
  EXPECT_TRUE(jobs_->take_calls().empty());
}

// A refusal leaves one line on standard error naming the request and the value refused; a
// request that passes leaves none.
TEST_F(ServerTest, EachRefusalIsLoggedOnce) {
  struct Refusal {
    std::string request;
    int status;
    std::string line;  // "" for none
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  // Plain 404s are not refusals and log nothing. The logged path leaves out the query, so
  // "/print?x" appears as "/print". A header that was not sent is reported as absent, and a tab in
  // a value is written as a backslash and a "t", which keeps each entry on one readable line. Two
  // Host headers are refused even when both hold the same accepted value. "Bad Header" has a space
  // in a field name, which HTTP forbids, so parsing fails before there is a request to name.
  const std::vector<Refusal> cases = {
      {"GET /version HTTP/1.1\r\n" + host + "\r\n", 200, ""},
      {"GET /nowhere HTTP/1.1\r\n" + host + "\r\n", 404, ""},
      {"GET /version HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403,
       "local API: refused GET \"/version\": host not allowed (Host \"evil.example\")\n"},
      {"GET /version HTTP/1.1\r\n" + host + host + "\r\n", 403,
       "local API: refused GET \"/version\": more than one Host\n"},
      {"POST /print?x HTTP/1.1\r\n" + host + kForeignOrigin + "Content-Length: 0\r\n\r\n", 403,
       "local API: refused POST \"/print\": origin not allowed (Origin "
       "\"https://evil.example\")\n"},
      {"OPTIONS /print HTTP/1.1\r\n" + host + kOwnOrigin +
           "Access-Control-Request-Method: PUT\r\n\r\n",
       403,
       "local API: refused OPTIONS \"/print\": request-method not allowed "
       "(Access-Control-Request-Method \"PUT\")\n"},
      {"OPTIONS /print HTTP/1.1\r\n" + host + kOwnOrigin + "\r\n", 403,
       "local API: refused OPTIONS \"/print\": request-method not allowed "
       "(Access-Control-Request-Method absent)\n"},
      {"OPTIONS /print HTTP/1.1\r\n" + host + kOwnOrigin +
           "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: x-a\tb\r\n\r\n",
       403,
       "local API: refused OPTIONS \"/print\": header not allowed "
       "(Access-Control-Request-Headers \"x-a\\tb\")\n"},
      {"GET /version HTTP/1.1\r\n" + host + "Bad Header: x\r\n\r\n", 400,
       "local API: read header: bad field\n"},
  };
  for (const Refusal& c : cases) {
    // A new capture for each row keeps earlier lines out. The comparison is with the entire error
    // output, so a line written twice fails just as a missing one does.
    test::ConsoleCapture capture;
    HttpReply r = http_exchange(port_, c.request);
    EXPECT_EQ(r.status, c.status) << c.request;
    EXPECT_EQ(capture.err(), c.line) << c.request;
  }
}

TEST_F(ServerTest, ForeignHostIsRefusedBeforeAnyRoute) {
  struct H {
    std::string host;
    int status;
  };
  // The port is part of the check: a Host that names one must name the port this server is bound
  // to, which is only known after the start.
  const std::string port = std::to_string(port_);
  const std::vector<H> cases = {{"127.0.0.1", 200},
                                {"127.0.0.1:" + port, 200},
                                {"localhost", 200},
                                {"LocalHost:" + port, 200},
                                {"evil.example", 403},
                                {"evil.example:" + port, 403},
                                {"localhost:1", 403},
                                {"127.0.0.2", 403},
                                {"", 403},
                                {"localhost.evil.example", 403}};
  for (const H& c : cases) {
    // A complete, valid print request is sent each time, so the Host is the only thing that can
    // turn 200 into 403.
    const std::string req = "POST /print HTTP/1.1\r\nHost: " + c.host +
                            "\r\nContent-Length: " + std::to_string(kEmptyTicket.size()) +
                            "\r\n\r\n" + kEmptyTicket;
    HttpReply r = http_exchange(port_, req);
    EXPECT_EQ(r.status, c.status) << c.host;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "Forbidden: host not allowed");
    }
  }
  // No Host header at all (HTTP/1.0 clients) passes.
  EXPECT_EQ(http_exchange(port_, "GET /version HTTP/1.0\r\n\r\n").status, 200);
  // Two Host headers are refused.
  EXPECT_EQ(http_exchange(port_, "GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil\r\n\r\n").status,
            403);
}

TEST_F(ServerTest, KeepAliveAnswersInOrderAndUnreadBodiesCloseTheConnection) {
  RawConnection c(port_);
  // Both requests leave in a single send, before any reply is read. The server must keep the
  // second one and answer it after the first on the same connection.
  c.send(make_request("GET", "/version", port_) + make_request("GET", "/", port_));
  EXPECT_EQ(c.read_reply().status, 200);
  EXPECT_EQ(c.read_reply().body, "server is running!");
  // A 405 leaves the announced body unread: the server closes after answering.
  c.send(make_request("GET", "/print", port_, "", kEmptyTicket));
  EXPECT_EQ(c.read_reply().status, 405);
  // If the connection stayed open, the ticket's unread bytes would be taken for the start of the
  // next request.
  EXPECT_TRUE(c.closed_by_peer());
}

TEST_F(ServerTest, ExpectContinueOnlyAfterTheHeaderTestsPass) {
  {
    RawConnection c(port_);
    // Announces the body's length but holds the body back, as a client does that waits for
    // permission to send it.
    c.send(make_request(
        "POST", "/print", port_,
        "Expect: 100-continue\r\nContent-Length: " + std::to_string(kEmptyTicket.size()) + "\r\n"));
    // The interim reply must arrive before the body is sent. A server that waited for the body
    // first would leave both sides waiting for each other.
    HttpReply interim = c.read_reply();
    EXPECT_EQ(interim.status, 100);
    c.send(kEmptyTicket);
    EXPECT_EQ(c.read_reply().status, 200);
  }
  {
    RawConnection c(port_);
    c.send(
        make_request("POST", "/print", port_,
                     "Expect: 100-continue\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"));
    // The first reply is the final one, with no 100 ahead of it, because the content type already
    // rules the request out. The five announced bytes are never sent; closing the connection
    // avoids any doubt about whether the next bytes would be a body or a new request.
    EXPECT_EQ(c.read_reply().status, 415);
    EXPECT_TRUE(c.closed_by_peer());
  }
}

TEST_F(ServerTest, HugeAnnouncedBodyReservesNothingAndLargeAndChunkedBodiesRead) {
  {
    RawConnection c(port_);
    // Announces a thousand terabytes and sends a single byte. A server that set aside memory by
    // the announced length would fail here.
    c.send(make_request("POST", "/print", port_, "Content-Length: 1000000000000000\r\n") + "{");
    // The server waits for the rest; it stays up and serves others meanwhile.
    EXPECT_EQ(get("GET", "/version").status, 200);
    EXPECT_EQ(c.read_available(std::chrono::milliseconds(300)), "") << "nothing is refused early";
  }
  {
    // Above the HTTP library's default body limit of 1 MiB, with a Content-Length.
    const std::string body =
        kEmptyTicket.substr(0, kEmptyTicket.size() - 1) + std::string(2 << 20, ' ') + "}";
    EXPECT_EQ(post("/print", body).status, 200);
    // Exactly one job: the request still waiting on the first connection's unfinished body has not
    // started any.
    EXPECT_EQ(jobs_->take_calls().size(), 1u);
  }
  {
    RawConnection c(port_);
    // Splits the ticket into two chunks, whose sizes are written in hexadecimal: "10" means 16
    // bytes, and the remaining 71 - 16 = 55 bytes are announced as "37". The chunk of size 0 ends
    // the body. The server must join the pieces before parsing, since the first one alone is not
    // valid JSON.
    c.send("POST /print HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string("10\r\n") + kEmptyTicket.substr(0, 16) + "\r\n" +
           [] {
             char size[16];
             std::snprintf(size, sizeof size, "%zx", kEmptyTicket.size() - 16);
             return std::string(size);
           }() +
           "\r\n" + kEmptyTicket.substr(16) + "\r\n0\r\n\r\n");
    EXPECT_EQ(c.read_reply().status, 200);
  }
  jobs_->take_calls();
}

TEST_F(ServerTest, BrokenBodyAndMalformedRequests) {
  {
    RawConnection c(port_);
    // Promises 100 bytes and sends four. Leaving the block then destroys the connection while the
    // server is still waiting for the rest.
    c.send(make_request("POST", "/print", port_, "Content-Length: 100\r\n") + "{\"ti");
  }  // the client vanishes mid-body; nothing to read, the server carries on
  EXPECT_EQ(get("GET", "/version").status, 200);
  EXPECT_EQ(http_exchange(port_, "GARBAGE\r\n\r\n").status, 400);
  // A single field name of 20000 characters exceeds what the server accepts for headers, which has
  // its own status, 431, apart from the 400 for text that is no HTTP request.
  EXPECT_EQ(http_exchange(port_, "GET / HTTP/1.1\r\nHost: localhost\r\n" + std::string(20000, 'x') +
                                     ": y\r\n\r\n")
                .status,
            431);
  // Covers the cut-off ticket as well: a body that never arrived in full must not reach the
  // printer.
  EXPECT_TRUE(jobs_->take_calls().empty());
}

TEST_F(ServerTest, StalledClientAndIdleConnectionsDoNotHoldOthersBack) {
  RawConnection stalled(port_);
  // Stops in the middle of the Host line and stays open for the rest of the test, so this request
  // never becomes complete.
  stalled.send("POST /print HTTP/1.1\r\nHost: local");
  std::vector<std::unique_ptr<RawConnection>> idle;
  // The vector keeps all the connections open until the test ends. Client and server share one
  // process, so a thousand connections can take about two thousand descriptors; a low limit on
  // open files shows up here first.
  for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<RawConnection>(port_));
  // Ordinary requests must still be answered while the others wait, so a connection without a
  // complete request must not tie up a thread for itself.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(get("GET", "/version").status, 200);
}

}  // namespace
}  // namespace tav::server
